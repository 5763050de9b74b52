#include "aboutdevicedialog.h"

#include "ui_aboutdevicedialog.h"

#include "app/appsettings.h"
#include "app/linkaddress.h"
#include "app/plainfile.h"
#include "device/devicedescription.h"

#include <QDir>
#include <QIcon>
#include <QPixmap>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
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

// A document that loads nothing its text names: no picture, no style sheet, no file. Shown by a
// label, a rich text would read every file it names while it is laid out (a pipe there would
// stall the window for good).
class TextWithoutResources : public QTextDocument
{
protected:
    QVariant loadResource(int, const QUrl &) override { return QVariant(); }
};

void dropBackgroundImage(QTextFormat &format)
{
    format.clearProperty(QTextFormat::BackgroundImageUrl);
    if (format.background().style() == Qt::TexturePattern)
        format.clearBackground();
}

void dropBackgroundImages(QTextFrame *frame)
{
    QTextFrameFormat frameFormat = frame->frameFormat();
    dropBackgroundImage(frameFormat);
    frame->setFrameFormat(frameFormat);
    if (auto *table = qobject_cast<QTextTable *>(frame)) {
        for (int row = 0; row < table->rows(); ++row) {
            for (int column = 0; column < table->columns(); ++column) {
                QTextTableCell cell = table->cellAt(row, column);
                QTextCharFormat cellFormat = cell.format();
                dropBackgroundImage(cellFormat);
                cell.setFormat(cellFormat);
            }
        }
    }
    for (QTextFrame *child : frame->childFrames())
        dropBackgroundImages(child);
}

// The description's rich text with its pictures and background pictures taken out, as a rich
// text that names no resource: what the label shows of it then loads nothing.
QString richTextWithoutResources(const QString &html, const QFont &font)
{
    TextWithoutResources document;
    document.setDefaultFont(font);
    document.setHtml(html);
    QTextCursor cursor(&document);
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        QTextBlockFormat blockFormat = block.blockFormat();
        dropBackgroundImage(blockFormat);
        cursor.setPosition(block.position());
        cursor.setBlockFormat(blockFormat);
        // Taken as positions first (a change to the text makes the fragments over), and worked
        // back to front, so that a piece taken out leaves the positions before it as they are.
        struct Piece
        {
            int position;
            int length;
            QTextCharFormat format;
        };
        QVector<Piece> pieces;
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it)
            pieces.prepend(
                {it.fragment().position(), it.fragment().length(), it.fragment().charFormat()});
        for (Piece &piece : pieces) {
            cursor.setPosition(piece.position);
            cursor.setPosition(piece.position + piece.length, QTextCursor::KeepAnchor);
            if (piece.format.isImageFormat()) {
                cursor.removeSelectedText();
            } else if (piece.format.hasProperty(QTextFormat::BackgroundImageUrl)
                       || piece.format.background().style() == Qt::TexturePattern) {
                dropBackgroundImage(piece.format);
                cursor.setCharFormat(piece.format);
            }
        }
    }
    dropBackgroundImages(document.rootFrame());
    return document.toHtml();
}
} // namespace

AboutDeviceDialog::AboutDeviceDialog(AppSettings *settings, QWidget *parent)
    : QDialog(parent)
    , ui(new Ui_AboutDeviceDialog)
    , appSettings(settings)
{
    ui->setupUi(this);
    // The name comes from the description file: shown as it is written, never as rich text,
    // whose tags would be obeyed (an image tag reads the file it names).
    ui->nameLabel->setTextFormat(Qt::PlainText);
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
    // Plain or rich text, as the toolkit tells them apart; a rich text without the resources
    // it names.
    if (Qt::mightBeRichText(device.description)) {
        ui->descriptionLabel->setTextFormat(Qt::RichText);
        ui->descriptionLabel->setText(
            richTextWithoutResources(device.description, ui->descriptionLabel->font()));
    } else {
        ui->descriptionLabel->setTextFormat(Qt::PlainText);
        ui->descriptionLabel->setText(device.description);
    }
    if (device.link.isEmpty())
        ui->linkLabel->setText(QString());
    else if (!LinkAddress::isAddress(device.link))
        // No address can hold a blank or a control character: it is shown, and nothing opens
        // it.
        ui->linkLabel->setText(device.link.toHtmlEscaped());
    else
        // Escaped, so that the address stays the link's and adds no markup of its own.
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
