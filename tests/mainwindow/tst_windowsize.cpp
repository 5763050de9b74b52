#include "devicedialoguetools.h"

#include <QSet>
#include <QSlider>

using namespace Harness;
using namespace DeviceDialogue;

// The window's size follows what it shows, not the way it came to show it: the compact view
// switched on and off again, with the controls hidden or the console hidden, and a description
// loaded in either view all leave the window as it was with the same panel.
class tst_WindowSize : public QObject, public Session
{
    Q_OBJECT

    QAction *compactView() const { return bench.action(QStringLiteral("actionCompact_view")); }
    QPushButton *hideButton() const
    {
        return bench.button(QStringLiteral("controlsVisibleButton"));
    }

    // Connects the device as the given model (closing the port first when it is open) and waits
    // until the description is loaded and every register has been read once, so that no label
    // changes its text afterwards; then stops the polling and waits until the link is idle.
    bool loadModel(quint16 id)
    {
        if (bench.child<QPushButton>(QStringLiteral("consoleStartStopButton"))->isEnabled()) {
            const int mark = bench.console().size();
            bench.clickConnect();
            if (!bench.waitForConsoleSince(mark, QStringLiteral(" is close!")))
                return false;
        }
        bench.sim->setModelId(id);
        const int mark = bench.console().size();
        const int receivedBefore = bench.received().size();
        bench.clickConnect();
        if (!bench.waitForConsoleSince(mark, loadedText))
            return false;
        const QStringList codes = codesOf(id);
        const bool allRead = waitUntil([&]() {
            QSet<QByteArray> read;
            for (const QByteArray &line : readsOf(bench.received().mid(receivedBefore)))
                read.insert(line);
            for (const QString &code : codes) {
                if (!read.contains(readOf(code)))
                    return false;
            }
            return true;
        });
        if (!allRead)
            return false;
        bench.stopAutosend();
        return waitUntilIdle();
    }

    // The window's size once every pending layout request has been dealt with.
    QSize settledSize() const
    {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
        return bench.window->size();
    }

    // Chooses the view in the View menu.
    void switchCompact(bool on)
    {
        if (compactView()->isChecked() != on)
            compactView()->trigger();
        QCOMPARE(globalAppSettings.compactModeFlag(), on);
    }

    // What keeps the shown big forms wider than the least width their layout may give them, if
    // anything; the window is at its smallest width.
    QString bigFormsAboveTheirLeast() const
    {
        QStringList wider;
        int shown = 0;
        for (QSlider *slider :
             bench.window->findChildren<QSlider *>(QStringLiteral("valueSlider"))) {
            QWidget *form = slider->parentWidget();
            if (!form || !form->isVisible())
                continue;
            ++shown;
            const int least = QWidgetItem(form).minimumSize().width();
            if (form->width() != least)
                wider << QStringLiteral("%1 px, not %2").arg(form->width()).arg(least);
        }
        if (shown == 0)
            return QStringLiteral("no big form shown");
        return wider.join(QStringLiteral("; "));
    }

    // The window's width and minimum width, and what is wrong with them: the window stands at
    // its minimum width (the test's screen is narrower than any panel), which is the width at
    // which every big form shown has its least width.
    QString smallestWidthFault(bool bigView) const
    {
        const int width = bench.window->width();
        const int minimum = bench.window->minimumWidth();
        if (width != minimum)
            return QStringLiteral("%1 px wide, its minimum %2 px").arg(width).arg(minimum);
        const QString forms = bigView ? bigFormsAboveTheirLeast() : QString();
        if (!forms.isEmpty())
            return QStringLiteral("minimum %1 px; big forms: %2").arg(minimum).arg(forms);
        return QString();
    }

    // Waits until the window has the size (it may change from the event loop).
    bool hasSize(const QSize &expected) const
    {
        waitUntil([&]() { return bench.window->size() == expected; });
        return settledSize() == expected;
    }

private slots:
    void initTestCase() { qApp->setQuitOnLastWindowClosed(false); }
    void init() { initSession(); }
    void cleanup() { cleanupSession(); }

    void compactViewOnAndOffKeepsTheSize_data()
    {
        QTest::addColumn<bool>("startCompact");
        QTest::addColumn<bool>("consoleShown");
        QTest::addColumn<bool>("controlsHidden");
        QTest::addColumn<int>("rounds");
        QTest::newRow("big view, console shown") << false << true << false << 1;
        QTest::newRow("big view, console hidden") << false << false << false << 1;
        QTest::newRow("big view, controls hidden") << false << true << true << 1;
        QTest::newRow("big view, switched five times") << false << true << false << 5;
        QTest::newRow("compact view, console shown") << true << true << false << 1;
        QTest::newRow("compact view, console hidden") << true << false << false << 1;
        QTest::newRow("compact view, controls hidden") << true << true << true << 1;
        QTest::newRow("compact view, switched five times") << true << true << false << 5;
    }

    void compactViewOnAndOffKeepsTheSize()
    {
        QFETCH(bool, startCompact);
        QFETCH(bool, consoleShown);
        QFETCH(bool, controlsHidden);
        QFETCH(int, rounds);
        globalAppSettings.setCompactModeFlag(startCompact);
        MainWindow *window = start();
        window->showConsoleSlot(consoleShown);
        QVERIFY(loadModel(sampleLaserDriverId));
        const QSize asBuilt = settledSize();
        const int asBuiltMinimum = window->minimumWidth();
        QSize hidden;
        if (controlsHidden) {
            QTest::mouseClick(hideButton(), Qt::LeftButton);
            QVERIFY(hideButton()->isChecked());
            hidden = settledSize();
            QVERIFY2(hidden != asBuilt, "hiding the controls changes nothing to see here");
        }

        QSize other;
        for (int round = 0; round < rounds; ++round) {
            switchCompact(!startCompact);
            if (round == 0) {
                other = settledSize();
                QVERIFY2(other.width() != asBuilt.width(), "the two views are alike");
            } else {
                QVERIFY2(hasSize(other), qPrintable(QStringLiteral("round %1: %2x%3, not %4x%5")
                                                        .arg(round + 1)
                                                        .arg(window->width())
                                                        .arg(window->height())
                                                        .arg(other.width())
                                                        .arg(other.height())));
            }
            switchCompact(startCompact);
            if (controlsHidden) {
                // The switch shows the forms of the new view again (the text forms that hiding
                // showed stay); hiding them anew gives the window it had with them hidden, and
                // showing them the one it was built with.
                QVERIFY(!hideButton()->isChecked());
                QTest::mouseClick(hideButton(), Qt::LeftButton);
                QVERIFY2(hasSize(hidden), qPrintable(QStringLiteral("hidden: %1x%2, not %3x%4")
                                                         .arg(window->width())
                                                         .arg(window->height())
                                                         .arg(hidden.width())
                                                         .arg(hidden.height())));
                QTest::mouseClick(hideButton(), Qt::LeftButton);
                QVERIFY(!hideButton()->isChecked());
            }
            QVERIFY2(hasSize(asBuilt), qPrintable(QStringLiteral("round %1: %2x%3, not %4x%5")
                                                      .arg(round + 1)
                                                      .arg(window->width())
                                                      .arg(window->height())
                                                      .arg(asBuilt.width())
                                                      .arg(asBuilt.height())));
            QCOMPARE(window->minimumWidth(), asBuiltMinimum);
            if (controlsHidden && round + 1 < rounds)
                QTest::mouseClick(hideButton(), Qt::LeftButton);
        }
    }

    // With the console shown, the window at its smallest is as wide as the forms' own layout
    // makes it, every big form at the least width the layout may give it (a wider panel leaves
    // the console's buttons off a narrow screen, and no window manager can make the window
    // narrower than its minimum); the compact view gives a narrower window, and the big view
    // again the same width, whichever view the panel was built in.
    void smallestWidthIsTheFormsOwn_data()
    {
        QTest::addColumn<bool>("loadCompact");
        QTest::newRow("built in the big view") << false;
        QTest::newRow("built in the compact view") << true;
    }

    void smallestWidthIsTheFormsOwn()
    {
        QFETCH(bool, loadCompact);
        globalAppSettings.setCompactModeFlag(loadCompact);
        MainWindow *window = start();
        window->showConsoleSlot(true);
        QVERIFY(loadModel(sampleLaserDriverId));
        switchCompact(false);
        settledSize();
        QString fault = smallestWidthFault(true);
        QVERIFY2(fault.isEmpty(), qPrintable(QStringLiteral("as built: ") + fault));
        const int smallest = window->minimumWidth();

        switchCompact(true);
        settledSize();
        fault = smallestWidthFault(false);
        QVERIFY2(fault.isEmpty(), qPrintable(QStringLiteral("compact: ") + fault));
        QVERIFY2(window->minimumWidth() < smallest,
                 qPrintable(QStringLiteral("compact: %1 px, big %2 px")
                                .arg(window->minimumWidth())
                                .arg(smallest)));

        switchCompact(false);
        settledSize();
        fault = smallestWidthFault(true);
        QVERIFY2(fault.isEmpty(), qPrintable(QStringLiteral("back from compact: ") + fault));
        QCOMPARE(window->minimumWidth(), smallest);
    }

    // The console's start/stop button names what a click does; the window fitted while autosend
    // runs is as wide as one fitted while it is off.
    void autosendOnOrOffKeepsTheSize()
    {
        MainWindow *window = start();
        window->showConsoleSlot(true);
        QVERIFY(loadModel(sampleLaserDriverId));
        auto *startStop = bench.button(QStringLiteral("consoleStartStopButton"));
        QCOMPARE(startStop->text(), QStringLiteral("Start autosend"));
        switchCompact(true);
        switchCompact(false);
        const QSize whileOff = settledSize();

        QMetaObject::invokeMethod(window, "comSetDataTransfer", Q_ARG(bool, true));
        QCOMPARE(startStop->text(), QStringLiteral("Stop autosend"));
        switchCompact(true);
        switchCompact(false);
        QVERIFY2(hasSize(whileOff), qPrintable(QStringLiteral("%1x%2, not %3x%4")
                                                   .arg(window->width())
                                                   .arg(window->height())
                                                   .arg(whileOff.width())
                                                   .arg(whileOff.height())));
    }

    // A description loaded in one view has the size of the same description loaded in the other
    // view and switched over, and the switch back gives the size it was loaded with.
    void loadInOneViewAndSwitchMatchesALoadInTheOther_data()
    {
        QTest::addColumn<bool>("loadCompact");
        QTest::newRow("loaded in the big view") << false;
        QTest::newRow("loaded in the compact view") << true;
    }

    void loadInOneViewAndSwitchMatchesALoadInTheOther()
    {
        QFETCH(bool, loadCompact);
        MainWindow *window = start();
        window->showConsoleSlot(true);

        // The size of the TEC controller's panel in the other view, from a load in that view.
        switchCompact(!loadCompact);
        QVERIFY(loadModel(sampleTecControllerId));
        const QSize otherView = settledSize();

        // Another description shown in the meantime, in the view to be loaded in.
        QVERIFY(loadModel(sampleLaserDriverId));
        switchCompact(loadCompact);
        QVERIFY(loadModel(sampleTecControllerId));
        const QSize loaded = settledSize();
        QVERIFY2(loaded.width() != otherView.width(), "the two views are alike");

        switchCompact(!loadCompact);
        QVERIFY2(hasSize(otherView), qPrintable(QStringLiteral("%1x%2, not %3x%4")
                                                    .arg(window->width())
                                                    .arg(window->height())
                                                    .arg(otherView.width())
                                                    .arg(otherView.height())));
        switchCompact(loadCompact);
        QVERIFY2(hasSize(loaded), qPrintable(QStringLiteral("%1x%2, not %3x%4")
                                                 .arg(window->width())
                                                 .arg(window->height())
                                                 .arg(loaded.width())
                                                 .arg(loaded.height())));
    }
};

QTEST_MAIN(tst_WindowSize)
#include "tst_windowsize.moc"
