/*
 * Checks that the main window's form widgets and menus resolve to the font family bundled with the
 * program. The data function lists the object names; the first row builds a single window the way
 * startup does, and every later row reuses it until cleanupTestCase destroys it.
 */
#include "mainwindowharness.h"

#include <QFontInfo>
#include <QMenuBar>
#include <QStatusBar>

using namespace Harness;

// The window as the program starts it shows the bundle's face wherever the form names it. Its
// own process: the font must not have been registered by an earlier window.
class tst_MainWindowFont : public QObject
{
    Q_OBJECT

    std::unique_ptr<MainWindow> window;

private slots:
    // One row per object name, so a failure names the widget whose font is wrong.
    void formWidgetsShowTheBundledFace_data()
    {
        QTest::addColumn<QString>("name");
        for (const char *name : {"centralWidget",
                                 "controlsVisibleButton",
                                 "comPortConnectButton",
                                 "laserButton",
                                 "tecButton",
                                 "aboutDeviceBox",
                                 "devNameLabel",
                                 "devAboutButton",
                                 "devSelectButton",
                                 "specialParamBox",
                                 "parametersGroupBox",
                                 "consoleGroupBox",
                                 "comPortConsole",
                                 "consoleStartStopButton",
                                 "consoleNextCommandButton",
                                 "hideConsoleButton",
                                 "comPortConsoleTextEdit",
                                 "actualParameters",
                                 "bitMaskBox",
                                 "menuBar",
                                 "menuFile",
                                 "menuSelectPort",
                                 "statusBar"})
            QTest::newRow(name) << name;
    }
    // The window is built on the first row only, with debug mode on. QFontInfo reports the family
    // actually resolved, so a family that failed to load would come back as a fallback and fail
    // the compare.
    void formWidgetsShowTheBundledFace()
    {
        QFETCH(QString, name);
        if (!window) {
            QVERIFY(installSampleConfig());
            debugMode = true;
            // As main does: the application font first, then the window.
            QApplication::setFont(appFont);
            window = std::make_unique<MainWindow>(&globalAppSettings, nullptr);
            window->setFont(appFont);
            window->show();
            QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        }
        auto *widget = window->findChild<QWidget *>(name);
        QVERIFY(widget);
        QCOMPARE(QFontInfo(widget->font()).family(), QStringLiteral("Share Tech Mono"));
    }

    // Destroys the window before the application object goes away.
    void cleanupTestCase() { window.reset(); }
};

QTEST_MAIN(tst_MainWindowFont)
#include "tst_mainwindowfont.moc"
