/*
 * Checks Command and SignedCommand on their own, without a file or device: interval clamping and
 * the due counter, change signals, values before the first reply, raw and shown conversions with a
 * divider and temperature unit, and the static rounding, decimals and Celsius-Fahrenheit helpers.
 * Constructors take a code, a unit, a divider, a poll interval and a temperature flag, and copy
 * the symbol from globalAppSettings when built, which is why init resets it to C before each test.
 */
#include "app/appsettings.h"
#include "app/sharedconstants.h"
#include "device/command.h"

#include <QtTest>

#include <memory>

class tst_Command : public QObject
{
    Q_OBJECT
private slots:
    void init() { globalAppSettings.setTemperatureSymbol("C"); }

    void intervalIsClamped_data()
    {
        QTest::addColumn<int>("given");
        QTest::addColumn<int>("used");
        // Interval 0 becomes 1 and anything above 100 becomes 100; the uchar argument keeps inputs
        // at 255 or below.
        QTest::newRow("0") << 0 << 1;
        QTest::newRow("1") << 1 << 1;
        QTest::newRow("100") << 100 << 100;
        QTest::newRow("250") << 250 << 100;
    }

    void intervalIsClamped()
    {
        QFETCH(int, given);
        QFETCH(int, used);
        Command c("0100", "", 1, uchar(given), false);
        QCOMPARE(int(c.pollInterval()), used);
    }

    void dueCalls_data()
    {
        QTest::addColumn<int>("interval");
        QTest::addColumn<QList<int>>("dueAtCalls");
        // Calls counted from 1; the counter runs 0..100 and starts over.
        QTest::newRow("interval 100") << 100 << QList<int>({1, 101, 102, 202, 203});
        QList<int> three;
        // Interval 3: counters 0, 3, ... 99 fall on calls 1, 4, ... 100; counter 100 is not a
        // multiple of 3.
        for (int counter = 0; counter <= 99; counter += 3)
            three << counter + 1;
        three << 102 << 105; // counter 0 again right after 100, then 3
        QTest::newRow("interval 3") << 3 << three;
        QTest::newRow("interval 1") << 1 << QList<int>({1, 2, 3, 4, 5});
    }

    void dueCalls()
    {
        QFETCH(int, interval);
        QFETCH(QList<int>, dueAtCalls);
        Command c("0100", "", 1, uchar(interval), false);
        // Calls stop at the last expected due call, so any extra due call after it would go
        // unseen.
        const int calls = dueAtCalls.last();
        QList<int> due;
        for (int call = 1; call <= calls; ++call) {
            if (c.isTimeToUpdate())
                due << call;
        }
        QCOMPARE(due, dueAtCalls);
    }

    void forceUpdateMakesTheNextVisitDue()
    {
        // The first call is due because the counter starts at 0; forceUpdate makes only the next
        // call due again.
        Command c("0100", "", 1, 7, false);
        QVERIFY(c.isTimeToUpdate());
        QVERIFY(!c.isTimeToUpdate());
        c.forceUpdate();
        QVERIFY(c.isTimeToUpdate());
        QVERIFY(!c.isTimeToUpdate());
    }

    // A plain register signals on every set, even with the same value, while a signed one signals
    // only on a change, and also when its temperature symbol changes.
    void signalling()
    {
        Command plain("0100", "", 1, 1, false);
        SignedCommand signedReg("0101", "", 1, 1, false);
        QSignalSpy plainSpy(&plain, &Command::valueChanged);
        QSignalSpy signedSpy(&signedReg, &Command::valueChanged);
        QVERIFY(plainSpy.isValid() && signedSpy.isValid());
        for (int i = 0; i < 2; ++i) {
            plain.setRawValue(0x1234);
            signedReg.setRawValue(0x1234);
        }
        QCOMPARE(plainSpy.count(), 2);
        QCOMPARE(signedSpy.count(), 1);
        signedReg.setTemperatureSymbol("F");
        QCOMPARE(signedSpy.count(), 2);
    }

    void beforeTheFirstReply()
    {
        // Before any reply the raw bits are 0xFFFF: 65535 unsigned and -1 signed, which with
        // divider 100 show as 655.35 and -0.01.
        Command plain("0100", "mA", 100, 1, false);
        SignedCommand signedReg("0101", "mA", 100, 1, false);
        QCOMPARE(plain.rawValue(), 65535);
        QCOMPARE(signedReg.rawValue(), -1);
        // The shown value agrees with the raw value.
        QCOMPARE(plain.rawShownValue(), 65535);
        QCOMPARE(plain.value(), 655.35);
        QCOMPARE(signedReg.rawShownValue(), -1);
        QCOMPARE(signedReg.value(), -0.01);
        // Those are no values of the device, also when a new temperature unit is announced.
        QVERIFY(!plain.hasValue());
        QVERIFY(!signedReg.hasValue());
        signedReg.setTemperatureSymbol("F");
        QVERIFY(!signedReg.hasValue());
        // The first reply always counts, also for the value the register starts with.
        QSignalSpy spy(&signedReg, &Command::valueChanged);
        // 0xFFFF equals the starting bits, yet this first set still emits once and marks the value
        // as received.
        signedReg.setRawValue(0xFFFF);
        QCOMPARE(spy.count(), 1);
        QVERIFY(signedReg.hasValue());
        plain.setRawValue(0xFFFF);
        QVERIFY(plain.hasValue());
        // Zero also counts as a value of the device once it is set.
        Command zero("0102", "mA", 100, 1, false);
        zero.setRawValue(0);
        QVERIFY(zero.hasValue());
    }

    void conversions_data()
    {
        QTest::addColumn<bool>("isSigned");
        QTest::addColumn<bool>("temperature");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<int>("raw");
        QTest::addColumn<double>("divider");
        QTest::addColumn<int>("rawValue");
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("rawShown");

        // 0xFF9C is -100 signed; divider 10 shows -10.0 C, which is -10 * 9 / 5 + 32 = 14 F, or
        // 140 in shown steps of a tenth.
        QTest::newRow("signed 0xFF9C /10")
            << true << false << "C" << 0xFF9C << 10.0 << -100 << -10.0 << -100;
        QTest::newRow("signed 0xFF9C /10 in F")
            << true << true << "F" << 0xFF9C << 10.0 << -100 << 14.0 << 140;
        QTest::newRow("250 /10 in C") << false << true << "C" << 250 << 10.0 << 250 << 25.0 << 250;
        // 25 C is 77 F, so shown steps become 77 * 10 = 770.
        QTest::newRow("250 /10 in F") << false << true << "F" << 250 << 10.0 << 250 << 77.0 << 770;
        // Only upper-case F selects Fahrenheit; any other symbol converts as Celsius.
        QTest::newRow("lower-case f is Celsius")
            << false << true << "f" << 250 << 10.0 << 250 << 25.0 << 250;
        QTest::newRow("F ignored for non-temperature")
            << false << false << "F" << 250 << 10.0 << 250 << 25.0 << 250;
        QTest::newRow("0xFFFE signed") << true << false << "C" << 0xFFFE << 1.0 << -2 << -2.0 << -2;
        // Unsigned, the same bits stay 65436.
        QTest::newRow("unsigned keeps 0xFF9C")
            << false << false << "C" << 0xFF9C << 1.0 << 0xFF9C << 65436.0 << 0xFF9C;
    }

    void conversions()
    {
        QFETCH(bool, isSigned);
        QFETCH(bool, temperature);
        QFETCH(QString, symbol);
        QFETCH(int, raw);
        QFETCH(double, divider);
        QFETCH(int, rawValue);
        QFETCH(double, value);
        QFETCH(int, rawShown);
        globalAppSettings.setTemperatureSymbol(symbol);
        std::unique_ptr<Command> c(isSigned
                                       ? new SignedCommand("0A10", "(x)", divider, 1, temperature)
                                       : new Command("0A10", "(x)", divider, 1, temperature));
        // The register copies the symbol set just before it was built.
        QCOMPARE(c->temperatureSymbol(), symbol);
        c->setRawValue(ushort(raw));
        QCOMPARE(c->rawValue(), rawValue);
        QCOMPARE(c->value(), value);
        QCOMPARE(c->rawShownValue(), rawShown);
        // Any raw value converts as the register's own does.
        QCOMPARE(c->rawShownValueOf(rawValue), rawShown);
    }

    void rawValuesInShownSteps_data()
    {
        QTest::addColumn<bool>("isSigned");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<int>("lowest");
        QTest::addColumn<int>("highest");
        // What the register can hold, as a set command writes it and in the shown steps.
        QTest::newRow("unsigned in C") << false << "C" << 0 << 65535;
        QTest::newRow("signed in C") << true << "C" << -32768 << 32767;
        // 0 to 655.35 C are 32.00 to 1211.63 F; -327.68 to 327.67 C are -557.82 to 621.81 F.
        QTest::newRow("unsigned in F") << false << "F" << 3200 << 121163;
        QTest::newRow("signed in F") << true << "F" << -55782 << 62181;
    }

    void rawValuesInShownSteps()
    {
        QFETCH(bool, isSigned);
        QFETCH(QString, symbol);
        QFETCH(int, lowest);
        QFETCH(int, highest);
        std::unique_ptr<Command> c(isSigned ? new SignedCommand("0400", "(deg)", 100, 1, true)
                                            : new Command("0400", "(deg)", 100, 1, true));
        // Unlike the global setting, this changes the symbol of an existing register.
        c->setTemperatureSymbol(symbol);
        // With divider 100 in Celsius the shown steps equal the raw value, so the range is the raw
        // range itself.
        QCOMPARE(c->rawShownValueOf(c->lowestRaw()), lowest);
        QCOMPARE(c->rawShownValueOf(c->highestRaw()), highest);
    }

    void unitText()
    {
        // A temperature's unit text is the given unit followed by the symbol; lower-case f is
        // shown as given even though it converts as Celsius.
        Command temp("0A10", QString::fromUtf8("\u00b0"), 10, 1, true);
        QCOMPARE(temp.unitText(), QString::fromUtf8("\u00b0C"));
        temp.setTemperatureSymbol("f");
        QCOMPARE(temp.unitText(), QString::fromUtf8("\u00b0f"));
        Command current("0100", "mA", 10, 1, false);
        current.setTemperatureSymbol("F");
        QCOMPARE(current.unitText(), QStringLiteral("mA"));
    }

    void symbolIsTakenAtConstruction()
    {
        globalAppSettings.setTemperatureSymbol("F");
        Command later("0A10", "", 10, 1, true);
        globalAppSettings.setTemperatureSymbol("C");
        QCOMPARE(later.temperatureSymbol(), QStringLiteral("F"));
    }

    void halfRoundsUpwards()
    {
        // Halves round toward plus infinity: -12.5 gives -12, not -13.
        QCOMPARE(Command::roundToInt(12.5), 13);
        QCOMPARE(Command::roundToInt(-12.5), -12);
        QCOMPARE(Command::roundToInt(2.5), 3);
        QCOMPARE(Command::roundToInt(-2.5), -2);
    }

    void dividerOfZeroShowsTheRawValue()
    {
        // A zero divider, like an infinite one, is taken as 1: 0xFFF6 is -10 signed, which in F is
        // 14.
        SignedCommand c("0100", "", 0.0, 1, true);
        c.setTemperatureSymbol("F");
        c.setRawValue(0xFFF6);
        QCOMPARE(c.divider(), 1.0);
        QCOMPARE(c.value(), 9.0 * -10 / 5 + 32);
        QCOMPARE(c.rawShownValue(), 14);
        Command inf("0101", "", qInf(), 1, false);
        inf.setRawValue(7);
        QCOMPARE(inf.value(), 7.0);
    }

    void extremeValuesStayDefined()
    {
        // NaN rounds to 0, and values beyond int range clamp to its limits.
        QCOMPARE(Command::roundToInt(qQNaN()), 0);
        QCOMPARE(Command::roundToInt(1e300), std::numeric_limits<int>::max());
        QCOMPARE(Command::roundToInt(-1e300), std::numeric_limits<int>::min());
        // A divider of 1e-300 pushes the shown value far past int range; rawShownValue must still
        // give a defined result.
        Command tiny("0100", "", 1e-300, 1, true);
        tiny.setTemperatureSymbol("F");
        tiny.setRawValue(65535);
        QVERIFY(qIsFinite(double(tiny.rawShownValue())));
    }

    void decimals_data()
    {
        QTest::addColumn<double>("divider");
        QTest::addColumn<int>("decimals");
        // A power of ten gives its exponent as decimals; dividers of 1 or less, zero and negative
        // ones give 0, and large ones stop at 6.
        QTest::newRow("1") << 1.0 << 0;
        QTest::newRow("10") << 10.0 << 1;
        QTest::newRow("100") << 100.0 << 2;
        QTest::newRow("1000") << 1000.0 << 3;
        QTest::newRow("0.1 gives whole numbers") << 0.1 << 0;
        QTest::newRow("0") << 0.0 << 0;
        QTest::newRow("negative") << -10.0 << 0;
        QTest::newRow("huge") << 1e30 << 6;
    }

    void decimals()
    {
        QFETCH(double, divider);
        QFETCH(int, decimals);
        QCOMPARE(Command::decimalsForDivider(divider), decimals);
    }

    void celsiusFahrenheit()
    {
        // 25 C is 25 * 9 / 5 + 32 = 77 F, and both directions are checked with whole results.
        QCOMPARE(Command::celsiusToFahrenheit(25), 77.0);
        QCOMPARE(Command::fahrenheitToCelsius(77), 25.0);
        QCOMPARE(Command::fahrenheitToCelsius(86), 30.0);
    }
};

QTEST_GUILESS_MAIN(tst_Command)
#include "tst_command.moc"
