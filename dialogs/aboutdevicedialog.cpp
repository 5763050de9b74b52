#include "aboutdevicedialog.h"

#include "ui_aboutdevicedialog.h"

#include "app/appsettings.h"
#include "app/plainfile.h"
#include "device/devicedescription.h"

#include <QDir>
#include <QIcon>
#include <QPixmap>
#include <QUrl>

#include <limits>

namespace {
// The largest picture file that is read.
constexpr qint64 pictureLimit = PlainFile::configFileLimit;

// Spin box bounds are ints; a larger number from the description is held at the int range.
int toSpinValue(uint value)
{
    return int(qMin<uint>(value, uint(std::numeric_limits<int>::max())));
}

// A product page is a web page: an address of the schemes http or https with a host.
bool isWebAddress(const QString &link)
{
    const QUrl url(link, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
           && !url.host().isEmpty();
}
} // namespace

AboutDeviceDialog::AboutDeviceDialog(AppSettings *settings, QWidget *parent)
    : QDialog(parent)
    , ui(new Ui_AboutDeviceDialog)
    , appSettings(settings)
{
    ui->setupUi(this);
    // The name and the description come from the description file: shown as they are written,
    // never as rich text, whose tags would be obeyed (an image tag reads the file it names).
    ui->nameLabel->setTextFormat(Qt::PlainText);
    ui->descriptionLabel->setTextFormat(Qt::PlainText);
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
    // picture area empty. Only a plain file of a sane size is read: the name comes from the
    // description, and a pipe or a device there would stall the window or never end.
    const QString picture = QStringLiteral("devices") + QDir::separator() + device.image;
    QPixmap pixmap;
    if (!device.image.isEmpty() && PlainFile::whyNotReadable(picture, pictureLimit).isEmpty())
        pixmap.load(picture);
    ui->imageLabel->setPixmap(pixmap);
    ui->nameLabel->setText(device.name);
    ui->descriptionLabel->setText(device.description);
    if (device.link.isEmpty())
        ui->linkLabel->setText(QString());
    else if (!isWebAddress(device.link))
        // Clicked, another kind of address would be opened by whatever the desktop runs for it
        // (a local file, a program's own scheme): it is shown, and nothing opens it.
        ui->linkLabel->setText(device.link.toHtmlEscaped());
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
