/*
 * Drives an AskedSettings object through scripted steps and checks its answer after each one. Each
 * row of holds_data is a list of steps. holds reads each step's prefix and calls asked, written,
 * notSent or replyStands. It then compares the returned bool with the "yes" or "no" after " -> ".
 * Every ask must leave the register held with the command waiting to go out, and every write must
 * take it out of waiting. At the end, clear must drop the hold.
 */
#include "mainwindow/askedsettings.h"

#include <QtTest>

// The operator's set commands on their way, by register: from the asking until the reply to a
// read made after the last of them went out, replies do not move the register's controls.
class tst_AskedSettings : public QObject
{
    Q_OBJECT

private slots:
    // Each step: "asked P...", "written P..." or "written J...", "not sent P...", "reply CODE",
    // followed by " -> yes" or " -> no" where the step's answer is checked.
    void holds_data()
    {
        // One column only: the whole scenario is the row's list of steps, run in order on one
        // fresh AskedSettings.
        QTest::addColumn<QStringList>("steps");
        QTest::newRow("no hold") << QStringList{"reply 0700 -> yes"};
        // The reply between the write and the read still answers no, because only a J read written
        // after the set command ends the hold. From then on replies stand, and the second "yes"
        // shows they keep standing.
        QTest::newRow("a reply before and after the command, then a read after it")
            << QStringList{"asked P0700 0002", "reply 0700 -> no", "written P0700 0002 -> yes",
                           "reply 0700 -> no", "written J0700",    "reply 0700 -> yes",
                           "reply 0700 -> yes"};
        // The J0700 written before P0700 0002 goes out does not end the hold. Only the J written
        // after it lets the reply stand.
        QTest::newRow("a read written before the command went out does not count")
            << QStringList{"asked P0700 0002",          "written J0700", "reply 0700 -> no",
                           "written P0700 0002 -> yes", "written J0700", "reply 0700 -> yes"};
        // Two asks for 0700: the refused earlier one answers no because the later command still
        // waits. Writing the later one answers yes.
        QTest::newRow("a stop command in place of a start") << QStringList{
            "asked P0700 0002",          "asked P0700 0010", "not sent P0700 0002 -> no",
            "written P0700 0010 -> yes", "written J0700",    "reply 0700 -> yes"};
        // With no command of the register left waiting or written, the refusal itself answers yes
        // and the hold ends at once.
        QTest::newRow("nothing went out: the hold ends with the refusal")
            << QStringList{"asked P0100 03F2", "not sent P0100 03F2 -> yes", "reply 0100 -> yes"};
        // The refusal answers no here, since P0100 03F2 already went out, and a read after it is
        // still needed.
        QTest::newRow("refused after another went out: a read after it still counts")
            << QStringList{"asked P0100 03F2", "written P0100 03F2 -> yes",
                           "asked P0100 03FC", "not sent P0100 03FC -> no",
                           "reply 0100 -> no", "written J0100",
                           "reply 0100 -> yes"};
        // The same text asked twice is satisfied by one write, which answers yes as the last
        // command.
        QTest::newRow("the same stop command twice goes once")
            << QStringList{"asked P0A1A 0010", "asked P0A1A 0010", "written P0A1A 0010 -> yes",
                           "written J0A1A", "reply 0A1A -> yes"};
        // The written stop answers no while the start still waits, and the reply after its read
        // does not stand. Only the write and read of the start end the hold.
        QTest::newRow("a stop command written while a later start waits is not the last")
            << QStringList{"asked P0700 0010", "asked P0700 0002", "written P0700 0010 -> no",
                           "written J0700",    "reply 0700 -> no", "written P0700 0002 -> yes",
                           "written J0700",    "reply 0700 -> yes"};
        // P0100 0400 was never asked and answers no. Being written after the read, it still makes
        // the reply to that read not stand until a newer J0100 follows.
        QTest::newRow("a settings file's line after the command asks for a read after it")
            << QStringList{"asked P0100 03F2",         "written P0100 03F2 -> yes", "written J0100",
                           "written P0100 0400 -> no", "reply 0100 -> no",          "written J0100",
                           "reply 0100 -> yes"};
        // Holds are per register: the reply for 0A1A stands while 0700 stays held.
        QTest::newRow("another register is not held")
            << QStringList{"asked P0700 0002", "reply 0A1A -> yes", "reply 0700 -> no"};
    }

    void holds()
    {
        QFETCH(QStringList, steps);
        AskedSettings asked;
        for (const QString &step : qAsConst(steps)) {
            // A step without " -> " has one part and its answer goes unchecked.
            const QStringList parts = step.split(QStringLiteral(" -> "));
            const QString action = parts.at(0);
            bool answer = false;
            if (action.startsWith(QLatin1String("asked "))) {
                // mid(6) drops "asked ", leaving the command text such as "P0700 0002".
                asked.asked(action.mid(6));
                QVERIFY(asked.holds(AskedSettings::registerOf(action.mid(6))));
                // An ask returns nothing to check. Instead the test checks that the register is
                // held and the command is waiting.
                QVERIFY(asked.waitsToGoOut(action.mid(6)));
                continue;
            }
            if (action.startsWith(QLatin1String("written "))) {
                answer = asked.written(action.mid(8));
                // Whatever written answers, the written command must no longer wait to go out.
                QVERIFY(!asked.waitsToGoOut(action.mid(8)));
            } else if (action.startsWith(QLatin1String("not sent "))) {
                answer = asked.notSent(action.mid(9));
            } else if (action.startsWith(QLatin1String("reply "))) {
                answer = asked.replyStands(action.mid(6));
            } else {
                // A step with an unknown prefix fails the test and names the step.
                QFAIL(qPrintable(step));
            }
            if (parts.size() > 1)
                QVERIFY2(answer == (parts.at(1) == QLatin1String("yes")), qPrintable(step));
        }
        // After clear, even 0700, which several rows leave held, must no longer be held.
        asked.clear();
        QVERIFY(!asked.holds(QStringLiteral("0700")));
    }
};

// AskedSettings is exercised without any widgets, so no QApplication is created.
QTEST_APPLESS_MAIN(tst_AskedSettings)
#include "tst_askedsettings.moc"
