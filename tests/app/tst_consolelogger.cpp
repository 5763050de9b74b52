/*
 * Tests consoleLogger against the log file that it writes in the logs directory: the banner on
 * first start, the stamped lines ending in CR LF, appending on a later start, the age rule for
 * purging old files, and holding lines when the folder cannot be made. The tests depend on running
 * in order: the first expects no logs folder yet, secondStartAppends counts the lines the earlier
 * tests left, and the last one removes the folder. The helpers split the file at CR LF and strip
 * the [dd.MM.yyyy HH:mm:ss] stamp from each line.
 */
#include "app/consolelogger.h"
#include "app/sharedconstants.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QtTest>

namespace {
QString logPath()
{
    return logsDirectory + consoleLogFileName;
}

QByteArray readLog()
{
    QFile f(logPath());
    // A file that is missing or cannot be opened reads as empty, so logLines returns no lines.
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

// The lines of the file, each still ending in CR LF.
QList<QByteArray> logLines()
{
    QList<QByteArray> lines;
    const QByteArray all = readLog();
    int start = 0;
    // Each CR LF found ends a line; bytes after the last CR LF are left out, e.g. "a\r\nb" gives
    // only "a\r\n".
    for (int at = all.indexOf("\r\n"); at >= 0; at = all.indexOf("\r\n", start)) {
        lines << all.mid(start, at - start + 2);
        start = at + 2;
    }
    return lines;
}

// DotMatchesEverythingOption lets the captured text hold a bare LF or CR, as in the "two\nlines"
// entry, while the whole line must still end in CR LF.
const QRegularExpression
    stampedLine(QStringLiteral("^\\[\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d\\] (.*)\\r\\n$"),
                QRegularExpression::DotMatchesEverythingOption);

QString textOf(const QByteArray &line)
{
    const auto m = stampedLine.match(QString::fromLocal8Bit(line));
    // A line without the stamp returns a tagged text instead, so the comparison fails and shows
    // the raw line.
    return m.hasMatch() ? m.captured(1) : QStringLiteral("<malformed: %1>").arg(QString(line));
}

// The first two banner texts are single spaces, so those lines end in "]  \r\n": the space after
// the stamp, then the text.
const QStringList banner = {" ", " ", "==========================", "Program start."};
} // namespace

class tst_ConsoleLogger : public QObject
{
    Q_OBJECT
private slots:
    void firstStartMakesFolderAndBanner()
    {
        // Needs a run that starts with no logs folder.
        QVERIFY(!QDir(logsDirectory).exists());
        consoleLogger logger(consoleLogFileName);
        QVERIFY(logger.isOpen());
        QVERIFY(QDir(logsDirectory).exists());
        const auto lines = logLines();
        QCOMPARE(lines.size(), 4);
        for (int i = 0; i < 4; ++i)
            QCOMPARE(textOf(lines[i]), banner[i]);
        QVERIFY(lines[0].endsWith("]  \r\n"));
    }

    void linesAreStampedAndEndInCrLf()
    {
        consoleLogger logger(consoleLogFileName);
        logger.writeToLog("<- K0702:0016\r");
        // An empty string still makes a line: the stamp, one space and CR LF.
        logger.writeToLog(QString());
        logger.writeToLog("two\nlines");
        const QByteArray all = readLog();
        // The embedded LF is written as it is, so the file ends in "two\nlines\r\n" and the entry
        // counts as one CR LF line.
        QVERIFY(all.endsWith("] two\nlines\r\n"));
        const auto lines = logLines();
        // size() - 3 is the first of the three entries just written; its trailing CR stays in the
        // text.
        QCOMPARE(textOf(lines.at(lines.size() - 3)), QStringLiteral("<- K0702:0016\r"));
        QVERIFY(lines.at(lines.size() - 2).endsWith("] \r\n"));
        QCOMPARE(textOf(lines.at(lines.size() - 2)), QString());
        // Bytes 1 to 19 skip the opening bracket and take the stamp, e.g. 08.12.2026 23:50:00.
        const QString stamp = QString::fromLatin1(lines.last().mid(1, 19));
        QVERIFY(QDateTime::fromString(stamp, "dd.MM.yyyy HH:mm:ss").isValid());
    }

    void secondStartAppends()
    {
        const int before = logLines().size();
        QVERIFY(before >= 4);
        {
            consoleLogger logger(consoleLogFileName);
            logger.writeToLog("after restart");
        }
        const auto lines = logLines();
        // Four banner lines for the new start plus the one line written.
        QCOMPARE(lines.size(), before + 5);
        QCOMPARE(textOf(lines.at(before + 3)), QStringLiteral("Program start."));
        QCOMPARE(textOf(lines.last()), QStringLiteral("after restart"));
        // The first line is still the first start's banner, so the file was appended to and not
        // replaced.
        QCOMPARE(textOf(lines.first()), QStringLiteral(" "));
    }

    void youngFilesStay()
    {
        QFile other(logsDirectory + "notes.txt");
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.close();
        consoleLogger logger(consoleLogFileName);
        // A file created just now is left alone.
        QVERIFY(QFile::exists(logsDirectory + "notes.txt"));
        QVERIFY(QFile::exists(logPath()));
    }

    void purgeRule_data()
    {
        QTest::addColumn<QDateTime>("created");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<bool>("expired");
        // A file from the 8th at 23:50 has expired at 00:01 on the 14th but not at 23:59 on the
        // 13th, though both are more than five days later, so the rule goes by calendar days: six
        // days apart expires, five does not, and 28 December to 3 January counts six across the
        // year.
        const QDateTime eighth(QDate(2026, 12, 8), QTime(23, 50));
        QTest::newRow("8th, started on the 14th just after midnight")
            << eighth << QDateTime(QDate(2026, 12, 14), QTime(0, 1)) << true;
        QTest::newRow("8th, started on the 13th late at night")
            << eighth << QDateTime(QDate(2026, 12, 13), QTime(23, 59)) << false;
        QTest::newRow("same day") << eighth << eighth.addSecs(60) << false;
        QTest::newRow("across a year") << QDateTime(QDate(2026, 12, 28), QTime(12, 0))
                                       << QDateTime(QDate(2027, 1, 3), QTime(0, 0)) << true;
        // A missing creation time never counts as expired.
        QTest::newRow("no creation time")
            << QDateTime() << QDateTime(QDate(2030, 1, 1), QTime(0, 0)) << false;
    }

    void purgeRule()
    {
        QFETCH(QDateTime, created);
        QFETCH(QDateTime, now);
        QFETCH(bool, expired);
        QCOMPARE(consoleLogger::isExpired(created, now), expired);
    }

    void withoutAFolderTheNewestTenLinesAreHeld()
    {
        // A plain file named "logs" where the folder should be: no log, a clear message, and
        // the program goes on.
        QVERIFY(QDir(logsDirectory).removeRecursively());
        // A plain file at the folder's path makes creating the folder fail.
        QFile blocker(QDir::currentPath() + "/logs");
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();

        consoleLogger logger(consoleLogFileName);
        QSignalSpy failed(&logger, &consoleLogger::errorOccuredSignal);
        QVERIFY(failed.isValid());
        QVERIFY(!logger.isOpen());
        QVERIFY(!logger.errorString().isEmpty());
        QVERIFY(logger.errorString().contains("log file"));
        // Reported once the event loop runs, when a receiver can be connected.
        QCOMPARE(failed.count(), 0);
        QVERIFY(failed.wait(5000));
        QCOMPARE(failed.count(), 1);
        QCOMPARE(failed.at(0).at(0).toString(), logger.errorString());

        for (int i = 1; i <= 12; ++i)
            logger.writeToLog(QString("line %1").arg(i));
        const auto held = logger.pendingLines();
        QCOMPARE(held.size(), 10);
        // The held lines carry the same stamp as written ones, so textOf can strip it.
        QCOMPARE(textOf(held.first().toLocal8Bit()), QStringLiteral("line 3"));
        QCOMPARE(textOf(held.last().toLocal8Bit()), QStringLiteral("line 12"));
        // The blocking file is left as it was.
        QVERIFY(QFileInfo(QDir::currentPath() + "/logs").isFile());
    }
};

QTEST_GUILESS_MAIN(tst_ConsoleLogger)
#include "tst_consolelogger.moc"
