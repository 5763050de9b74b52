#include <QtTest>

#include <QProcess>
#include <QSerialPort>

#include <csignal>
#include <memory>

namespace {
const QString devsimPath = QStringLiteral(DRIVANT_BINARY_DIR "/tools/devsim/devsim");
// How long a wait for the tool lasts at most. The suite must pass on a machine whose every core
// is busy; a bound costs nothing when the test passes.
const int patienceMs = 20000;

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
    QTemporaryDir dir;
    std::unique_ptr<QProcess> process;
    QString slave;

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
        process = std::make_unique<QProcess>();
        process->start(devsimPath, arguments);
        if (!process->waitForStarted(patienceMs))
            return false;
        QSignalSpy output(process.get(), &QProcess::readyReadStandardOutput);
        const QDeadlineTimer deadline(patienceMs);
        while (!process->canReadLine() && !deadline.hasExpired()
               && process->state() == QProcess::Running)
            output.wait(int(qMax<qint64>(1, deadline.remainingTime())));
        if (!process->canReadLine())
            return false;
        slave = QString::fromLocal8Bit(process->readLine()).trimmed();
        return !slave.isEmpty();
    }

    // Exit code after SIGTERM, or -1 when it did not end normally.
    int stop()
    {
        ::kill(pid_t(process->processId()), SIGTERM);
        if (!process->waitForFinished(patienceMs) || process->exitStatus() != QProcess::NormalExit)
            return -1;
        return process->exitCode();
    }

    // Sends each request on its own and collects the answers.
    QList<QByteArray> ask(const QList<QByteArray> &requests)
    {
        QList<QByteArray> answers;
        QSerialPort port;
        port.setPortName(slave);
        if (!port.open(QIODevice::ReadWrite))
            return answers;
        for (const QByteArray &request : requests) {
            QByteArray incoming;
            port.write(request + '\r');
            if (request.startsWith('P')) {
                // Never answered; the next request on the line comes after it.
                answers.append(incoming);
                continue;
            }
            QSignalSpy ready(&port, &QSerialPort::readyRead);
            const QDeadlineTimer deadline(patienceMs);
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
        QVERIFY(dir.isValid());
        QVERIFY2(QFileInfo(devsimPath).isExecutable(), qPrintable(devsimPath));
    }

    void cleanup()
    {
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
        const QString config = writeFile("two-models.xml", twoModels);
        QVERIFY(!config.isEmpty());
        QTest::newRow("first device")
            << QStringList{"--config", config, "--unknown-error"}
            << QList<QByteArray>{"J0702", "J0100", "J0103", "J0300"}
            << QList<QByteArray>{"K0702:000A\r", "K0100:01F4\r", "K0103:03E8\r", "E0001:0000\r"};
        QTest::newRow("device by id")
            << QStringList{"--config", config, "--id", "b", "--unknown-error"}
            << QList<QByteArray>{"J0702", "J0300", "J0100"}
            << QList<QByteArray>{"K0702:000B\r", "K0300:0000\r", "E0001:0000\r"};
        QTest::newRow("id not in the file")
            << QStringList{"--config", config, "--id", "0C", "--unknown-error"}
            << QList<QByteArray>{"J0702", "J0100"}
            << QList<QByteArray>{"K0702:000C\r", "K0100:01F4\r"};
        QTest::newRow("initial values")
            << QStringList{"--config", config, "--set", "0100=bb8", "--set", "0A1A=2"}
            << QList<QByteArray>{"J0100", "J0A1A"}
            << QList<QByteArray>{"K0100:0BB8\r", "K0A1A:0002\r"};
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
        broken.truncate(broken.indexOf("<ParamControls>"));
        const QString config = writeFile("broken.xml", broken);
        QVERIFY(start({"--config", config, "--unknown-error"}));
        QCOMPARE(ask({"J0702", "J0103"}), (QList<QByteArray>{"K0702:000A\r", "K0103:0000\r"}));
        QCOMPARE(stop(), 0);
        const QString errors = QString::fromLocal8Bit(process->readAllStandardError());
        QVERIFY2(errors.contains("broken.xml is broken at line"), qPrintable(errors));
    }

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
    }

    void badOptions()
    {
        QFETCH(QStringList, options);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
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
        QVERIFY(start({"--pty-file", ptyFile, "--log", log, "--link", link}));
        QFile written(ptyFile);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromLocal8Bit(written.readAll()).trimmed(), slave);
        QCOMPARE(QFileInfo(link).symLinkTarget(), slave);
        QCOMPARE(ask({"J0702"}), QList<QByteArray>{"K0702:0001\r"});

        QCOMPARE(stop(), 0);
        QVERIFY(!QFileInfo::exists(ptyFile));
        QVERIFY(!QFileInfo(link).isSymLink());
        QFile record(log);
        QVERIFY(record.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(record.readAll());
        QVERIFY2(text.contains("<- J0702\n"), qPrintable(text));
        QVERIFY2(text.contains("-> K0702:0001\\r\n"), qPrintable(text));
    }

    void faultsKeepTheLinkCurrent()
    {
        const QString link = dir.filePath("faulty.tty");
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
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(QFileInfo(link).symLinkTarget()), patienceMs);
        QCOMPARE(stop(), 0);
    }
};

QTEST_MAIN(tst_Devsim)
#include "tst_devsim.moc"
