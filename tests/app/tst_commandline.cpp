/*
 * Tests debugOptionGiven on argument lists that begin with the program name, and then starts the
 * built program to show that unknown arguments neither stop it nor draw any message. In the table,
 * -d or --debug sets the flag wherever it stands before a --. Unknown options, stray file names
 * and --help are ignored.
 */
#include "app/commandline.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// The command line: -d / --debug switches the debug console on; nothing else has a meaning and
// nothing stops the start.
class tst_CommandLine : public QObject
{
    Q_OBJECT
private slots:
    void debugOption_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("debug");
        const QString program = QStringLiteral("Drivant");
        QTest::newRow("no arguments") << QStringList{program} << false;
        QTest::newRow("-d") << QStringList{program, "-d"} << true;
        QTest::newRow("--debug") << QStringList{program, "--debug"} << true;
        QTest::newRow("unknown option") << QStringList{program, "--verbose"} << false;
        QTest::newRow("unknown short option") << QStringList{program, "-x"} << false;
        QTest::newRow("stray file name") << QStringList{program, "settings.zvt"} << false;
        QTest::newRow("-d and a file name") << QStringList{program, "-d", "settings.zvt"} << true;
        QTest::newRow("file name and --debug")
            << QStringList{program, "settings.zvt", "--debug"} << true;
        // An unknown option ahead of -d does not keep the parser from finding it.
        QTest::newRow("unknown option before -d")
            << QStringList{program, "--verbose", "-d"} << true;
        QTest::newRow("help is not an option") << QStringList{program, "--help"} << false;
        // Anything after -- is not taken as an option, so this -d does not count.
        QTest::newRow("-d after --") << QStringList{program, "--", "-d"} << false;
    }
    void debugOption()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, debug);
        QCOMPARE(debugOptionGiven(arguments), debug);
    }

    // The program itself: an unknown option and a stray argument neither end it nor make it say
    // anything about them; it comes up and reads its configuration as usual.
    void programStartsDespiteUnknownArguments()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // The example configuration is copied into a temporary working directory, where the
        // program finds it and where it writes its logs folder.
        QVERIFY(QFile::copy(QStringLiteral(DRIVANT_SOURCE_DIR "/examples/TKRconfig.xml"),
                            dir.filePath("TKRconfig.xml")));
        QProcess program;
        program.setWorkingDirectory(dir.path());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The offscreen platform lets the program bring up its window without a display.
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(DRIVANT_BINARY_DIR "/Drivant"),
                      {"--no-such-option", "-q", "stray.zvt"});
        QVERIFY2(program.waitForStarted(10000), qPrintable(program.errorString()));

        // The log file's name carries the current date in dd.MM.yyyy form, so it is built from
        // today's date.
        const QString log = dir.filePath("logs/consoleLog "
                                         + QDate::currentDate().toString("dd.MM.yyyy") + ".log");
        auto logText = [&log]() {
            QFile file(log);
            return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
        };
        // The success line in the log shows that the program got past its arguments and loaded its
        // configuration; QTRY_VERIFY_WITH_TIMEOUT keeps polling for up to 15 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(logText().contains("Program config is loaded success!"), 15000);
        // Still running at this point means that the arguments did not end the program.
        QCOMPARE(program.state(), QProcess::Running);

        program.terminate();
        QVERIFY(program.waitForFinished(10000));
        // Standard output and standard error are read together, so a complaint on either one fails
        // the test.
        const QString said = QString::fromLocal8Bit(program.readAllStandardOutput()
                                                    + program.readAllStandardError());
        QVERIFY2(!said.contains("no-such-option") && !said.contains("stray.zvt")
                     && !said.contains("Unknown option"),
                 qPrintable(said));
    }
};

QTEST_GUILESS_MAIN(tst_CommandLine)
#include "tst_commandline.moc"
