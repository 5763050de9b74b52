#include "aboutdevicedialog.h"

#include "ui_aboutdevicedialog.h"

#include "app/appsettings.h"
#include "device/devicedescription.h"

#include <QDir>
#include <QIcon>
#include <QPixmap>

#include <limits>

namespace {
// Spin box bounds are ints; a larger number from the description is held at the int range.
int toSpinValue(uint value)
{
    return int(qMin<uint>(value, uint(std::numeric_limits<int>::max())));
}
} // namespace

AboutDeviceDialog::AboutDeviceDialog(AppSettings *settings, QWidget *parent)
    : QDialog(parent)
    , ui(new Ui_AboutDeviceDialog)
    , appSettings(settings)
{
    ui->setupUi(this);
    setWindowIcon(QIcon(QStringLiteral(":/images/logo-minimal.png")));
    connect(ui->cancelButton, &QPushButton::clicked, this, &AboutDeviceDialog::hide);
    connect(ui->okButton, &QPushButton::clicked, this, &AboutDeviceDialog::saveDataAndClose);
}

AboutDeviceDialog::~AboutDeviceDialog()
{
    delete ui;
}

void AboutDeviceDialog::setDevice(const device_t &device)
{
    // Relative to the current directory at the time of the call; a missing picture leaves the
    // picture area empty.
    ui->imageLabel->setPixmap(
        QPixmap(QStringLiteral("devices") + QDir::separator() + device.image));
    ui->nameLabel->setText(device.name);
    ui->descriptionLabel->setText(device.description);
    if (device.link.isEmpty())
        ui->linkLabel->setText(QString());
    else
        ui->linkLabel->setText(QStringLiteral("<a href=\"%1\" style=\"color: #fff;\">%2</a>")
                                   .arg(device.link.toHtmlEscaped(), tr("Product page")));
    ui->hasLaserLabel->setText(device.hasLaser ? tr("Laser is available")
                                               : tr("Laser is unavailable"));
    ui->hasTECLabel->setText(device.hasTec ? tr("TEC is available") : tr("TEC is unavailable"));

    ui->comPortDelaySpinBox->setMinimum(toSpinValue(device.minCommandDelayMs));
    ui->comPortDelaySpinBox->setMaximum(toSpinValue(device.maxCommandDelayMs));
    // Only shown clamped: the stored delay stays as it is until OK.
    uint delay = appSettings->comCommandsDelay();
    if (delay >= device.maxCommandDelayMs)
        delay = device.maxCommandDelayMs;
    if (delay < device.minCommandDelayMs)
        delay = device.minCommandDelayMs;
    ui->comPortDelaySpinBox->setValue(toSpinValue(delay));
    ui->comPortDelayLimitsLabel->setText(
        tr("From %1 to %2 ms").arg(device.minCommandDelayMs).arg(device.maxCommandDelayMs));
}

void AboutDeviceDialog::saveDataAndClose()
{
    appSettings->setComCommandsDelay(uint(ui->comPortDelaySpinBox->value()));
    hide();
}
