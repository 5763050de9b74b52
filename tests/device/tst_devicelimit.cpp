/*
 * Checks DeviceLimit, which pairs a limit register with a minimum and a maximum that are each a
 * fixed number or another register. A register's value is its raw value over its divider, and a
 * temperature register shows it in its temperature symbol. Fixed bounds are given in Celsius and
 * converted the same way, and raw bounds are shown bounds times the limit register's divider. The
 * tests cover conversion, rounding, holding bounds within 16 bits, registers that are deleted
 * under the limit, and when values count as known; the limit never owns its registers.
 */
#include "app/appsettings.h"
#include "app/sharedconstants.h"
#include "device/devicelimit.h"

#include <QtTest>

class tst_DeviceLimit : public QObject
{
    Q_OBJECT
private slots:
    // symbolOfANonTemperatureLimitIsEmpty switches the shared setting to F; this runs before every
    // test and puts it back, so the order of tests does not matter.
    void init() { globalAppSettings.setTemperatureSymbol("C"); }

    void fixedTemperatureBounds_data()
    {
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<double>("minimum");
        QTest::addColumn<double>("maximum");
        QTest::addColumn<int>("rawMinimum");
        QTest::addColumn<int>("rawMaximum");
        // Celsius bounds are shown as given; the raw bounds are the shown ones times the divider
        // 10.
        QTest::newRow("C") << "C" << 20.0 << 80.0 << 200 << 800;
        // 20 C is 20*9/5+32 = 68 F and 80 C is 176 F; raw 680 and 1760 are those times 10.
        QTest::newRow("F") << "F" << 68.0 << 176.0 << 680 << 1760;
    }

    void fixedTemperatureBounds()
    {
        QFETCH(QString, symbol);
        QFETCH(double, minimum);
        QFETCH(double, maximum);
        QFETCH(int, rawMinimum);
        QFETCH(int, rawMaximum);
        // The last argument marks the register as a temperature; the symbol set next decides the
        // unit the limit shows.
        Command limitReg("0A20", QString::fromUtf8("\u00b0"), 10, 1, true);
        limitReg.setTemperatureSymbol(symbol);
        DeviceLimit limit("TEC limit", &limitReg, 20.0, 80.0);
        QCOMPARE(limit.minimum(), minimum);
        QCOMPARE(limit.maximum(), maximum);
        QCOMPARE(limit.rawMinimum(), rawMinimum);
        QCOMPARE(limit.rawMaximum(), rawMaximum);
        QCOMPARE(limit.temperatureSymbol(), symbol);
    }

    void registerBoundsUseTheirOwnUnit()
    {
        Command limitReg("0A20", "", 10, 1, true);
        limitReg.setTemperatureSymbol("F");
        Command plainMax("0A21", "", 10, 1, false);
        plainMax.setRawValue(500);
        Command tempMin("0A22", "", 10, 1, true);
        tempMin.setTemperatureSymbol("F");
        tempMin.setRawValue(100); // 10.0 C = 50.0 F
        // Minimum from tempMin and maximum from plainMax: each bound is read through its own
        // register, whatever unit the limit register uses.
        DeviceLimit limit("limit", &limitReg, &tempMin, &plainMax);
        QCOMPARE(limit.maximum(), 50.0); // not converted, although the limit is shown in F
        QCOMPARE(limit.minimum(), 50.0); // converted by the bound register itself
        // Raw 500 over divider 10 is 50.0, and 50.0 times the limit's divider 10 gives 500 back.
        QCOMPARE(limit.rawMaximum(), 500);
    }

    void mixedForms()
    {
        Command limitReg("0A20", "mA", 100, 1, false);
        Command maxReg("0A21", "mA", 100, 1, false);
        maxReg.setRawValue(1234);
        DeviceLimit low("low fixed", &limitReg, 1.5, &maxReg);
        QCOMPARE(low.minimum(), 1.5);
        // Raw 1234 over divider 100 is 12.34.
        QCOMPARE(low.maximum(), 12.34);
        Command minReg("0A22", "mA", 100, 1, false);
        minReg.setRawValue(50);
        DeviceLimit high("high fixed", &limitReg, &minReg, 9.0);
        // Raw 50 over 100 is 0.5; the fixed 9.0 times divider 100 gives raw 900.
        QCOMPARE(high.minimum(), 0.5);
        QCOMPARE(high.maximum(), 9.0);
        QCOMPARE(high.rawMaximum(), 900);
    }

    void smallValuesAreZero()
    {
        Command limitReg("0A20", "", 1, 1, false);
        SignedCommand tiny("0A21", "", 100000, 1, false);
        tiny.setRawValue(ushort(-4)); // -0.00004
        DeviceLimit limit("limit", &limitReg, &tiny, &tiny);
        // -0.00004 shows as 0.0, and the sign check below proves it is a plain zero, not -0.0.
        QCOMPARE(limit.minimum(), 0.0);
        QVERIFY(!std::signbit(limit.minimum()));
        QCOMPARE(limit.maximum(), 0.0);
    }

    void valueAndRawShownValue()
    {
        Command limitReg("0A20", QString::fromUtf8("\u00b0"), 10, 1, true);
        limitReg.setRawValue(255); // 25.5 C
        limitReg.setTemperatureSymbol("F");
        DeviceLimit limit("limit", &limitReg, 0.0, 100.0);
        // 255/10 = 25.5 C and 25.5*9/5+32 = 77.9 F; rawShownValue is that shown value times the
        // divider, 779.
        QCOMPARE(limit.value(), 77.9);
        QCOMPARE(limit.rawShownValue(), 779);
        QCOMPARE(limit.unitText(), QString::fromUtf8("\u00b0F"));
        QCOMPARE(limit.code(), QStringLiteral("0A20"));
        QCOMPARE(limit.divider(), 10.0);
        QVERIFY(limit.isTemperature());
    }

    void halvesRoundUpwards()
    {
        SignedCommand limitReg("0A20", "", 10, 1, false);
        DeviceLimit limit("limit", &limitReg, -1.25, 1.25);
        // 1.25*10 = 12.5 rounds to 13 and -1.25*10 = -12.5 rounds to -12, so halves go towards
        // positive infinity, not away from zero.
        QCOMPARE(limit.rawMaximum(), 13);
        QCOMPARE(limit.rawMinimum(), -12);
    }

    // Fixed bounds that the register cannot hold are held at what it can, so that no value
    // between them goes out cut to 16 bits.
    void boundsAreHeldWithinTheRegister_data()
    {
        QTest::addColumn<bool>("isSigned");
        QTest::addColumn<QString>("symbol"); // a temperature in this unit, or none
        QTest::addColumn<double>("divider");
        QTest::addColumn<double>("fixedMinimum");
        QTest::addColumn<double>("fixedMaximum");
        QTest::addColumn<double>("minimum");
        QTest::addColumn<double>("maximum");
        QTest::addColumn<int>("rawMaximum");

        QTest::newRow("within") << false << QString() << 10.0 << 0.0 << 100.0 << 0.0 << 100.0
                                << 1000;
        // With divider 1, 100000 is past an unsigned 16-bit register, so the maximum stops at
        // 65535.
        QTest::newRow("beyond 16 bits")
            << false << QString() << 1.0 << 0.0 << 100000.0 << 0.0 << 65535.0 << 65535;
        // An unsigned register cannot hold -10, so the minimum rises to 0.
        QTest::newRow("below 0, unsigned")
            << false << QString() << 10.0 << -10.0 << 10.0 << 0.0 << 10.0 << 100;
        // The signed raw range -32768 to 32767 over divider 1000 gives -32.768 to 32.767.
        QTest::newRow("beyond a signed register")
            << true << QString() << 1000.0 << -100.0 << 100.0 << -32.768 << 32.767 << 32767;
        // The maximum is held in the register's own range, 65535/10 = 6553.5 C, before it is
        // converted to F; 0 C shows as 32 F, and the raw maximum is the converted value times 10,
        // rounded.
        QTest::newRow("Fahrenheit, beyond 16 bits")
            << false << QStringLiteral("F") << 10.0 << 0.0 << 10000.0 << 32.0
            << Command::celsiusToFahrenheit(6553.5)
            << Command::roundToInt(Command::celsiusToFahrenheit(6553.5) * 10);
    }

    void boundsAreHeldWithinTheRegister()
    {
        QFETCH(bool, isSigned);
        QFETCH(QString, symbol);
        QFETCH(double, divider);
        QFETCH(double, fixedMinimum);
        QFETCH(double, fixedMaximum);
        QFETCH(double, minimum);
        QFETCH(double, maximum);
        QFETCH(int, rawMaximum);
        // Frees the register when the test ends; limit is declared later, so it is destroyed
        // first.
        std::unique_ptr<Command> reg;
        if (isSigned)
            reg = std::make_unique<SignedCommand>("0A20", "", divider, 1, !symbol.isEmpty());
        else
            reg = std::make_unique<Command>("0A20", "", divider, 1, !symbol.isEmpty());
        if (!symbol.isEmpty())
            reg->setTemperatureSymbol(symbol);
        DeviceLimit limit("limit", reg.get(), fixedMinimum, fixedMaximum);
        QCOMPARE(limit.minimum(), minimum);
        QCOMPARE(limit.maximum(), maximum);
        QCOMPARE(limit.rawMaximum(), rawMaximum);
    }

    void symbolOfANonTemperatureLimitIsEmpty()
    {
        globalAppSettings.setTemperatureSymbol("F");
        Command limitReg("0A20", "V", 10, 1, false);
        DeviceLimit limit("limit", &limitReg, 0.0, 1.0);
        // Only a temperature limit reports a symbol; the shared F setting does not reach a limit
        // in volts.
        QCOMPARE(limit.temperatureSymbol(), QString());
    }

    void forceUpdateReachesTheRegister()
    {
        Command limitReg("0A20", "", 10, 5, false);
        // A newly made register is due for update at once, and forceUpdate through the limit must
        // leave it due.
        QVERIFY(limitReg.isTimeToUpdate());
        DeviceLimit limit("limit", &limitReg, 0.0, 1.0);
        limit.forceUpdate();
        QVERIFY(limitReg.isTimeToUpdate());
    }

    void aDeletedRegisterIsNeverTouched()
    {
        auto *limitReg = new Command("0A20", "mA", 10, 1, false);
        auto *maxReg = new Command("0A21", "mA", 10, 1, false);
        maxReg->setRawValue(70);
        DeviceLimit limit("limit", limitReg, 1.0, maxReg);
        // 70/10 = 7.0 is read while maxReg still exists.
        QCOMPARE(limit.maximum(), 7.0);
        delete maxReg;
        delete limitReg;
        // The limit notices both deletions rather than reading freed memory: it turns invalid,
        // drops the code and reads a value of 0.
        QVERIFY(!limit.isValid());
        QCOMPARE(limit.name(), QStringLiteral("limit"));
        QCOMPARE(limit.code(), QString());
        QCOMPARE(limit.value(), 0.0);
        QCOMPARE(limit.maximum(), 7.0); // the last value read
        // Must do nothing rather than reach the deleted register.
        limit.forceUpdate();
    }

    // A bound from a register is known once that register has answered, a fixed one always; a
    // register that has gone is known no more.
    void knownOnceTheRegistersHaveAnswered()
    {
        // Heap-made so that it can be deleted while the limits stay; minReg and maxReg are
        // declared before the limits, so they outlive them.
        auto *limitReg = new Command("0104", "mA", 100, 1, false);
        SignedCommand minReg("0101", "mA", 100, 1, false);
        Command maxReg("0102", "mA", 100, 1, false);
        DeviceLimit both("both", limitReg, &minReg, &maxReg);
        DeviceLimit fixedLow("fixed low", limitReg, 0.0, &maxReg);
        DeviceLimit fixedHigh("fixed high", limitReg, &minReg, 9.0);
        DeviceLimit fixed("fixed", limitReg, 0.0, 9.0);
        // The limit register comes first, then only the bounds that come from registers, minimum
        // before maximum.
        QCOMPARE(both.registers(), QList<Command *>({limitReg, &minReg, &maxReg}));
        QCOMPARE(fixedLow.registers(), QList<Command *>({limitReg, &maxReg}));
        QCOMPARE(fixed.registers(), QList<Command *>({limitReg}));
        QCOMPARE(both.minimumCode(), QStringLiteral("0101"));
        QCOMPARE(fixedLow.minimumCode(), QString());
        QCOMPARE(fixedHigh.maximumCode(), QString());
        // Before any register has been set, no limit has its value, nor all its values, even with
        // both bounds fixed.
        for (DeviceLimit *limit : {&both, &fixedLow, &fixedHigh, &fixed})
            QVERIFY(!limit->hasValue() && !limit->hasValues());
        QVERIFY(fixed.hasMinimum() && fixed.hasMaximum());
        QVERIFY(!both.hasMinimum() && !both.hasMaximum());

        limitReg->setRawValue(800);
        minReg.setRawValue(0xFFFF); // -0.01: answered, although it reads as before
        QVERIFY(fixed.hasValues());
        // fixedHigh needs only the limit register and minReg, both now set; fixedLow and both
        // still wait for maxReg.
        QVERIFY(fixedHigh.hasValues());
        QVERIFY(!fixedLow.hasValues() && !both.hasValues());
        QVERIFY(both.hasValue() && both.hasMinimum() && !both.hasMaximum());
        maxReg.setRawValue(1000);
        QVERIFY(both.hasValues() && fixedLow.hasValues());

        delete limitReg;
        // Once the limit register is gone the value is lost, but the bounds already read stay
        // known and registers() no longer lists it.
        QVERIFY(!both.hasValue() && !both.hasValues());
        QVERIFY(both.hasMinimum() && both.hasMaximum());
        QCOMPARE(both.registers(), QList<Command *>({&minReg, &maxReg}));
    }

    void nullRegistersAreReported()
    {
        // Each null register must be reported once; ignoreMessage also fails the test if an
        // expected message never arrives.
        QTest::ignoreMessage(QtDebugMsg, "DeviceLimit limitCode pointer is NULL");
        QTest::ignoreMessage(QtDebugMsg, "DeviceLimit minCode pointer is NULL");
        QTest::ignoreMessage(QtDebugMsg, "DeviceLimit maxCode pointer is NULL");
        DeviceLimit limit("nothing", nullptr, static_cast<Command *>(nullptr),
                          static_cast<Command *>(nullptr));
        // With no registers the shown raw value is 0 and the unit is empty.
        QCOMPARE(limit.rawShownValue(), 0);
        QCOMPARE(limit.unitText(), QString());
    }
};

// No widgets are made, so a core application is enough.
QTEST_GUILESS_MAIN(tst_DeviceLimit)
#include "tst_devicelimit.moc"
