/*
 * Drives ChangeLimitsDialog the way an operator would, using real Command registers and
 * DeviceLimit objects, and checks what it shows and the one command string it emits through
 * sendData. Each test builds a register with a raw value and a divider and wraps it in a
 * DeviceLimit whose bounds are either fixed numbers or other registers. It hands the limit to the
 * dialog with setLimit before showing it. The Editor helper finds the dialog's widgets by object
 * name, so those names are part of what is tested. Sent commands are checked as "P", the
 * upper-cased code, a space and four hex digits of the 16-bit raw value, and register polling is
 * checked through isTimeToUpdate.
 */
#include "device/command.h"
#include "device/devicelimit.h"
#include "dialogs/changelimitsdialog.h"
#include "tests/support/markupprobe.h"

#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>

#include <map>
#include <memory>

namespace {
// Owns a dialog with no parent and the widgets found in it by object name. A widget whose name is
// not found stays null, so each test calls complete() before touching any of them.
struct Editor
{
    // Must stay the first member: members are built in declaration order, and every pointer below
    // searches this dialog as it is built.
    ChangeLimitsDialog dialog{nullptr};
    QSlider *slider = dialog.findChild<QSlider *>(QStringLiteral("valueSlider"));
    QDoubleSpinBox *spinBox = dialog.findChild<QDoubleSpinBox *>(QStringLiteral("valueSpinBox"));
    QLabel *title = dialog.findChild<QLabel *>(QStringLiteral("titleLabel"));
    QLabel *minLabel = dialog.findChild<QLabel *>(QStringLiteral("minLabel"));
    QLabel *maxLabel = dialog.findChild<QLabel *>(QStringLiteral("maxLabel"));
    QPushButton *ok = dialog.findChild<QPushButton *>(QStringLiteral("okButton"));
    QPushButton *cancel = dialog.findChild<QPushButton *>(QStringLiteral("cancelButton"));
    QLabel *waiting = dialog.findChild<QLabel *>(QStringLiteral("waitingLabel"));
    // True only when all eight widgets were found.
    bool complete() const
    {
        return slider && spinBox && title && minLabel && maxLabel && ok && cancel && waiting;
    }
    // Replaces the spin box's text key by key, as the operator does.
    void type(const QString &text)
    {
        // The editable text lives in the spin box's inner line edit. A QVERIFY failure here
        // returns from this helper only, with the test already marked failed.
        auto *edit = spinBox->findChild<QLineEdit *>();
        QVERIFY(edit);
        spinBox->setFocus();
        // Selecting everything first makes the first key replace the shown value instead of adding
        // to it.
        edit->selectAll();
        // Sends one key at a time, so the spin box's validation sees each partial text and can
        // refuse a key that would pass a bound, as several send rows rely on.
        QTest::keyClicks(edit, text);
    }
};

// A register polled every fifth visit, already visited once, so that it is due at the next
// visit only when something forces it.
std::unique_ptr<Command> makeRegister(const QString &code, double divider, bool isSigned,
                                      bool isTemperature, ushort raw)
{
    // Arguments are the code, an empty symbol, the divider, the poll interval of 5 and the
    // temperature flag. The signed variant is the one the negative send rows use to get two's
    // complement values out.
    std::unique_ptr<Command> reg(isSigned
                                     ? new SignedCommand(code, QString(), divider, 5, isTemperature)
                                     : new Command(code, QString(), divider, 5, isTemperature));
    reg->setRawValue(raw);
    // Because this first visit is spent here, send expects true and cancelSendsNothing expects
    // false from the next call, and that difference tells whether the dialog forced a read.
    reg->isTimeToUpdate();
    return reg;
}
} // namespace

// Each private slot is a test case; a slot named X_data supplies the rows that slot X runs once
// per row.
class TestChangeLimitsDialog : public QObject
{
    Q_OBJECT
private slots:
    void showsLimit();
    void dividers_data();
    void dividers();
    void send_data();
    void send();
    void cancelSendsNothing_data();
    void cancelSendsNothing();
    void limitGoneWhileOpen_data();
    void limitGoneWhileOpen();
    void limitObjectGoneRegistersKept();
    void waitsForTheDevice_data();
    void waitsForTheDevice();
    void filledInOnceNotFollowedAfter();
    void valuesTheRegisterCannotHold_data();
    void valuesTheRegisterCannotHold();
    void descriptionTextsShownAsWritten();
};

// Divider 10 and raw 25 give 2.5. The bounds 0 and 5 become slider ends 0 and 50 in raw steps, and
// the spin box steps by 1/10 with one decimal. The caption joins the limit's name and the
// register's symbol with a comma.
void TestChangeLimitsDialog::showsLimit()
{
    auto reg = std::unique_ptr<Command>(
        new Command(QStringLiteral("0A1B"), QStringLiteral("A"), 10, 5, false));
    reg->setRawValue(25);
    DeviceLimit limit(QStringLiteral("Current limit"), reg.get(), 0.0, 5.0);
    Editor editor;
    QVERIFY(editor.complete());
    editor.dialog.setLimit(&limit);
    editor.dialog.show();

    QCOMPARE(editor.slider->minimum(), 0);
    QCOMPARE(editor.slider->maximum(), 50);
    QCOMPARE(editor.slider->value(), 25);
    QCOMPARE(editor.spinBox->minimum(), 0.0);
    QCOMPARE(editor.spinBox->maximum(), 5.0);
    QCOMPARE(editor.spinBox->singleStep(), 0.1);
    QCOMPARE(editor.spinBox->decimals(), 1);
    QCOMPARE(editor.spinBox->value(), 2.5);
    QCOMPARE(editor.minLabel->text(), QStringLiteral("0"));
    QCOMPARE(editor.maxLabel->text(), QStringLiteral("5"));
    QCOMPARE(editor.title->text(), QStringLiteral("Current limit, A"));

    // Slider and spin box follow each other.
    editor.slider->setValue(40);
    // Slider step 40 over divider 10 gives 4.0; setting 1.2 in the spin box goes back to the
    // slider as 12 steps.
    QCOMPARE(editor.spinBox->value(), 4.0);
    editor.spinBox->setValue(1.2);
    QCOMPARE(editor.slider->value(), 12);
}

// Decimals and step follow the divider: 100 gives two decimals and a step of 0.01, while a divider
// of 0 behaves as 1. With 0.5, one raw step is 2.0, so raw 3 shows as 6 with no decimals, yet the
// slider, which counts raw steps, sits at 3.
void TestChangeLimitsDialog::dividers_data()
{
    QTest::addColumn<double>("divider");
    QTest::addColumn<ushort>("raw");
    QTest::addColumn<double>("maximum");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<double>("step");
    QTest::addColumn<int>("sliderValue");
    QTest::addColumn<QString>("spinText");

    QTest::newRow("divider 1") << 1.0 << ushort(7) << 20.0 << 0 << 1.0 << 7 << QStringLiteral("7");
    QTest::newRow("divider 100") << 100.0 << ushort(125) << 5.0 << 2 << 0.01 << 125
                                 << QStringLiteral("1.25");
    QTest::newRow("divider 0 counts as 1")
        << 0.0 << ushort(7) << 20.0 << 0 << 1.0 << 7 << QStringLiteral("7");
    QTest::newRow("divider below 1")
        << 0.5 << ushort(3) << 20.0 << 0 << 2.0 << 3 << QStringLiteral("6");
}

void TestChangeLimitsDialog::dividers()
{
    QFETCH(double, divider);
    QFETCH(ushort, raw);
    QFETCH(double, maximum);
    QFETCH(int, decimals);
    QFETCH(double, step);
    QFETCH(int, sliderValue);
    QFETCH(QString, spinText);

    auto reg = makeRegister(QStringLiteral("0A1B"), divider, false, false, raw);
    DeviceLimit limit(QStringLiteral("Limit"), reg.get(), 0.0, maximum);
    Editor editor;
    QVERIFY(editor.complete());
    // The C locale keeps the decimal point a dot whatever the machine's locale, so the text
    // comparisons below hold.
    editor.spinBox->setLocale(QLocale::c());
    editor.dialog.setLimit(&limit);

    QCOMPARE(editor.spinBox->decimals(), decimals);
    QCOMPARE(editor.spinBox->singleStep(), step);
    QCOMPARE(editor.slider->value(), sliderValue);
    QCOMPARE(editor.spinBox->text(), spinText);
    QCOMPARE(editor.minLabel->text(), QStringLiteral("0"));
    // The bound labels follow QString::number, so 20.0 reads "20" and 5.0 reads "5".
    QCOMPARE(editor.maxLabel->text(), QString::number(maximum));
}

// Each row gives the register, its bounds, what is typed (empty for nothing), where the slider is
// put (-1 for untouched) and the exact command expected.
void TestChangeLimitsDialog::send_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<double>("divider");
    QTest::addColumn<bool>("isSigned");
    QTest::addColumn<bool>("isTemperature");
    QTest::addColumn<QString>("symbol");
    QTest::addColumn<ushort>("raw");
    QTest::addColumn<double>("minimum");
    QTest::addColumn<double>("maximum");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("slid");
    QTest::addColumn<QString>("command");

    const QString untouched;
    // Untouched raw 25 goes back as 0x0019; the next row shows that a lower-case code is sent
    // upper-cased.
    QTest::newRow("unchanged") << QStringLiteral("0A1B") << 10.0 << false << false
                               << QStringLiteral("C") << ushort(25) << 0.0 << 5.0 << untouched << -1
                               << QStringLiteral("P0A1B 0019");
    QTest::newRow("lower-case code")
        << QStringLiteral("0a1b") << 10.0 << false << false << QStringLiteral("C") << ushort(25)
        << 0.0 << 5.0 << untouched << -1 << QStringLiteral("P0A1B 0019");
    // Shown in Fahrenheit, 86.0 F is 30.0 C, which at divider 10 is raw 300, 0x012C. In the row
    // after it, left alone, raw 250 goes out unchanged as 0x00FA.
    QTest::newRow("Fahrenheit typed")
        << QStringLiteral("0A1B") << 10.0 << false << true << QStringLiteral("F") << ushort(250)
        << 0.0 << 100.0 << QStringLiteral("86.0") << -1 << QStringLiteral("P0A1B 012C");
    QTest::newRow("Fahrenheit unchanged")
        << QStringLiteral("0A1B") << 10.0 << false << true << QStringLiteral("F") << ushort(250)
        << 0.0 << 100.0 << untouched << -1 << QStringLiteral("P0A1B 00FA");
    // With a Celsius symbol, slider step 301 is sent as it is, 0x012D.
    QTest::newRow("Celsius sends the slider")
        << QStringLiteral("0A1B") << 10.0 << false << true << QStringLiteral("C") << ushort(250)
        << 0.0 << 100.0 << untouched << 301 << QStringLiteral("P0A1B 012D");
    // On a signed register, -5 at divider 10 is -50, sent as the two's complement 0xFFCE; in the
    // next row, -2.5 gives -25, 0xFFE7.
    QTest::newRow("negative") << QStringLiteral("0A1B") << 10.0 << true << false
                              << QStringLiteral("C") << ushort(0) << -10.0 << 10.0
                              << QStringLiteral("-5") << -1 << QStringLiteral("P0A1B FFCE");
    QTest::newRow("negative with decimals")
        << QStringLiteral("0A1B") << 10.0 << true << false << QStringLiteral("C") << ushort(0)
        << -10.0 << 10.0 << QStringLiteral("-2.5") << -1 << QStringLiteral("P0A1B FFE7");
    // 86.5 F is 30.28 C, which is 302.8 raw at divider 10, rounded to 303, 0x012F.
    QTest::newRow("Fahrenheit typed with decimals")
        << QStringLiteral("0A1B") << 10.0 << false << true << QStringLiteral("F") << ushort(250)
        << 0.0 << 100.0 << QStringLiteral("86.5") << -1 << QStringLiteral("P0A1B 012F");
    // Divider 0 counts as 1, so a typed 42 goes out as 0x002A.
    QTest::newRow("divider 0") << QStringLiteral("0A1B") << 0.0 << false << false
                               << QStringLiteral("C") << ushort(3) << 0.0 << 100.0
                               << QStringLiteral("42") << -1 << QStringLiteral("P0A1B 002A");
    // Bounds that the register cannot hold are held at what it can: the value that goes out is
    // the one shown, never one cut to 16 bits. A digit that would pass the bound is refused as
    // it is typed, so the last digit of these numbers stays out.
    QTest::newRow("bound beyond 16 bits")
        << QStringLiteral("0A1B") << 1.0 << false << false << QStringLiteral("C") << ushort(3)
        << 0.0 << 100000.0 << QStringLiteral("70000") << -1 << QStringLiteral("P0A1B 1B58");
    // In the row above, divider 1 holds the top at 65535, so the final 0 of 70000 is refused and
    // 7000, 0x1B58, goes out. In this row the unsigned register holds the bottom at 0, and the
    // unchanged raw 30, 0x001E, is what goes out.
    QTest::newRow("negative bound, unsigned register")
        << QStringLiteral("0A1B") << 10.0 << false << false << QStringLiteral("C") << ushort(30)
        << -10.0 << 10.0 << QStringLiteral("-5") << -1 << QStringLiteral("P0A1B 001E");
    // Divider 1000 holds the bottom at -32.768, so -70 loses its 0 and -7 goes out as -7000, which
    // is 0xE4A8.
    QTest::newRow("bound beyond a signed register")
        << QStringLiteral("0A1B") << 1000.0 << true << false << QStringLiteral("C") << ushort(0)
        << -100.0 << 100.0 << QStringLiteral("-70") << -1 << QStringLiteral("P0A1B E4A8");
    // The top held at raw 65535 is 6553.5 C, about 11828 F, so 15000 is taken as 1500 F. That is
    // 815.56 C, raw 8156, 0x1FDC.
    QTest::newRow("Fahrenheit bound beyond 16 bits")
        << QStringLiteral("0A1B") << 10.0 << false << true << QStringLiteral("F") << ushort(250)
        << 0.0 << 10000.0 << QStringLiteral("15000") << -1 << QStringLiteral("P0A1B 1FDC");
}

void TestChangeLimitsDialog::send()
{
    QFETCH(QString, code);
    QFETCH(double, divider);
    QFETCH(bool, isSigned);
    QFETCH(bool, isTemperature);
    QFETCH(QString, symbol);
    QFETCH(ushort, raw);
    QFETCH(double, minimum);
    QFETCH(double, maximum);
    QFETCH(QString, typed);
    QFETCH(int, slid);
    QFETCH(QString, command);

    auto reg = makeRegister(code, divider, isSigned, isTemperature, raw);
    // The symbol decides the unit a temperature register is shown in: the F rows are typed in
    // Fahrenheit, the C rows in Celsius.
    reg->setTemperatureSymbol(symbol);
    DeviceLimit limit(QStringLiteral("Limit"), reg.get(), minimum, maximum);
    Editor editor;
    QVERIFY(editor.complete());
    editor.spinBox->setLocale(QLocale::c());
    // The spy is attached before setLimit, so any emission from there on is counted.
    QSignalSpy spy(&editor.dialog, &ChangeLimitsDialog::sendData);
    QVERIFY(spy.isValid());
    editor.dialog.setLimit(&limit);
    editor.dialog.show();
    if (!typed.isEmpty())
        editor.type(typed);
    if (slid >= 0)
        editor.slider->setValue(slid);
    // OK must emit exactly one command, close the dialog and force the register's read at its next
    // visit.
    QTest::mouseClick(editor.ok, Qt::LeftButton);

    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toString(), command);
    QVERIFY(!editor.dialog.isVisible());
    QVERIFY(reg->isTimeToUpdate());
}

void TestChangeLimitsDialog::cancelSendsNothing_data()
{
    QTest::addColumn<bool>("escape");
    QTest::newRow("Cancel button") << false;
    QTest::newRow("Escape key") << true;
}

void TestChangeLimitsDialog::cancelSendsNothing()
{
    QFETCH(bool, escape);

    auto reg = makeRegister(QStringLiteral("0A1B"), 10, false, false, 25);
    DeviceLimit limit(QStringLiteral("Limit"), reg.get(), 0.0, 5.0);
    Editor editor;
    QVERIFY(editor.complete());
    QSignalSpy spy(&editor.dialog, &ChangeLimitsDialog::sendData);
    QVERIFY(spy.isValid());
    editor.dialog.setLimit(&limit);
    editor.dialog.show();
    // A changed value, which must still not be sent.
    editor.spinBox->setValue(4.0);
    if (escape)
        QTest::keyClick(&editor.dialog, Qt::Key_Escape);
    else
        QTest::mouseClick(editor.cancel, Qt::LeftButton);

    QVERIFY(!editor.dialog.isVisible());
    QCOMPARE(spy.count(), 0);
    // No read is forced either: the register stays not due, as makeRegister left it.
    QVERIFY(!reg->isTimeToUpdate());
}

void TestChangeLimitsDialog::limitGoneWhileOpen_data()
{
    QTest::addColumn<bool>("cleared");
    QTest::newRow("registers and limit deleted") << false;
    QTest::newRow("cleared by the window") << true;
}

void TestChangeLimitsDialog::limitGoneWhileOpen()
{
    QFETCH(bool, cleared);

    // Raw pointers, because the test deletes them itself while the dialog still holds the limit.
    auto *reg = new Command(QStringLiteral("0A1B"), QString(), 10, 5, false);
    auto *minReg = new Command(QStringLiteral("0A1C"), QString(), 10, 5, false);
    auto *maxReg = new Command(QStringLiteral("0A1D"), QString(), 10, 5, false);
    reg->setRawValue(25);
    minReg->setRawValue(0);
    maxReg->setRawValue(50);
    // The bounds are held in registers 0A1C and 0A1D rather than fixed numbers, so three registers
    // disappear under the dialog.
    auto *limit = new DeviceLimit(QStringLiteral("Limit"), reg, minReg, maxReg);
    Editor editor;
    QVERIFY(editor.complete());
    QSignalSpy spy(&editor.dialog, &ChangeLimitsDialog::sendData);
    QVERIFY(spy.isValid());
    editor.dialog.setLimit(limit);
    editor.dialog.show();

    // The unload deletes the registers and, maybe, the limit objects.
    delete limit;
    delete reg;
    delete minReg;
    delete maxReg;
    // clear() must hide the dialog; showing it again checks a cleared dialog that is opened
    // anyway.
    if (cleared) {
        editor.dialog.clear();
        QVERIFY(!editor.dialog.isVisible());
        editor.dialog.show();
    }
    // Every path that reads the limit or its registers is exercised after they are gone: both
    // widgets, both bound updates and OK.
    editor.slider->setValue(40);
    editor.spinBox->setValue(1.0);
    editor.dialog.updateMinimum();
    editor.dialog.updateMaximum();
    QTest::mouseClick(editor.ok, Qt::LeftButton);

    // Nothing may be sent for a limit that no longer exists, yet OK still closes the dialog.
    QCOMPARE(spy.count(), 0);
    QVERIFY(!editor.dialog.isVisible());
}

// With only the DeviceLimit deleted and its register alive, 3.0 at divider 10 still goes out as
// raw 30, 0x001E, so sending relies on the register rather than on the limit object.
void TestChangeLimitsDialog::limitObjectGoneRegistersKept()
{
    auto reg = makeRegister(QStringLiteral("0A1B"), 10, false, false, 25);
    auto *limit = new DeviceLimit(QStringLiteral("Limit"), reg.get(), 0.0, 5.0);
    Editor editor;
    QVERIFY(editor.complete());
    QSignalSpy spy(&editor.dialog, &ChangeLimitsDialog::sendData);
    QVERIFY(spy.isValid());
    editor.dialog.setLimit(limit);
    editor.dialog.show();
    delete limit;
    editor.spinBox->setValue(3.0);
    QTest::mouseClick(editor.ok, Qt::LeftButton);

    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("P0A1B 001E"));
}

// The unanswered column lists registers left without a reply. The spinText, minText and maxText
// columns hold what shows in the meantime, and reason holds text the waiting label must contain.
// With fixed bounds of 10 and 40, only the value register 0404 matters.
void TestChangeLimitsDialog::waitsForTheDevice_data()
{
    QTest::addColumn<bool>("fixedBounds");
    QTest::addColumn<QStringList>("unanswered");
    QTest::addColumn<QString>("spinText");
    QTest::addColumn<QString>("minText");
    QTest::addColumn<QString>("maxText");
    QTest::addColumn<QString>("reason");

    const QString none = QStringLiteral("--");
    QTest::newRow("limit register") << false << QStringList{"0404"} << none << "0"
                                    << "50"
                                    << "value 0404";
    // Once 0404 has answered, 3000 at divider 100 reads 30.00, even while a bound is still
    // missing.
    QTest::newRow("minimum register") << false << QStringList{"0401"} << "30.00" << none << "50"
                                      << "minimum 0401";
    QTest::newRow("maximum register") << false << QStringList{"0402"} << "30.00"
                                      << "0" << none << "maximum 0402";
    QTest::newRow("all three") << false << QStringList{"0404", "0401", "0402"} << none << none
                               << none << "value 0404, minimum 0401, maximum 0402";
    QTest::newRow("fixed bounds, limit register") << true << QStringList{"0404"} << none << "10"
                                                  << "40"
                                                  << "value 0404";
}

// Until the device has answered for the limit's register and those of its bounds, the editor
// shows "--" for what it does not know, says so and sends nothing; it has those registers read
// at the next visit. Once they answer, also while it is open, it offers the device's values.
void TestChangeLimitsDialog::waitsForTheDevice()
{
    QFETCH(bool, fixedBounds);
    QFETCH(QStringList, unanswered);
    QFETCH(QString, spinText);
    QFETCH(QString, minText);
    QFETCH(QString, maxText);
    QFETCH(QString, reason);

    // A TEC limit as the device holds it: 30.00 between 0 and 50.00 degrees (signed registers,
    // which read -0.01 before their first reply).
    const QMap<QString, ushort> device{{"0404", 3000}, {"0401", 0}, {"0402", 5000}};
    // Keyed by code, so each register can be looked up by the names listed in unanswered.
    std::map<QString, std::unique_ptr<Command>> regs;
    for (auto it = device.cbegin(); it != device.cend(); ++it) {
        // Signed with divider 100; registers named in unanswered get no raw value here.
        regs[it.key()].reset(new SignedCommand(it.key(), QString(), 100, 5, false));
        if (!unanswered.contains(it.key()))
            regs[it.key()]->setRawValue(it.value());
        // Spends the first visit, so a true from isTimeToUpdate later means the dialog forced a
        // read.
        regs[it.key()]->isTimeToUpdate();
    }
    std::unique_ptr<DeviceLimit> limit(
        fixedBounds ? new DeviceLimit(QStringLiteral("TEC limit"), regs["0404"].get(), 10.0, 40.0)
                    : new DeviceLimit(QStringLiteral("TEC limit"), regs["0404"].get(),
                                      regs["0401"].get(), regs["0402"].get()));
    Editor editor;
    QVERIFY(editor.complete());
    editor.spinBox->setLocale(QLocale::c());
    QSignalSpy spy(&editor.dialog, &ChangeLimitsDialog::sendData);
    QVERIFY(spy.isValid());
    editor.dialog.setLimit(limit.get());
    editor.dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor.dialog));

    QCOMPARE(editor.spinBox->text(), spinText);
    QCOMPARE(editor.minLabel->text(), minText);
    QCOMPARE(editor.maxLabel->text(), maxText);
    // The label names what is awaited as "value 0404", "minimum 0401" and "maximum 0402", in that
    // order when all three are missing.
    QVERIFY(editor.waiting->isVisible());
    QVERIFY2(editor.waiting->text().contains(reason), qPrintable(editor.waiting->text()));
    QVERIFY(!editor.ok->isEnabled());
    QVERIFY(!editor.slider->isEnabled());
    QVERIFY(!editor.spinBox->isEnabled());
    // Reads are forced only for registers that the limit uses and that have not answered; with
    // fixed bounds, 0401 and 0402 are left alone.
    for (auto &entry : regs) {
        const bool used = !fixedBounds || entry.first == QLatin1String("0404");
        QCOMPARE(entry.second->isTimeToUpdate(), used && unanswered.contains(entry.first));
    }
    // Neither the disabled OK button nor a direct call to saveResult may send anything or close
    // the dialog while it waits.
    QTest::mouseClick(editor.ok, Qt::LeftButton);
    editor.dialog.saveResult();
    QCOMPARE(spy.count(), 0);
    QVERIFY(editor.dialog.isVisible());

    // The answers arrive one by one; the editor waits for the last of them.
    for (int i = 0; i < unanswered.size(); ++i) {
        QVERIFY(editor.waiting->isVisible());
        QVERIFY(!editor.ok->isEnabled());
        regs[unanswered.at(i)]->setRawValue(device.value(unanswered.at(i)));
    }
    // Once all have answered, the dialog fills itself in while open: raw 3000 reads 30.00, and the
    // slider's ends are the bounds times 100. OK then sends 3000 as 0x0BB8.
    QVERIFY(!editor.waiting->isVisible());
    QVERIFY(editor.ok->isEnabled());
    QVERIFY(editor.slider->isEnabled());
    QVERIFY(editor.spinBox->isEnabled());
    QCOMPARE(editor.spinBox->text(), QStringLiteral("30.00"));
    QCOMPARE(editor.slider->value(), 3000);
    QCOMPARE(editor.slider->minimum(), fixedBounds ? 1000 : 0);
    QCOMPARE(editor.slider->maximum(), fixedBounds ? 4000 : 5000);
    QCOMPARE(editor.minLabel->text(), fixedBounds ? QStringLiteral("10") : QStringLiteral("0"));
    QCOMPARE(editor.maxLabel->text(), fixedBounds ? QStringLiteral("40") : QStringLiteral("50"));
    QTest::mouseClick(editor.ok, Qt::LeftButton);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("P0404 0BB8"));
}

// Filled in once everything is known, the editor keeps what the operator types although the
// polling goes on setting the registers.
void TestChangeLimitsDialog::filledInOnceNotFollowedAfter()
{
    // The maximum is held in register 0102, which has no answer yet; the minimum is fixed at 0.
    auto reg
        = std::unique_ptr<Command>(new Command(QStringLiteral("0104"), QString(), 100, 5, false));
    auto maxReg
        = std::unique_ptr<Command>(new Command(QStringLiteral("0102"), QString(), 100, 5, false));
    reg->setRawValue(800);
    DeviceLimit limit(QStringLiteral("Current limit"), reg.get(), 0.0, maxReg.get());
    Editor editor;
    QVERIFY(editor.complete());
    editor.spinBox->setLocale(QLocale::c());
    QSignalSpy spy(&editor.dialog, &ChangeLimitsDialog::sendData);
    QVERIFY(spy.isValid());
    editor.dialog.setLimit(&limit);
    editor.dialog.show();
    // 800 at divider 100 reads 8.00 while the maximum still waits.
    QCOMPARE(editor.spinBox->text(), QStringLiteral("8.00"));
    // The maximum's reply arrives while the dialog is open, and 1000 becomes the label 10.
    maxReg->setRawValue(1000);
    QCOMPARE(editor.maxLabel->text(), QStringLiteral("10"));
    editor.type(QStringLiteral("9.5"));
    // Polling now writes the register again and lowers the maximum to 9.00; the typed 9.5 and the
    // label 10 must both stay.
    reg->setRawValue(800);
    maxReg->setRawValue(900);
    QCOMPARE(editor.spinBox->value(), 9.5);
    QCOMPARE(editor.maxLabel->text(), QStringLiteral("10"));
    QTest::mouseClick(editor.ok, Qt::LeftButton);
    QCOMPARE(spy.count(), 1);
    // 9.5 at divider 100 is raw 950, 0x03B6.
    QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("P0104 03B6"));
}

// Generates main(), which creates the application object and runs each private slot of
// TestChangeLimitsDialog.
QTEST_MAIN(TestChangeLimitsDialog)
void TestChangeLimitsDialog::valuesTheRegisterCannotHold_data()
{
    QTest::addColumn<double>("divider");
    QTest::addColumn<bool>("isSigned");
    QTest::addColumn<double>("minimum");
    QTest::addColumn<double>("maximum");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("command");

    // Temperature limits shown in Fahrenheit, with bounds beyond what the register holds: they
    // are held at its ends, which the spin box rounds to its decimals. With divider 2 (no
    // decimals) the top of an unsigned register, 32767.5 C, is 59013.5 F and becomes 59014 F,
    // which is 65536 raw steps; with divider 2.3 the bottom of a signed one, -14246.96 C, is
    // -25612.52 F and becomes -25613 F, -32769 raw steps. Cut to 16 bits they would go out as
    // 0000 and 7FFF.
    const QString refused;
    // An empty command marks a row where OK must refuse the value.
    QTest::newRow("unsigned top rounded past 16 bits")
        << 2.0 << false << 0.0 << 100000.0 << "59014" << refused;
    // 59013 F is 32767.2 C, which is 65534.4 raw steps at divider 2, so it goes out as 0xFFFE.
    QTest::newRow("unsigned one degree below it") << 2.0 << false << 0.0 << 100000.0 << "59013"
                                                  << "P0A1B FFFE";
    QTest::newRow("signed bottom rounded past 16 bits")
        << 2.3 << true << -100000.0 << 0.0 << "-25613" << refused;
    // -25612 F is -14246.7 C, which is -32767.3 raw at divider 2.3, sent as 0x8001.
    QTest::newRow("signed one degree above it") << 2.3 << true << -100000.0 << 0.0 << "-25612"
                                                << "P0A1B 8001";
}

void TestChangeLimitsDialog::valuesTheRegisterCannotHold()
{
    QFETCH(double, divider);
    QFETCH(bool, isSigned);
    QFETCH(double, minimum);
    QFETCH(double, maximum);
    QFETCH(QString, typed);
    QFETCH(QString, command);

    // A temperature register with raw 0 that is shown in Fahrenheit, matching the numbers in the
    // rows.
    auto reg = makeRegister(QStringLiteral("0A1B"), divider, isSigned, true, 0);
    reg->setTemperatureSymbol(QStringLiteral("F"));
    DeviceLimit limit(QStringLiteral("Limit"), reg.get(), minimum, maximum);
    Editor editor;
    QVERIFY(editor.complete());
    editor.spinBox->setLocale(QLocale::c());
    // The stylesheet from before the limit is given is the look the spin box must return to after
    // a refusal.
    const QString formStyle = editor.spinBox->styleSheet();
    QSignalSpy spy(&editor.dialog, &ChangeLimitsDialog::sendData);
    QVERIFY(spy.isValid());
    editor.dialog.setLimit(&limit);
    editor.dialog.show();
    editor.type(typed);
    // The whole typed text must survive, so any refusal here happens at OK rather than key by key.
    QCOMPARE(editor.spinBox->text(), typed);
    QTest::mouseClick(editor.ok, Qt::LeftButton);

    if (!command.isEmpty()) {
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toString(), command);
        QVERIFY(!editor.dialog.isVisible());
        QCOMPARE(editor.spinBox->styleSheet(), formStyle);
        return;
    }
    // Refused: nothing goes out, the editor stays open and the spin box is red for a while.
    QCOMPARE(spy.count(), 0);
    QVERIFY(editor.dialog.isVisible());
    // The red marking is found by its color in the stylesheet. It must then clear by itself within
    // 5 s, while nothing is sent and the text stays as typed.
    QVERIFY(editor.spinBox->styleSheet().contains(QStringLiteral("rgb(230, 0, 0)")));
    QTRY_COMPARE_WITH_TIMEOUT(editor.spinBox->styleSheet(), formStyle, 5000);
    QCOMPARE(spy.count(), 0);
    QCOMPARE(editor.spinBox->text(), typed);
}

// The limit's name and unit come from the description: the caption shows them as written, and a
// picture they name is never read (a pipe there would stall the window).
void TestChangeLimitsDialog::descriptionTextsShownAsWritten()
{
    // The probe supplies an image reference to put into the texts and can later tell whether any
    // widget read it.
    MarkupProbe probe;
    QVERIFY(probe.isMade());
    const QString image = probe.image();
    auto reg = std::unique_ptr<Command>(
        new Command(QStringLiteral("0A1B"), "<i>A</i>" + image, 10, 5, false));
    reg->setRawValue(25);
    DeviceLimit limit("<b>Current limit</b>" + image, reg.get(), 0.0, 5.0);
    Editor editor;
    QVERIFY(editor.complete());
    editor.dialog.setLimit(&limit);
    editor.dialog.show();
    // Waits until the window is on screen, so that drawing has happened before the probe is asked
    // whether the image was read.
    QVERIFY(QTest::qWaitForWindowExposed(&editor.dialog));
    QVERIFY(probe.nothingReadBy({&editor.dialog}));
    // The caption must show the name, a comma and the symbol as literal text, tags included.
    QVERIFY(showsAsWritten(editor.title, "<b>Current limit</b>" + image + ", <i>A</i>" + image));
}

#include "tst_changelimitsdialog.moc"
