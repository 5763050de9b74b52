// Benchmarks of the window's costly steps, each beside a reference measured in the same run: a
// poll's console lines once the console holds its 1000 lines (beside a bare QPlainTextEdit), a
// log line (beside a bare QFile), a panel of 16 parameter controls rebuilt from an
// identification answer until it is painted (beside the same forms built by a bare Qt
// program), the same for panels of 10, 100 and 300 controls (each beside its bare forms),
// loading a settings file into the queue of a connected window (the file of 1000 lines is the
// reference of the one of 100,000), a typed command that takes the place of a file's waiting
// lines or of none (for each, 1000 lines the reference of 100,000), and building and showing
// the window itself (beside the window's form alone). Run through tests/isolated.sh (a private
// working folder and settings store), e.g. with "-median 5". Each benchmark checks that its
// measured block did what its name says (lines inserted, a panel rebuilt, something painted).

#include "app/appsettings.h"
#include "app/consolelogger.h"
#include "app/sharedconstants.h"
#include "mainwindow/consolebuffer.h"
#include "mainwindow/mainwindow.h"
#include "mainwindow/repaintlimiter.h"

#include "devicesimulator.h"
#include "ui_mainwindow.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextBlock>
#include <QTextStream>
#include <QUiLoader>
#include <QVBoxLayout>
#include <QtTest>

#include <algorithm>
#include <malloc.h>
#include <memory>

namespace {
// Two models of 16 parameter controls each: an identification answer naming the other one
// takes the panel down and builds it again.
const QByteArray panelAnswers[]
    = {QByteArrayLiteral("K0702:0042\r"), QByteArrayLiteral("K0702:0043\r")};
const int panelControls = 16;
const QString panelLoaded = QStringLiteral("Config is loaded successful!");

const QString echoLine = QStringLiteral("-> J0100\r");
const QString replyLine = QStringLiteral("<- K0100:01F4\r");

QString sampleConfig()
{
    return QStringLiteral(DRIVANT_SOURCE_DIR "/examples/TKRconfig.xml");
}

// Models 0042 and 0043, each with `controls` parameter controls of a set-point, bounds and a
// measured value.
bool writePanelConfig(const QString &path, int controls = panelControls)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        return false;
    auto code = [](int i, int r) {
        return QStringLiteral("%1").arg(0x1000 + i * 16 + r, 4, 16, QLatin1Char('0')).toUpper();
    };
    QTextStream out(&file);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Config>\n<CommonIDDevices>\n"
        << "<CIDD id=\"0042\">Panel</CIDD>\n<CIDD id=\"0043\">Panel too</CIDD>\n"
        << "<BaudRate value=\"115200\"/>\n</CommonIDDevices>\n";
    for (const char *id : {"0042", "0043"}) {
        out << "<Device id=\"" << id << "\" name=\"Panel " << id << "\">\n<Commands>\n";
        for (int i = 0; i < controls; ++i) {
            for (int r = 0; r < 4; ++r)
                out << QStringLiteral("<Command code=\"%1\" divider=\"100\" unit=\"mA\"/>\n")
                           .arg(code(i, r));
        }
        out << "<Command code=\"0700\"/>\n<Command code=\"0A1A\"/>\n</Commands>\n"
            << "<ParamControls>\n";
        for (int i = 0; i < controls; ++i) {
            out << QStringLiteral("<Param min=\"%1\" max=\"%2\" value=\"%3\" real=\"%4\">"
                                  "Channel %5</Param>\n")
                       .arg(code(i, 1), code(i, 2), code(i, 0), code(i, 3))
                       .arg(i + 1);
        }
        out << "</ParamControls>\n</Device>\n";
    }
    out << "</Config>\n";
    out.flush();
    return file.error() == QFileDevice::NoError;
}

QtMessageHandler previousHandler = nullptr;

// The offscreen platform says so at every resize of the window.
void quietHandler(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (text.contains(QLatin1String("propagateSizeHints")))
        return;
    previousHandler(type, context, text);
}

qint64 residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly | QIODevice::Text))
        return -1;
    // A file of /proc has no size: read it whole.
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// Paints the window now, as the event loop would next: the window gathers repaints for a few
// milliseconds, so a repaint() alone is left for later.
void paintNow(MainWindow *window)
{
    window->repaint();
    if (auto *limiter = window->findChild<RepaintLimiter *>())
        limiter->repaintNow();
}

QPlainTextEdit *consoleView(MainWindow *window)
{
    return window->findChild<QPlainTextEdit *>(QStringLiteral("comPortConsole"));
}

// The console with the lines on their way to it put in, as the end of the turn would.
QPlainTextEdit *console(MainWindow *window)
{
    auto *view = consoleView(window);
    if (auto *buffer = view ? view->findChild<ConsoleBuffer *>() : nullptr)
        buffer->flush();
    return view;
}

// A console line as the window writes it.
QString consoleHtml(const QString &text, Qt::GlobalColor color)
{
    return QStringLiteral("<span style=\"width: 100%; color: ") + QColor(color).name()
           + QStringLiteral(";\">") + text.toHtmlEscaped() + QStringLiteral("</span>");
}

// Counts the descriptions the window loads, from the lines its console is given.
class LoadCounter : public QObject
{
public:
    explicit LoadCounter(MainWindow *window)
    {
        auto *buffer = consoleView(window)->findChild<ConsoleBuffer *>();
        watching = buffer != nullptr;
        if (buffer)
            connect(buffer, &ConsoleBuffer::lineAppended, this, [this](const QString &line) {
                if (line.contains(panelLoaded))
                    ++loads;
            });
    }
    bool watching = false;
    int loads = 0;
};

// The main window shown, and from the moment it is exposed a count of the panels it loads.
struct ShownWindow
{
    MainWindow window{&globalAppSettings};
    std::unique_ptr<LoadCounter> counter;
    // True once the window is exposed and its loads are counted.
    bool show()
    {
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            return false;
        counter = std::make_unique<LoadCounter>(&window);
        return counter->watching;
    }
};

// The window connected to the sample laser driver (the device simulator on a pseudo-terminal),
// its description loaded and polled at the default 150 ms delay.
struct ConnectedWindow
{
    DeviceSimulator sim;
    std::unique_ptr<MainWindow> window;

    bool connect()
    {
        QFile::remove(commonConfigPath);
        if (!QFile::copy(sampleConfig(), commonConfigPath) || !sim.open())
            return false;
        sim.setModelId(0x0016);
        globalAppSettings.setComPort(sim.slavePath());
        globalAppSettings.setComCommandsDelay(150);
        globalAppSettings.setComAutoconnectFlag(true);
        window = std::make_unique<MainWindow>(&globalAppSettings);
        globalAppSettings.setComAutoconnectFlag(false);
        window->show();
        return QTest::qWaitFor(
            [&]() { return console(window.get())->toPlainText().contains(panelLoaded); }, 20000);
    }

    // A settings file of the connected model with `lines` lines "code:03E8"; its path.
    QString writeSettingsFile(int lines, const QByteArray &code) const
    {
        QByteArray text = "DEVICE:0016\n";
        for (int i = 0; i < lines; ++i)
            text += code + ":03E8\n";
        const QString path = QDir::current().absoluteFilePath(QStringLiteral("load.zvt"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
            || file.write(text) != qint64(text.size()))
            return QString();
        return path;
    }

    // The device has received a line that starts so.
    bool received(const QByteArray &start)
    {
        return QTest::qWaitFor(
            [&]() {
                const QList<QByteArray> got = sim.receivedTexts();
                return std::any_of(got.cbegin(), got.cend(),
                                   [&](const QByteArray &line) { return line.startsWith(start); });
            },
            20000);
    }
};

// Counts the paint events that the watched object (or, on the application, any widget) gets.
class PaintCounter : public QObject
{
public:
    explicit PaintCounter(QObject *watched)
        : watched(watched)
    {
        watched->installEventFilter(this);
    }
    ~PaintCounter() override
    {
        if (watched)
            watched->removeEventFilter(this);
    }
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }

private:
    QPointer<QObject> watched;
};

// The forms of a parameter control, read the way a bare Qt program would read them: one loader
// without Designer's plugins (as the program's own), the files from the program's resources.
QUiLoader &bareFormLoader()
{
    static const std::unique_ptr<QUiLoader> loader([]() {
        const QStringList paths = QCoreApplication::libraryPaths();
        QCoreApplication::setLibraryPaths(QStringList());
        auto *made = new QUiLoader;
        QCoreApplication::setLibraryPaths(paths);
        return made;
    }());
    return *loader;
}

QWidget *loadBareForm(const QString &path, QWidget *parent)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    return bareFormLoader().load(&file, parent);
}
} // namespace

class bench_Window : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        previousHandler = qInstallMessageHandler(quietHandler);
        globalAppSettings.setComAutoconnectFlag(false);
        debugMode = true;
    }

    // One poll's console lines, the echo and the reply, each written in a turn of the event
    // loop of its own (as they come), then put into the console in one edit as its gathering
    // timer does, and the window painted; the console at its 1000 lines, where every line that
    // goes in drops the oldest and moves every line shown. Hidden, the console keeps the lines
    // as strings: no insert, no paint. The reference: a bare QPlainTextEdit of the console's
    // size and font, keeping 1000 lines, that takes each line with appendHtml and is painted
    // after each turn, as a bare Qt program shows a dialogue.
    void consolePollAtCap_data()
    {
        QTest::addColumn<QString>("subject");
        QTest::newRow("shown") << QStringLiteral("shown");
        QTest::newRow("hidden") << QStringLiteral("hidden");
        QTest::newRow("reference: bare QPlainTextEdit") << QStringLiteral("bare");
    }
    void consolePollAtCap()
    {
        QFETCH(QString, subject);
        const bool shown = subject != QLatin1String("hidden");
        QVERIFY(QFile::copy(sampleConfig(), commonConfigPath) || QFile::exists(commonConfigPath));
        MainWindow window(&globalAppSettings);
        window.showConsoleSlot(shown);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QPlainTextEdit *view = consoleView(&window);
        QVERIFY(view);
        auto *buffer = view->findChild<ConsoleBuffer *>();
        QVERIFY(buffer);
        if (subject == QLatin1String("bare")) {
            const QSize size = view->size();
            const QFont font = view->font();
            window.hide();
            benchBareConsole(size, font);
            return;
        }
        for (int i = 0; i < 1100; ++i)
            window.writeToConsole(echoLine, Qt::white);
        QCoreApplication::sendPostedEvents();
        paintNow(&window);
        QVERIFY(!shown || console(&window)->document()->blockCount() == 1000);
        QCOMPARE(view->isVisible(), shown);
        auto *limiter = window.findChild<RepaintLimiter *>();
        QVERIFY(limiter);

        int polls = 0;
        int inserts = 0;
        connect(view->document(), &QTextDocument::contentsChange, this,
                [&inserts](int, int, int added) {
                    if (added > 0)
                        ++inserts;
                });
        const PaintCounter consolePaints(view->viewport());
        const PaintCounter anyPaints(qApp);
        QBENCHMARK
        {
            ++polls;
            window.writeToConsole(echoLine, Qt::white);
            QCoreApplication::sendPostedEvents();
            window.writeToConsole(replyLine, Qt::green);
            QCoreApplication::sendPostedEvents();
            // The gathering timer's turn: a shown console takes what was gathered.
            if (view->isVisible())
                buffer->flush();
            // What changed is painted, as the event loop would next.
            limiter->repaintNow();
        }
        if (shown) {
            QCOMPARE(inserts, polls);
            QVERIFY2(consolePaints.paints >= polls,
                     qPrintable(QStringLiteral("%1 paints of the console in %2 polls")
                                    .arg(consolePaints.paints)
                                    .arg(polls)));
        } else {
            QCOMPARE(inserts, 0);
            QCOMPARE(anyPaints.paints, 0);
        }
        // Hidden too, the console kept its newest 1000 lines, the last one the last reply.
        const QTextDocument *document = console(&window)->document();
        QCOMPARE(document->blockCount(), 1000);
        QCOMPARE(document->lastBlock().text().trimmed(), replyLine.trimmed());
    }

    // One log line, beside the same line's bytes written and flushed by a bare QFile.
    void logLine_data()
    {
        QTest::addColumn<bool>("bare");
        QTest::newRow("consoleLogger") << false;
        QTest::newRow("reference: bare QFile") << true;
    }
    void logLine()
    {
        QFETCH(bool, bare);
        if (bare) {
            QFile file(QStringLiteral("bare.log"));
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Append));
            QBENCHMARK
            {
                file.write((QStringLiteral("[12:00:00] ") + replyLine + QStringLiteral("\r\n"))
                               .toLocal8Bit());
                file.flush();
            }
            QVERIFY(file.size() > 0);
            return;
        }
        consoleLogger logger(consoleLogFileName);
        QVERIFY(logger.isOpen());
        QBENCHMARK
        {
            logger.writeToLog(replyLine);
        }
    }

    // From an identification answer naming the other of two models of 16 controls until the
    // new panel is painted, the previous panel taken down first. The reference: a bare Qt
    // program that deletes its panel and builds the same 48 forms (16 controls of three forms,
    // the big ones in a row, the others hidden) into a plain window, shown and painted.
    void panelBuild16_data()
    {
        QTest::addColumn<bool>("bare");
        QTest::newRow("window") << false;
        QTest::newRow("reference: bare forms") << true;
    }
    void panelBuild16()
    {
        QFETCH(bool, bare);
        if (bare)
            benchBarePanel(panelControls);
        else
            benchWindowPanel(panelControls);
    }

    // The same for descriptions of 10, 100 and 300 controls, each beside the bare forms of as
    // many controls in the same run: the ratio is what the window adds to its forms, and the
    // growth from 100 to 300 controls tells whether that grows faster than the number of
    // controls (x3 is linear).
    void panelBuildSizes_data()
    {
        QTest::addColumn<bool>("bare");
        QTest::addColumn<int>("controls");
        for (int controls : {10, 100, 300}) {
            QTest::newRow(qPrintable(QStringLiteral("window, %1 controls").arg(controls)))
                << false << controls;
            QTest::newRow(
                qPrintable(QStringLiteral("reference: bare forms, %1 controls").arg(controls)))
                << true << controls;
        }
    }
    void panelBuildSizes()
    {
        QFETCH(bool, bare);
        QFETCH(int, controls);
        if (bare)
            benchBarePanel(controls);
        else
            benchWindowPanel(controls);
    }

    // Resident memory over many reloads of the sample laser driver's panel: each reload must
    // give back what the previous panel held.
    void reloadMemory()
    {
        QFile::remove(commonConfigPath);
        QVERIFY(QFile::copy(sampleConfig(), commonConfigPath));
        ShownWindow shown;
        QVERIFY(shown.show());
        MainWindow &window = shown.window;
        const int &loads = shown.counter->loads;
        // The sample model 0016 and the model 0021 of the sample configuration, in turn: an
        // answer naming the model loaded and running changes nothing.
        int reloads = 0;
        auto reload = [&window, &reloads]() {
            window.readComData_Slot(reloads++ % 2 ? QByteArrayLiteral("K0702:0021\r")
                                                  : QByteArrayLiteral("K0702:0016\r"));
            QCoreApplication::sendPostedEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            paintNow(&window);
        };
        // The console at its 1000 lines, and the allocator warmed up.
        for (int i = 0; i < 1100; ++i)
            window.writeToConsole(echoLine, Qt::white);
        for (int i = 0; i < 300; ++i)
            reload();
        QCOMPARE(loads, reloads);
        const qint64 before = residentKb();
        const size_t heapBefore = mallinfo2().uordblks;
        const int childrenBefore = window.findChildren<QObject *>().size();
        const int topBefore = QApplication::topLevelWidgets().size();
        const int rounds = 1000;
        for (int i = 0; i < rounds; ++i)
            reload();
        QCOMPARE(loads, reloads);
        const qint64 after = residentKb();
        qInfo("heap in use: %.1f kB a reload",
              (double(mallinfo2().uordblks) - heapBefore) / 1024 / rounds);
        qInfo("objects below the window: %d, then %d; top-level widgets: %d, then %d",
              childrenBefore, int(window.findChildren<QObject *>().size()), topBefore,
              int(QApplication::topLevelWidgets().size()));
        qInfo(
            "resident memory: %lld kB after 300 reloads, %lld kB after %d more (%.2f kB a reload)",
            before, after, rounds, double(after - before) / rounds);
    }

    // Loading a settings file of the connected model while it is polled: from the call until
    // every line is queued and the window has handled what that posted. The file of 1000 lines
    // is the reference for the one of 100,000 (just under the size limit): the time a line
    // should stay the same.
    void settingsFileLoad_data()
    {
        QTest::addColumn<int>("lines");
        QTest::newRow("reference: 1000 lines") << 1000;
        QTest::newRow("100000 lines") << 100000;
    }

    void settingsFileLoad()
    {
        QFETCH(int, lines);
        ConnectedWindow connected;
        QVERIFY(connected.connect());
        const QString path = connected.writeSettingsFile(lines, "0100");
        QVERIFY(!path.isEmpty());
        QBENCHMARK_ONCE
        {
            connected.window->readSettingsFile(path);
            QCoreApplication::processEvents();
        }
        // The file was taken: its set commands reach the device.
        QVERIFY(connected.received("P0100"));
    }

    // A settings file's lines wait in the queue of the connected window when the operator types
    // a set command: from the Return until the command is queued and the window has written
    // what it posted (the count of the lines not sent). For the file's register, the command
    // takes the place of all its lines: the 1000-line file is the reference of the one of
    // 100,000, and the time a line should stay the same. For another register it takes the
    // place of none, and should cost the same however many wait (1000 lines the reference).
    void typedCommandAheadOfAFile_data()
    {
        QTest::addColumn<int>("lines");
        QTest::addColumn<QByteArray>("code"); // the file's register; the command is for 0100
        QTest::newRow("reference: 1000 lines of its register") << 1000 << QByteArray("0100");
        QTest::newRow("100000 lines of its register") << 100000 << QByteArray("0100");
        QTest::newRow("reference: 1000 lines of another register") << 1000 << QByteArray("0200");
        QTest::newRow("100000 lines of another register") << 100000 << QByteArray("0200");
    }

    void typedCommandAheadOfAFile()
    {
        QFETCH(int, lines);
        QFETCH(QByteArray, code);
        ConnectedWindow connected;
        QVERIFY(connected.connect());
        if (lines > 0) {
            const QString path = connected.writeSettingsFile(lines, code);
            QVERIFY(!path.isEmpty());
            connected.window->readSettingsFile(path);
            QCoreApplication::processEvents();
        }
        auto *edit
            = connected.window->findChild<QLineEdit *>(QStringLiteral("comPortConsoleTextEdit"));
        QVERIFY(edit);
        edit->setText(QStringLiteral("P0100 01F4"));
        // Timed in nanoseconds: the references take well under a millisecond.
        QElapsedTimer timer;
        timer.start();
        QTest::keyClick(edit, Qt::Key_Return);
        QCoreApplication::processEvents();
        QTest::setBenchmarkResult(timer.nsecsElapsed(), QTest::WalltimeNanoseconds);
        // The command reaches the device; the file's lines of its register are named as not sent
        // (the first ones each on a line, the rest counted), those of another register are not.
        QVERIFY(connected.received("P0100 01F4"));
        const QString text = console(connected.window.get())->toPlainText();
        const bool replaced = lines > 0 && code == "0100";
        QCOMPARE(text.contains(QLatin1String("(replaced by the operator's command P0100 01F4)")),
                 replaced);
    }

    // Building the window with the sample configuration, showing and painting it, and taking it
    // down; beside the window's form alone (the same widgets and style sheets, set up by the
    // form's generated code into a plain QMainWindow, without the program behind them).
    void windowConstruction_data()
    {
        QTest::addColumn<bool>("bare");
        QTest::newRow("window") << false;
        QTest::newRow("reference: the window's form alone") << true;
    }
    void windowConstruction()
    {
        QFETCH(bool, bare);
        QFile::remove(commonConfigPath);
        QVERIFY(QFile::copy(sampleConfig(), commonConfigPath));
        int windows = 0;
        const PaintCounter paints(qApp);
        if (bare) {
            QBENCHMARK
            {
                ++windows;
                QMainWindow window;
                Ui::MainWindow form;
                form.setupUi(&window);
                window.show();
                // The window system's expose, as the event loop's first turn takes it.
                QCoreApplication::processEvents();
                window.repaint();
            }
        } else {
            QBENCHMARK
            {
                ++windows;
                MainWindow window(&globalAppSettings);
                window.show();
                QCoreApplication::processEvents();
                paintNow(&window);
            }
        }
        // Every window was painted (a window not yet exposed paints nothing).
        QVERIFY2(
            paints.paints >= windows,
            qPrintable(QStringLiteral("%1 paints for %2 windows").arg(paints.paints).arg(windows)));
    }

private:
    void benchBareConsole(const QSize &size, const QFont &font)
    {
        QPlainTextEdit bare;
        bare.setReadOnly(true);
        bare.setMaximumBlockCount(1000);
        bare.setFont(font);
        bare.resize(size);
        bare.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bare));
        const QString echo = consoleHtml(echoLine, Qt::white);
        const QString reply = consoleHtml(replyLine, Qt::green);
        for (int i = 0; i < 1100; ++i)
            bare.appendHtml(echo);
        QCoreApplication::sendPostedEvents();
        QCOMPARE(bare.document()->blockCount(), 1000);
        int polls = 0;
        const PaintCounter paints(bare.viewport());
        QBENCHMARK
        {
            ++polls;
            bare.appendHtml(echo);
            QCoreApplication::sendPostedEvents();
            bare.appendHtml(reply);
            QCoreApplication::sendPostedEvents();
        }
        QVERIFY2(paints.paints >= 2 * polls,
                 qPrintable(QStringLiteral("%1 paints in %2 polls").arg(paints.paints).arg(polls)));
        QCOMPARE(bare.document()->blockCount(), 1000);
    }

    void benchWindowPanel(int controls)
    {
        QFile::remove(commonConfigPath);
        QVERIFY(writePanelConfig(commonConfigPath, controls));
        ShownWindow shown;
        QVERIFY(shown.show());
        MainWindow &window = shown.window;
        const int &loads = shown.counter->loads;
        auto sliders
            = [&window]() { return window.findChildren<QWidget *>(QStringLiteral("valueSlider")); };
        // Sliders elsewhere in the window and its dialogs.
        const int otherSliders = sliders().size();
        QElapsedTimer first;
        first.start();
        window.readComData_Slot(panelAnswers[1]);
        QCoreApplication::sendPostedEvents();
        paintNow(&window);
        qInfo("first panel build in this process (form loader starting): %.1f ms",
              first.nsecsElapsed() / 1e6);
        QCOMPARE(loads, 1);
        QCOMPARE(sliders().size(), otherSliders + controls);

        int answers = 0;
        const PaintCounter paints(qApp);
        QBENCHMARK
        {
            window.readComData_Slot(panelAnswers[answers++ % 2]);
            QCoreApplication::sendPostedEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            paintNow(&window);
        }
        // Every answer built a panel, and only the last one is left.
        QCOMPARE(loads, answers + 1);
        QCOMPARE(sliders().size(), otherSliders + controls);
        QVERIFY(paints.paints >= answers);
    }

    void benchBarePanel(int controls)
    {
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QPointer<QWidget> panel;
        int builds = 0;
        auto build = [&]() {
            ++builds;
            delete panel.data();
            panel = new QWidget(&window);
            auto *grid = new QGridLayout(panel);
            for (int i = 0; i < controls; ++i) {
                QWidget *big = loadBareForm(QStringLiteral(":/forms/parambigwidget.ui"), panel);
                QWidget *compact
                    = loadBareForm(QStringLiteral(":/forms/paramcompactwidget.ui"), panel);
                QWidget *text = loadBareForm(QStringLiteral(":/forms/paramtextwidget.ui"), panel);
                if (!big || !compact || !text)
                    return;
                if (auto *title = big->findChild<QLabel *>(QStringLiteral("titleLabel")))
                    title->setText(QStringLiteral("Channel %1").arg(i + 1));
                grid->addWidget(big, 0, i);
                grid->addWidget(compact, i + 1, 0);
                compact->hide();
                text->hide();
            }
            layout->addWidget(panel);
            panel->show();
            window.adjustSize();
            QCoreApplication::sendPostedEvents();
            window.repaint();
        };
        build();
        QCOMPARE(window.findChildren<QWidget *>(QStringLiteral("valueSlider")).size(), controls);
        const PaintCounter paints(qApp);
        QBENCHMARK
        {
            build();
        }
        QCOMPARE(window.findChildren<QWidget *>(QStringLiteral("valueSlider")).size(), controls);
        QVERIFY(paints.paints >= builds - 1);
    }
};

QTEST_MAIN(bench_Window)
#include "bench_window.moc"
