#include "changelimitsdialog.h"

#include "ui_changelimitsdialog.h"

#include "device/command.h"
#include "device/linegrammar.h"

#include <QLatin1String>

ChangeLimitsDialog::ChangeLimitsDialog(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui_ChangeLimitsDialog)
{
    ui->setupUi(this);
    connect(ui->okButton, &QPushButton::clicked, this, &ChangeLimitsDialog::saveResult);
    connect(ui->cancelButton, &QPushButton::clicked, this, &ChangeLimitsDialog::hide);
    connect(ui->valueSlider, &QSlider::valueChanged, ui->valueSlider,
            [this](int value) { onSliderValueChanged(value); });
    connect(ui->valueSpinBox, QOverload<double>::of(&QDoubleSpinBox::valueChanged),
            ui->valueSpinBox, [this](double value) { onSpinBoxValueChanged(value); });
}

ChangeLimitsDialog::~ChangeLimitsDialog()
{
    delete ui;
}

double ChangeLimitsDialog::divider() const
{
    return currentLimit ? currentLimit->divider() : 1.0;
}

void ChangeLimitsDialog::onSliderValueChanged(int value)
{
    // A spin box given the value it already holds still rewrites its text ("-2" becomes
    // "-2.0"), which would undo the operator's typing key by key.
    const double shown = value / divider();
    if (ui->valueSpinBox->value() != shown)
        ui->valueSpinBox->setValue(shown);
}

void ChangeLimitsDialog::onSpinBoxValueChanged(double value)
{
    ui->valueSlider->setValue(Command::roundToInt(value * divider()));
}

void ChangeLimitsDialog::setLimit(DeviceLimit *limit)
{
    if (!limit) {
        currentLimit.reset();
        return;
    }
    currentLimit = *limit;
    const double div = divider();
    // A divider below 1 would ask for a negative number of decimals: whole numbers then.
    ui->valueSpinBox->setDecimals(Command::decimalsForDivider(div));
    ui->valueSpinBox->setSingleStep(1 / div);
    ui->titleLabel->setText(currentLimit->name() + QStringLiteral(", ") + currentLimit->unitText());
    updateMinimum();
    updateMaximum();
    ui->valueSlider->setValue(currentLimit->rawShownValue());
    ui->valueSpinBox->setValue(currentLimit->value());
}

void ChangeLimitsDialog::updateMinimum()
{
    if (!currentLimit)
        return;
    const double minimum = currentLimit->minimum();
    ui->valueSlider->setMinimum(currentLimit->rawMinimum());
    ui->valueSpinBox->setMinimum(minimum);
    ui->minLabel->setText(QString::number(minimum, 'g', 6));
}

void ChangeLimitsDialog::updateMaximum()
{
    if (!currentLimit)
        return;
    const double maximum = currentLimit->maximum();
    ui->valueSlider->setMaximum(currentLimit->rawMaximum());
    ui->valueSpinBox->setMaximum(maximum);
    ui->maxLabel->setText(QString::number(maximum, 'g', 6));
}

void ChangeLimitsDialog::clear()
{
    hide();
    currentLimit.reset();
}

void ChangeLimitsDialog::saveResult()
{
    // The description may have been unloaded while the dialog was open: then there is no
    // register to set and nothing goes to the device.
    if (!currentLimit || !currentLimit->isValid()) {
        hide();
        return;
    }
    int raw;
    // Fahrenheit is a display unit only: the device works in Celsius.
    if (currentLimit->isTemperature() && currentLimit->temperatureSymbol() == QLatin1String("F"))
        raw = Command::roundToInt(Command::fahrenheitToCelsius(ui->valueSpinBox->value())
                                  * currentLimit->divider());
    else
        raw = ui->valueSlider->value();
    const QString command = LineGrammar::setCommand(currentLimit->code(), raw).toUpper();
    emit sendData(command);
    currentLimit->forceUpdate();
    hide();
}
