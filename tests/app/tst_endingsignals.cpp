#include "app/endingsignals.h"

#include <QtTest>

#include <csignal>

namespace {
const int patienceMs = 20000;

using Handler = void (*)(int);

Handler handlerOf(int number)
{
    struct sigaction current;
    return ::sigaction(number, nullptr, &current) == 0 ? current.sa_handler : nullptr;
}

bool disposition(int number, Handler handler)
{
    return handlerOf(number) == handler;
}
} // namespace

// The signals that end the program from outside reach the event loop as one Qt signal; a
// signal ignored from the start stays ignored; the dispositions are put back afterwards.
class tst_EndingSignals : public QObject
{
    Q_OBJECT

private slots:
    void eachSignalArrivesOnTheEventLoopOnce_data()
    {
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("name");
        QTest::newRow("SIGINT") << int(SIGINT) << "SIGINT";
        QTest::newRow("SIGTERM") << int(SIGTERM) << "SIGTERM";
        QTest::newRow("SIGHUP") << int(SIGHUP) << "SIGHUP";
        QTest::newRow("SIGQUIT") << int(SIGQUIT) << "SIGQUIT";
    }

    void eachSignalArrivesOnTheEventLoopOnce()
    {
        QFETCH(int, number);
        QFETCH(QString, name);
        const Handler before = handlerOf(number);
        {
            EndingSignals watcher;
            QSignalSpy received(&watcher, &EndingSignals::received);
            QVERIFY(received.isValid());
            QCOMPARE(watcher.receivedSignal(), 0);
            // Nothing happens inside the handler: the report comes from the event loop.
            QVERIFY(::raise(number) == 0);
            QCOMPARE(received.count(), 0);
            QVERIFY(received.wait(patienceMs));
            QCOMPARE(received.at(0).at(0).toInt(), number);
            QCOMPARE(watcher.receivedSignal(), number);
            QCOMPARE(EndingSignals::name(number), name);
            // A second one (a second Ctrl+C, SIGTERM after SIGINT) changes nothing.
            QVERIFY(::raise(SIGTERM) == 0);
            QVERIFY(!received.wait(300));
            QCOMPARE(watcher.receivedSignal(), number);
        }
        QVERIFY(disposition(number, before));
    }

    void aSignalIgnoredFromTheStartStaysIgnored()
    {
        const Handler before = ::signal(SIGHUP, SIG_IGN);
        {
            EndingSignals watcher;
            QVERIFY(disposition(SIGHUP, SIG_IGN));
            QSignalSpy received(&watcher, &EndingSignals::received);
            QVERIFY(received.isValid());
            QVERIFY(::raise(SIGHUP) == 0);
            QVERIFY(::raise(SIGINT) == 0);
            QVERIFY(received.wait(patienceMs));
            QCOMPARE(received.at(0).at(0).toInt(), int(SIGINT));
        }
        QVERIFY(disposition(SIGHUP, SIG_IGN));
        ::signal(SIGHUP, before);
    }
};

QTEST_MAIN(tst_EndingSignals)
#include "tst_endingsignals.moc"
