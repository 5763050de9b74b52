// Benchmarks of the window's costly steps: a poll's console lines once the console holds its
// 1000 lines, a log line, building a panel of 16 parameter controls from the identification
// answer until it is painted, loading a settings file into the queue of a connected window,
// and building and showing the window itself. Run through
// tests/isolated.sh (a private working folder and settings store), e.g. with "-median 5".

#include "app/appsettings.h"
#include "app/consolelogger.h"
#include "app/sharedconstants.h"
#include "mainwindow/consolebuffer.h"
#include "mainwindow/mainwindow.h"
#include "mainwindow/repaintlimiter.h"

#include "devicesimulator.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QTextStream>
#include <QtTest>

#include <malloc.h>

namespace {
const ushort panelModelId = 0x0042;
const int panelControls = 16;

QString sampleConfig()
{
    return QStringLiteral(DRIVANT_SOURCE_DIR "/examples/TKRconfig.xml");
}

// A model with 16 parameter controls, each with its set-point, bounds and measured value.
bool writePanelConfig(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        return false;
    QTextStream out(&file);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Config>\n<CommonIDDevices>\n"
        << "<CIDD id=\"0042\">Sixteen</CIDD>\n<BaudRate value=\"115200\"/>\n"
        << "</CommonIDDevices>\n<Device id=\"0042\" name=\"Sixteen\">\n<Commands>\n";
    for (int i = 0; i < panelControls; ++i) {
        for (int r = 0; r < 4; ++r)
            out << QStringLiteral("<Command code=\"%1\" divider=\"100\" unit=\"mA\"/>\n")
                       .arg(QStringLiteral("%1")
                                .arg(0x1000 + i * 16 + r, 4, 16, QLatin1Char('0'))
                                .toUpper());
    }
    out << "<Command code=\"0700\"/>\n<Command code=\"0A1A\"/>\n</Commands>\n<ParamControls>\n";
    for (int i = 0; i < panelControls; ++i) {
        auto code = [i](int r) {
            return QStringLiteral("%1").arg(0x1000 + i * 16 + r, 4, 16, QLatin1Char('0')).toUpper();
        };
        out << QStringLiteral("<Param min=\"%1\" max=\"%2\" value=\"%3\" real=\"%4\">Channel %5"
                              "</Param>\n")
                   .arg(code(1), code(2), code(0), code(3))
                   .arg(i + 1);
    }
    out << "</ParamControls>\n</Device>\n</Config>\n";
    return true;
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

// The console with the lines on their way to it put in, as the end of the turn would.
QPlainTextEdit *console(MainWindow *window)
{
    auto *view = window->findChild<QPlainTextEdit *>(QStringLiteral("comPortConsole"));
    if (auto *buffer = view ? view->findChild<ConsoleBuffer *>() : nullptr)
        buffer->flush();
    return view;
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

    // One poll's console lines, the echo and the reply, each in a turn of the event loop of its
    // own (as they come) and then painted, with the console at its 1000 lines; and the same with
    // the console hidden.
    void consolePollAtCap_data()
    {
        QTest::addColumn<bool>("shown");
        QTest::newRow("shown") << true;
        QTest::newRow("hidden") << false;
    }
    void consolePollAtCap()
    {
        QFETCH(bool, shown);
        QVERIFY(QFile::copy(sampleConfig(), commonConfigPath) || QFile::exists(commonConfigPath));
        MainWindow window(&globalAppSettings);
        window.showConsoleSlot(shown);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        for (int i = 0; i < 1100; ++i)
            window.writeToConsole(QStringLiteral("-> J0100\r"), Qt::white);
        QCoreApplication::sendPostedEvents();
        paintNow(&window);
        QVERIFY(!shown || console(&window)->document()->blockCount() == 1000);
        auto *limiter = window.findChild<RepaintLimiter *>();
        QBENCHMARK
        {
            window.writeToConsole(QStringLiteral("-> J0100\r"), Qt::white);
            QCoreApplication::sendPostedEvents();
            window.writeToConsole(QStringLiteral("<- K0100:01F4\r"), Qt::green);
            QCoreApplication::sendPostedEvents();
            // What changed is painted, as the event loop would next.
            limiter->repaintNow();
        }
    }

    void logLine()
    {
        consoleLogger logger(consoleLogFileName);
        QVERIFY(logger.isOpen());
        QBENCHMARK
        {
            logger.writeToLog(QStringLiteral("<- K0100:01F4\r"));
        }
    }

    // From the identification answer until the new panel is painted, the previous panel
    // taken down first.
    void panelBuild16()
    {
        QFile::remove(commonConfigPath);
        QVERIFY(writePanelConfig(commonConfigPath));
        MainWindow window(&globalAppSettings);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QByteArray answer = QByteArrayLiteral("K0702:0042\r");
        QElapsedTimer first;
        first.start();
        window.readComData_Slot(answer);
        QCoreApplication::sendPostedEvents();
        paintNow(&window);
        qInfo("first panel build in this process (form loader starting): %.1f ms",
              first.nsecsElapsed() / 1e6);
        QVERIFY2(console(&window)->toPlainText().contains("Config is loaded successful!"),
                 qPrintable(console(&window)->toPlainText()));
        QCOMPARE(window.findChildren<QWidget *>(QStringLiteral("valueSlider")).size()
                     >= panelControls,
                 true);
        QBENCHMARK
        {
            window.readComData_Slot(answer);
            QCoreApplication::sendPostedEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            paintNow(&window);
        }
        Q_UNUSED(panelModelId);
    }

    // Resident memory over many reloads of the sample laser driver's panel: each reload must
    // give back what the previous panel held.
    void reloadMemory()
    {
        QFile::remove(commonConfigPath);
        QVERIFY(QFile::copy(sampleConfig(), commonConfigPath));
        MainWindow window(&globalAppSettings);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto reload = [&window]() {
            window.readComData_Slot(QByteArrayLiteral("K0702:0016\r"));
            QCoreApplication::sendPostedEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            paintNow(&window);
        };
        // The console at its 1000 lines, and the allocator warmed up.
        for (int i = 0; i < 1100; ++i)
            window.writeToConsole(QStringLiteral("-> J0100\r"), Qt::white);
        for (int i = 0; i < 300; ++i)
            reload();
        const qint64 before = residentKb();
        const size_t heapBefore = mallinfo2().uordblks;
        const int childrenBefore = window.findChildren<QObject *>().size();
        const int topBefore = QApplication::topLevelWidgets().size();
        const int rounds = 1000;
        for (int i = 0; i < rounds; ++i)
            reload();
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
        QTest::newRow("1000 lines") << 1000;
        QTest::newRow("100000 lines") << 100000;
    }

    void settingsFileLoad()
    {
        QFETCH(int, lines);
        QFile::remove(commonConfigPath);
        QVERIFY(QFile::copy(sampleConfig(), commonConfigPath));
        DeviceSimulator sim;
        QVERIFY(sim.open());
        sim.setModelId(0x0016);
        globalAppSettings.setComPort(sim.slavePath());
        globalAppSettings.setComCommandsDelay(150);
        globalAppSettings.setComAutoconnectFlag(true);
        MainWindow window(&globalAppSettings);
        window.show();
        QVERIFY(QTest::qWaitFor(
            [&]() {
                return console(&window)->toPlainText().contains("Config is loaded successful!");
            },
            20000));
        QByteArray text = "DEVICE:0016\n";
        for (int i = 0; i < lines; ++i)
            text += "0100:03E8\n";
        const QString path = QDir::current().absoluteFilePath(QStringLiteral("load.zvt"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(text), qint64(text.size()));
        file.close();
        QBENCHMARK_ONCE
        {
            window.readSettingsFile(path);
            QCoreApplication::processEvents();
        }
        globalAppSettings.setComAutoconnectFlag(false);
    }

    // Building the window with the sample configuration and showing it.
    void windowConstruction()
    {
        QFile::remove(commonConfigPath);
        QVERIFY(QFile::copy(sampleConfig(), commonConfigPath));
        QBENCHMARK
        {
            MainWindow window(&globalAppSettings);
            window.show();
            QCoreApplication::sendPostedEvents();
            paintNow(&window);
        }
    }
};

QTEST_MAIN(bench_Window)
#include "bench_window.moc"
