#include "calibratedialog.h"

#include "ui_calibratedialog.h"

#include "app/sharedconstants.h"
#include "device/command.h"
#include "device/devicedescription.h"
#include "device/linegrammar.h"

#include <cmath>

namespace {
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
    currentCommand = entry.command;
    if (!currentCommand)
        return;
    const double div = divider();
    // Bounds that the register cannot hold (beyond its 16 bits, or below 0 when it is unsigned)
    // are held at what it can: a value outside would go out cut to 16 bits.
    const double lowest = currentCommand->lowestRaw() / div;
    const double highest = currentCommand->highestRaw() / div;
    const double minimum = qBound(lowest, entry.min, highest);
    const double maximum = qBound(lowest, entry.max, highest);
    ui->titleLabel->setText(entry.name);
    ui->valueSlider->setMinimum(Command::roundToInt(minimum * div));
    ui->valueSlider->setMaximum(Command::roundToInt(maximum * div));
    ui->valueDoubleSpinBox->setSingleStep(1 / div);
    const int decimals = decimalsFor(div);
    ui->valueDoubleSpinBox->setDecimals(decimals);
    ui->valueDoubleSpinBox->setMinimum(minimum);
    ui->valueDoubleSpinBox->setMaximum(maximum);
    ui->minLabel->setText(numberLocale.toString(minimum, 'f', decimals));
    ui->maxLabel->setText(numberLocale.toString(maximum, 'f', decimals));
    const double value = currentCommand->value();
    ui->valueSlider->setValue(Command::roundToInt(value * div));
    ui->valueDoubleSpinBox->setValue(value);
}

void CalibrateDialog::clear()
{
    hide();
    currentCommand = nullptr;
}

void CalibrateDialog::saveResult()
{
    // With the description unloaded under the open dialog there is no register to set.
    if (!currentCommand) {
        hide();
        return;
    }
    const QString command
        = LineGrammar::setCommand(currentCommand->code(), ui->valueSlider->value()).toUpper();
    currentCommand->forceUpdate();
    emit sendData(command);
    hide();
}
