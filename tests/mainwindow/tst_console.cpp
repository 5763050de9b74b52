/*
 * Drives the main window's console, View-menu temperature unit and Help-menu actions through Qt
 * Test. Each test builds either a fresh MainWindow on `globalAppSettings` or a harness `Bench`
 * with a simulated device. It then reads results back from three places: the console's text
 * document, the colour of each line's first fragment, and the console log file on disk. `init`
 * resets the settings before every test and must run before `makeWindow`, since the window takes
 * its state from them. `initTestCase` routes http and file URLs to `UrlCatcher`, so Help actions
 * record their target instead of launching anything.
 */
#include "mainwindowharness.h"

#include "dialogs/aboutdialog.h"

#include <QDesktopServices>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTextBlock>
#include <QUrl>

using namespace Harness;

// Collects what the window would hand to the desktop to open.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    // Every URL handed over, in arrival order; `init` clears it so each test sees only its own.
    QList<QUrl> urls;
public slots:
    // `QDesktopServices` calls this slot by the name given in `setUrlHandler`, so the name and the
    // `(const QUrl &)` signature must stay as they are.
    void openUrl(const QUrl &url) { urls << url; }
};

// The console (coloured lines, log copy, command line, hiding and showing), the View menu's
// temperature unit and the Help menu's small actions.
class tst_Console : public QObject
{
    Q_OBJECT

    std::unique_ptr<MainWindow> window;
    // Lives as long as the test object, because the handlers registered in `initTestCase` point at
    // it until `cleanupTestCase` removes them.
    UrlCatcher catcher;

    // Builds the window from the current `globalAppSettings`, so settings changed in a test must
    // be set before this call; it is shown so that visibility checks and scroll ranges mean
    // something.
    MainWindow *makeWindow()
    {
        window = std::make_unique<MainWindow>(&globalAppSettings, nullptr);
        window->show();
        return window.get();
    }

    // Looks the name up recursively in the window's tree; a name not found gives null, and callers
    // use the result unchecked.
    template<typename T>
    T *child(const QString &name) const
    {
        return window->findChild<T *>(name);
    }

    // The console's document as the operator sees it once the window has put in the lines
    // written so far.
    QTextDocument *document() const { return Harness::consoleView(window.get())->document(); }
    // The newest console line, because the document appends each written line as its last block.
    QTextBlock lastLine() const { return document()->lastBlock(); }
    static QString colorOf(const QTextBlock &line)
    {
        // Reads the foreground of the block's first fragment only and gives it as lowercase
        // `#rrggbb`; for example `Qt::red` becomes `#ff0000`.
        return line.begin().fragment().charFormat().foreground().color().name();
    }
    // Every piece of the line carries the same colour.
    static bool oneColor(const QTextBlock &line)
    {
        // Compares the first fragment's colour against every fragment, so markup that split a line
        // into differently coloured pieces makes this false.
        const QString first = colorOf(line);
        for (auto it = line.begin(); !it.atEnd(); ++it) {
            if (it.fragment().charFormat().foreground().color().name() != first)
                return false;
        }
        return true;
    }

    static QString logText()
    {
        // The whole console log as UTF-8; a file that cannot be opened gives an empty string,
        // which fails the callers' `endsWith` and `contains` checks.
        QFile file(logsDirectory + consoleLogFileName);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    static AboutDialog *aboutDialog()
    {
        // Returns the first `AboutDialog` among top-level widgets, so a test that opens About
        // twice can compare pointers.
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (auto *dialog = qobject_cast<AboutDialog *>(widget))
                return dialog;
        }
        return nullptr;
    }

    // The one-line view (in the measured-values box) of the parameter with this title.
    static QWidget *textViewTitled(MainWindow *window, const QString &title)
    {
        // Matches titles with `contains`, so the first label in `findChildren` order whose text
        // includes `title` wins; its parent widget is the whole view holding the value and unit
        // labels.
        auto *box = window->findChild<QGroupBox *>(QStringLiteral("actualParameters"));
        for (QLabel *label : box->findChildren<QLabel *>(QStringLiteral("titleLabel"))) {
            if (label->text().contains(title))
                return label->parentWidget();
        }
        return nullptr;
    }
    static QString shownValue(QWidget *view)
    {
        // Joins value and unit with one space, for example "25.0 °C" when the locale uses a dot.
        auto *label = view->findChild<QLabel *>(QStringLiteral("valueLabel"));
        auto *unit = view->findChild<QLabel *>(QStringLiteral("unitLabel"));
        return label->text() + QLatin1Char(' ') + unit->text();
    }

    // Lists each checked unit action, so a single-element result proves exactly one mark is set.
    QStringList checkedUnits() const
    {
        QStringList checked;
        if (child<QAction>("actionTemperature_in_C")->isChecked())
            checked << "C";
        if (child<QAction>("actionTemperature_in_F")->isChecked())
            checked << "F";
        return checked;
    }

private slots:
    void initTestCase()
    {
        // Redirects `QDesktopServices::openUrl` for these schemes to the catcher, so no browser or
        // file manager opens during the run.
        QDesktopServices::setUrlHandler(QStringLiteral("http"), &catcher, "openUrl");
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "openUrl");
    }

    void cleanupTestCase()
    {
        // Removes the redirection before the catcher is destroyed with the test object.
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    }

    void init()
    {
        // A fresh sample configuration before each test; if installing it fails, the test stops
        // here.
        QVERIFY(installSampleConfig());
        // With this on, the window starts with its console shown;
        // `aHiddenConsoleShowsItsNewestLinesWhenShown` turns it off to start hidden.
        debugMode = true;
        globalAppSettings.setComAutoconnectFlag(false);
        // With autoconnect off and a port path that does not exist, no window reaches a real
        // serial device on its own.
        globalAppSettings.setComPort(QStringLiteral("/dev/drivant-no-such-port"));
        globalAppSettings.setTemperatureSymbol(QStringLiteral("C"));
        globalAppSettings.setCompactModeFlag(false);
        globalAppSettings.setKeepCheckboxesFlag(false);
        catcher.urls.clear();
    }

    void cleanup()
    {
        // The window goes before `debugMode` is reset, so it never outlives the mode it was built
        // with.
        window.reset();
        debugMode = false;
    }

    void linesAreColouredAndLogged_data()
    {
        // The colour is stored as the int of a `Qt::GlobalColor`; -1 selects the one-argument
        // `writeToConsole`, whose default must come out yellow.
        QTest::addColumn<int>("color");
        QTest::addColumn<QString>("name");
        QTest::newRow("default (yellow)") << -1 << "#ffff00";
        QTest::newRow("yellow") << int(Qt::yellow) << "#ffff00";
        QTest::newRow("red") << int(Qt::red) << "#ff0000";
        QTest::newRow("green") << int(Qt::green) << "#00ff00";
        QTest::newRow("white") << int(Qt::white) << "#ffffff";
    }
    void linesAreColouredAndLogged()
    {
        QFETCH(int, color);
        QFETCH(QString, name);
        makeWindow();
        const int before = document()->blockCount();
        const QString text = QStringLiteral("<- K0100 01F4 line %1").arg(name);
        if (color < 0)
            window->writeToConsole(text);
        else
            window->writeToConsole(text, Qt::GlobalColor(color));
        // One call adds exactly one block, whatever the colour.
        QCOMPARE(document()->blockCount(), before + 1);
        QCOMPARE(lastLine().text(), text);
        QCOMPARE(colorOf(lastLine()), name);
        QVERIFY(oneColor(lastLine()));
        // The document's HTML must carry the colour in its compact `color:#rrggbb;` form.
        QVERIFY(document()->toHtml().contains("color:" + name + ";"));
        // Each log line ends with "] ", then the text, then CR LF, whatever precedes the bracket.
        QVERIFY(logText().endsWith("] " + text + "\r\n"));
    }

    void textIsShownAsTyped_data()
    {
        QTest::addColumn<QString>("text");
        // Every row is text that looks like markup or entities; none of it may be interpreted.
        QTest::newRow("less and greater") << "a <b>bold</b> c";
        QTest::newRow("ampersand") << "Tom & Jerry";
        QTest::newRow("an entity") << "&amp; &lt;";
        QTest::newRow("double quotes") << "say \"hi\"";
        QTest::newRow("a span of its own") << "<span style=\"color: #00ff00;\">green?</span>";
        QTest::newRow("a closing span") << "x</span><span style=\"color: #ff0000;\">y";
        QTest::newRow("a line break") << "<br>two<p>lines";
    }
    void textIsShownAsTyped()
    {
        QFETCH(QString, text);
        makeWindow();
        const int before = document()->blockCount();
        window->writeToConsole(text);
        QCOMPARE(document()->blockCount(), before + 1);
        QCOMPARE(lastLine().text(), text);
        QCOMPARE(colorOf(lastLine()), QStringLiteral("#ffff00"));
        QVERIFY(oneColor(lastLine()));
        // The `<b>` row must not come out bold, since the text is taken literally.
        QVERIFY(!lastLine().charFormat().font().bold());
        // The log gets the text itself, not its HTML form.
        QVERIFY(logText().endsWith("] " + text + "\r\n"));
    }

    void aTrailingLineBreakStaysOneLine()
    {
        makeWindow();
        const int before = document()->blockCount();
        window->writeToConsole(QStringLiteral("/dev/ttyS0 is open!\n"));
        QCOMPARE(document()->blockCount(), before + 1);
        // Trimmed because the block may keep the trailing line break, while the log keeps the `\n`
        // before its own CR LF.
        QCOMPARE(lastLine().text().trimmed(), QStringLiteral("/dev/ttyS0 is open!"));
        QVERIFY(logText().endsWith("] /dev/ttyS0 is open!\n\r\n"));
    }

    void theNewest1000LinesAreKept()
    {
        makeWindow();
        // The window's first console line, written at startup, counts as the first of the 1000, so
        // 999 more fill the document exactly.
        QCOMPARE(document()->firstBlock().text(),
                 QStringLiteral("Program config is loaded success!"));
        for (int i = 2; i <= 1000; ++i)
            window->writeToConsole(QStringLiteral("line %1").arg(i));
        QCOMPARE(document()->blockCount(), 1000);
        QCOMPARE(document()->firstBlock().text(),
                 QStringLiteral("Program config is loaded success!"));
        window->writeToConsole(QStringLiteral("line 1001"));
        QCOMPARE(document()->blockCount(), 1000);
        QCOMPARE(document()->firstBlock().text(), QStringLiteral("line 2"));
        QCOMPARE(lastLine().text(), QStringLiteral("line 1001"));
        // The log keeps everything.
        const QString log = logText();
        QVERIFY(log.contains("] Program config is loaded success!\r\n"));
        QVERIFY(log.contains("] line 1001\r\n"));
    }

    // The console follows the newest line, also after the window changed its size; a console
    // the operator scrolled up stays where it was put.
    void theNewestLineStaysInView()
    {
        makeWindow();
        // Shown explicitly so the scroll bar has a range to check.
        window->showConsoleSlot(true);
        auto *console = child<QPlainTextEdit>("comPortConsole");
        QScrollBar *bar = console->verticalScrollBar();
        auto write = [this](int count) {
            for (int i = 0; i < count; ++i)
                window->writeToConsole(QStringLiteral("line %1").arg(i));
        };
        // `maximum() > 0` keeps a console with no scroll range from counting as at its end.
        auto atTheEnd = [bar]() { return bar->maximum() > 0 && bar->value() == bar->maximum(); };
        write(200);
        QTRY_VERIFY(atTheEnd());

        const int tall = window->height();
        // Halving the height changes the view's line count; the newest line must still be
        // followed.
        window->resize(window->width(), tall / 2);
        QTRY_VERIFY(window->height() < tall);
        write(5);
        QTRY_VERIFY(atTheEnd());
        window->resize(window->width(), tall);
        write(5);
        QTRY_VERIFY(atTheEnd());

        // Scrolling to the middle stands for an operator reading older lines.
        bar->setValue(bar->maximum() / 2);
        const int putThere = bar->value();
        write(5);
        // Lets pending appends go in; the position must then be unchanged, so a plain compare is
        // used rather than a retry.
        QCoreApplication::processEvents();
        QCOMPARE(bar->value(), putThere);
        bar->setValue(bar->maximum());
        write(5);
        QTRY_VERIFY(atTheEnd());
        // Past the 1000 lines kept, the oldest going as each new one comes.
        write(1000);
        QTRY_VERIFY(atTheEnd());
        window->resize(window->width(), tall / 2);
        write(5);
        QTRY_VERIFY(atTheEnd());
    }

    void errorsGoToTheStatusBarToo()
    {
        makeWindow();
        auto *status = child<QStatusBar>("statusBar");
        // Angle brackets in an error stay literal in the console and in the status bar, and the
        // line is red.
        window->writeToConsoleError(QStringLiteral("first <error>"));
        QCOMPARE(lastLine().text(), QStringLiteral("first <error>"));
        QCOMPARE(colorOf(lastLine()), QStringLiteral("#ff0000"));
        QCOMPARE(status->currentMessage(), QStringLiteral("first <error>"));
        // A later message replaces it.
        window->writeToConsoleError(QStringLiteral("second"));
        QCOMPARE(status->currentMessage(), QStringLiteral("second"));
        QVERIFY(logText().endsWith("] second\r\n"));
    }

    void commandLineSendsUpperCasedAndEchoesInWhite()
    {
        Bench bench;
        // A model that is listed nowhere: identified, nothing loaded, so nothing is polled.
        QVERIFY(bench.openDevice(0x0099));
        bench.makeWindow();
        bench.clickConnect();
        QVERIFY(bench.waitForConsole("Unknown device connected"));
        // `received()` holds what reached the device; after connecting it holds only this one
        // command, and `aCommandLineWithALineBreakIsNotSent` starts from the same list.
        QCOMPARE(bench.received(), QList<QByteArray>({"J0702"}));

        auto *line = bench.child<QLineEdit>(QStringLiteral("comPortConsoleTextEdit"));
        // Typed in lower case: the device must get the upper-cased form and never the typed one.
        QTest::keyClicks(line, QStringLiteral("j0100"));
        QTest::keyClick(line, Qt::Key_Return);
        // Return empties the line once it is taken.
        QVERIFY(line->text().isEmpty());
        QVERIFY(bench.waitForReceived("J0100"));
        QVERIFY(!bench.received().contains("j0100"));
        // The echo comes from the serial link when it writes the command: "-> " and the command
        // as it went out.
        auto *console = bench.child<QPlainTextEdit>(QStringLiteral("comPortConsole"));
        QTextBlock echo;
        // Polls the whole document, since other lines, such as the reply, may come after the echo.
        QVERIFY(waitUntil([&]() {
            for (QTextBlock b = console->document()->begin(); b.isValid(); b = b.next()) {
                if (b.text().startsWith("-> J0100")) {
                    echo = b;
                    return true;
                }
            }
            return false;
        }));
        // Trimmed because the echoed block may end with the line end that went out.
        QCOMPARE(echo.text().trimmed(), QStringLiteral("-> J0100"));
        QCOMPARE(colorOf(echo), QStringLiteral("#ffffff"));
        QVERIFY(!bench.console().contains("-> j0100"));
        // The device's reply to J0100 reaches the console as well.
        QVERIFY(bench.waitForConsole("<- K0100"));

        // Return on an empty line sends the line end alone.
        const int received = bench.received().size();
        QTest::keyClick(line, Qt::Key_Return);
        QVERIFY(bench.waitForReceivedCount(received + 1));
        QCOMPARE(bench.received().at(received), QByteArray());
        // Ends the simulated session so the next test starts without it.
        bench.reset();
    }

    // A pasted text with line breaks would put several commands on the wire as one typed
    // line: it is named and not sent.
    void aCommandLineWithALineBreakIsNotSent_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("named");
        // Each row pairs typed text with the console message naming it; line breaks show as spaces
        // and trailing ones vanish, so "J0100\r\n" is named "J0100".
        QTest::newRow("CR") << QStringLiteral("J0100\rP0200 0077")
                            << QStringLiteral(
                                   "Not sent: J0100 P0200 0077 (a line break inside it)");
        QTest::newRow("LF") << QStringLiteral("J0100\nP0700 0010")
                            << QStringLiteral(
                                   "Not sent: J0100 P0700 0010 (a line break inside it)");
        QTest::newRow("CR LF at the end")
            << QStringLiteral("J0100\r\n")
            << QStringLiteral("Not sent: J0100 (a line break inside it)");
    }

    void aCommandLineWithALineBreakIsNotSent()
    {
        QFETCH(QString, typed);
        QFETCH(QString, named);
        Bench bench;
        QVERIFY(bench.openDevice(0x0099));
        bench.makeWindow();
        bench.clickConnect();
        QVERIFY(bench.waitForConsole("Unknown device connected"));
        bench.sendFromConsole(typed);
        QVERIFY(bench.waitForConsole(named));
        // The next line goes out alone: nothing of the refused one went before it.
        bench.sendFromConsole(QStringLiteral("J0101"));
        QVERIFY(bench.waitForReceived("J0101"));
        // Exactly the connect command and then J0101: no part of the refused line reached the
        // device.
        QCOMPARE(bench.received(), QList<QByteArray>({"J0702", "J0101"}));
        bench.reset();
    }

    void commandLineWithThePortClosedSendsNothing()
    {
        makeWindow();
        const int before = document()->blockCount();
        auto *line = child<QLineEdit>("comPortConsoleTextEdit");
        QTest::keyClicks(line, QStringLiteral("J0100"));
        QTest::keyClick(line, Qt::Key_Return);
        QVERIFY(line->text().isEmpty());
        // With the port closed the line is still cleared, but nothing is echoed and no block is
        // added.
        QCOMPARE(document()->blockCount(), before);
    }

    void hideConsoleAndBringItBackWithTheAboutKeys()
    {
        makeWindow();
        auto *box = child<QWidget>("consoleGroupBox");
        auto *hide = child<QPushButton>("hideConsoleButton");
        QVERIFY(box->isVisible());
        QVERIFY(hide->isChecked());

        // Clicking hides the box and unchecks the button, and the button itself stops being
        // visible.
        QTest::mouseClick(hide, Qt::LeftButton);
        QVERIFY(box->isHidden());
        QVERIFY(!hide->isChecked());
        QVERIFY(!hide->isVisible());

        // The slot shows and hides the box and keeps the button's checked state in step.
        window->showConsoleSlot(true);
        QVERIFY(box->isVisible());
        QVERIFY(hide->isChecked());
        window->showConsoleSlot(false);
        QVERIFY(box->isHidden());

        child<QAction>("actionAbout")->trigger();
        AboutDialog *about = aboutDialog();
        QVERIFY(about);
        QVERIFY(about->isVisible());
        // Typing the configured key sequence into the About dialog shows the console again.
        QTest::keyClicks(about, globalAppSettings.consoleUnlockKeys());
        QVERIFY(box->isVisible());
        QVERIFY(hide->isChecked());
        // Hidden so later tests start with no visible About dialog.
        about->hide();
    }

    // A hidden console takes in nothing; shown, by its slot or by the About dialog's keys, it
    // shows at once the newest of the lines written meanwhile, as many as it keeps.
    void aHiddenConsoleShowsItsNewestLinesWhenShown_data()
    {
        QTest::addColumn<bool>("byAboutKeys");
        QTest::newRow("showConsoleSlot") << false;
        QTest::newRow("the About dialog's keys") << true;
    }
    void aHiddenConsoleShowsItsNewestLinesWhenShown()
    {
        QFETCH(bool, byAboutKeys);
        // Off before the window is built, so the console starts hidden.
        debugMode = false;
        makeWindow();
        auto *console = child<QPlainTextEdit>("comPortConsole");
        QVERIFY(!console->isVisible());
        // Every edit to the document emits `contentsChange`, so a count of 0 proves nothing went
        // in while hidden.
        QSignalSpy changes(console->document(), &QTextDocument::contentsChange);
        QVERIFY(changes.isValid());
        for (int i = 1; i <= 1500; ++i)
            window->writeToConsole(QStringLiteral("line %1").arg(i));
        QCoreApplication::processEvents();
        QCOMPARE(changes.count(), 0);
        // The log has had every line all along.
        const QString log = logText();
        QVERIFY(log.contains("] line 1\r\n"));
        QVERIFY(log.endsWith("] line 1500\r\n"));

        if (byAboutKeys) {
            child<QAction>("actionAbout")->trigger();
            AboutDialog *about = aboutDialog();
            QVERIFY(about && about->isVisible());
            QTest::keyClicks(about, globalAppSettings.consoleUnlockKeys());
            about->hide();
        } else {
            window->showConsoleSlot(true);
        }
        QVERIFY(console->isVisible());
        QTextDocument *shown = console->document();
        QCOMPARE(shown->blockCount(), 1000);
        QCOMPARE(shown->firstBlock().text(), QStringLiteral("line 501"));
        QCOMPARE(shown->lastBlock().text(), QStringLiteral("line 1500"));
        QCOMPARE(colorOf(shown->lastBlock()), QStringLiteral("#ffff00"));
        QScrollBar *bar = console->verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 0 && bar->value() == bar->maximum());
    }

    void unitSwitchWithoutDescription()
    {
        makeWindow();
        // `init` stored "C", so only the C mark starts checked.
        QCOMPARE(checkedUnits(), QStringList({"C"}));
        child<QAction>("actionTemperature_in_F")->trigger();
        QCOMPARE(globalAppSettings.temperatureSymbol(), QStringLiteral("F"));
        QCOMPARE(checkedUnits(), QStringList({"F"}));
        child<QAction>("actionTemperature_in_C")->trigger();
        QCOMPARE(globalAppSettings.temperatureSymbol(), QStringLiteral("C"));
        QCOMPARE(checkedUnits(), QStringList({"C"}));
    }

    void choosingTheCheckedUnitKeepsItChecked_data()
    {
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QString>("action");
        QTest::newRow("C") << "C"
                           << "actionTemperature_in_C";
        QTest::newRow("F") << "F"
                           << "actionTemperature_in_F";
    }
    void choosingTheCheckedUnitKeepsItChecked()
    {
        QFETCH(QString, symbol);
        QFETCH(QString, action);
        // Stored before building the window, which sets its marks from this setting.
        globalAppSettings.setTemperatureSymbol(symbol);
        makeWindow();
        QCOMPARE(checkedUnits(), QStringList({symbol}));
        child<QAction>(action)->trigger();
        QCOMPARE(checkedUnits(), QStringList({symbol}));
        QCOMPARE(globalAppSettings.temperatureSymbol(), symbol);
    }

    void storedSymbol_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("checked");
        QTest::newRow("C") << "C"
                           << "C";
        QTest::newRow("c") << "c"
                           << "C";
        QTest::newRow("F") << "F"
                           << "F";
        // Only "C" or "c" checks C; any other stored value, "K" and empty included, checks F.
        QTest::newRow("K") << "K"
                           << "F";
        QTest::newRow("empty") << ""
                               << "F";
    }
    void storedSymbol()
    {
        QFETCH(QString, stored);
        QFETCH(QString, checked);
        globalAppSettings.setTemperatureSymbol(stored);
        makeWindow();
        QCOMPARE(checkedUnits(), QStringList({checked}));
        // Showing the marks changes no setting.
        QCOMPARE(globalAppSettings.temperatureSymbol(), stored);
    }

    void unitSwitchWithDescriptionLoaded()
    {
        Bench bench;
        QVERIFY(bench.openDevice(sampleLaserDriverId));
        bench.sim->setRegister("0801", 250);  // board temperature, 25.0 degrees Celsius
        bench.sim->setRegister("0403", 2000); // TEC temperature, 20.00 degrees Celsius
        bench.sim->setRegister("0800", 1200); // supply voltage, 12.00 V
        MainWindow *built = bench.makeWindow();
        QVERIFY(bench.connectAndLoad());
        QWidget *board = textViewTitled(built, "Board temperature");
        QWidget *tec = textViewTitled(built, "TEC temperature");
        QWidget *supply = textViewTitled(built, "Supply voltage");
        QVERIFY(board && tec && supply);
        // Built with `numberLocale` so the decimal separator matches what the window shows.
        const QString celsius = numberLocale.toString(25.0, 'f', 1) + " \u00b0C";
        QTRY_COMPARE(shownValue(board), celsius);
        QTRY_COMPARE(shownValue(tec), numberLocale.toString(20.0, 'f', 2) + " \u00b0C");
        const QString volts = numberLocale.toString(12.0, 'f', 2) + " V";
        QTRY_COMPARE(shownValue(supply), volts);

        bench.action("actionTemperature_in_F")->trigger();
        // At once, without waiting for the next reply.
        QCOMPARE(shownValue(board), numberLocale.toString(77.0, 'f', 1) + " \u00b0F");
        QCOMPARE(shownValue(tec), numberLocale.toString(68.0, 'f', 2) + " \u00b0F");
        QCOMPARE(shownValue(supply), volts);
        QCOMPARE(globalAppSettings.temperatureSymbol(), QStringLiteral("F"));
        QCOMPARE(bench.action("actionTemperature_in_F")->isChecked(), true);
        QCOMPARE(bench.action("actionTemperature_in_C")->isChecked(), false);

        bench.action("actionTemperature_in_C")->trigger();
        QCOMPARE(shownValue(board), celsius);
        QCOMPARE(globalAppSettings.temperatureSymbol(), QStringLiteral("C"));
        bench.reset();
    }

    void storedUnknownSymbolIsTakenWithoutConversion()
    {
        // An unknown stored unit is shown as given, here "°K", with no conversion, while the F
        // mark is checked.
        globalAppSettings.setTemperatureSymbol(QStringLiteral("K"));
        Bench bench;
        QVERIFY(bench.openDevice(sampleLaserDriverId));
        bench.sim->setRegister("0801", 250);
        MainWindow *built = bench.makeWindow();
        QVERIFY(bench.connectAndLoad());
        QWidget *board = textViewTitled(built, "Board temperature");
        QVERIFY(board);
        QTRY_COMPARE(shownValue(board), numberLocale.toString(25.0, 'f', 1) + " \u00b0K");
        QVERIFY(bench.action("actionTemperature_in_F")->isChecked());
        QVERIFY(!bench.action("actionTemperature_in_C")->isChecked());
        bench.reset();
    }

    void helpMenuOpensTheLogFolderAndTheHelpSite()
    {
        makeWindow();
        child<QAction>("actionSendLog")->trigger();
        // The log folder is opened as a local file URL, which the file handler catches.
        QCOMPARE(catcher.urls, QList<QUrl>({QUrl::fromLocalFile(logsDirectory)}));
        catcher.urls.clear();
        // The Help entry is hidden (and so cannot be triggered); its slot still opens the site.
        window->openHelpSlot();
        QCOMPARE(catcher.urls, QList<QUrl>({QUrl(globalAppSettings.helpAddress())}));
        // The help address must be an http URL; otherwise the catcher would not have recorded it.
        QCOMPARE(catcher.urls.first().scheme(), QStringLiteral("http"));
    }

    void aboutShowsTheSameDialogEachTime()
    {
        makeWindow();
        child<QAction>("actionAbout")->trigger();
        AboutDialog *first = aboutDialog();
        QVERIFY(first && first->isVisible());
        first->hide();
        child<QAction>("actionAbout")->trigger();
        // A second trigger shows the same dialog object again rather than a new one.
        QCOMPARE(aboutDialog(), first);
        QVERIFY(first->isVisible());
        first->hide();
    }
};

// `QTEST_MAIN` creates the application and runs the private slots, with `init` and `cleanup`
// around each test; the moc include is needed because the `Q_OBJECT` classes are declared in this
// .cpp.
QTEST_MAIN(tst_Console)
#include "tst_console.moc"
