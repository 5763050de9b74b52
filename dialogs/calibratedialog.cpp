#include "calibratedialog.h"

#include "ui_calibratedialog.h"

#include "app/sharedconstants.h"
#include "device/command.h"
#include "device/devicedescription.h"
#include "device/linegrammar.h"

#include <QLayout>
#include <QPushButton>

#include <cmath>

namespace {
// What the editor shows in place of a number the device has not told yet.
const QString noValueMark = QStringLiteral("--");

// Decimals of the coefficient's texts: the divider's power of ten (ln × 0.43429), rounded;
// a divider below 1 gives whole numbers rather than a negative count, and an absurdly large
// one no more digits than a number text can use.
int decimalsFor(double divider)
{
    return qBound(0, Command::roundToInt(std::log(divider) * 0.43429), 6);
}
} // namespace

CalibrateDialog::CalibrateDialog(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui_CalibrateDialog)
{
    ui->setupUi(this);
    ui->waitingLabel->hide();
    // The coefficient's name and code come from the description: shown as they are written,
    // never as rich text, whose tags would be obeyed.
    for (QLabel *label : {ui->titleLabel, ui->minLabel, ui->maxLabel, ui->waitingLabel})
        label->setTextFormat(Qt::PlainText);
    formSize = size();
    connect(ui->valueSlider, &QSlider::valueChanged, ui->valueSlider,
            [this](int value) { onSliderValueChanged(value); });
    connect(ui->valueDoubleSpinBox, QOverload<double>::of(&QDoubleSpinBox::valueChanged),
            ui->valueDoubleSpinBox, [this](double value) { onSpinBoxValueChanged(value); });
    connect(ui->buttonBox, &QDialogButtonBox::accepted, this, &CalibrateDialog::saveResult);
    connect(ui->buttonBox, &QDialogButtonBox::rejected, this, &CalibrateDialog::hide);
}

CalibrateDialog::~CalibrateDialog()
{
    delete ui;
}

double CalibrateDialog::divider() const
{
    return currentCommand ? currentCommand->divider() : 1.0;
}

// A spin box given the value it already holds still rewrites its text ("-2" becomes "-2.0"),
// which would undo the operator's typing key by key; equal values are therefore left alone.
void CalibrateDialog::setSpinBoxValue(double value)
{
    if (ui->valueDoubleSpinBox->value() != value)
        ui->valueDoubleSpinBox->setValue(value);
}

void CalibrateDialog::onSliderValueChanged(int value)
{
    setSpinBoxValue(value / divider());
}

// The spin box keeps the number typed even when the slider, in whole raw steps, cannot: the
// slider's answer is overwritten again.
void CalibrateDialog::onSpinBoxValueChanged(double value)
{
    ui->valueSlider->setValue(Command::roundToInt(value * divider()));
    setSpinBoxValue(value);
}

void CalibrateDialog::setCalibrateEntry(const calibration_t &entry)
{
    stopWatching();
    currentCommand = entry.command;
    if (!currentCommand)
        return;
    const double div = divider();
    // A temperature shown in Fahrenheit is edited in Fahrenheit, as everywhere else on screen
    // and in the limit editor: the bounds and the value are converted for the showing, and the
    // value goes back to the register's own unit when the command is made.
    inFahrenheit = currentCommand->isTemperature()
                   && currentCommand->temperatureSymbol() == QLatin1String("F");
    // Bounds that the register cannot hold (beyond its 16 bits, or below 0 when it is unsigned)
    // are held at what it can: a value outside would go out cut to 16 bits.
    const double lowest = currentCommand->lowestRaw() / div;
    const double highest = currentCommand->highestRaw() / div;
    const double minimum = qBound(lowest, entry.min, highest);
    const double maximum = qBound(lowest, entry.max, highest);
    lowestSent = Command::roundToInt(minimum * div);
    highestSent = Command::roundToInt(maximum * div);
    const double shownMinimum = shownOf(minimum);
    const double shownMaximum = shownOf(maximum);
    ui->titleLabel->setText(entry.name);
    ui->valueSlider->setMinimum(Command::roundToInt(shownMinimum * div));
    ui->valueSlider->setMaximum(Command::roundToInt(shownMaximum * div));
    ui->valueDoubleSpinBox->setSingleStep(1 / div);
    const int decimals = decimalsFor(div);
    ui->valueDoubleSpinBox->setDecimals(decimals);
    ui->valueDoubleSpinBox->setMinimum(shownMinimum);
    ui->valueDoubleSpinBox->setMaximum(shownMaximum);
    ui->minLabel->setText(numberLocale.toString(shownMinimum, 'f', decimals));
    ui->maxLabel->setText(numberLocale.toString(shownMaximum, 'f', decimals));
    if (currentCommand->hasValue()) {
        showValue();
        return;
    }
    // A register never read holds no value of the device's: offered, it would go out as a
    // value the device never had (all ones, cut to the bounds). The editor waits for the
    // answer, which it has read at the next visit of the polling.
    currentCommand->forceUpdate();
    watched = connect(currentCommand.data(), &Command::valueChanged, this,
                      &CalibrateDialog::onRegisterAnswered);
    showWaiting();
}

// A value in the register's own unit as the editor shows it.
double CalibrateDialog::shownOf(double value) const
{
    return inFahrenheit ? Command::celsiusToFahrenheit(value) : value;
}

// Once the value is known the editor fills in and follows the register no further: the
// operator's input is not overwritten by the polling.
void CalibrateDialog::onRegisterAnswered()
{
    if (!waiting || !currentCommand || !currentCommand->hasValue())
        return;
    stopWatching();
    showValue();
}

void CalibrateDialog::showValue()
{
    waiting = false;
    if (!ui->waitingLabel->isHidden()) {
        // Without the message the dialog goes back to the size of its form.
        ui->waitingLabel->hide();
        layout()->activate();
        resize(formSize.expandedTo(minimumSizeHint()));
    }
    ui->valueDoubleSpinBox->setSpecialValueText(QString());
    setOffered(true);
    // The device's value in raw steps of its own unit, held within the bounds: what an OK
    // without a change sends, whatever unit the editor shows.
    filledRaw = qBound(lowestSent, currentCommand->rawValue(), highestSent);
    const double value = shownOf(currentCommand->rawValue() / divider());
    ui->valueSlider->setValue(Command::roundToInt(value * divider()));
    ui->valueDoubleSpinBox->setValue(value);
    filledValue = ui->valueDoubleSpinBox->value();
}

// Nothing can be moved or typed; the spin box shows the no-value mark at its minimum.
void CalibrateDialog::showWaiting()
{
    waiting = true;
    setOffered(false);
    ui->valueDoubleSpinBox->setSpecialValueText(noValueMark);
    ui->valueDoubleSpinBox->setValue(ui->valueDoubleSpinBox->minimum());
    ui->valueSlider->setValue(ui->valueSlider->minimum());
    ui->waitingLabel->setText(
        tr("Not read from the device yet:\ncoefficient %1.\nNothing can be sent until then.")
            .arg(currentCommand->code()));
    // The dialog grows to the message's lines (its layout's minimum size).
    ui->waitingLabel->show();
}

void CalibrateDialog::setOffered(bool offered)
{
    ui->valueSlider->setEnabled(offered);
    ui->valueDoubleSpinBox->setEnabled(offered);
    if (QPushButton *ok = ui->buttonBox->button(QDialogButtonBox::Ok))
        ok->setEnabled(offered);
}

void CalibrateDialog::stopWatching()
{
    disconnect(watched);
    watched = QMetaObject::Connection();
}

void CalibrateDialog::clear()
{
    hide();
    stopWatching();
    currentCommand = nullptr;
}

void CalibrateDialog::saveResult()
{
    // With the description unloaded under the open dialog there is no register to set.
    if (!currentCommand) {
        hide();
        return;
    }
    // Until the device has answered there is nothing of its own to send; the editor stays open
    // and says what it waits for.
    if (waiting)
        return;
    const QString command = LineGrammar::setCommand(currentCommand->code(), rawToSend()).toUpper();
    currentCommand->forceUpdate();
    emit sendData(command);
    hide();
}

// In raw steps of the register's own unit. In Celsius that is the slider's value; a value shown
// in Fahrenheit is converted back from the spin box, which holds the number typed. When the
// operator has changed nothing, the device's own value goes out as it came, not the rounded
// number shown converted back; and no value beyond the bounds goes out.
int CalibrateDialog::rawToSend() const
{
    if (!inFahrenheit)
        return ui->valueSlider->value();
    const double shown = ui->valueDoubleSpinBox->value();
    if (shown == filledValue)
        return filledRaw;
    const int raw = Command::roundToInt(Command::fahrenheitToCelsius(shown) * divider());
    return qBound(lowestSent, raw, highestSent);
}
