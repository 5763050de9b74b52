/*
 * Exercises the device record: its starting values, how insertCommand keeps or retires register
 * objects, and what clearDeviceDescription frees, empties and keeps. Each test builds a device_t
 * on the stack and hands it heap objects through insertCommand or its lists. QPointer guards then
 * show whether an object was deleted, since a guard turns null once that happens. Registers,
 * parameter controls and option check boxes given to the record are expected gone after the
 * unload, so no test deletes them itself.
 */
#include "device/command.h"
#include "device/devicedescription.h"
#include "device/devicelimit.h"
#include "widgets/parametercontroller.h"

#include <QCheckBox>
#include <QPointer>
#include <QtTest>

class tst_DeviceDescription : public QObject
{
    Q_OBJECT
private slots:
    void recordsStartWithTheLoadDefaults()
    {
        // A fresh record has no id, no laser or TEC, delays of 900, 50 and 1000 ms, green LED
        // masks on a dark default colour, and options without a check box.
        device_t d;
        QCOMPARE(d.id, ushort(0));
        QVERIFY(!d.hasLaser && !d.hasTec && !d.laserRunning && !d.tecRunning);
        QCOMPARE(d.stopCommandDelayMs, 900u);
        QCOMPARE(d.minCommandDelayMs, 50u);
        QCOMPARE(d.maxCommandDelayMs, 1000u);
        ledMask_t m;
        QCOMPARE(m.mask, ushort(0));
        QCOMPARE(m.maskColor, QColor(Qt::green));
        QCOMPARE(m.defaultColor.name(), QStringLiteral("#171717"));
        binaryOption_t option;
        QCOMPARE(option.checkBox, static_cast<QCheckBox *>(nullptr));
    }

    void aReplacedRegisterStaysValidUntilTheUnload()
    {
        device_t d;
        auto *first = new Command("0100", "mA", 10, 1, false);
        insertCommand(d, first);
        DeviceLimit *limit = new DeviceLimit("limit", first, 0.0, 1.0);
        d.limits << limit;
        auto *second = new SignedCommand("0100", "mA", 10, 1, false);
        // Same code as first, so the map now points at second; first is moved to replacedCommands
        // rather than deleted, because the limit built on it above still reads it.
        insertCommand(d, second);
        QCOMPARE(d.commands.size(), 1);
        QCOMPARE(d.commands.value("0100"), second);
        // The limit made from the earlier register still works.
        QPointer<Command> firstGuard(first);
        QVERIFY(limit->isValid());
        QCOMPARE(limit->code(), QStringLiteral("0100"));
        // Only the unload deletes the replaced register, so the guard goes null and the replaced
        // list is emptied.
        clearDeviceDescription(d);
        QVERIFY(firstGuard.isNull());
        QVERIFY(d.replacedCommands.isEmpty());
    }

    void parameterControlsGoWithTheirViews()
    {
        device_t d;
        auto *setPoint = new Command("0100", "mA", 100, 1, false);
        auto *low = new Command("0101", "mA", 100, 1, false);
        auto *high = new Command("0102", "mA", 100, 1, false);
        for (Command *c : {setPoint, low, high})
            insertCommand(d, c);
        // Built from the three registers with no parent; the record takes charge of it once it is
        // in paramControls.
        auto *control = new ParameterController("Current", low, high, setPoint, nullptr);
        d.paramControls << control;
        QPointer<ParameterController> guard(control);
        QPointer<QWidget> big(control->bigForm());
        QVERIFY(big);
        // A view placed in a window stays there until the control itself goes.
        QWidget window;
        // The form now has another parent, yet the controller still deletes it; that happens
        // before window leaves scope, so the form is not deleted twice.
        big->setParent(&window);
        clearDeviceDescription(d);
        QVERIFY(d.paramControls.isEmpty());
        QVERIFY(guard); // deleted later, from the event loop
        // Runs the deletions the unload posted, which take the controller and, with it, its form.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(guard.isNull());
        QVERIFY(big.isNull());
    }

    void insertingTheSameRegisterTwiceKeepsOneObject()
    {
        device_t d;
        auto *reg = new Command("0200", "", 1, 1, false);
        insertCommand(d, reg);
        insertCommand(d, reg);
        // The pointer already stored under 0200 retires nothing; were it put in replacedCommands,
        // the unload would delete it twice.
        QVERIFY(d.replacedCommands.isEmpty());
        clearDeviceDescription(d); // one delete only (AddressSanitizer would see a second)
    }

    void unloadEmptiesEverything()
    {
        device_t d;
        d.name = "Laser driver";
        d.image = "ld.png";
        d.description = "text";
        d.link = "http://drivant.example/ld";
        d.id = 0x16;
        d.hasLaser = d.hasTec = d.laserRunning = d.tecRunning = true;
        d.stopCommandDelayMs = 500;
        QPointer<Command> reg = new Command("0700", "", 1, 1, false);
        // The guard converts to the raw pointer here and stays a guard, so the deletion can be
        // checked after the unload.
        insertCommand(d, reg);
        d.limits << new DeviceLimit("limit", reg, 0.0, 1.0);
        // The limit and the calibration both refer to reg, which the unload deletes along with
        // them.
        d.calibrations << calibration_t{reg, "coef", 0.5, 1.5};
        binaryOption_t option;
        option.code = "0700";
        option.checkBox = new QCheckBox();
        QPointer<QCheckBox> box(option.checkBox);
        d.binaryOptions << option << option; // two copies share one box: deleted once
        // The second entry now has a box of its own, so both boxes are expected deleted.
        d.binaryOptions[1].checkBox = new QCheckBox();
        QPointer<QCheckBox> secondBox(d.binaryOptions[1].checkBox);
        d.buttons.insert("laser", button_t{"0700", "0002", "0010", 0});
        d.leds << leds_t{"Laser", {ledMask_t{"0700", 2, Qt::green, QColor("#171717"), "on"}}};

        clearDeviceDescription(d);

        QVERIFY(reg.isNull());
        QVERIFY(box.isNull());
        QVERIFY(secondBox.isNull());
        QVERIFY(d.commands.isEmpty() && d.limits.isEmpty() && d.calibrations.isEmpty());
        QVERIFY(d.paramControls.isEmpty() && d.binaryOptions.isEmpty() && d.buttons.isEmpty());
        QVERIFY(d.leds.isEmpty());
        QVERIFY(d.name.isEmpty() && d.image.isEmpty() && d.description.isEmpty()
                && d.link.isEmpty());
        QVERIFY(!d.hasLaser && !d.hasTec);
        // Kept by the unload.
        QCOMPARE(d.id, ushort(0x16));
        QVERIFY(d.laserRunning && d.tecRunning);
        QCOMPARE(d.stopCommandDelayMs, 500u);
        // A second unload of the empty record is harmless.
        clearDeviceDescription(d);
    }
};

// The tests make widgets, so a full application object is needed.
QTEST_MAIN(tst_DeviceDescription)
#include "tst_devicedescription.moc"
