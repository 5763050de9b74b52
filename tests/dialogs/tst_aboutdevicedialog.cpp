/*
 * Drives the device information dialog through its widgets to check what it shows for a device
 * record and what it does with the shared command delay setting. InfoDialog builds a dialog on the
 * global settings and looks up its labels, spin box and buttons by object name, and each test
 * first checks they were all found. The test object works in a temporary folder holding
 * devices/laser1.png and resets the stored delay to 150 ms before each test. Link tests catch
 * opened addresses with UrlCatcher in place of the desktop, and the markup tests use MarkupProbe
 * and PipeWatch to see that no named file is read.
 */
#include "app/appsettings.h"
#include "app/sharedconstants.h"
#include "device/devicedescription.h"
#include "dialogs/aboutdevicedialog.h"
#include "tests/support/markupprobe.h"
#include "tests/support/pipewatch.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QUrl>

namespace {
struct InfoDialog
{
    // Declared first, because members are initialised in order and the lookups below need the
    // dialog to exist already.
    AboutDeviceDialog dialog{&globalAppSettings, nullptr};
    QLabel *image = dialog.findChild<QLabel *>(QStringLiteral("imageLabel"));
    QLabel *name = dialog.findChild<QLabel *>(QStringLiteral("nameLabel"));
    QLabel *description = dialog.findChild<QLabel *>(QStringLiteral("descriptionLabel"));
    QLabel *link = dialog.findChild<QLabel *>(QStringLiteral("linkLabel"));
    QLabel *laser = dialog.findChild<QLabel *>(QStringLiteral("hasLaserLabel"));
    QLabel *tec = dialog.findChild<QLabel *>(QStringLiteral("hasTECLabel"));
    QLabel *limits = dialog.findChild<QLabel *>(QStringLiteral("comPortDelayLimitsLabel"));
    QSpinBox *delay = dialog.findChild<QSpinBox *>(QStringLiteral("comPortDelaySpinBox"));
    QPushButton *ok = dialog.findChild<QPushButton *>(QStringLiteral("okButton"));
    QPushButton *cancel = dialog.findChild<QPushButton *>(QStringLiteral("cancelButton"));
    // Lets a test fail on a renamed widget instead of crashing on a null pointer.
    bool complete() const
    {
        return image && name && description && link && laser && tec && limits && delay && ok
               && cancel;
    }
    // Shows the dialog for the device; true once its window is exposed.
    bool showFor(const device_t &device)
    {
        dialog.setDevice(device);
        dialog.show();
        // Clicks need a laid-out window; false means it never appeared, which the callers check.
        return QTest::qWaitForWindowExposed(&dialog);
    }
    // Clicks the link's label halfway down, as far from its left edge as the given character is
    // wide: at the end of the first character of a text that starts with it.
    void clickLink(QChar first)
    {
        // horizontalAdvance of the first character gives the x of its right edge from the label's
        // left; y is the middle row.
        QTest::mouseClick(link, Qt::LeftButton, Qt::NoModifier,
                          QPoint(link->fontMetrics().horizontalAdvance(first), link->height() / 2));
    }
};

device_t laserDriver()
{
    device_t device;
    device.name = QStringLiteral("LD-100");
    device.image = QStringLiteral("laser1.png");
    device.description = QStringLiteral("Laser diode driver, 1 A");
    // Its query holds an &, which the link's markup must escape for anchorHref to give the address
    // back unchanged.
    device.link = QStringLiteral("http://www.drivant.example/ld-100?rev=2&lang=en");
    device.hasLaser = true;
    return device;
}
} // namespace

// Receives the addresses that the desktop would open.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    // Every address handed to open, in order; the link tests expect exactly one.
    QList<QUrl> urls;
public slots:
    // Named as the slot in QDesktopServices::setUrlHandler, which calls it with each address to
    // open.
    void open(const QUrl &url) { urls << url; }
};

class TestAboutDeviceDialog : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void delay_data();
    void delay();
    void okStoresCancelKeeps_data();
    void okStoresCancelKeeps();
    void picture_data();
    void picture();
    void texts();
    void descriptionShownWithoutWhatItNames_data();
    void descriptionShownWithoutWhatItNames();
    void pictureThatIsNoPlainFile();
    void productLink_data();
    void productLink();
    void linkOpensThatAddress();
    void linkOpensThatAddress_data();
    void textThatIsNoAddress_data();
    void textThatIsNoAddress();
    void laserAndTec_data();
    void laserAndTec();

private:
    // Removed with the test object, together with the picture, pipe and link made in it.
    QTemporaryDir workDir;
};

void TestAboutDeviceDialog::initTestCase()
{
    QVERIFY(workDir.isValid());
    // Pictures are looked up under devices in the current folder, so the tests work from the
    // temporary one.
    QVERIFY(QDir::setCurrent(workDir.path()));
    QVERIFY(QDir().mkpath(QStringLiteral("devices")));
    // 40x30 is the size the picture tests expect back.
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    QVERIFY(picture.save(QStringLiteral("devices/laser1.png")));
}

void TestAboutDeviceDialog::init()
{
    // delay and okStoresCancelKeeps change the shared delay; starting every test from 150 ms keeps
    // their rows independent.
    globalAppSettings.setComCommandsDelay(150);
}

void TestAboutDeviceDialog::delay_data()
{
    QTest::addColumn<uint>("stored");
    QTest::addColumn<uint>("minimum");
    QTest::addColumn<uint>("maximum");
    QTest::addColumn<int>("shown");
    QTest::addColumn<QString>("label");

    // The stored 150 is shown raised to the minimum 200; the label gives the device's bounds.
    QTest::newRow("below the bounds")
        << 150u << 200u << 800u << 200 << QStringLiteral("From 200 to 800 ms");
    // Without bounds of its own the record keeps 50 and 1000, and 150 is shown unchanged.
    QTest::newRow("bounds not given")
        << 150u << 50u << 1000u << 150 << QStringLiteral("From 50 to 1000 ms");
    // 2000 is shown lowered to the maximum 1000.
    QTest::newRow("above the bounds")
        << 2000u << 50u << 1000u << 1000 << QStringLiteral("From 50 to 1000 ms");
    QTest::newRow("at the maximum")
        << 1000u << 50u << 1000u << 1000 << QStringLiteral("From 50 to 1000 ms");
    // With the bounds the wrong way round the spin box shows 200, while the label repeats them as
    // given.
    QTest::newRow("minimum above maximum")
        << 150u << 800u << 200u << 200 << QStringLiteral("From 800 to 200 ms");
}

void TestAboutDeviceDialog::delay()
{
    QFETCH(uint, stored);
    QFETCH(uint, minimum);
    QFETCH(uint, maximum);
    QFETCH(int, shown);
    QFETCH(QString, label);

    globalAppSettings.setComCommandsDelay(stored);
    device_t device = laserDriver();
    device.minCommandDelayMs = minimum;
    device.maxCommandDelayMs = maximum;
    InfoDialog info;
    QVERIFY(info.complete());
    // setDevice alone, without showing the dialog, fills the widgets.
    info.dialog.setDevice(device);

    QCOMPARE(info.delay->value(), shown);
    QCOMPARE(info.limits->text(), label);
    // Showing a held value must not write it back to the setting.
    QCOMPARE(globalAppSettings.comCommandsDelay(), stored);
}

void TestAboutDeviceDialog::okStoresCancelKeeps_data()
{
    QTest::addColumn<bool>("confirm");
    QTest::addColumn<uint>("stored");
    // The shown 200, raised from the stored 150 by the minimum, is what OK writes.
    QTest::newRow("OK stores the shown delay") << true << 200u;
    QTest::newRow("Cancel keeps the setting") << false << 150u;
}

void TestAboutDeviceDialog::okStoresCancelKeeps()
{
    QFETCH(bool, confirm);
    QFETCH(uint, stored);

    device_t device = laserDriver();
    device.minCommandDelayMs = 200;
    device.maxCommandDelayMs = 800;
    InfoDialog info;
    QVERIFY(info.complete());
    info.dialog.setDevice(device);
    info.dialog.show();
    QTest::mouseClick(confirm ? info.ok : info.cancel, Qt::LeftButton);

    // Either button closes the dialog.
    QVERIFY(!info.dialog.isVisible());
    QCOMPARE(globalAppSettings.comCommandsDelay(), stored);
}

void TestAboutDeviceDialog::picture_data()
{
    QTest::addColumn<QString>("image");
    QTest::addColumn<QSize>("size");

    QTest::newRow("picture present") << QStringLiteral("laser1.png") << QSize(40, 30);
    // A named picture that does not exist leaves the label empty, as no name does.
    QTest::newRow("picture absent") << QStringLiteral("laser2.png") << QSize();
    QTest::newRow("no picture named") << QString() << QSize();
}

void TestAboutDeviceDialog::picture()
{
    QFETCH(QString, image);
    QFETCH(QSize, size);

    device_t device = laserDriver();
    device.image = image;
    InfoDialog info;
    QVERIFY(info.complete());
    info.dialog.setDevice(device);

    const QPixmap shown = info.image->pixmap(Qt::ReturnByValue);
    QCOMPARE(shown.isNull(), !size.isValid());
    if (size.isValid())
        QCOMPARE(shown.size(), size);
    // No fallback text takes the picture's place.
    QVERIFY(info.image->text().isEmpty());
}

void TestAboutDeviceDialog::texts()
{
    InfoDialog info;
    QVERIFY(info.complete());
    info.dialog.setDevice(laserDriver());
    QCOMPARE(info.name->text(), QStringLiteral("LD-100"));
    QCOMPARE(info.description->text(), QStringLiteral("Laser diode driver, 1 A"));
    QVERIFY(!info.dialog.windowIcon().isNull());
}

void TestAboutDeviceDialog::descriptionShownWithoutWhatItNames_data()
{
    QTest::addColumn<QString>("description");
    QTest::addColumn<bool>("rich");
    QTest::addColumn<QString>("shown");
    QTest::newRow("plain text") << "Laser diode driver, 1 A < 2 A" << false
                                << "Laser diode driver, 1 A < 2 A";
    QTest::newRow("rich text") << "<b>TEC</b> driver<br>for <i>two</i> stages" << true
                               << QStringLiteral("TEC driver\nfor two stages");
    // Marks the place of the probe's text, which names a pipe in every way a rich text can.
    QTest::newRow("rich text naming files")
        << "RESOURCES" << true << QStringLiteral("Laser driver\ncell\n\none two");
}

// The description is shown plain or rich, as the toolkit tells them apart; a rich one shows
// without the pictures and style sheets it names, and no file it names is read (a pipe there
// would stall the window for good). The name is shown as written.
void TestAboutDeviceDialog::descriptionShownWithoutWhatItNames()
{
    QFETCH(QString, description);
    QFETCH(bool, rich);
    QFETCH(QString, shown);
    MarkupProbe probe;
    QVERIFY(probe.isMade());
    device_t device = laserDriver();
    // The name holds markup and a picture reference, yet must show as written, so it is never read
    // as rich text.
    device.name = "<b>LD-100</b>" + probe.image();
    // replace changes the fetched copy, putting the probe's markup in place of the placeholder in
    // the last row only.
    device.description = description.replace(QStringLiteral("RESOURCES"), probe.everyResource());
    InfoDialog info;
    QVERIFY(info.complete());
    QVERIFY(info.showFor(device));
    // Checked once the window is shown and laid out, when a rich label would load what it names.
    QVERIFY(probe.nothingReadBy({&info.dialog}));

    QVERIFY(showsAsWritten(info.name, device.name));
    if (!rich) {
        QVERIFY(showsAsWritten(info.description, shown));
        return;
    }
    QCOMPARE(info.description->textFormat(), Qt::RichText);
    QTextDocument document;
    // Reading the label's markup back into a document gives its visible text, with <br> and block
    // breaks as line breaks.
    document.setHtml(info.description->text());
    QCOMPARE(document.toPlainText(), shown);
    // No reference to the probe's pipe is left in the label's markup.
    QVERIFY(!info.description->text().contains(QStringLiteral("pipe")));
    QVERIFY(probe.nothingReadBy({&info.dialog}));
}

// The picture's name comes from the description: a pipe or a device of that name in the folder
// "devices" is not read (opening a pipe that no one writes waits for good).
void TestAboutDeviceDialog::pictureThatIsNoPlainFile()
{
    PipeWatch pipe(QStringLiteral("devices/pipe.png"));
    QVERIFY(pipe.isMade());
    // Stands for a device file named as a picture; reading /dev/zero never reaches an end.
    QVERIFY(QFile::link(QStringLiteral("/dev/zero"), QStringLiteral("devices/zero.png")));
    for (const QString &name : {QStringLiteral("pipe.png"), QStringLiteral("zero.png")}) {
        device_t device = laserDriver();
        device.image = name;
        InfoDialog info;
        QVERIFY(info.complete());
        info.dialog.setDevice(device);
        QVERIFY(info.image->pixmap(Qt::ReturnByValue).isNull());
    }
    QFile::remove(QStringLiteral("devices/zero.png"));
    // No one ever opened the pipe for reading.
    QCOMPARE(pipe.readers(), 0);
    // A plain picture is still shown.
    device_t device = laserDriver();
    InfoDialog info;
    info.dialog.setDevice(device);
    QCOMPARE(info.image->pixmap(Qt::ReturnByValue).size(), QSize(40, 30));
}

void TestAboutDeviceDialog::productLink_data()
{
    QTest::addColumn<QString>("link");
    QTest::newRow("no link") << QString();
    QTest::newRow("plain address") << QStringLiteral("http://www.drivant.example/ld-100");
    QTest::newRow("address with query") << QStringLiteral("http://www.drivant.example/p?a=1&b=2");
    QTest::newRow("local manual") << QStringLiteral("file:///opt/drivant/ld-100.pdf");
    QTest::newRow("mail address") << QStringLiteral("mailto:service@drivant.example");
    // Escaped in the link's markup: the address stays the link's and adds no markup.
    QTest::newRow("markup in the address")
        << QStringLiteral("https://drivant.example/?q=\"><b>x</b>");
}

void TestAboutDeviceDialog::productLink()
{
    QFETCH(QString, link);

    device_t device = laserDriver();
    device.link = link;
    InfoDialog info;
    QVERIFY(info.complete());
    info.dialog.setDevice(device);

    // An empty link leaves the label empty, with no Product page anchor.
    if (link.isEmpty()) {
        QVERIFY(info.link->text().isEmpty());
        return;
    }
    QVERIFY(info.link->openExternalLinks());
    QTextDocument document;
    document.setHtml(info.link->text());
    // Whatever the address, the label shows the words Product page, and its first fragment carries
    // the link.
    QCOMPARE(document.toPlainText(), QStringLiteral("Product page"));
    const QTextBlock block = document.begin();
    QVERIFY(block.begin() != block.end());
    const QTextCharFormat format = block.begin().fragment().charFormat();
    QVERIFY(format.isAnchor());
    // The anchor gives back exactly the address, so quotes, & and markup in it were escaped and
    // read back unchanged.
    QCOMPARE(format.anchorHref(), link);
    QCOMPARE(format.foreground().color(), QColor(Qt::white));
}

void TestAboutDeviceDialog::linkOpensThatAddress_data()
{
    // Reuses the same rows, so each kind of address is both shown and opened.
    productLink_data();
}

// A click opens exactly the address of the link, whatever its scheme.
void TestAboutDeviceDialog::linkOpensThatAddress()
{
    QFETCH(QString, link);
    // The empty row has no link to click and checks nothing.
    if (link.isEmpty())
        return;
    UrlCatcher catcher;
    const QString scheme = QUrl(link).scheme();
    // Sends the link's scheme, whichever it is, to the catcher instead of the desktop.
    QDesktopServices::setUrlHandler(scheme, &catcher, "open");
    device_t device = laserDriver();
    device.link = link;
    InfoDialog info;
    QVERIFY(info.complete());
    QVERIFY(info.showFor(device));

    info.clickLink(QLatin1Char('P'));
    // Unset before the check: a failing QCOMPARE returns at once and would otherwise leave the
    // handler pointing at the stack catcher.
    QDesktopServices::unsetUrlHandler(scheme);
    QCOMPARE(catcher.urls, QList<QUrl>({QUrl(link)}));
}

void TestAboutDeviceDialog::textThatIsNoAddress_data()
{
    QTest::addColumn<QString>("link");
    QTest::newRow("blank in it") << QStringLiteral("https://drivant.example/a b");
    QTest::newRow("line break in it") << QStringLiteral("https://drivant.example/\nx");
    QTest::newRow("markup") << QStringLiteral("\"><img src=\"x\">");
}

// No address can hold a blank or a control character: such a text is shown as written and
// opens nothing.
void TestAboutDeviceDialog::textThatIsNoAddress()
{
    QFETCH(QString, link);
    UrlCatcher catcher;
    // Only https is caught: the first two rows are https texts, and the markup row has no scheme
    // at all.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
    device_t device = laserDriver();
    device.link = link;
    InfoDialog info;
    QVERIFY(info.complete());
    QVERIFY(info.showFor(device));
    // Clicks as far in as an h is wide, inside the start of the shown text, where an anchor would
    // be.
    info.clickLink(QLatin1Char('h'));
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));

    QVERIFY(catcher.urls.isEmpty());
    QTextDocument document;
    document.setHtml(info.link->text());
    // Read back through the markup, the text is the link as written, with its line break coming
    // out as a blank.
    QCOMPARE(document.toPlainText(), QString(link).replace(QLatin1Char('\n'), QLatin1Char(' ')));
    const QTextBlock block = document.begin();
    QVERIFY(block.begin() != block.end());
    // No anchor at all, so nothing in the label can be clicked open.
    QVERIFY(!block.begin().fragment().charFormat().isAnchor());
}

void TestAboutDeviceDialog::laserAndTec_data()
{
    QTest::addColumn<bool>("hasLaser");
    QTest::addColumn<bool>("hasTec");
    QTest::addColumn<QString>("laserText");
    QTest::addColumn<QString>("tecText");

    QTest::newRow("laser only") << true << false << QStringLiteral("Laser is available")
                                << QStringLiteral("TEC is unavailable");
    QTest::newRow("TEC only") << false << true << QStringLiteral("Laser is unavailable")
                              << QStringLiteral("TEC is available");
    QTest::newRow("both") << true << true << QStringLiteral("Laser is available")
                          << QStringLiteral("TEC is available");
    QTest::newRow("neither") << false << false << QStringLiteral("Laser is unavailable")
                             << QStringLiteral("TEC is unavailable");
}

void TestAboutDeviceDialog::laserAndTec()
{
    QFETCH(bool, hasLaser);
    QFETCH(bool, hasTec);
    QFETCH(QString, laserText);
    QFETCH(QString, tecText);

    device_t device = laserDriver();
    device.hasLaser = hasLaser;
    device.hasTec = hasTec;
    InfoDialog info;
    QVERIFY(info.complete());
    info.dialog.setDevice(device);
    QCOMPARE(info.laser->text(), laserText);
    QCOMPARE(info.tec->text(), tecText);
}

// The dialog is a widget, so a full application object is needed.
QTEST_MAIN(TestAboutDeviceDialog)
#include "tst_aboutdevicedialog.moc"
