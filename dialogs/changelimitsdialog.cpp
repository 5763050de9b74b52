#include "changelimitsdialog.h"

#include "ui_changelimitsdialog.h"

#include "device/command.h"
#include "device/linegrammar.h"

#include <QLatin1String>
#include <QLayout>
#include <QStringList>
#include <QTimer>

namespace {
// What the editor shows in place of a number the device has not told yet.
const QString noValueMark = QStringLiteral("--");
// A value refused turns the spin box red for this long, as the parameter controls' lines do.
const int refusalDisplayMs = 1000;
const QString refusedSpinBoxStyle
    = QStringLiteral("QDoubleSpinBox {\n\tbackground: rgb(230, 0, 0);\n\tcolor: #fff;\n}\n");
} // namespace

ChangeLimitsDialog::ChangeLimitsDialog(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui_ChangeLimitsDialog)
{
    ui->setupUi(this);
    ui->waitingLabel->hide();
    // The limit's name, its unit and the register codes come from the description: shown as
    // they are written, never as rich text, whose tags would be obeyed.
    for (QLabel *label : {ui->titleLabel, ui->minLabel, ui->maxLabel, ui->waitingLabel})
        label->setTextFormat(Qt::PlainText);
    formSize = size();
    spinBoxStyle = ui->valueSpinBox->styleSheet();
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
    stopWatching();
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
    if (currentLimit->hasValues()) {
        showValues();
        return;
    }
    // A register never read holds no value of the device's: offered, it would go out as a
    // value the device never had (all ones, cut to the bounds). The editor waits for the
    // answers, which it has read at the next visit of the polling.
    for (Command *reg : currentLimit->registers()) {
        if (reg->hasValue())
            continue;
        reg->forceUpdate();
        watched << connect(reg, &Command::valueChanged, this,
                           &ChangeLimitsDialog::onRegisterAnswered);
    }
    showWaiting();
}

// Once everything is known the editor fills in and follows the registers no further: the
// operator's input is not overwritten by the polling.
void ChangeLimitsDialog::onRegisterAnswered()
{
    if (!waiting || !currentLimit)
        return;
    if (currentLimit->hasValues()) {
        stopWatching();
        showValues();
    } else {
        showWaiting();
    }
}

void ChangeLimitsDialog::showValues()
{
    waiting = false;
    if (!ui->waitingLabel->isHidden()) {
        // Without the message the dialog goes back to the size of its form.
        ui->waitingLabel->hide();
        layout()->activate();
        resize(formSize.expandedTo(minimumSizeHint()));
    }
    ui->valueSpinBox->setSpecialValueText(QString());
    setOffered(true);
    updateMinimum();
    updateMaximum();
    ui->valueSlider->setValue(currentLimit->rawShownValue());
    ui->valueSpinBox->setValue(currentLimit->value());
}

// Nothing can be moved or typed: the slider has a range of one place, and the spin box holds
// the device's value when it has answered for it, the no-value mark otherwise.
void ChangeLimitsDialog::showWaiting()
{
    waiting = true;
    setOffered(false);
    ui->valueSlider->setRange(0, 0);
    if (currentLimit->hasValue()) {
        const double value = currentLimit->value();
        ui->valueSpinBox->setSpecialValueText(QString());
        ui->valueSpinBox->setRange(value, value);
        ui->valueSpinBox->setValue(value);
    } else {
        ui->valueSpinBox->setSpecialValueText(noValueMark);
        ui->valueSpinBox->setRange(0, 0);
    }
    updateMinimum();
    updateMaximum();
    QStringList missing;
    if (!currentLimit->hasValue())
        missing << tr("value %1").arg(currentLimit->code());
    if (!currentLimit->hasMinimum())
        missing << tr("minimum %1").arg(currentLimit->minimumCode());
    if (!currentLimit->hasMaximum())
        missing << tr("maximum %1").arg(currentLimit->maximumCode());
    ui->waitingLabel->setText(
        tr("Not read from the device yet:\n%1.\nNothing can be sent until then.")
            .arg(missing.join(QStringLiteral(", "))));
    // The dialog grows to the message's lines (its layout's minimum size).
    ui->waitingLabel->show();
}

void ChangeLimitsDialog::setOffered(bool offered)
{
    ui->valueSlider->setEnabled(offered);
    ui->valueSpinBox->setEnabled(offered);
    ui->okButton->setEnabled(offered);
}

void ChangeLimitsDialog::stopWatching()
{
    for (const QMetaObject::Connection &connection : qAsConst(watched))
        disconnect(connection);
    watched.clear();
}

void ChangeLimitsDialog::updateMinimum()
{
    if (!currentLimit)
        return;
    if (!currentLimit->hasMinimum()) {
        ui->minLabel->setText(noValueMark);
        return;
    }
    const double minimum = currentLimit->minimum();
    if (!waiting) {
        ui->valueSlider->setMinimum(currentLimit->rawMinimum());
        ui->valueSpinBox->setMinimum(minimum);
    }
    ui->minLabel->setText(QString::number(minimum, 'g', 6));
}

void ChangeLimitsDialog::updateMaximum()
{
    if (!currentLimit)
        return;
    if (!currentLimit->hasMaximum()) {
        ui->maxLabel->setText(noValueMark);
        return;
    }
    const double maximum = currentLimit->maximum();
    if (!waiting) {
        ui->valueSlider->setMaximum(currentLimit->rawMaximum());
        ui->valueSpinBox->setMaximum(maximum);
    }
    ui->maxLabel->setText(QString::number(maximum, 'g', 6));
}

void ChangeLimitsDialog::clear()
{
    hide();
    stopWatching();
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
    // Until the device has answered there is nothing of its own to send; the editor stays open
    // and says what it waits for.
    if (waiting)
        return;
    int raw;
    // Fahrenheit is a display unit only: the device works in Celsius.
    if (currentLimit->isTemperature() && currentLimit->temperatureSymbol() == QLatin1String("F"))
        raw = Command::roundToInt(Command::fahrenheitToCelsius(ui->valueSpinBox->value())
                                  * currentLimit->divider());
    else
        raw = ui->valueSlider->value();
    // Cut to 16 bits, a value that the register cannot hold would reach the device as another
    // value (a Fahrenheit number rounded to the spin box's decimals can lie one step past the
    // register's end): it is refused, the spin box turns red and the editor stays open.
    Command *reg = currentLimit->registers().value(0);
    if (!reg || !reg->holdsRawValue(raw)) {
        showRefusal();
        return;
    }
    const QString command = LineGrammar::setCommand(currentLimit->code(), raw).toUpper();
    emit sendData(command);
    currentLimit->forceUpdate();
    hide();
}

void ChangeLimitsDialog::showRefusal()
{
    ui->valueSpinBox->setStyleSheet(refusedSpinBoxStyle);
    QTimer::singleShot(refusalDisplayMs, this,
                       [this]() { ui->valueSpinBox->setStyleSheet(spinBoxStyle); });
}
