/*
 * Runs the devsim tool as a separate process and checks it from outside, the way scripts use it. A
 * test calls start() with options, which waits for the pseudo-terminal path the tool prints. It
 * then talks over that line, either with ask() on a fresh port or with openPort() followed by
 * readRegister() and sendSet() on the member port. It ends with stop(), checking exit code 0 and
 * what the tool wrote to standard error. Some tests also parse the sample configuration with the
 * program's own reader and turn raw register values into shown units through its Command objects.
 * cleanup() kills any process a failed test left running.
 */
#include "app/appsettings.h"
#include "app/sharedconstants.h"
#include "config/xmlreader.h"
#include "device/command.h"
#include "device/devicedescription.h"
#include "device/devicelimit.h"

#include <QtTest>

#include <QProcess>
#include <QSerialPort>
#include <QXmlStreamReader>

#include <csignal>
#include <memory>

namespace {
// Both paths are fixed at build time by the two directory macros. initTestCase() checks that the
// tool exists and is executable before any test tries to start it.
const QString devsimPath = QStringLiteral(DRIVANT_BINARY_DIR "/tools/devsim/devsim");
const QString sampleConfig = QStringLiteral(DRIVANT_SOURCE_DIR "/examples/TKRconfig.xml");
// How long a wait for the tool lasts at most. The suite must pass on a machine whose every core
// is busy; a bound costs nothing when the test passes.
const int patienceMs = 20000;

// Model 000A has four registers and one control whose minimum, maximum and real registers are
// 0102, 0103 and 0101. Model 000B has only 0300. The rows below show what devsim serves from this:
// 0100 answers 01F4 (500), 0103 answers 03E8 (1000), and 0300 is unknown for 000A.
const char twoModels[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<Config>
  <CommonIDDevices>
    <CIDD id="000A">Driver A</CIDD>
    <CIDD id="000B">Driver B</CIDD>
  </CommonIDDevices>
  <Device id="000A" name="Driver A">
    <Commands>
      <Command code="0100" divider="100"/>
      <Command code="0101" divider="100"/>
      <Command code="0102"/>
      <Command code="0103"/>
    </Commands>
    <ParamControls>
      <Param value="0100" min="0102" max="0103" real="0101">Current</Param>
    </ParamControls>
  </Device>
  <Device id="000B" name="Driver B">
    <Commands>
      <Command code="0300"/>
    </Commands>
  </Device>
</Config>
)";
} // namespace

// The devsim tool as scripts use it: started with options, talked to through its pseudo-terminal.
class tst_Devsim : public QObject
{
    Q_OBJECT

private:
    // One directory for the whole suite. Files written by data functions must outlive their rows,
    // and writing a name again replaces the earlier file.
    QTemporaryDir dir;
    std::unique_ptr<QProcess> process;
    QString slave;

    // Returns the full path, or an empty string when the file cannot be opened or fully written;
    // callers check for empty.
    QString writeFile(const QString &name, const QByteArray &contents)
    {
        QFile file(dir.filePath(name));
        if (!file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size())
            return QString();
        return file.fileName();
    }

    // Starts devsim and waits for the path it prints.
    bool start(const QStringList &arguments)
    {
        // A new process for each start. Any earlier one is destroyed here, and cleanup() kills one
        // still running.
        process = std::make_unique<QProcess>();
        process->start(devsimPath, arguments);
        if (!process->waitForStarted(patienceMs))
            return false;
        QSignalSpy output(process.get(), &QProcess::readyReadStandardOutput);
        const QDeadlineTimer deadline(patienceMs);
        // Stops early once the tool has exited, so a tool that fails at start fails the test at
        // once instead of after the full patience.
        while (!process->canReadLine() && !deadline.hasExpired()
               && process->state() == QProcess::Running)
            output.wait(int(qMax<qint64>(1, deadline.remainingTime())));
        if (!process->canReadLine())
            return false;
        // The first stdout line is the slave path; trimming drops its line end.
        slave = QString::fromLocal8Bit(process->readLine()).trimmed();
        return !slave.isEmpty();
    }

    // Exit code after SIGTERM, or -1 when it did not end normally.
    int stop()
    {
        ::kill(pid_t(process->processId()), SIGTERM);
        // A crash, a hang past the patience and a non-zero exit all differ from 0, which every
        // test expects.
        if (!process->waitForFinished(patienceMs) || process->exitStatus() != QProcess::NormalExit)
            return -1;
        return process->exitCode();
    }

    // The sample's description of a model, as the program reads it.
    struct Description
    {
        // Holds a model parsed from the sample. On destruction it clears the device and runs
        // pending deferred deletions at once, so objects queued with deleteLater are freed before
        // the test returns rather than waiting for an event loop that the test never runs.
        xmlReader reader;
        device_t device;
        ~Description()
        {
            clearDeviceDescription(device);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    };

    // The minimum, set-point and maximum registers of every bounded control of a model.
    static QList<QStringList> boundedSetPoints(quint16 id)
    {
        // Reads the sample with a plain stream reader, apart from the program's parser. Each
        // result is {min, value, max} in that order, which sampleBoundsHold relies on. An
        // unreadable file gives an empty list, which the caller treats as a failure.
        QList<QStringList> found;
        QFile file(sampleConfig);
        if (!file.open(QIODevice::ReadOnly))
            return found;
        QXmlStreamReader xml(&file);
        bool inModel = false;
        // readNextStartElement returns false at end elements, so the atEnd test keeps the loop
        // going and every start element of the document is visited. The isStartElement check skips
        // the other tokens.
        while (xml.readNextStartElement() || !xml.atEnd()) {
            if (!xml.isStartElement())
                continue;
            const QXmlStreamAttributes a = xml.attributes();
            // Each Device element resets inModel, so Params of other models are skipped. The id is
            // hexadecimal: "0016" gives 22, which equals 0x0016.
            if (xml.name() == QLatin1String("Device"))
                inModel = a.value("id").toUInt(nullptr, 16) == id;
            else if (inModel && xml.name() == QLatin1String("Param") && a.hasAttribute("min")
                     && a.hasAttribute("max") && a.hasAttribute("value"))
                found << QStringList{a.value("min").toString(), a.value("value").toString(),
                                     a.value("max").toString()};
        }
        return found;
    }

    // A line of the test's own to the running tool, for many requests in a row.
    std::unique_ptr<QSerialPort> port;
    // Bytes received but not yet consumed. readRegister takes up to the first CR and leaves the
    // rest for the next call.
    QByteArray portInput;

    bool openPort()
    {
        // Leftover input is dropped so a reply from an earlier line cannot be taken for one on
        // this line.
        port = std::make_unique<QSerialPort>();
        port->setPortName(slave);
        portInput.clear();
        return port->open(QIODevice::ReadWrite);
    }

    // Sends a set command on the open line (never answered).
    void sendSet(const QByteArray &code, const QByteArray &value)
    {
        // Nothing is read back because a set command gets no reply. The next readRegister
        // therefore sees its own answer first.
        port->write("P" + code + " " + value + "\r");
        port->waitForBytesWritten(patienceMs);
    }

    // Reads a register on the open line: its value, or -1 when no 'K' reply for it came.
    int readRegister(const QByteArray &code)
    {
        // A reply must have exactly 10 bytes: 'K', the 4-digit code, ':' and 4 hex digits. For
        // "K0100:01F4", mid(6) is "01F4", which gives 500. Values come back unsigned, from 0 to
        // 65535, so a negative reading FC18 arrives as 64536. An 'E' reply, a reply for another
        // code or a timeout all give -1. The rejected reply is still removed from the buffer.
        port->write("J" + code + "\r");
        QSignalSpy ready(port.get(), &QSerialPort::readyRead);
        const QDeadlineTimer deadline(patienceMs);
        while (!portInput.contains('\r') && !deadline.hasExpired()) {
            ready.wait(int(qMax<qint64>(1, deadline.remainingTime())));
            portInput += port->readAll();
        }
        const int end = portInput.indexOf('\r');
        if (end < 0)
            return -1;
        const QByteArray reply = portInput.left(end);
        portInput.remove(0, end + 1);
        if (!reply.startsWith("K" + code + ":") || reply.size() != 10)
            return -1;
        bool ok = false;
        const int value = reply.mid(6).toInt(&ok, 16);
        return ok ? value : -1;
    }

    // Reads the register until its value passes the test or the patience runs out.
    bool readUntil(const QByteArray &code, const std::function<bool(int)> &passes, int *last)
    {
        // Reads at least once and stops early if the tool exits. *last keeps the final value, or
        // -1, for the failure message.
        const QDeadlineTimer deadline(patienceMs);
        do {
            *last = readRegister(code);
            if (*last >= 0 && passes(*last))
                return true;
        } while (!deadline.hasExpired() && process->state() == QProcess::Running);
        return false;
    }

    // Sends each request on its own and collects the answers.
    QList<QByteArray> ask(const QList<QByteArray> &requests)
    {
        // Uses a local port that hides the member of the same name, opened for this call only. If
        // it cannot be opened the list comes back empty and the caller's comparison fails.
        QList<QByteArray> answers;
        QSerialPort port;
        port.setPortName(slave);
        if (!port.open(QIODevice::ReadWrite))
            return answers;
        for (const QByteArray &request : requests) {
            QByteArray incoming;
            port.write(request + '\r');
            // Gets no wait: the empty entry matches the "" expected for set commands. The write
            // queues in the same port buffer ahead of the next request.
            if (request.startsWith('P')) {
                // Never answered; the next request on the line comes after it.
                answers.append(incoming);
                continue;
            }
            QSignalSpy ready(&port, &QSerialPort::readyRead);
            const QDeadlineTimer deadline(patienceMs);
            // Waits for the first CR. Anything that came in the same read after it stays in this
            // answer, so an extra line would show up in the comparison.
            while (!incoming.contains('\r') && !deadline.hasExpired()) {
                ready.wait(int(qMax<qint64>(1, deadline.remainingTime())));
                incoming += port.readAll();
            }
            answers.append(incoming);
        }
        return answers;
    }

private slots:
    void initTestCase()
    {
        // All written files and every started tool depend on these two.
        QVERIFY(dir.isValid());
        QVERIFY2(QFileInfo(devsimPath).isExecutable(), qPrintable(devsimPath));
    }

    // Set before each test so the parsed sample's objects see the temperature symbol "C", whatever
    // an earlier test left in the shared global settings.
    void init() { globalAppSettings.setTemperatureSymbol(QStringLiteral("C")); }

    void cleanup()
    {
        // The line is closed before the tool is killed. The kill is for tests that failed before
        // they reached stop().
        port.reset();
        if (process && process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(patienceMs);
        }
        process.reset();
    }

    void servesAModel_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QList<QByteArray>>("requests");
        QTest::addColumn<QList<QByteArray>>("answers");
        // Written here because the rows need the path. A failed write fails the data function
        // before any row runs.
        const QString config = writeFile("two-models.xml", twoModels);
        QVERIFY(!config.isEmpty());
        QTest::newRow("first device")
            << QStringList{"--config", config, "--unknown-error"}
            << QList<QByteArray>{"J0702", "J0100", "J0103", "J0300"}
            << QList<QByteArray>{"K0702:000A\r", "K0100:01F4\r", "K0103:03E8\r", "E0001:0000\r"};
        // The id is taken as hexadecimal and in any case: "b" selects model 000B, whose 0100 is
        // then unknown.
        QTest::newRow("device by id")
            << QStringList{"--config", config, "--id", "b", "--unknown-error"}
            << QList<QByteArray>{"J0702", "J0300", "J0100"}
            << QList<QByteArray>{"K0702:000B\r", "K0300:0000\r", "E0001:0000\r"};
        // An id absent from the file is still answered as given, and 0100 still reads 01F4 as in
        // the first row.
        QTest::newRow("id not in the file")
            << QStringList{"--config", config, "--id", "0C", "--unknown-error"}
            << QList<QByteArray>{"J0702", "J0100"}
            << QList<QByteArray>{"K0702:000C\r", "K0100:01F4\r"};
        // --set takes code=hex, so "bb8" is 3000, which is answered as 0BB8.
        QTest::newRow("initial values")
            << QStringList{"--config", config, "--set", "0100=bb8", "--set", "0A1A=2"}
            << QList<QByteArray>{"J0100", "J0A1A"}
            << QList<QByteArray>{"K0100:0BB8\r", "K0A1A:0002\r"};
        // With no options the tool's own model answers id 0001. The empty entry is the set
        // command, which gets no reply.
        QTest::newRow("built-in model")
            << QStringList{} << QList<QByteArray>{"J0702", "J0700", "P0700 0002", "J0700"}
            << QList<QByteArray>{"K0702:0001\r", "K0700:0000\r", "", "K0700:0002\r"};
    }

    void servesAModel()
    {
        QFETCH(QStringList, options);
        QFETCH(QList<QByteArray>, requests);
        QFETCH(QList<QByteArray>, answers);
        QVERIFY(start(options));
        QVERIFY(slave.startsWith("/dev/"));
        QCOMPARE(ask(requests), answers);
        QCOMPARE(stop(), 0);
    }

    void brokenConfigurationIsReported()
    {
        QByteArray broken(twoModels);
        // Cuts the file before <ParamControls>, leaving it unclosed. The tool still serves 000A
        // and exits normally, but 0103 reads 0000 instead of the 03E8 served from the whole file.
        // Standard error is read after stop(), when all of it has been written.
        broken.truncate(broken.indexOf("<ParamControls>"));
        const QString config = writeFile("broken.xml", broken);
        QVERIFY(start({"--config", config, "--unknown-error"}));
        QCOMPARE(ask({"J0702", "J0103"}), (QList<QByteArray>{"K0702:000A\r", "K0103:0000\r"}));
        QCOMPARE(stop(), 0);
        const QString errors = QString::fromLocal8Bit(process->readAllStandardError());
        QVERIFY2(errors.contains("broken.xml is broken at line"), qPrintable(errors));
    }

    // Exit code 1 for option values the tool cannot parse, 2 for files it cannot read.
    void badOptions_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        QTest::newRow("missing configuration") << QStringList{"--config", dir.filePath("none.xml")}
                                               << 2 << "cannot read the configuration file";
        QTest::newRow("bad id") << QStringList{"--id", "xyz"} << 1 << "--id wants";
        QTest::newRow("bad value") << QStringList{"--set", "0100=zz"} << 1 << "--set wants";
        QTest::newRow("no value") << QStringList{"--set", "0100"} << 1 << "--set wants";
        QTest::newRow("bad faults") << QStringList{"--faults", "0"} << 1 << "--faults wants";
        QTest::newRow("missing profile") << QStringList{"--profile", dir.filePath("none.profile")}
                                         << 2 << "cannot read the register profile";
        QTest::newRow("bad drift interval")
            << QStringList{"--drift-interval", "soon"} << 1 << "--drift-interval wants";
    }

    void badOptions()
    {
        QFETCH(QStringList, options);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        // Not start(): the tool prints no path for these options and ends by itself.
        QProcess devsim;
        devsim.start(devsimPath, options);
        QVERIFY(devsim.waitForFinished(patienceMs));
        QCOMPARE(devsim.exitCode(), exitCode);
        const QString errors = QString::fromLocal8Bit(devsim.readAllStandardError());
        QVERIFY2(errors.contains(message), qPrintable(errors));
    }

    void filesForScripts()
    {
        const QString ptyFile = dir.filePath("devsim.pty");
        const QString log = dir.filePath("devsim.log");
        const QString link = dir.filePath("devsim.tty");
        // --pty-file receives the slave path, --link becomes a symbolic link to it, and --log
        // records the traffic.
        QVERIFY(start({"--pty-file", ptyFile, "--log", log, "--link", link}));
        QFile written(ptyFile);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromLocal8Bit(written.readAll()).trimmed(), slave);
        QCOMPARE(QFileInfo(link).symLinkTarget(), slave);
        QCOMPARE(ask({"J0702"}), QList<QByteArray>{"K0702:0001\r"});

        QCOMPARE(stop(), 0);
        // After a normal stop, both the path file and the link are gone.
        QVERIFY(!QFileInfo::exists(ptyFile));
        QVERIFY(!QFileInfo(link).isSymLink());
        QFile record(log);
        QVERIFY(record.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(record.readAll());
        // Received lines are logged after "<- " and sent ones after "-> ". A CR appears as a
        // backslash and an r (the C++ "\\r"), so each entry stays on one log line.
        QVERIFY2(text.contains("<- J0702\n"), qPrintable(text));
        QVERIFY2(text.contains("-> K0702:0001\\r\n"), qPrintable(text));
    }

    void faultsKeepTheLinkCurrent()
    {
        const QString link = dir.filePath("faulty.tty");
        // With --faults 1 the tool reports each fault on standard error with "fault:". The loop
        // waits for the first such report.
        QVERIFY(start({"--faults", "1", "--link", link}));
        QCOMPARE(QFileInfo(link).symLinkTarget(), slave);
        // Faults come at random; whatever comes, the tool keeps running and the link keeps
        // pointing at the line it serves.
        QSignalSpy errors(process.get(), &QProcess::readyReadStandardError);
        QByteArray said;
        const QDeadlineTimer deadline(patienceMs);
        while (!said.contains("fault:") && !deadline.hasExpired()) {
            errors.wait(int(qMax<qint64>(1, deadline.remainingTime())));
            said += process->readAllStandardError();
        }
        QVERIFY2(said.contains("fault:"), said.constData());
        QCOMPARE(process->state(), QProcess::Running);
        // Waits rather than checks once, so a moment in which the linked line does not exist yet
        // does not fail the test.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(QFileInfo(link).symLinkTarget()), patienceMs);
        QCOMPARE(stop(), 0);
    }

    // The sample's models as the demonstration serves them, right after the start (laser and
    // TEC off): bounds, set-points and readings in the shown units agree with the sample's
    // description texts and fixed limits.
    void sampleAgreesWithItsTexts_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("code");
        // Bounds of the value in shown units. Registers with a fixed value have equal bounds;
        // noisy readings get a band, such as 11.8 to 12.2 V for 0800.
        QTest::addColumn<double>("lowest");
        QTest::addColumn<double>("highest");
        const int laser = 0x0016;
        const int tec = 0x0021;
        QTest::newRow("current from 0 mA") << laser << "0101" << 0.0 << 0.0;
        QTest::newRow("current up to 1500 mA") << laser << "0102" << 1500.0 << 1500.0;
        QTest::newRow("current limit") << laser << "0104" << 100.0 << 1500.0;
        QTest::newRow("no current while the laser is off") << laser << "0103" << 0.0 << 1.0;
        QTest::newRow("frequency up to the limit's 50000 Hz")
            << laser << "0202" << 50000.0 << 50000.0;
        QTest::newRow("pulse duration") << laser << "0300" << 0.1 << 1000.0;
        QTest::newRow("offset below zero") << laser << "0500" << -100.0 << -0.1;
        QTest::newRow("TEC temperature at ambient") << laser << "0403" << 24.0 << 26.0;
        QTest::newRow("supply voltage about 12 V") << laser << "0800" << 11.8 << 12.2;
        QTest::newRow("board temperature about 30 degrees") << laser << "0801" << 29.0 << 31.0;
        QTest::newRow("board alarm within 20 to 80") << laser << "0802" << 20.0 << 80.0;
        QTest::newRow("current coefficient 1") << laser << "0600" << 1.0 << 1.0;
        QTest::newRow("temperature coefficient 1") << laser << "0601" << 1.0 << 1.0;
        QTest::newRow("TEC-200 from -10 degrees") << tec << "0401" << -10.0 << -10.0;
        QTest::newRow("TEC-200 up to 60 degrees") << tec << "0402" << 60.0 << 60.0;
        QTest::newRow("TEC-200 at ambient") << tec << "0403" << 24.0 << 26.0;
        QTest::newRow("TEC-200 without current while off") << tec << "0410" << -0.01 << 0.01;
    }

    void sampleAgreesWithItsTexts()
    {
        QFETCH(int, id);
        QFETCH(QString, code);
        QFETCH(double, lowest);
        QFETCH(double, highest);
        Description sample;
        sample.reader.parseDeviceConfig(sampleConfig, sample.device, ushort(id));
        // The sample's Command for the register, from the program's own parser. Its conversion
        // gives the value as the program would show it.
        Command *command = sample.device.commands.value(code);
        QVERIFY2(command, qPrintable(code));
        QVERIFY(start({"--config", sampleConfig, "--id", QString::number(id, 16)}));
        QVERIFY(openPort());
        const int raw = readRegister(code.toLatin1());
        QVERIFY(raw >= 0);
        // Feeds the served raw value in. value() then converts it, and the 1e-9 margin absorbs
        // rounding in that conversion.
        command->setRawValue(ushort(raw));
        const double shown = command->value();
        QVERIFY2(shown >= lowest - 1e-9 && shown <= highest + 1e-9,
                 qPrintable(QStringLiteral("%1 shows %2").arg(code).arg(shown)));
        QCOMPARE(stop(), 0);
        const QString said = QString::fromLocal8Bit(process->readAllStandardError());
        // Also checks that the tool served this model's registers from its built-in profile and
        // named the model as the sample does.
        QVERIFY2(said.contains(QStringLiteral("registers of a %1 from the built-in profile")
                                   .arg(sample.device.name)),
                 qPrintable(said));
    }

    // Every set-point of the sample's models lies within its bounds, every limit within its
    // own, every calibration coefficient within its range, as the simulator serves them.
    void sampleBoundsHold_data()
    {
        QTest::addColumn<int>("id");
        QTest::newRow("TLD-1500") << 0x0016;
        QTest::newRow("TEC-200") << 0x0021;
    }

    void sampleBoundsHold()
    {
        QFETCH(int, id);
        Description sample;
        sample.reader.parseDeviceConfig(sampleConfig, sample.device, ushort(id));
        QVERIFY(!sample.device.commands.isEmpty());
        QVERIFY(start({"--config", sampleConfig, "--id", QString::number(id, 16)}));
        QVERIFY(openPort());
        // Every command first takes the value the tool serves, so the checks below see the tool's
        // registers through the program's own objects.
        for (Command *command : qAsConst(sample.device.commands)) {
            const int raw = readRegister(command->code().toLatin1());
            QVERIFY2(raw >= 0, qPrintable(command->code()));
            command->setRawValue(ushort(raw));
        }
        const QList<QStringList> setPoints = boundedSetPoints(quint16(id));
        QVERIFY(!setPoints.isEmpty());
        for (const QStringList &codes : setPoints) {
            const double low = sample.device.commands.value(codes.at(0))->value();
            const double value = sample.device.commands.value(codes.at(1))->value();
            const double high = sample.device.commands.value(codes.at(2))->value();
            // The minimum must lie strictly below the maximum, and the set-point anywhere from one
            // to the other inclusive.
            QVERIFY2(low < high && low <= value && value <= high,
                     qPrintable(QStringLiteral("%1 %2 %3 gives %4 %5 %6")
                                    .arg(codes.at(0), codes.at(1), codes.at(2))
                                    .arg(low)
                                    .arg(value)
                                    .arg(high)));
        }
        for (DeviceLimit *limit : qAsConst(sample.device.limits)) {
            QVERIFY2(limit->minimum() <= limit->value() && limit->value() <= limit->maximum(),
                     qPrintable(limit->name()));
        }
        for (const calibration_t &calibration : qAsConst(sample.device.calibrations)) {
            // Right after a start, every calibration coefficient reads exactly 1.0, and 1.0 must
            // fall within the coefficient's allowed range.
            QCOMPARE(calibration.command->value(), 1.0);
            QVERIFY(calibration.min <= 1.0 && 1.0 <= calibration.max);
        }
        QCOMPARE(stop(), 0);
    }

    // The laser's current and the TEC's temperature follow their set-points while their state
    // bit is set, within the noise of a reading, and go back to rest once it is cleared; the
    // bit follows the run and stop commands of the sample's buttons.
    void readingsFollowTheirCommands_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<QByteArray>("state");
        QTest::addColumn<QByteArray>("setPoint");
        QTest::addColumn<QByteArray>("reading");
        QTest::addColumn<int>("rest");
        // Noise and rest are in raw register units. Temperatures are in hundredths, so a rest of
        // 2500 is the 25 degrees expected in sampleAgreesWithItsTexts.
        QTest::addColumn<int>("noise"); // of the reading in the built-in profile
        QTest::newRow("TLD-1500 laser current")
            << 0x0016 << QByteArray("0700") << QByteArray("0100") << QByteArray("0103") << 0 << 3;
        QTest::newRow("TLD-1500 TEC temperature")
            << 0x0016 << QByteArray("0A1A") << QByteArray("0400") << QByteArray("0403") << 2500
            << 2;
        QTest::newRow("TEC-200 temperature") << 0x0021 << QByteArray("0A1A") << QByteArray("0400")
                                             << QByteArray("0403") << 2500 << 2;
    }

    void readingsFollowTheirCommands()
    {
        QFETCH(int, id);
        QFETCH(QByteArray, state);
        QFETCH(QByteArray, setPoint);
        QFETCH(QByteArray, reading);
        QFETCH(int, rest);
        QFETCH(int, noise);
        QVERIFY(start(
            {"--config", sampleConfig, "--id", QString::number(id, 16), "--drift-interval", "10"}));
        QVERIFY(openPort());
        const int target = readRegister(setPoint);
        // The set-point must lie more than ten times the noise from rest. For example, a rest of
        // 2500 with noise 2 needs a target outside 2480 to 2520, so that reaching it cannot be
        // mistaken for staying at rest.
        QVERIFY(target >= 0 && qAbs(target - rest) > 10 * noise);
        auto near = [](int to, int band) {
            // The qint16 cast makes a raw 65535 compare as -1, so signed readings are judged as
            // numbers.
            return [to, band](int value) { return qAbs(qint16(value) - to) <= band; };
        };
        int last = -1;
        // Off: at rest, reading after reading.
        for (int i = 0; i < 20; ++i) {
            last = readRegister(reading);
            QVERIFY2(near(rest, noise)(last), qPrintable(QString::number(last)));
        }

        // On: towards the set-point. Once a reading has come within its noise of it, the value
        // under the noise is within twice the noise and only comes closer, so every later
        // reading stays within three times the noise.
        sendSet(state, "0002");
        // Run (0002) sets bit 0x0002, and stop (0010) clears it below. A -1 from a failed read
        // would set every bit, so this check alone cannot catch a missing reply; readUntil below
        // can.
        QVERIFY(readRegister(state) & 0x0002);
        QVERIFY2(readUntil(reading, near(target, noise), &last), qPrintable(QString::number(last)));
        for (int i = 0; i < 20; ++i) {
            last = readRegister(reading);
            QVERIFY2(near(target, 3 * noise)(last), qPrintable(QString::number(last)));
        }

        sendSet(state, "0010");
        QVERIFY(!(readRegister(state) & 0x0002));
        QVERIFY2(readUntil(reading, near(rest, noise), &last), qPrintable(QString::number(last)));
        QCOMPARE(stop(), 0);
    }

    // Without noise a reading at rest answers the same value every time.
    void readingsWithoutNoise()
    {
        QVERIFY(start({"--config", sampleConfig, "--no-noise", "--drift-interval", "10"}));
        QVERIFY(openPort());
        QList<int> readings;
        for (int i = 0; i < 20; ++i)
            readings << readRegister("0800");
        // Noise is off, so twenty reads of 0800 all give the same 1201.
        QCOMPARE(readings, QVector<int>(20, 1201).toList());
        QCOMPARE(stop(), 0);
    }

    // The state bits follow the sample's buttons (run 0002, stop 0010) and check boxes (set
    // and clear bits with 8xxx and 4xxx), the other bits staying as they were.
    void stateBitsFollowCommands_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<QByteArray>("code");
        QTest::addColumn<QList<QByteArray>>("commands");
        // One more state than commands. Trace of the first row: 0008, then run sets 0002 (000A),
        // 8004 sets 0004 (000E), 4008 clears 0008 (0006), stop clears 0002 (0004), 4004 clears
        // 0004 (0000), and 8008 sets 0008 (0008).
        QTest::addColumn<QList<int>>("states"); // at the start, then after each command
        QTest::newRow("TLD-1500 laser and options")
            << 0x0016 << QByteArray("0700")
            << QList<QByteArray>{"0002", "8004", "4008", "0010", "4004", "8008"}
            << QList<int>{0x0008, 0x000A, 0x000E, 0x0006, 0x0004, 0x0000, 0x0008};
        QTest::newRow("TLD-1500 TEC")
            << 0x0016 << QByteArray("0A1A") << QList<QByteArray>{"0002", "0010"}
            << QList<int>{0x0000, 0x0002, 0x0000};
        // A second run command leaves the state at 0002: setting a bit that is already set changes
        // nothing.
        QTest::newRow("TEC-200") << 0x0021 << QByteArray("0A1A")
                                 << QList<QByteArray>{"0002", "0002", "0010"}
                                 << QList<int>{0x0000, 0x0002, 0x0002, 0x0000};
    }

    void stateBitsFollowCommands()
    {
        QFETCH(int, id);
        QFETCH(QByteArray, code);
        QFETCH(QList<QByteArray>, commands);
        QFETCH(QList<int>, states);
        QVERIFY(start({"--config", sampleConfig, "--id", QString::number(id, 16)}));
        QVERIFY(openPort());
        // A missing reply would appear as -1 in the compared list.
        QList<int> seen{readRegister(code)};
        for (const QByteArray &command : commands) {
            sendSet(code, command);
            seen << readRegister(code);
        }
        QCOMPARE(seen, states);
        QCOMPARE(stop(), 0);
    }

    // Which register profile the tool serves: its own, none from a file without models, or
    // none from a broken file, which is named with the line and the fault.
    void profileChoice_data()
    {
        QTest::addColumn<QByteArray>("profile"); // empty: the built-in one
        QTest::addColumn<QByteArray>("currentMaximum");
        QTest::addColumn<QString>("message");
        QTest::newRow("built in") << QByteArray() << QByteArray("K0102:3A98\r")
                                  << "registers of a TLD-1500 from the built-in profile";
        // A profile that has only model 0021 does not cover the sample's TLD-1500. The message
        // names that model, and 0102 reads 03E8 instead of the built-in 3A98 (15000).
        QTest::newRow("of another model")
            << QByteArray("model 0x0021 TEC-200\n[0400] = 1500\n") << QByteArray("K0102:03E8\r")
            << "model \"TLD-1500\", id 0016";
        QTest::newRow("broken")
            << QByteArray("# devices\nmodel 0x0016 TLD-1500\n[0102] = 150000\n")
            << QByteArray("K0102:03E8\r")
            << "broken.profile line 3: \"150000\" is not a whole number from -32768 to 65535; "
               "serving made-up registers";
    }

    void profileChoice()
    {
        QFETCH(QByteArray, profile);
        QFETCH(QByteArray, currentMaximum);
        QFETCH(QString, message);
        QStringList options{"--config", sampleConfig};
        if (!profile.isEmpty()) {
            // Both rows that have a profile use the name broken.profile; only the "broken" row's
            // content is actually broken.
            const QString file = writeFile("broken.profile", profile);
            QVERIFY(!file.isEmpty());
            options << "--profile" << file;
        }
        QVERIFY(start(options));
        QCOMPARE(ask({"J0702", "J0102"}), (QList<QByteArray>{"K0702:0016\r", currentMaximum}));
        QCOMPARE(stop(), 0);
        const QString said = QString::fromLocal8Bit(process->readAllStandardError());
        QVERIFY2(said.contains(message), qPrintable(said));
        // A line number appears on standard error only when a profile file is broken, never for
        // the other two rows.
        QCOMPARE(said.contains("profile line"), QTest::currentDataTag() == QByteArray("broken"));
    }
};

QTEST_MAIN(tst_Devsim)
#include "tst_devsim.moc"
