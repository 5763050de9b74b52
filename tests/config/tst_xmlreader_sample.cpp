/*
 * Loads the sample configuration through xmlReader and the DeviceLoad helper, then checks what it
 * yields: the common model list and baud rates, then each described model's registers, controls,
 * limits, calibrations, LEDs, options and buttons. ReaderRecorder turns the reader's events into
 * text, so each test compares that log before looking into the device_t the load filled.
 * Data-driven slots pair a _data table with a body that fetches one row at a time. The temperature
 * symbol is global state that one test changes, and init puts it back to C before every test.
 */
#include "readertestsupport.h"

#include "app/appsettings.h"
#include "app/sharedconstants.h"
#include "device/command.h"
#include "device/devicelimit.h"
#include "device/linegrammar.h"

#include <QCheckBox>
#include <QImage>
#include <QRegularExpression>
#include <QtTest>

// The sample configuration of examples/ loads cleanly and describes what the program expects.
class tst_XmlReaderSample : public QObject
{
    Q_OBJECT

    static QString samplePath()
    {
        // Adjacent string literals join at compile time, so the macro must expand to a quoted path
        // for this to build.
        return QStringLiteral(DRIVANT_SOURCE_DIR "/examples/TKRconfig.xml");
    }

private slots:
    // Registers take the symbol when they are built (tst_Command checks this), so it has to be set
    // before any load.
    void init() { globalAppSettings.setTemperatureSymbol(QStringLiteral("C")); }
    // Objects deleted later by the event loop are destroyed here, so none outlives the test that
    // made them.
    void cleanup() { flushDeferredDeletes(); }

    void modelListAndBaudRates()
    {
        xmlReader reader;
        ReaderRecorder recorder(&reader);
        QList<availableDev_t> models;
        QList<uint> bauds;
        // Only the common part is read here; a single "program end: true" event means it finished
        // with nothing logged.
        reader.parseCommonConfig(samplePath(), models, bauds);
        QCOMPARE(recorder.events, QStringList{"program end: true"});
        // Three models are listed, but only two are described further on; the third, 0030, is the
        // one listedButUndescribedModel loads.
        QCOMPARE(models.size(), 3);
        QCOMPARE(models.at(0).id, ushort(0x0016));
        QCOMPARE(models.at(0).name, QStringLiteral("TLD-1500 Laser Diode Driver"));
        QCOMPARE(models.at(1).id, ushort(0x0021));
        QCOMPARE(models.at(1).name, QStringLiteral("TEC-200 Temperature Controller"));
        QCOMPARE(models.at(2).id, ushort(0x0030));
        // Compared as a list, so the rates must come out in exactly this order.
        QCOMPARE(bauds, (QList<uint>{9600, 19200, 57600, 115200}));
    }

    void describedModels_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("registers");
        QTest::addColumn<int>("controls");
        QTest::addColumn<int>("limits");
        QTest::addColumn<int>("calibrations");
        QTest::addColumn<QStringList>("leds");
        QTest::addColumn<int>("options");
        QTest::addColumn<QStringList>("buttons");
        // Signed wherever the value can go below zero: every temperature, the photodiode offset
        // and the TEC current, which flows one way to cool and the other way to heat.
        QTest::addColumn<QStringList>("signedRegisters");
        // The expected name is shorter than the one in the common model list, so a device's name
        // must come from its own description and not from that list.
        QTest::newRow("TLD-1500") << 0x0016 << "TLD-1500" << 28 << 7 << 4 << 2
                                  << QStringList{"Laser", "TEC", "Error"} << 2
                                  << QStringList{"laser", "tec"}
                                  << QStringList{"0400", "0401", "0402", "0403", "0404",
                                                 "0500", "0501", "0502", "0801", "0802"};
        QTest::newRow("TEC-200") << 0x0021 << "TEC-200" << 6 << 2 << 0 << 0 << QStringList{"TEC"}
                                 << 0 << QStringList{"tec"}
                                 << QStringList{"0400", "0401", "0402", "0403", "0410"};
    }

    void describedModels()
    {
        QFETCH(int, id);
        QFETCH(QString, name);
        QFETCH(int, registers);
        QFETCH(int, controls);
        QFETCH(int, limits);
        QFETCH(int, calibrations);
        QFETCH(QStringList, leds);
        QFETCH(int, options);
        QFETCH(QStringList, buttons);
        QFETCH(QStringList, signedRegisters);
        DeviceLoad l;
        // Reads the same sample again, this time filling the description of the one model with
        // this id.
        l.loadFrom(samplePath(), ushort(id));
        const ReaderRecorder &recorder = l.recorder;
        const device_t &device = l.device;
        // No log line: every entry of the sample is accepted.
        QCOMPARE(recorder.events, QStringList{"end: true"});
        QCOMPARE(device.id, ushort(id));
        QCOMPARE(device.name, name);
        QCOMPARE(device.commands.size(), registers);
        // No register code of the sample is described twice, so nothing stands replaced.
        QVERIFY(device.replacedCommands.isEmpty());
        QCOMPARE(device.paramControls.size(), controls);
        QCOMPARE(device.limits.size(), limits);
        QCOMPARE(device.calibrations.size(), calibrations);
        QStringList labels;
        int conditions = 0;
        // Conditions are summed over all LEDs: 6 for model 0016 and 1 for 0021, checked below
        // instead of through the table.
        for (const leds_t &led : qAsConst(device.leds)) {
            labels << led.label;
            conditions += led.masks.size();
        }
        QCOMPARE(labels, leds);
        QCOMPARE(conditions, id == 0x0016 ? 6 : 1);
        QCOMPARE(device.binaryOptions.size(), options);
        // The keys are compared as a list, so their order counts as much as their names.
        QCOMPARE(device.buttons.keys(), buttons);
        QCOMPARE(device.hasLaser, buttons.contains("laser"));
        QCOMPARE(device.hasTec, buttons.contains("tec"));
        // Every code must be exactly four upper-case hex digits, so a lower-case code in the file
        // would fail here.
        const QRegularExpression fourHex(QStringLiteral("^[0-9A-F]{4}$"));
        for (const QString &code : device.commands.keys())
            QVERIFY2(fourHex.match(code).hasMatch(), qPrintable(code));
        // The TEC button drives the TEC state register with the device's start and stop values.
        QCOMPARE(device.buttons.value("tec").code, code0A1A);
        QCOMPARE(device.buttons.value("tec").onCommand, QStringLiteral("0002"));
        QCOMPARE(device.buttons.value("tec").offCommand, QStringLiteral("0010"));
        // The button's register must itself be described, not only named by the button.
        QVERIFY(device.commands.contains(code0A1A));
        QStringList signedCodes;
        // Any register that is not a SignedCommand must not be a temperature; every temperature
        // has to be able to show values below zero.
        for (Command *command : device.commands) {
            if (dynamic_cast<SignedCommand *>(command))
                signedCodes << command->code();
            else
                QVERIFY2(!command->isTemperature(), qPrintable(command->code()));
        }
        // Compared in the order the commands map yields its registers, so the table lists codes in
        // that order.
        QCOMPARE(signedCodes, signedRegisters);
    }

    // What the sample's texts and fixed numbers promise fits the registers that hold it: each
    // register can hold every value of the range in its own steps (signed or not, 16 bits).
    void textsFitTheirRegisters_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("text"); // in the model's description, when not empty
        QTest::addColumn<QStringList>("codes");
        QTest::addColumn<double>("lowest");
        QTest::addColumn<double>("highest");
        QTest::newRow("laser current, 0 to 1500 mA")
            << 0x0016 << "0 to 1500 mA" << QStringList{"0100", "0101", "0102", "0103", "0104"}
            << 0.0 << 1500.0;
        // An empty text always passes the description check below, because every string contains
        // the empty string.
        QTest::newRow("frequency, up to its limit's 50000 Hz")
            << 0x0016 << "" << QStringList{"0200", "0201", "0202", "0203"} << 0.0 << 50000.0;
        // Both ends are 0 here, so only the bottom of the range is checked.
        QTest::newRow("TEC temperature limit, from 0 degrees")
            << 0x0016 << "" << QStringList{"0404"} << 0.0 << 0.0;
        QTest::newRow("board temperature alarm, 20 to 80 degrees")
            << 0x0016 << "" << QStringList{"0802"} << 20.0 << 80.0;
        QTest::newRow("current coefficient, 0.5 to 1.5")
            << 0x0016 << "" << QStringList{"0600"} << 0.5 << 1.5;
        QTest::newRow("temperature coefficient, 0.9 to 1.1")
            << 0x0016 << "" << QStringList{"0601"} << 0.9 << 1.1;
        QTest::newRow("TEC controller, -10 to 60 degrees Celsius")
            << 0x0021 << "-10 to 60 degrees Celsius" << QStringList{"0400", "0401", "0402", "0403"}
            << -10.0 << 60.0;
    }

    void textsFitTheirRegisters()
    {
        QFETCH(int, id);
        QFETCH(QString, text);
        QFETCH(QStringList, codes);
        QFETCH(double, lowest);
        QFETCH(double, highest);
        DeviceLoad l;
        l.loadFrom(samplePath(), ushort(id));
        QVERIFY(l.endedWith(true));
        // Printing the whole description on failure shows what the text was compared against.
        QVERIFY2(l.device.description.contains(text), qPrintable(l.device.description));
        for (const QString &code : codes) {
            Command *command = l.device.commands.value(code);
            QVERIFY2(command, qPrintable(code));
            for (const double shown : {lowest, highest}) {
                // A shown value becomes register steps by multiplying by the divider: 1500 mA with
                // divider 10 is 15000 steps, inside 0..65535 for an unsigned register.
                const double raw = shown * command->divider();
                QVERIFY2(raw >= command->lowestRaw() && raw <= command->highestRaw(),
                         qPrintable(QStringLiteral("%1 cannot hold %2 (%3 steps)")
                                        .arg(code)
                                        .arg(shown)
                                        .arg(raw)));
            }
        }
    }

    // The TEC controller works from -10 to 60 degrees Celsius: its set-point, bounds and
    // measured value show below zero in either unit, and a set command built from a negative
    // value is its four-digit two's complement.
    void tecControllerBelowZero_data()
    {
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<double>("minusTwo");
        QTest::addColumn<double>("lowest");
        QTest::addColumn<double>("highest");
        QTest::newRow("Celsius") << "C" << -2.0 << -10.0 << 60.0;
        // In Fahrenheit, -2 C is -2 * 9 / 5 + 32 = 28.4 F, -10 C is 14 F and 60 C is 140 F.
        QTest::newRow("Fahrenheit") << "F" << 28.4 << 14.0 << 140.0;
    }

    void tecControllerBelowZero()
    {
        QFETCH(QString, symbol);
        QFETCH(double, minusTwo);
        QFETCH(double, lowest);
        QFETCH(double, highest);
        // Set before the load, because each register keeps the symbol it was built with.
        globalAppSettings.setTemperatureSymbol(symbol);
        DeviceLoad l;
        l.loadFrom(samplePath(), 0x0021);
        QVERIFY(l.endedWith(true));
        Command *setPoint = l.device.commands.value("0400");
        Command *minimum = l.device.commands.value("0401");
        Command *maximum = l.device.commands.value("0402");
        Command *measured = l.device.commands.value("0403");
        QVERIFY(setPoint && minimum && maximum && measured);
        // The unit is the degree sign followed by the symbol in force when the register was made.
        QCOMPARE(setPoint->unitText(), QString(QChar(0x00B0)) + symbol);

        minimum->setRawValue(0xFC18);  // -10.00
        maximum->setRawValue(6000);    // 60.00
        setPoint->setRawValue(0xFF38); // -2.00
        measured->setRawValue(0xFF38);
        // 0xFF38 is 65336; read as two's complement that is 65336 - 65536 = -200 steps, and the
        // divider of 100 shows it as -2.00.
        QCOMPARE(setPoint->rawValue(), -200);
        QCOMPARE(setPoint->value(), minusTwo);
        QCOMPARE(measured->value(), minusTwo);
        QCOMPARE(minimum->value(), lowest);
        QCOMPARE(maximum->value(), highest);
        // The slider's range in steps of the shown unit: below the maximum, so it can move.
        QVERIFY(minimum->rawShownValue() < setPoint->rawShownValue());
        QVERIFY(setPoint->rawShownValue() < maximum->rawShownValue());
        // setCommand writes the raw value as four hex digits, so -200 comes out as FF38; the
        // upper-casing keeps the comparison independent of the case of the hex letters.
        QCOMPARE(LineGrammar::setCommand(setPoint->code(), setPoint->rawValue()).toUpper(),
                 QStringLiteral("P0400 FF38"));
    }

    void fullModelUsesEveryElement()
    {
        DeviceLoad l;
        l.loadFrom(samplePath(), 0x0016);
        QVERIFY(l.endedWith(true));
        const device_t &d = l.device;

        // These are the sample's delays, not the defaults of 50, 1000 and 900 ms seen in
        // tst_XmlReaderSound.
        QCOMPARE(d.minCommandDelayMs, 30u);
        QCOMPARE(d.maxCommandDelayMs, 800u);
        QCOMPARE(d.stopCommandDelayMs, 700u);
        QVERIFY(!d.description.isEmpty());
        QVERIFY(d.link.startsWith("https://") && d.link.contains(".example/"));
        QCOMPARE(d.image, QStringLiteral("tld1500.png"));
        // The picture is looked up under devices/ next to the sample; if the file is missing or
        // unreadable the QImage is null, its size is not 200 by 200, and the test fails.
        const QImage picture(QStringLiteral(DRIVANT_SOURCE_DIR "/examples/devices/") + d.image);
        QCOMPARE(picture.size(), QSize(200, 200));

        for (const QString &code : {code0100, code0200, code0700, code0A1A})
            QVERIFY2(d.commands.contains(code), qPrintable(code));
        Command *current = d.commands.value("0100");
        QCOMPARE(current->divider(), 10.0);
        QCOMPARE(current->unitText(), QStringLiteral("mA"));
        Command *temperature = d.commands.value("0400");
        QVERIFY(temperature->isTemperature());
        QCOMPARE(temperature->unitText(), QString(QChar(0x00B0)) + "C");
        // No reply has been read yet: a signed register starts from 0xFFFF, which reads as -1.
        QCOMPARE(d.commands.value("0500")->rawValue(), -1); // signed
        QCOMPARE(int(d.commands.value("0101")->pollInterval()), 20);

        // One limit of each form, in file order: the bounds come from registers or fixed values.
        for (Command *c : qAsConst(d.commands))
            c->setRawValue(500);
        QCOMPARE(d.limits.at(0)->minimum(), 50.0);    // 0101
        QCOMPARE(d.limits.at(0)->maximum(), 50.0);    // 0102
        QCOMPARE(d.limits.at(1)->minimum(), 500.0);   // 0201
        QCOMPARE(d.limits.at(1)->maximum(), 50000.0); // fixed
        QCOMPARE(d.limits.at(2)->minimum(), 0.0);     // fixed
        QCOMPARE(d.limits.at(2)->maximum(), 5.0);     // 0402
        QCOMPARE(d.limits.at(3)->minimum(), 20.0);    // fixed
        QCOMPARE(d.limits.at(3)->maximum(), 80.0);    // fixed

        // The third LED is the error LED; its first of four conditions is red and carries a
        // message.
        const leds_t error = d.leds.at(2);
        QCOMPARE(error.masks.size(), 4);
        QCOMPARE(error.masks.first().maskColor, QColor(Qt::red));
        QVERIFY(!error.masks.first().message.isEmpty());

        QCOMPARE(d.binaryOptions.at(0).code, code0700);
        // Each option sets its bit with 8 followed by the mask digits and clears it with 4
        // followed by them: mask 0004 gives 8004 and 4004.
        QCOMPARE(d.binaryOptions.at(0).mask, 0x0004u);
        QCOMPARE(d.binaryOptions.at(0).onCommand, QStringLiteral("8004"));
        QCOMPARE(d.binaryOptions.at(0).offCommand, QStringLiteral("4004"));
        QCOMPARE(d.binaryOptions.at(1).mask, 0x0008u);
        QCOMPARE(d.binaryOptions.at(1).onCommand, QStringLiteral("8008"));
        QCOMPARE(d.binaryOptions.at(1).offCommand, QStringLiteral("4008"));

        // The laser button works on 0700, the register the options use, with the same on and off
        // values as the tec button.
        const button_t laser = d.buttons.value("laser");
        QCOMPARE(laser.code, code0700);
        QCOMPARE(laser.onCommand, QStringLiteral("0002"));
        QCOMPARE(laser.offCommand, QStringLiteral("0010"));
    }

    void listedButUndescribedModel()
    {
        DeviceLoad l;
        l.loadFrom(samplePath(), 0x0030);
        // A model that is listed but has no description ends the load with false and leaves the
        // device without registers.
        QCOMPARE(l.recorder.events, QStringList{"end: false"});
        QVERIFY(l.device.commands.isEmpty());
    }
};

QTEST_MAIN(tst_XmlReaderSample)
#include "tst_xmlreader_sample.moc"
