#include "serial/commandqueue.h"

#include <QtTest>

namespace {
// "F:" a settings file's line, "K:" the window's restore of the kept option states, "R:" a read
// request of the window's own, else the operator's; "/0004" the bits it sets (else all).
QueuedCommand made(QString text)
{
    CommandSource source = CommandSource::Operator;
    if (text.startsWith("F:"))
        source = CommandSource::SettingsFile;
    else if (text.startsWith("K:"))
        source = CommandSource::KeptOptions;
    else if (text.startsWith("R:"))
        source = CommandSource::Dialogue;
    if (source != CommandSource::Operator)
        text = text.mid(2);
    quint16 bits = QueuedCommand::wholeRegister;
    if (text.contains('/')) {
        bits = quint16(text.section('/', 1).toUInt(nullptr, 16));
        text = text.section('/', 0, 0);
    }
    return QueuedCommand(text, source, bits);
}

QStringList texts(const QList<QueuedCommand> &commands)
{
    QStringList out;
    for (const QueuedCommand &command : commands)
        out << command.text;
    return out;
}
} // namespace

// The one rule of which set command takes another's place, and the order of the queue's
// classes, as the link's queue and the window's kept commands both use them.
class tst_CommandQueue : public QObject
{
    Q_OBJECT

private slots:
    void takesPlaceOf_data()
    {
        QTest::addColumn<QString>("earlier");
        QTest::addColumn<QString>("later");
        QTest::addColumn<bool>("takes");

        QTest::newRow("stop, the operator's command for its bit") << "P0700 0002/0002"
                                                                  << "P0700 0010/0002" << true;
        QTest::newRow("stop, the operator's command for other bits") << "P0700 8004/0004"
                                                                     << "P0700 0010/0002" << false;
        QTest::newRow("stop, the restore of other bits") << "K:P0700 8004/0004"
                                                         << "P0700 0010/0002" << false;
        QTest::newRow("stop, a file's line for other bits") << "F:P0700 8004/0004"
                                                            << "P0700 0010/0002" << true;
        QTest::newRow("stop, the restore") << "K:P0700 8004/0004"
                                           << "P0700 0060" << true;
        QTest::newRow("stop, another register") << "P0A1A 0002"
                                                << "P0700 0010" << false;
        QTest::newRow("stop, another stop") << "P0700 0010"
                                            << "P0700 0080" << false;
        QTest::newRow("stop, the same stop") << "P0700 0010"
                                             << "P0700 0010" << false;
        QTest::newRow("operator, a stop") << "P0700 0010/0002"
                                          << "P0700 0002/0002" << false;
        QTest::newRow("operator, a file's line for the same bits") << "F:P0700 8004/0004"
                                                                   << "P0700 4004/0004" << true;
        QTest::newRow("operator, a file's line for other bits") << "F:P0700 8004/0004"
                                                                << "P0700 0002/0002" << false;
        QTest::newRow("operator's whole value, a file's option line") << "F:P0700 8004/0004"
                                                                      << "P0700 1234" << true;
        QTest::newRow("operator's option, a file's whole value") << "F:P0700 1234"
                                                                 << "P0700 8004/0004" << true;
        QTest::newRow("operator, a file's line of another register") << "F:P0101 0001"
                                                                     << "P0100 0001" << false;
        QTest::newRow("operator, own earlier command for the same bits") << "P0100 03F2"
                                                                         << "P0100 03E8" << true;
        QTest::newRow("operator, own earlier command for other bits") << "P0700 8004/0004"
                                                                      << "P0700 8008/0008" << false;
        QTest::newRow("operator's whole value, own earlier option command") << "P0700 8004/0004"
                                                                            << "P0700 1234" << true;
        QTest::newRow("operator's option command, own earlier whole value")
            << "P0700 1234"
            << "P0700 8004/0004" << false;
        QTest::newRow("operator, the restore of the same option") << "K:P0700 8004/0004"
                                                                  << "P0700 4004/0004" << true;
        QTest::newRow("operator, the restore of another option") << "K:P0700 8008/0008"
                                                                 << "P0700 4004/0004" << false;
        QTest::newRow("file, a file's earlier line") << "F:P0100 0001"
                                                     << "F:P0100 0002" << false;
        QTest::newRow("file, the operator's command") << "P0100 0001"
                                                      << "F:P0100 0002" << false;
        QTest::newRow("restore, a file's line") << "F:P0700 8004/0004"
                                                << "K:P0700 4004/0004" << false;
        QTest::newRow("restore, the operator's command") << "P0700 8004/0004"
                                                         << "K:P0700 4004/0004" << false;
        QTest::newRow("a read request") << "R:J0100"
                                        << "P0100 0001" << false;
    }

    void takesPlaceOf()
    {
        QFETCH(QString, earlier);
        QFETCH(QString, later);
        QFETCH(bool, takes);
        const QueuedCommand first = made(earlier);
        const QueuedCommand second = made(later);
        QCOMPARE(CommandQueue::takesPlaceOf(second, first), takes);
        // Only a command asked later takes another's place.
        QVERIFY(!CommandQueue::takesPlaceOf(first, second) || !takes);
    }

    // Commands handed back and put again keep the order they were asked in: stop commands leave
    // in that order whatever the order of putting, and a command put again after one asked
    // later that takes its place is not queued (it comes back, replaced by that one).
    void commandsPutAgainKeepTheOrderAsked()
    {
        const QueuedCommand laserStop("P0700 0060", CommandSource::Operator, 0x0002);
        const QueuedCommand set("P0100 0001", CommandSource::Operator,
                                QueuedCommand::wholeRegister);
        const QueuedCommand tecStop("P0A1A 0010", CommandSource::Operator, 0x0002);
        const QueuedCommand laterSet("P0100 0002", CommandSource::Operator,
                                     QueuedCommand::wholeRegister);
        CommandQueue queue;
        QVERIFY(queue.put(tecStop).isEmpty());
        QVERIFY(queue.put(laterSet).isEmpty());
        QVERIFY(queue.put(laserStop).isEmpty());
        const QVector<Replacement> back = queue.put(set);
        QCOMPARE(back.size(), 1);
        QCOMPARE(back.first().command.text, set.text);
        QCOMPARE(back.first().by.text, laterSet.text);
        QCOMPARE(queue.commands(), (QStringList{"P0700 0060", "P0A1A 0010", "P0100 0002"}));
        // The same stop command put again in its place: it waits once, where it was asked first.
        QVERIFY(queue.put(tecStop).isEmpty());
        QCOMPARE(queue.commands(), (QStringList{"P0700 0060", "P0A1A 0010", "P0100 0002"}));
        QCOMPARE(texts(queue.takeStops()), (QStringList{"P0700 0060", "P0A1A 0010"}));
        QCOMPARE(queue.commands(), QStringList{"P0100 0002"});
    }

    // A file's many lines for one register: an operator's command for other bits takes none of
    // them, one for theirs takes them all, in their order; what stays keeps its order.
    void aFilesLinesGiveWayByTheirBits()
    {
        CommandQueue queue;
        for (int i = 0; i < 1000; ++i) {
            queue.put(made(QStringLiteral("F:P0700 8004/0004")));
            queue.put(made(QStringLiteral("F:P0700 8008/0008")));
        }
        QVERIFY(queue.put(made(QStringLiteral("P0700 0002/0002"))).isEmpty());
        const QVector<Replacement> taken = queue.put(made(QStringLiteral("P0700 4008/0008")));
        QCOMPARE(taken.size(), 1000);
        for (const Replacement &replacement : taken) {
            QCOMPARE(replacement.command.text, QStringLiteral("P0700 8008"));
            QCOMPARE(replacement.by.text, QStringLiteral("P0700 4008"));
        }
        QCOMPARE(queue.size(), 1002);
        QCOMPARE(queue.takeNext(false).text, QStringLiteral("P0700 0002"));
        QCOMPARE(queue.takeNext(false).text, QStringLiteral("P0700 4008"));
        for (int i = 0; i < 1000; ++i)
            QCOMPARE(queue.takeNext(false).text, QStringLiteral("P0700 8004"));
        QVERIFY(queue.isEmpty());
    }

    // The console names a command as waiting once, however often it is handed back.
    void namedWaitingOnce()
    {
        CommandQueue queue;
        queue.put(made(QStringLiteral("P0700 0010")));
        queue.put(made(QStringLiteral("F:P0100 0001")));
        QCOMPARE(texts(queue.markNamedWaiting()), (QStringList{"P0700 0010", "P0100 0001"}));
        QVERIFY(queue.markNamedWaiting().isEmpty());
        const QList<QueuedCommand> all = queue.takeAll();
        CommandQueue again;
        for (const QueuedCommand &command : all)
            again.put(command);
        QVERIFY(again.markNamedWaiting().isEmpty());
    }
};

QTEST_APPLESS_MAIN(tst_CommandQueue)
#include "tst_commandqueue.moc"
