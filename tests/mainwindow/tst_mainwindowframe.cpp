/*
 * Builds the main window with no device attached and checks what construction alone leaves behind:
 * actions, menus, grid cells, fonts, style sheets, initial widget states, stored settings and
 * window position, the console's first line and its log, and the reaction to a missing or
 * unreadable configuration file. Before each test, init resets the global settings to known values
 * and installs the sample configuration; each test then calls makeWindow itself, and cleanup
 * destroys the window. Of the two auto-connect tests, one points at a port path that does not
 * exist, and the other opens a simulated device through a Bench that owns its window.
 */
#include "mainwindowharness.h"

#include "tests/support/oddfiles.h"

#include <QFontDatabase>
#include <QGridLayout>
#include <QMenuBar>
#include <QSettings>
#include <QStatusBar>
#include <QTextBlock>

using namespace Harness;

// The main window as it stands right after construction: its form, the states the set-up gives
// it, the model list read at start, and the port opened at once when auto-connect is stored.
class tst_MainWindowFrame : public QObject
{
    Q_OBJECT

    std::unique_ptr<MainWindow> window;

    // Builds the window from the shared global settings with no parent; assigning to the
    // unique_ptr destroys any window an earlier call built.
    MainWindow *makeWindow()
    {
        window = std::make_unique<MainWindow>(&globalAppSettings, nullptr);
        return window.get();
    }

    // Finds a child of the window by type and object name. When none matches, it logs the class
    // and name it looked for and returns null, so the failing check that follows has a hint in the
    // log.
    template<typename T>
    T *child(const QString &name) const
    {
        T *found = window->findChild<T *>(name);
        if (!found)
            qWarning("no %s named %s", T::staticMetaObject.className(), qPrintable(name));
        return found;
    }

    // The console as it would show now, hidden or not.
    QPlainTextEdit *console() const { return consoleView(window.get()); }
    // Text of one console line, block 0 being the first; a block number past the end gives an
    // invalid block and so an empty string.
    QString consoleLine(int block) const
    {
        return console()->document()->findBlockByNumber(block).text();
    }
    // Colour of the first character of a console line.
    QString consoleLineColor(int block) const
    {
        // Takes the foreground colour of the line's first fragment and returns it as #rrggbb, for
        // example #ff0000 for a red error line.
        const QTextBlock line = console()->document()->findBlockByNumber(block);
        return line.begin().fragment().charFormat().foreground().color().name();
    }

    // Whole console log file as UTF-8; an empty string when the file cannot be opened, so content
    // checks then fail instead of crashing.
    static QString logText()
    {
        QFile file(logsDirectory + consoleLogFileName);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // Texts of a widget's actions in order, with separators written as |, so a whole menu compares
    // as one list.
    static QStringList actionTexts(const QWidget *widget)
    {
        QStringList texts;
        for (const QAction *action : widget->actions())
            texts << (action->isSeparator() ? QStringLiteral("|") : action->text());
        return texts;
    }

private slots:
    // Every test starts from the sample configuration, debug off, no auto-connect and a port path
    // that does not exist, so construction opens no real port; removing the stored window position
    // lets the default placement apply.
    void init()
    {
        QVERIFY(installSampleConfig());
        debugMode = false;
        globalAppSettings.setComAutoconnectFlag(false);
        globalAppSettings.setComPort(QStringLiteral("/dev/drivant-no-such-port"));
        globalAppSettings.setComBaudrate(115200);
        globalAppSettings.setComStopBits(1);
        globalAppSettings.setTemperatureSymbol(QStringLiteral("C"));
        globalAppSettings.setCompactModeFlag(false);
        globalAppSettings.setKeepCheckboxesFlag(false);
        globalAppSettings.setRecentOpenFiles({});
        QSettings(organizationName, applicationName).remove(QStringLiteral("window/position"));
    }

    // Destroys the window before the next test builds its own and clears debug mode, a global that
    // some tests set.
    void cleanup()
    {
        window.reset();
        debugMode = false;
    }

    // Columns hold the expected text, shortcut text (empty when there is none) and three states
    // for each action name.
    void actions_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shortcut");
        QTest::addColumn<bool>("checkable");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("visible");
        // States after the whole construction: the set-up disables the file actions, hides
        // Help and gives Exit its shortcut.
        QTest::newRow("COM Port") << "actionCOM_Port"
                                  << "COM Port settings"
                                  << "" << false << true << true;
        QTest::newRow("Options") << "actionOptions"
                                 << "Options"
                                 << "" << false << true << true;
        QTest::newRow("Load") << "actionLoad_settings"
                              << "Load settings"
                              << "Ctrl+O" << false << false << true;
        QTest::newRow("Save") << "actionSave_settings"
                              << "Save settings"
                              << "Ctrl+S" << false << false << true;
        QTest::newRow("Exit") << "actionExit"
                              << "Exit"
                              << "Alt+F4" << false << true << true;
        QTest::newRow("Celsius") << "actionTemperature_in_C"
                                 << "Temperature in \u00b0C"
                                 << "" << true << true << true;
        QTest::newRow("Fahrenheit") << "actionTemperature_in_F"
                                    << "Temperature in \u00b0F"
                                    << "" << true << true << true;
        QTest::newRow("Compact") << "actionCompact_view"
                                 << "Compact view"
                                 << "" << true << true << true;
        QTest::newRow("Autoconnect") << "actionAutoconnect"
                                     << "Autoconnect"
                                     << "" << true << true << true;
        QTest::newRow("About") << "actionAbout"
                               << "About"
                               << "" << false << true << true;
        // A hidden action is a disabled one too.
        QTest::newRow("Help") << "actionHelp"
                              << "Help"
                              << "" << false << false << false;
        QTest::newRow("Updates") << "actionCheck4updates"
                                 << "Check for updates"
                                 << "" << false << true << true;
        QTest::newRow("Logs") << "actionSendLog"
                              << "Open logs folder"
                              << "" << false << true << true;
        QTest::newRow("d") << "actiond"
                           << "d"
                           << "" << false << true << true;
        QTest::newRow("d_2") << "actiond_2"
                             << "d"
                             << "" << false << true << true;
        QTest::newRow("No ports") << "actionCannot_find_ports"
                                  << "No ports available"
                                  << "" << false << false << true;
        QTest::newRow("No baudrates") << "actionNo_baudrates"
                                      << "No baudrates"
                                      << "" << false << false << true;
        QTest::newRow("Ignore") << "actionIgonreAnswers"
                                << "Ignore P-command answers"
                                << "" << true << true << true;
        QTest::newRow("Not loaded") << "actionNot_loaded"
                                    << "Not loaded"
                                    << "" << false << true << true;
        QTest::newRow("One stop bit") << "actionOne_stop_bit"
                                      << "One stop bit"
                                      << "" << true << true << true;
        QTest::newRow("Two stop bits") << "actionTwo_stop_bits"
                                       << "Two stop bits"
                                       << "" << true << true << true;
        QTest::newRow("Keep") << "actionKeep_checkboxes"
                              << "Keep checkboxes"
                              << "Ctrl+K" << true << false << true;
    }
    // Each action must be owned directly by the window, carry its expected states, have no tooltip
    // or one equal to its text, and have no icon; an empty shortcut string compares equal to an
    // empty key sequence.
    void actions()
    {
        QFETCH(QString, name);
        QFETCH(QString, text);
        QFETCH(QString, shortcut);
        QFETCH(bool, checkable);
        QFETCH(bool, enabled);
        QFETCH(bool, visible);
        makeWindow();
        QAction *action = child<QAction>(name);
        QVERIFY(action);
        QCOMPARE(action->parent(), window.get());
        QCOMPARE(action->text(), text);
        QCOMPARE(action->shortcut(), QKeySequence(shortcut));
        QCOMPARE(action->isCheckable(), checkable);
        QCOMPARE(action->isEnabled(), enabled);
        QCOMPARE(action->isVisible(), visible);
        QVERIFY(action->toolTip() == action->text() || action->toolTip().isEmpty());
        QVERIFY(action->icon().isNull());
    }

    // Checks shortcut contexts, the bundled family on three actions, and the creation order of the
    // form's actions.
    void actionDetails()
    {
        makeWindow();
        auto *load = child<QAction>("actionLoad_settings");
        QCOMPARE(load->shortcutContext(), Qt::ApplicationShortcut);
        QCOMPARE(load->font().family(), QStringLiteral("Share Tech Mono"));
        auto *one = child<QAction>("actionOne_stop_bit");
        QCOMPARE(one->shortcutContext(), Qt::WidgetWithChildrenShortcut);
        QCOMPARE(one->font().family(), QStringLiteral("Share Tech Mono"));
        QCOMPARE(child<QAction>("actionTwo_stop_bits")->font().family(),
                 QStringLiteral("Share Tech Mono"));
        QCOMPARE(child<QAction>("actionExit")->shortcutContext(), Qt::WindowShortcut);
        // The 22 actions of the form, in their creation order.
        const QStringList names = {"actionCOM_Port",
                                   "actionOptions",
                                   "actionLoad_settings",
                                   "actionSave_settings",
                                   "actionExit",
                                   "actionTemperature_in_C",
                                   "actionTemperature_in_F",
                                   "actionCompact_view",
                                   "actionAutoconnect",
                                   "actionAbout",
                                   "actionHelp",
                                   "actionCheck4updates",
                                   "actionSendLog",
                                   "actiond",
                                   "actiond_2",
                                   "actionCannot_find_ports",
                                   "actionNo_baudrates",
                                   "actionIgonreAnswers",
                                   "actionNot_loaded",
                                   "actionOne_stop_bit",
                                   "actionTwo_stop_bits",
                                   "actionKeep_checkboxes"};
        // children() lists objects in creation order; filtering by the 22 names ignores every
        // other child, so the compare checks both presence and order.
        QStringList formActions;
        for (QObject *object : window->children()) {
            if (qobject_cast<QAction *>(object) && names.contains(object->objectName()))
                formActions << object->objectName();
        }
        QCOMPARE(formActions, names);
    }

    // The central widget's 10-point size checked here is the size the form widgets inherit where
    // they set only a family, as the widgets test expects.
    void windowProperties()
    {
        makeWindow();
        QCOMPARE(window->objectName(), QStringLiteral("MainWindow"));
        QCOMPARE(window->windowTitle(), QStringLiteral("Orlek Drivant v1.0.11"));
        QVERIFY(!window->windowIcon().isNull());
        QCOMPARE(window->windowModality(), Qt::ApplicationModal);
        QCOMPARE(window->sizePolicy().horizontalPolicy(), QSizePolicy::Maximum);
        QCOMPARE(window->sizePolicy().verticalPolicy(), QSizePolicy::Minimum);
        QCOMPARE(window->contextMenuPolicy(), Qt::NoContextMenu);
        QVERIFY(window->styleSheet().contains("background: rgb(51,51,51);"));
        QVERIFY(window->styleSheet().startsWith("QMainWindow *{"));
        QCOMPARE(window->centralWidget(), child<QWidget>("centralWidget"));
        QCOMPARE(window->statusBar(), child<QStatusBar>("statusBar"));
        QCOMPARE(window->menuBar(), child<QMenuBar>("menuBar"));
        QVERIFY(!window->menuBar()->isNativeMenuBar());
        QCOMPARE(window->centralWidget()->font().pointSize(), 10);
        // The bundle's font file is registered, so the family the form names exists.
        QVERIFY(QFontDatabase().families().contains(QStringLiteral("Share Tech Mono")));
    }

    // Expected row, column, row span and column span of each top-level widget in the main grid;
    // the parameters box spans all 8 rows at column 0, and the console box spans 8 rows from
    // column 4.
    void cells_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("rowSpan");
        QTest::addColumn<int>("columnSpan");
        QTest::newRow("parameters") << "parametersGroupBox" << 0 << 0 << 8 << 1;
        QTest::newRow("hide controls") << "controlsVisibleButton" << 0 << 1 << 1 << 1;
        QTest::newRow("connect") << "comPortConnectButton" << 0 << 2 << 1 << 2;
        QTest::newRow("console") << "consoleGroupBox" << 0 << 4 << 8 << 2;
        QTest::newRow("measured") << "actualParameters" << 1 << 1 << 1 << 3;
        QTest::newRow("leds") << "bitMaskBox" << 2 << 1 << 1 << 3;
        QTest::newRow("options") << "specialParamBox" << 3 << 1 << 2 << 3;
        QTest::newRow("device") << "aboutDeviceBox" << 5 << 1 << 1 << 3;
    }
    // indexOf gives -1 for a widget that is not a direct item of the grid, which the index check
    // catches before the position is read.
    void cells()
    {
        QFETCH(QString, name);
        QFETCH(int, row);
        QFETCH(int, column);
        QFETCH(int, rowSpan);
        QFETCH(int, columnSpan);
        makeWindow();
        auto *grid = child<QGridLayout>("gridLayout");
        QWidget *widget = child<QWidget>(name);
        QVERIFY(grid && widget);
        const int index = grid->indexOf(widget);
        QVERIFY(index >= 0);
        int r, c, rs, cs;
        grid->getItemPosition(index, &r, &c, &rs, &cs);
        QCOMPARE(QList<int>({r, c, rs, cs}), QList<int>({row, column, rowSpan, columnSpan}));
    }

    // Main grid spacing and margins, then positions inside the main grid and inside the device and
    // console boxes' own grids.
    void layouts()
    {
        makeWindow();
        auto *grid = child<QGridLayout>("gridLayout");
        QCOMPARE(grid->spacing(), 6);
        QCOMPARE(grid->contentsMargins(), QMargins(11, 11, 11, 11));
        QCOMPARE(grid->sizeConstraint(), QLayout::SetMinimumSize);
        // The spacer and the laser/TEC row.
        int r, c, rs, cs;
        bool spacerFound = false;
        // Scans every grid item because the spacer has no name; each spacer found must sit at row
        // 6, column 1 and expand vertically from a 20 by 40 hint.
        for (int i = 0; i < grid->count(); ++i) {
            if (QSpacerItem *spacer = grid->itemAt(i)->spacerItem()) {
                grid->getItemPosition(i, &r, &c, &rs, &cs);
                QCOMPARE(QList<int>({r, c, rs, cs}), QList<int>({6, 1, 1, 1}));
                QCOMPARE(spacer->sizeHint(), QSize(20, 40));
                QCOMPARE(spacer->sizePolicy().verticalPolicy(), QSizePolicy::Expanding);
                spacerFound = true;
            }
        }
        QVERIFY(spacerFound);
        auto *buttons = child<QHBoxLayout>("buttonsLayout");
        // The laser/TEC row is grid row 7 spanning the three right-hand columns, with the laser
        // button first.
        grid->getItemPosition(grid->indexOf(buttons), &r, &c, &rs, &cs);
        QCOMPARE(QList<int>({r, c, rs, cs}), QList<int>({7, 1, 1, 3}));
        QCOMPARE(buttons->itemAt(0)->widget(), child<QWidget>("laserButton"));
        QCOMPARE(buttons->itemAt(1)->widget(), child<QWidget>("tecButton"));

        // Position of a widget inside a given layout as row, column, row span, column span.
        auto position = [](QGridLayout *layout, QWidget *widget) {
            int r, c, rs, cs;
            layout->getItemPosition(layout->indexOf(widget), &r, &c, &rs, &cs);
            return QList<int>({r, c, rs, cs});
        };
        auto *device = child<QGridLayout>("gridLayout_2");
        QCOMPARE(device->parentWidget(), child<QWidget>("aboutDeviceBox"));
        QCOMPARE(position(device, child<QWidget>("devNameLabel")), QList<int>({0, 0, 1, 2}));
        QCOMPARE(position(device, child<QWidget>("devAboutButton")), QList<int>({1, 0, 1, 1}));
        QCOMPARE(position(device, child<QWidget>("devSelectButton")), QList<int>({1, 1, 1, 1}));
        auto *console = child<QGridLayout>("gridLayout_3");
        QCOMPARE(console->parentWidget(), child<QWidget>("consoleGroupBox"));
        QCOMPARE(position(console, child<QWidget>("consoleStartStopButton")),
                 QList<int>({0, 0, 1, 1}));
        QCOMPARE(position(console, child<QWidget>("consoleNextCommandButton")),
                 QList<int>({0, 1, 1, 1}));
        QCOMPARE(position(console, child<QWidget>("hideConsoleButton")), QList<int>({0, 2, 1, 1}));
        QCOMPARE(position(console, child<QWidget>("comPortConsole")), QList<int>({1, 0, 1, 3}));
        QCOMPARE(position(console, child<QWidget>("comPortConsoleTextEdit")),
                 QList<int>({2, 0, 1, 3}));
    }

    // Expected size policies, point size and style sheet start for each widget; def (-1) marks the
    // laser and TEC rows, whose size policies are not checked.
    void widgets_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("horizontal");
        QTest::addColumn<int>("vertical");
        QTest::addColumn<int>("pointSize");
        QTest::addColumn<QString>("styleStart");
        const int def = -1;
        QTest::newRow("hide controls")
            << "controlsVisibleButton" << int(QSizePolicy::Maximum) << int(QSizePolicy::Fixed) << 10
            << "QPushButton {\n\tpadding";
        QTest::newRow("connect") << "comPortConnectButton" << int(QSizePolicy::MinimumExpanding)
                                 << int(QSizePolicy::Fixed) << 10 << "QPushButton {\n\tcolor";
        QTest::newRow("laser") << "laserButton" << def << def << 11
                               << "QPushButton {\n\tcolor: #000";
        QTest::newRow("tec") << "tecButton" << def << def << 11 << "QPushButton {\n\tcolor: #000";
        QTest::newRow("device box") << "aboutDeviceBox" << int(QSizePolicy::MinimumExpanding)
                                    << int(QSizePolicy::Maximum) << 10 << "QGroupBox {";
        QTest::newRow("options box") << "specialParamBox" << int(QSizePolicy::MinimumExpanding)
                                     << int(QSizePolicy::Maximum) << 10 << "QGroupBox {";
        QTest::newRow("parameters") << "parametersGroupBox" << int(QSizePolicy::Maximum)
                                    << int(QSizePolicy::Minimum) << 10 << "QGroupBox {";
        QTest::newRow("console box") << "consoleGroupBox" << int(QSizePolicy::Maximum)
                                     << int(QSizePolicy::Expanding) << 10 << "background-color";
        QTest::newRow("console") << "comPortConsole" << int(QSizePolicy::Expanding)
                                 << int(QSizePolicy::Expanding) << 10
                                 << "color: rgb(255, 255, 255);";
        QTest::newRow("command line") << "comPortConsoleTextEdit" << int(QSizePolicy::Minimum)
                                      << int(QSizePolicy::Fixed) << 10 << "color: #fff;";
        QTest::newRow("measured") << "actualParameters" << int(QSizePolicy::MinimumExpanding)
                                  << int(QSizePolicy::Minimum) << 10 << "border-radius: 4px;";
        QTest::newRow("leds") << "bitMaskBox" << int(QSizePolicy::MinimumExpanding)
                              << int(QSizePolicy::Minimum) << 10 << "QGroupBox {";
    }
    void widgets()
    {
        QFETCH(QString, name);
        QFETCH(int, horizontal);
        QFETCH(int, vertical);
        QFETCH(int, pointSize);
        QFETCH(QString, styleStart);
        makeWindow();
        auto *widget = child<QWidget>(name);
        QVERIFY(widget);
        if (horizontal >= 0) {
            QCOMPARE(int(widget->sizePolicy().horizontalPolicy()), horizontal);
            QCOMPARE(int(widget->sizePolicy().verticalPolicy()), vertical);
        }
        QCOMPARE(widget->font().family(), QStringLiteral("Share Tech Mono"));
        // Where the form sets the family alone, the size comes from the central widget.
        QCOMPARE(widget->font().pointSize(), pointSize);
        QVERIFY2(widget->styleSheet().startsWith(styleStart), qPrintable(widget->styleSheet()));
        // qobject_cast gives null for widgets that are not group boxes, so the empty-title check
        // applies to boxes only.
        if (auto *box = qobject_cast<QGroupBox *>(widget))
            QVERIFY(box->title().isEmpty());
    }

    // The icon must give the hide picture in its Off state and the show picture in its On state.
    // Both resources and the icon's pixmaps are brought to one format and size because QImage
    // equality also compares format; hide != show makes sure the compare can tell the two apart.
    void hideControlsPictureFollowsTheCheckedState()
    {
        makeWindow();
        const QIcon icon = child<QPushButton>("controlsVisibleButton")->icon();
        const QImage hide = QImage(":/images/hidecontrols-icon.png")
                                .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        const QImage show = QImage(":/images/showcontrols-icon.png")
                                .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QVERIFY(!hide.isNull() && !show.isNull());
        QVERIFY(hide != show);
        auto picture = [&icon](const QImage &like, QIcon::State state) {
            return icon.pixmap(like.size(), QIcon::Normal, state)
                .toImage()
                .convertToFormat(like.format());
        };
        QCOMPARE(picture(hide, QIcon::Off), hide);
        QCOMPARE(picture(show, QIcon::On), show);
    }

    void laserAndTecButtonsAreRedWhenOffAndGreenWhenOn_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("laser") << "laserButton";
        QTest::newRow("tec") << "tecButton";
    }
    // Samples one pixel at x 4, half height, of the rendered button: red (189, 1, 2) unchecked,
    // green (0, 102, 52) checked, and red again after unchecking, so the colour follows the state
    // both ways.
    void laserAndTecButtonsAreRedWhenOffAndGreenWhenOn()
    {
        QFETCH(QString, name);
        makeWindow();
        auto *button = child<QPushButton>(name);
        button->show();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // A point inside the border, left of the text.
        auto colour = [button]() {
            const QImage image = button->grab().toImage();
            return image.pixelColor(4, image.height() / 2);
        };
        QVERIFY(!button->isChecked());
        QCOMPARE(colour(), QColor(189, 1, 2));
        button->setChecked(true);
        QCOMPARE(colour(), QColor(0, 102, 52));
        button->setChecked(false);
        QCOMPARE(colour(), QColor(189, 1, 2));
    }

    // The connect button starts checked while its text reads Disconnected, so here checked goes
    // with the closed port; the autosend buttons start disabled.
    void initialStates()
    {
        makeWindow();
        auto *connect = child<QPushButton>("comPortConnectButton");
        QCOMPARE(connect->text(), QStringLiteral("Disconnected"));
        QVERIFY(connect->isCheckable() && connect->isChecked());
        QCOMPARE(connect->minimumWidth(), 150);

        auto *startStop = child<QPushButton>("consoleStartStopButton");
        QVERIFY(!startStop->isEnabled());
        QVERIFY(startStop->isCheckable() && startStop->isChecked());
        QCOMPARE(startStop->text(), QStringLiteral("Stop autosend"));
        auto *next = child<QPushButton>("consoleNextCommandButton");
        QVERIFY(!next->isEnabled());
        QVERIFY(!next->isCheckable());
        QCOMPARE(next->text(), QStringLiteral("Next command"));
        auto *hideConsole = child<QPushButton>("hideConsoleButton");
        QVERIFY(hideConsole->isCheckable());
        QCOMPARE(hideConsole->text(), QStringLiteral("Hide console"));

        auto *controls = child<QPushButton>("controlsVisibleButton");
        QVERIFY(controls->isCheckable() && !controls->isChecked());
        QCOMPARE(controls->text(), QStringLiteral("Hide controls"));
        QVERIFY(!controls->icon().isNull());

        // The device name, the two device buttons and the laser/TEC pair start hidden;
        // devNameLabel still carries its object name as placeholder text.
        for (const char *name :
             {"devNameLabel", "devAboutButton", "devSelectButton", "laserButton", "tecButton"})
            QVERIFY2(child<QWidget>(name)->isHidden(), name);
        QCOMPARE(child<QLabel>("devNameLabel")->text(), QStringLiteral("devNameLabel"));
        QCOMPARE(child<QPushButton>("devAboutButton")->text(), QStringLiteral("Device options"));
        QCOMPARE(child<QPushButton>("devSelectButton")->text(),
                 QStringLiteral("Select another device"));
        auto *laser = child<QPushButton>("laserButton");
        QVERIFY(laser->isCheckable() && !laser->isChecked());
        QCOMPARE(laser->text(), QStringLiteral("Laser"));
        QVERIFY(child<QPushButton>("tecButton")->isCheckable());
        QCOMPARE(child<QPushButton>("tecButton")->text(), QStringLiteral("TEC"));

        // The console keeps at most 1000 lines and is read-only, without undo and without a
        // context menu.
        auto *console = this->console();
        QCOMPARE(console->document()->maximumBlockCount(), 1000);
        QVERIFY(console->isReadOnly());
        QVERIFY(!console->isUndoRedoEnabled());
        QCOMPARE(console->contextMenuPolicy(), Qt::NoContextMenu);
        QVERIFY(child<QLineEdit>("comPortConsoleTextEdit")->text().isEmpty());
        QVERIFY(child<QStatusBar>("statusBar")->currentMessage().isEmpty());

        // The LED row sits in its box with the "Link" indicator from the start.
        auto *leds = child<QGroupBox>("bitMaskBox");
        QVERIFY(leds->layout());
        // Searches every label in the LED box, since the Link label has no fixed position.
        bool link = false;
        for (QLabel *label : leds->findChildren<QLabel *>())
            link = link || label->text() == QLatin1String("Link");
        QVERIFY(link);
    }

    // Checks the menu bar order, that each title is bound to its menu, and the bundled family and
    // a QMenu style sheet on each menu.
    void menus()
    {
        makeWindow();
        QMenuBar *bar = window->menuBar();
        QCOMPARE(actionTexts(bar),
                 QStringList({"File", "View", "Port", "Limits", "Calibrate", "Help"}));
        const QStringList barMenus
            = {"menuFile", "menuView", "menuPort", "menuLimits", "menuCalibrate", "menuHelp"};
        for (int i = 0; i < barMenus.size(); ++i) {
            QMenu *menu = child<QMenu>(barMenus.at(i));
            QCOMPARE(bar->actions().at(i), menu->menuAction());
            QCOMPARE(menu->font().family(), QStringLiteral("Share Tech Mono"));
            QVERIFY(menu->styleSheet().startsWith("QMenu {"));
        }

        // Limits and Calibrate start disabled and empty; their entries come only from a loaded
        // device description.
        for (const char *name : {"menuLimits", "menuCalibrate"}) {
            QMenu *menu = child<QMenu>(name);
            QVERIFY2(!menu->isEnabled(), name);
            QVERIFY2(menu->actions().isEmpty(), name);
        }
        for (const char *name : {"menuFile", "menuView", "menuPort", "menuHelp"})
            QVERIFY2(child<QMenu>(name)->isEnabled(), name);

        // File: the entries, then separators only (no recent files are stored).
        const QStringList file = actionTexts(child<QMenu>("menuFile"));
        // mid(5) checks the rest item by item, so any stray entry after the fixed part fails.
        QCOMPARE(file.mid(0, 5),
                 QStringList({"Load settings", "Save settings", "Keep checkboxes", "Exit", "|"}));
        for (const QString &entry : file.mid(5))
            QCOMPARE(entry, QStringLiteral("|"));

        QCOMPARE(actionTexts(child<QMenu>("menuView")),
                 QStringList({"Temperature in \u00b0C", "Temperature in \u00b0F", "Compact view"}));
        QCOMPARE(actionTexts(child<QMenu>("menuPort")),
                 QStringList({"Select port", "Select baudrate", "Stop bits", "Autoconnect"}));
        // Select port is a submenu owned by the Port menu.
        QCOMPARE(child<QMenu>("menuSelectPort")->parent(), child<QMenu>("menuPort"));
        QCOMPARE(actionTexts(child<QMenu>("menuStop_bits")),
                 QStringList({"One stop bit", "Two stop bits"}));
        QCOMPARE(actionTexts(child<QMenu>("menuHelp")),
                 QStringList({"About", "Help", "Check for updates", "Open logs folder"}));
        // The Help entry stays in its menu, hidden.
        QVERIFY(!child<QAction>("actionHelp")->isVisible());

        // The baud-rate menu holds the sample's rates, the stored one checked.
        QStringList rates;
        QStringList checked;
        // Collects every rate and each checked one: exactly one may be checked, the rate init
        // stored, and the placeholder text must be absent once rates exist.
        for (QAction *action : child<QMenu>("menuSelectBaudrate")->actions()) {
            rates << action->text();
            if (action->isChecked())
                checked << action->text();
        }
        QVERIFY(rates.contains("115200"));
        QVERIFY(!rates.contains("No baudrates"));
        QCOMPARE(checked, QStringList({"115200"}));
        QCOMPARE(child<QMenu>("menuSelectPort")->title(), QStringLiteral("Select port"));
        QCOMPARE(child<QMenu>("menuSelectBaudrate")->title(), QStringLiteral("Select baudrate"));
        QCOMPARE(child<QMenu>("menuStop_bits")->title(), QStringLiteral("Stop bits"));
    }

    // Runs once with all three flags off and once with them on.
    void storedSettingsAreShown_data()
    {
        QTest::addColumn<bool>("flag");
        QTest::newRow("off") << false;
        QTest::newRow("on") << true;
    }
    // The three stored flags must appear as the checked states of their actions.
    void storedSettingsAreShown()
    {
        QFETCH(bool, flag);
        globalAppSettings.setKeepCheckboxesFlag(flag);
        globalAppSettings.setCompactModeFlag(flag);
        globalAppSettings.setComAutoconnectFlag(flag);
        makeWindow();
        QCOMPARE(child<QAction>("actionKeep_checkboxes")->isChecked(), flag);
        QCOMPARE(child<QAction>("actionCompact_view")->isChecked(), flag);
        QCOMPARE(child<QAction>("actionAutoconnect")->isChecked(), flag);
        // Marking compact view at start is not a choice: the setting is left as it was.
        QCOMPARE(globalAppSettings.compactModeFlag(), flag);
        QCOMPARE(globalAppSettings.keepCheckboxesFlag(), flag);
    }

    // The row named default stores (-1, -1), and the window stays at (0, 0); any other stored
    // point, even far off screen, is applied unchanged.
    void windowPosition_data()
    {
        QTest::addColumn<QPoint>("stored");
        QTest::addColumn<bool>("moved");
        QTest::newRow("default") << QPoint(-1, -1) << false;
        QTest::newRow("stored") << QPoint(123, 77) << true;
        QTest::newRow("off screen") << QPoint(-5000, 40) << true;
    }
    void windowPosition()
    {
        QFETCH(QPoint, stored);
        QFETCH(bool, moved);
        {
            QSettings store(organizationName, applicationName);
            store.setValue(QStringLiteral("window/position"), stored);
        }
        // The global settings must read back the point just stored, including (-1, -1).
        QCOMPARE(globalAppSettings.windowPosition(), stored);
        makeWindow();
        if (moved)
            QCOMPARE(window->pos(), stored);
        else
            QCOMPARE(window->pos(), QPoint(0, 0));
    }

    // Without debug mode the console box is hidden and its toggle unchecked.
    void consoleHiddenWithoutDebugOption()
    {
        makeWindow();
        window->show();
        QVERIFY(child<QWidget>("consoleGroupBox")->isHidden());
        QVERIFY(!child<QPushButton>("hideConsoleButton")->isChecked());
        // Hidden, but it keeps its record all the same.
        QCOMPARE(consoleLine(0), QStringLiteral("Program config is loaded success!"));
    }

    // With debug mode the console shows exactly one line, the config message in yellow, and the
    // log file holds it after a ] and with a CRLF ending.
    void consoleShownWithDebugOption()
    {
        debugMode = true;
        makeWindow();
        window->show();
        QVERIFY(!child<QWidget>("consoleGroupBox")->isHidden());
        QVERIFY(child<QWidget>("consoleGroupBox")->isVisible());
        QVERIFY(child<QPushButton>("hideConsoleButton")->isChecked());
        QCOMPARE(consoleLine(0), QStringLiteral("Program config is loaded success!"));
        QCOMPARE(consoleLineColor(0), QStringLiteral("#ffff00"));
        QCOMPARE(console()->document()->blockCount(), 1);
        QVERIFY(logText().contains("] Program config is loaded success!\r\n"));
    }

    // A named pipe in its place would stall the construction for good, a link to /dev/zero
    // would fill the memory: neither is read, and the window comes up as without the file.
    void missingConfigurationIsReportedInRed_data()
    {
        // kind picks what stands at the configuration path: nothing, a named pipe, or a link to an
        // endless device.
        QTest::addColumn<QString>("kind");
        QTest::newRow("missing") << "missing";
        QTest::newRow("named pipe") << "fifo";
        QTest::newRow("link to /dev/zero") << "endless device";
    }

    // Removes the installed configuration and, for every kind but missing, puts the odd file in
    // its place before the window is built.
    void missingConfigurationIsReportedInRed()
    {
        QFETCH(QString, kind);
        QVERIFY(QFile::remove(commonConfigPath));
        if (kind != "missing")
            QVERIFY(OddFiles::make(kind, commonConfigPath, QByteArray(), 0));
        debugMode = true;
        makeWindow();
        window->show();
        // The window is built all the same.
        QCOMPARE(window->windowTitle(), QStringLiteral("Orlek Drivant v1.0.11"));
        QCOMPARE(actionTexts(window->menuBar()),
                 QStringList({"File", "View", "Port", "Limits", "Calibrate", "Help"}));
        QCOMPARE(child<QPushButton>("comPortConnectButton")->text(),
                 QStringLiteral("Disconnected"));

        // The first console line starts with CONFIG:, names the path or the file, is red, and is
        // also the status bar message and a log line.
        const QString first = consoleLine(0);
        QVERIFY2(first.startsWith("CONFIG: "), qPrintable(first));
        QVERIFY2(first.contains(commonConfigPath) || first.contains("TKRconfig.xml"),
                 qPrintable(first));
        QCOMPARE(consoleLineColor(0), QStringLiteral("#ff0000"));
        // The red must also appear in the document's HTML, not only in the first fragment's
        // format.
        QVERIFY(console()->document()->toHtml().contains("color:#ff0000;"));
        QCOMPARE(child<QStatusBar>("statusBar")->currentMessage(), first);
        // Nothing was read: no end-of-reading line, and the baud-rate menu is empty.
        QVERIFY(!console()->toPlainText().contains("Program config is loaded success!"));
        QVERIFY(child<QMenu>("menuSelectBaudrate")->actions().isEmpty());
        QVERIFY(logText().contains("] " + first + "\r\n"));
        // Removes the pipe or link so nothing that reads the path later meets it; init installs
        // the sample again for the next test.
        QFile::remove(commonConfigPath);
    }

    // A configuration with one device id and no baud rate still loads and leaves the baud-rate
    // menu empty.
    void configurationWithoutBaudRates()
    {
        QFile::remove(commonConfigPath);
        QFile file(commonConfigPath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("<?xml version=\"1.0\"?>\n<Config>\n<CommonIDDevices>\n"
                   "<CIDD id=\"0016\">TLD-1500</CIDD>\n</CommonIDDevices>\n</Config>\n");
        file.close();
        debugMode = true;
        makeWindow();
        QCOMPARE(consoleLine(0), QStringLiteral("Program config is loaded success!"));
        QVERIFY(child<QMenu>("menuSelectBaudrate")->actions().isEmpty());
        // The note is matched with its INFO and xmlReader tags as the log writes them.
        QVERIFY(logText().contains("] [INFO][xmlReader] Bauds is empty!\r\n"));
        // The note goes to the log only, not to the console.
        QVERIFY(!console()->toPlainText().contains("Bauds is empty!"));
    }

    // With auto-connect on and the port path from init, the failed open is reported inside the
    // constructor: a console line, a status bar error, and the connect button still checked and
    // reading Disconnected.
    void autoconnectWithoutUsablePortReportsDuringConstruction()
    {
        globalAppSettings.setComAutoconnectFlag(true);
        debugMode = true;
        makeWindow();
        // No event loop has run: the serial link's error reached the window while it was built.
        QVERIFY2(console()->toPlainText().contains("COM [ERROR]: "),
                 qPrintable(console()->toPlainText()));
        QVERIFY(child<QStatusBar>("statusBar")->currentMessage().startsWith("[ERROR]: "));
        QCOMPARE(child<QPushButton>("comPortConnectButton")->text(),
                 QStringLiteral("Disconnected"));
        QVERIFY(child<QPushButton>("comPortConnectButton")->isChecked());
    }

    // Uses a Bench with a simulated device but builds the window directly with auto-connect on, so
    // the constructor itself opens the port.
    void autoconnectOpensThePortAndIdentifiesBeforeTheWindowShows()
    {
        Bench bench;
        QVERIFY(bench.openDevice());
        globalAppSettings.setComAutoconnectFlag(true);
        debugMode = true;
        bench.window = std::make_unique<MainWindow>(&globalAppSettings, nullptr);
        MainWindow *built = bench.window.get();
        QVERIFY(!built->isVisible());
        // Right after construction, before any event: the port is open and the identification
        // request is on its way.
        auto *connect = bench.button("comPortConnectButton");
        // The text is the port path plus the baud rate, and the unchecked button marks the open
        // port.
        QCOMPARE(connect->text(), bench.sim->slavePath() + "   115200bps");
        QVERIFY(!connect->isChecked());
        QVERIFY(bench.console().contains(bench.sim->slavePath() + " is open!"));
        QVERIFY(bench.button("consoleStartStopButton")->isEnabled());
        QVERIFY(bench.action("actionLoad_settings")->isEnabled());
        // Nothing has reached the simulator yet because no event has run; the first line it then
        // receives is J0702, sent while the window is still hidden.
        QVERIFY(bench.sim->receivedTexts().isEmpty());

        // The request reaches the device although the window was never shown.
        QVERIFY(bench.waitForReceivedCount(1));
        QCOMPARE(bench.received().first(), QByteArray("J0702"));
        QVERIFY(!built->isVisible());
        QVERIFY(bench.waitForConsole("Config is loaded successful!"));
        bench.reset();
    }

    // Triggering Exit hides the shown window.
    void exitClosesTheWindow()
    {
        makeWindow();
        window->show();
        QVERIFY(window->isVisible());
        child<QAction>("actionExit")->trigger();
        QVERIFY(!window->isVisible());
    }
};

// Expands to a main that creates the application object and runs every private slot; the moc
// include is needed because the Q_OBJECT class is declared in this file.
QTEST_MAIN(tst_MainWindowFrame)
#include "tst_mainwindowframe.moc"
