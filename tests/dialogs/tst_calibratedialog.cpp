#include "app/sharedconstants.h"
#include "device/command.h"
#include "device/devicedescription.h"
#include "dialogs/calibratedialog.h"
#include "tests/support/markupprobe.h"

#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {
struct Editor
{
    CalibrateDialog dialog{nullptr};
    QSlider *slider = dialog.findChild<QSlider *>(QStringLiteral("valueSlider"));
    QDoubleSpinBox *spinBox
        = dialog.findChild<QDoubleSpinBox *>(QStringLiteral("valueDoubleSpinBox"));
    QLabel *title = dialog.findChild<QLabel *>(QStringLiteral("titleLabel"));
    QLabel *minLabel = dialog.findChild<QLabel *>(QStringLiteral("minLabel"));
    QLabel *maxLabel = dialog.findChild<QLabel *>(QStringLiteral("maxLabel"));
    QDialogButtonBox *buttons = dialog.findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
    QLabel *waiting = dialog.findChild<QLabel *>(QStringLiteral("waitingLabel"));
    bool complete() const
    {
        return slider && spinBox && title && minLabel && maxLabel && buttons && waiting
               && buttons->button(QDialogButtonBox::Ok)
               && buttons->button(QDialogButtonBox::Cancel);
    }
    void clickOk() { QTest::mouseClick(buttons->button(QDialogButtonBox::Ok), Qt::LeftButton); }
    void clickCancel()
    {
        QTest::mouseClick(buttons->button(QDialogButtonBox::Cancel), Qt::LeftButton);
    }
    // Replaces the spin box's text key by key, as the operator does.
    void type(const QString &text)
    {
        auto *edit = spinBox->findChild<QLineEdit *>();
        QVERIFY(edit);
        spinBox->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, text);
    }
};

// Types `typed` (when given) as the operator does, checks the value the editor then shows, and
// presses OK: the editor sends `command` once and closes.
void typeAndSend(Editor &editor, QSignalSpy &spy, const QString &typed, double spinValue,
                 int sliderValue, const QString &command)
{
    if (!typed.isEmpty())
        editor.type(typed);
    QCOMPARE(editor.spinBox->value(), spinValue);
    QCOMPARE(editor.slider->value(), sliderValue);
    editor.clickOk();
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toString(), command);
    QVERIFY(!editor.dialog.isVisible());
}

// A register polled every fifth visit, already visited once, so that it is due at the next
// visit only when something forces it.
std::unique_ptr<Command> makeRegister(double divider, bool isSigned, ushort raw)
{
    const QString code = QStringLiteral("0B10");
    std::unique_ptr<Command> reg(isSigned ? new SignedCommand(code, QString(), divider, 5, false)
                                          : new Command(code, QString(), divider, 5, false));
    reg->setRawValue(raw);
    reg->isTimeToUpdate();
    return reg;
}

// A temperature register (signed, as the device's temperatures are) whose temperatures are shown
// with the given symbol.
std::unique_ptr<Command> makeTemperatureRegister(double divider, ushort raw, const QString &symbol)
{
    std::unique_ptr<Command> reg(
        new SignedCommand(QStringLiteral("0801"), QStringLiteral("\u00B0"), divider, 5, true));
    reg->setTemperatureSymbol(symbol);
    reg->setRawValue(raw);
    reg->isTimeToUpdate();
    return reg;
}

calibration_t entryFor(Command *reg, double min, double max)
{
    calibration_t entry;
    entry.command = reg;
    entry.name = QStringLiteral("Current coefficient");
    entry.min = min;
    entry.max = max;
    return entry;
}

// Shows the editor for the coefficient on `reg` between `min` and `max`, its spin box reading
// typed numbers in the C locale.
void showFor(Editor &editor, Command *reg, double min, double max)
{
    editor.spinBox->setLocale(QLocale::c());
    editor.dialog.setCalibrateEntry(entryFor(reg, min, max));
    editor.dialog.show();
}

// Keeps the program-wide number locale as it was before a test changed it.
struct LocaleGuard
{
    QLocale saved = numberLocale;
    ~LocaleGuard() { numberLocale = saved; }
};
} // namespace

class TestCalibrateDialog : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void showsEntry();
    void boundLabels_data();
    void boundLabels();
    void send_data();
    void send();
    void temperatureInFahrenheit_data();
    void temperatureInFahrenheit();
    void cancelSendsNothing_data();
    void cancelSendsNothing();
    void registerGoneWhileOpen_data();
    void registerGoneWhileOpen();
    void waitsForTheDevice();
    void descriptionTextsShownAsWritten();
};

void TestCalibrateDialog::init()
{
    numberLocale = QLocale::c();
}

void TestCalibrateDialog::showsEntry()
{
    auto reg = makeRegister(100, false, 100);
    Editor editor;
    QVERIFY(editor.complete());
    editor.dialog.setCalibrateEntry(entryFor(reg.get(), 0.95, 1.05));
    editor.dialog.show();

    QCOMPARE(editor.title->text(), QStringLiteral("Current coefficient"));
    QCOMPARE(editor.slider->minimum(), 95);
    QCOMPARE(editor.slider->maximum(), 105);
    QCOMPARE(editor.slider->value(), 100);
    QCOMPARE(editor.spinBox->minimum(), 0.95);
    QCOMPARE(editor.spinBox->maximum(), 1.05);
    QCOMPARE(editor.spinBox->singleStep(), 0.01);
    QCOMPARE(editor.spinBox->decimals(), 2);
    QCOMPARE(editor.spinBox->value(), 1.0);

    editor.slider->setValue(103);
    QCOMPARE(editor.spinBox->value(), 1.03);
}

void TestCalibrateDialog::boundLabels_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<double>("divider");
    QTest::addColumn<bool>("isSigned");
    QTest::addColumn<double>("minimum");
    QTest::addColumn<double>("maximum");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<QString>("minText");
    QTest::addColumn<QString>("maxText");

    QTest::newRow("point") << QLocale::c() << 100.0 << false << 0.95 << 1.05 << 2
                           << QStringLiteral("0.95") << QStringLiteral("1.05");
    QTest::newRow("decimal comma") << QLocale(QLocale::German) << 100.0 << false << 0.95 << 1.05
                                   << 2 << QStringLiteral("0,95") << QStringLiteral("1,05");
    QTest::newRow("divider 4") << QLocale::c() << 4.0 << false << 0.0 << 10.0 << 1
                               << QStringLiteral("0.0") << QStringLiteral("10.0");
    QTest::newRow("divider 1000") << QLocale::c() << 1000.0 << false << 0.5 << 1.5 << 3
                                  << QStringLiteral("0.500") << QStringLiteral("1.500");
    QTest::newRow("divider below 1") << QLocale::c() << 0.5 << false << 0.0 << 10.0 << 0
                                     << QStringLiteral("0") << QStringLiteral("10");
    QTest::newRow("divider 0") << QLocale::c() << 0.0 << true << -5.0 << 5.0 << 0
                               << QStringLiteral("-5") << QStringLiteral("5");
    // The bounds shown are those that the register can hold.
    QTest::newRow("unsigned register, bounds beyond it")
        << QLocale::c() << 1000.0 << false << -100.0 << 100.0 << 3 << QStringLiteral("0.000")
        << QStringLiteral("65.535");
    QTest::newRow("signed register, bounds beyond it")
        << QLocale::c() << 1000.0 << true << -100.0 << 100.0 << 3 << QStringLiteral("-32.768")
        << QStringLiteral("32.767");
}

void TestCalibrateDialog::boundLabels()
{
    QFETCH(QLocale, locale);
    QFETCH(double, divider);
    QFETCH(bool, isSigned);
    QFETCH(double, minimum);
    QFETCH(double, maximum);
    QFETCH(int, decimals);
    QFETCH(QString, minText);
    QFETCH(QString, maxText);

    LocaleGuard guard;
    numberLocale = locale;
    auto reg = makeRegister(divider, isSigned, 0);
    Editor editor;
    QVERIFY(editor.complete());
    editor.dialog.setCalibrateEntry(entryFor(reg.get(), minimum, maximum));

    QCOMPARE(editor.spinBox->decimals(), decimals);
    QCOMPARE(editor.minLabel->text(), minText);
    QCOMPARE(editor.maxLabel->text(), maxText);
}

void TestCalibrateDialog::send_data()
{
    QTest::addColumn<double>("divider");
    QTest::addColumn<bool>("isSigned");
    QTest::addColumn<ushort>("raw");
    QTest::addColumn<double>("minimum");
    QTest::addColumn<double>("maximum");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<double>("spinValue");
    QTest::addColumn<int>("sliderValue");
    QTest::addColumn<QString>("command");

    QTest::newRow("unchanged") << 100.0 << false << ushort(100) << 0.95 << 1.05 << QString() << 1.0
                               << 100 << QStringLiteral("P0B10 0064");
    QTest::newRow("negative typed")
        << 10.0 << true << ushort(0) << -5.0 << 5.0 << QStringLiteral("-2.5") << -2.5 << -25
        << QStringLiteral("P0B10 FFE7");
    QTest::newRow("divider 4 keeps the typed value")
        << 4.0 << false << ushort(0) << 0.0 << 10.0 << QStringLiteral("2.6") << 2.6 << 10
        << QStringLiteral("P0B10 000A");
    // Bounds that the register cannot hold are held at what it can: the value that goes out is
    // the one shown, never one cut to 16 bits. A digit that would pass the bound is refused as
    // it is typed.
    QTest::newRow("bound beyond 16 bits")
        << 1000.0 << false << ushort(0) << -100.0 << 100.0 << QStringLiteral("70") << 7.0 << 7000
        << QStringLiteral("P0B10 1B58");
    QTest::newRow("negative bound, unsigned register")
        << 1000.0 << false << ushort(100) << -0.5 << 1.5 << QStringLiteral("-0.2") << 0.0 << 0
        << QStringLiteral("P0B10 0000");
    QTest::newRow("bound beyond a signed register")
        << 1000.0 << true << ushort(0) << -100.0 << 100.0 << QStringLiteral("40") << 4.0 << 4000
        << QStringLiteral("P0B10 0FA0");
}

void TestCalibrateDialog::send()
{
    QFETCH(double, divider);
    QFETCH(bool, isSigned);
    QFETCH(ushort, raw);
    QFETCH(double, minimum);
    QFETCH(double, maximum);
    QFETCH(QString, typed);
    QFETCH(double, spinValue);
    QFETCH(int, sliderValue);
    QFETCH(QString, command);

    auto reg = makeRegister(divider, isSigned, raw);
    Editor editor;
    QVERIFY(editor.complete());
    QSignalSpy spy(&editor.dialog, &CalibrateDialog::sendData);
    QVERIFY(spy.isValid());
    showFor(editor, reg.get(), minimum, maximum);
    typeAndSend(editor, spy, typed, spinValue, sliderValue, command);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(reg->isTimeToUpdate());
}

// A coefficient on a temperature register while temperatures are shown in Fahrenheit: the editor
// shows the value and its bounds in Fahrenheit, like every other temperature on screen, and sends
// in the register's own unit (Celsius times the divider). An OK without a change sends the
// device's own value (held within the bounds, as in Celsius). The bounds of the description are
// in the register's unit: -40.0 to 100.0 degrees C show as -40.0 to 212.0 degrees F.
void TestCalibrateDialog::temperatureInFahrenheit_data()
{
    QTest::addColumn<double>("divider");
    QTest::addColumn<QString>("symbol");
    QTest::addColumn<ushort>("raw");
    QTest::addColumn<double>("minimum");
    QTest::addColumn<double>("maximum");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<double>("spinValue");
    QTest::addColumn<int>("sliderValue");
    QTest::addColumn<QString>("minText");
    QTest::addColumn<QString>("maxText");
    QTest::addColumn<QString>("command");

    QTest::newRow("unchanged, 25.0 C")
        << 10.0 << "F" << ushort(0x00FA) << -40.0 << 100.0 << QString() << 77.0 << 770 << "-40.0"
        << "212.0"
        << "P0801 00FA";
    QTest::newRow("86.0 F typed is 30.0 C")
        << 10.0 << "F" << ushort(0x00FA) << -40.0 << 100.0 << "86" << 86.0 << 860 << "-40.0"
        << "212.0"
        << "P0801 012C";
    QTest::newRow("unchanged, below 0 C")
        << 10.0 << "F" << ushort(0xFF9C) << -40.0 << 100.0 << QString() << 14.0 << 140 << "-40.0"
        << "212.0"
        << "P0801 FF9C";
    QTest::newRow("a value below 0 F typed")
        << 10.0 << "F" << ushort(0x00FA) << -40.0 << 100.0 << "-4" << -4.0 << -40 << "-40.0"
        << "212.0"
        << "P0801 FF38";
    // 25.1 C is 77.18 F, shown to one decimal as 77.2; unchanged, 25.1 C goes back, not the
    // rounded 77.2 F converted again.
    QTest::newRow("unchanged, a value the spin box rounds")
        << 10.0 << "F" << ushort(0x00FB) << -40.0 << 100.0 << QString() << 77.2 << 772 << "-40.0"
        << "212.0"
        << "P0801 00FB";
    // 26 C is 78.8 F, shown as 79 with no decimals.
    QTest::newRow("divider 1, unchanged")
        << 1.0 << "F" << ushort(26) << 0.0 << 50.0 << QString() << 79.0 << 79 << "32"
        << "122"
        << "P0801 001A";
    QTest::newRow("the upper bound typed")
        << 10.0 << "F" << ushort(0x00FA) << -40.0 << 100.0 << "212" << 212.0 << 2120 << "-40.0"
        << "212.0"
        << "P0801 03E8";
    // A device value beyond the bounds is shown at the bound, and sent as that bound in Celsius.
    QTest::newRow("unchanged, beyond the upper bound")
        << 10.0 << "F" << ushort(0x03E8) << 0.0 << 50.0 << QString() << 122.0 << 1220 << "32.0"
        << "122.0"
        << "P0801 01F4";
    // Only "F" converts; other symbols show Celsius.
    QTest::newRow("symbol C") << 10.0 << "C" << ushort(0x00FA) << -40.0 << 100.0 << "30" << 30.0
                              << 300 << "-40.0"
                              << "100.0"
                              << "P0801 012C";
    QTest::newRow("lower-case f shows Celsius")
        << 10.0 << "f" << ushort(0x00FA) << -40.0 << 100.0 << QString() << 25.0 << 250 << "-40.0"
        << "100.0"
        << "P0801 00FA";
}

void TestCalibrateDialog::temperatureInFahrenheit()
{
    QFETCH(double, divider);
    QFETCH(QString, symbol);
    QFETCH(ushort, raw);
    QFETCH(double, minimum);
    QFETCH(double, maximum);
    QFETCH(QString, typed);
    QFETCH(double, spinValue);
    QFETCH(int, sliderValue);
    QFETCH(QString, minText);
    QFETCH(QString, maxText);
    QFETCH(QString, command);

    auto reg = makeTemperatureRegister(divider, raw, symbol);
    Editor editor;
    QVERIFY(editor.complete());
    QSignalSpy spy(&editor.dialog, &CalibrateDialog::sendData);
    QVERIFY(spy.isValid());
    showFor(editor, reg.get(), minimum, maximum);
    QCOMPARE(editor.minLabel->text(), minText);
    QCOMPARE(editor.maxLabel->text(), maxText);
    QCOMPARE(editor.spinBox->minimum(), minText.toDouble());
    QCOMPARE(editor.spinBox->maximum(), maxText.toDouble());
    typeAndSend(editor, spy, typed, spinValue, sliderValue, command);
}

void TestCalibrateDialog::cancelSendsNothing_data()
{
    QTest::addColumn<bool>("escape");
    QTest::newRow("Cancel button") << false;
    QTest::newRow("Escape key") << true;
}

void TestCalibrateDialog::cancelSendsNothing()
{
    QFETCH(bool, escape);

    auto reg = makeRegister(100, false, 100);
    Editor editor;
    QVERIFY(editor.complete());
    QSignalSpy spy(&editor.dialog, &CalibrateDialog::sendData);
    QVERIFY(spy.isValid());
    editor.dialog.setCalibrateEntry(entryFor(reg.get(), 0.95, 1.05));
    editor.dialog.show();
    editor.slider->setValue(104);
    if (escape)
        QTest::keyClick(&editor.dialog, Qt::Key_Escape);
    else
        editor.clickCancel();

    QVERIFY(!editor.dialog.isVisible());
    QCOMPARE(spy.count(), 0);
    QVERIFY(!reg->isTimeToUpdate());
}

void TestCalibrateDialog::registerGoneWhileOpen_data()
{
    QTest::addColumn<bool>("cleared");
    QTest::newRow("register deleted") << false;
    QTest::newRow("cleared by the window") << true;
}

void TestCalibrateDialog::registerGoneWhileOpen()
{
    QFETCH(bool, cleared);

    auto *reg = new Command(QStringLiteral("0B10"), QString(), 100, 5, false);
    reg->setRawValue(100);
    Editor editor;
    QVERIFY(editor.complete());
    QSignalSpy spy(&editor.dialog, &CalibrateDialog::sendData);
    QVERIFY(spy.isValid());
    editor.dialog.setCalibrateEntry(entryFor(reg, 0.95, 1.05));
    editor.dialog.show();

    delete reg;
    if (cleared) {
        editor.dialog.clear();
        QVERIFY(!editor.dialog.isVisible());
        editor.dialog.show();
    }
    editor.slider->setValue(98);
    editor.spinBox->setValue(1.01);
    editor.clickOk();

    QCOMPARE(spy.count(), 0);
    QVERIFY(!editor.dialog.isVisible());
}

// Until the device has answered for the coefficient, the editor shows "--", says so and sends
// nothing; it has the register read at the next visit. Once it answers, also while the editor is
// open, the device's value is offered.
void TestCalibrateDialog::waitsForTheDevice()
{
    // Before its first reply the register reads all ones: 65.535, which the bounds would cut to
    // 1.5.
    std::unique_ptr<Command> reg(new Command(QStringLiteral("0600"), QString(), 1000, 5, false));
    reg->isTimeToUpdate();
    Editor editor;
    QVERIFY(editor.complete());
    editor.spinBox->setLocale(QLocale::c());
    QSignalSpy spy(&editor.dialog, &CalibrateDialog::sendData);
    QVERIFY(spy.isValid());
    editor.dialog.setCalibrateEntry(entryFor(reg.get(), 0.5, 1.5));
    editor.dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor.dialog));

    QCOMPARE(editor.spinBox->text(), QStringLiteral("--"));
    QCOMPARE(editor.minLabel->text(), QStringLiteral("0.500"));
    QCOMPARE(editor.maxLabel->text(), QStringLiteral("1.500"));
    QVERIFY(editor.waiting->isVisible());
    QVERIFY2(editor.waiting->text().contains("coefficient 0600"),
             qPrintable(editor.waiting->text()));
    QVERIFY(!editor.buttons->button(QDialogButtonBox::Ok)->isEnabled());
    QVERIFY(!editor.slider->isEnabled());
    QVERIFY(!editor.spinBox->isEnabled());
    QVERIFY(reg->isTimeToUpdate());
    editor.clickOk();
    editor.dialog.saveResult();
    QCOMPARE(spy.count(), 0);
    QVERIFY(editor.dialog.isVisible());

    reg->setRawValue(1000);
    QVERIFY(!editor.waiting->isVisible());
    QVERIFY(editor.buttons->button(QDialogButtonBox::Ok)->isEnabled());
    QVERIFY(editor.slider->isEnabled());
    QVERIFY(editor.spinBox->isEnabled());
    QCOMPARE(editor.spinBox->text(), QStringLiteral("1.000"));
    QCOMPARE(editor.slider->value(), 1000);
    // Filled in once, the editor keeps the operator's input while the polling goes on.
    editor.type(QStringLiteral("1.2"));
    reg->setRawValue(1000);
    QCOMPARE(editor.slider->value(), 1200);
    editor.clickOk();
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("P0600 04B0"));
}

QTEST_MAIN(TestCalibrateDialog)
// The coefficient's name comes from the description: the caption shows it as written, and a
// picture it names is never read (a pipe there would stall the window).
void TestCalibrateDialog::descriptionTextsShownAsWritten()
{
    MarkupProbe probe;
    QVERIFY(probe.isMade());
    auto reg = makeRegister(100, false, 100);
    calibration_t entry = entryFor(reg.get(), 0.95, 1.05);
    entry.name = "<b>Coefficient</b>" + probe.image();
    Editor editor;
    QVERIFY(editor.complete());
    editor.dialog.setCalibrateEntry(entry);
    editor.dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor.dialog));
    QVERIFY(probe.nothingReadBy({&editor.dialog}));
    QVERIFY(showsAsWritten(editor.title, entry.name));
}

#include "tst_calibratedialog.moc"
