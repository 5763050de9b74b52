/*
 * Tests the about dialog: a configured sequence of key releases makes it emit showConsoleSignal
 * with true, the update hint appears only when updateDownloadUrl is set at construction, Close
 * hides it without emitting anything, and its about text carries two links. init resets the unlock
 * setting and updateDownloadUrl before every test function, because several tests change these
 * globals. The helpers turn text into key codes, send them as releases only, and read the link
 * targets out of rich text.
 */
#include "app/appsettings.h"
#include "app/sharedconstants.h"
#include "dialogs/aboutdialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>

using KeyList = QList<int>;
// Lets KeyList be used as a QTest data column and fetched with QFETCH.
Q_DECLARE_METATYPE(KeyList)

namespace {
// Key codes of digits, point and comma are their characters.
KeyList keysOf(const QString &text)
{
    KeyList keys;
    // The character value is the Qt key code for these characters: '7' is 0x37, which is also
    // Qt::Key_7, and ',' is Qt::Key_Comma.
    for (const QChar c : text)
        keys << int(c.unicode());
    return keys;
}

// Sends releases only, because the dialog counts releases and not presses, as keyPressesDoNotCount
// checks.
void releaseKeys(QWidget *target, const KeyList &keys)
{
    for (const int key : keys)
        QTest::keyRelease(target, Qt::Key(key));
}

// Parses the HTML with QTextDocument so that only real anchors are collected; text that merely
// contains a URL is not counted.
QStringList anchorsOf(const QString &richText)
{
    QTextDocument document;
    document.setHtml(richText);
    QStringList anchors;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isAnchor())
                anchors << it.fragment().charFormat().anchorHref();
    // A link can span several fragments or appear twice, so only its first occurrence is kept, and
    // the order of appearance is kept too.
    anchors.removeDuplicates();
    return anchors;
}
} // namespace

class TestAboutDialog : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void keySequence_data();
    void keySequence();
    void keyPressesDoNotCount();
    void releasesReachTheDialogThroughItsButtons();
    void sequenceSurvivesHiding();
    void sequenceFromSetting_data();
    void sequenceFromSetting();
    void shortenedSequenceWhileTyping();
    void updateHint_data();
    void updateHint();
    void closeHidesSilently();
    void aboutTextLinks();
};

void TestAboutDialog::init()
{
    // sequenceFromSetting and shortenedSequenceWhileTyping change the setting, and updateHint sets
    // the URL, so each test starts from the default sequence with no update link.
    globalAppSettings.setConsoleUnlockKeys(consoleUnlockSequence);
    updateDownloadUrl.clear();
}

void TestAboutDialog::keySequence_data()
{
    QTest::addColumn<KeyList>("keys");
    QTest::addColumn<int>("shown");

    QTest::newRow("typed") << keysOf("7.2083645") << 1;
    QTest::newRow("comma as point") << keysOf("7,2083645") << 1;
    QTest::newRow("first key twice") << keysOf("77.2083645") << 0;
    QTest::newRow("first key three times") << keysOf("777.2083645") << 1;
    // After a match, progress starts again, so two full sequences in a row give two signals.
    QTest::newRow("twice in a row") << keysOf("7.20836457.2083645") << 2;
    // A release of any other key, Shift included, in the middle breaks the sequence. The same
    // release before the sequence does not.
    QTest::newRow("Shift released in between")
        << (keysOf("7.208") << Qt::Key_Shift << keysOf("3645")) << 0;
    QTest::newRow("Shift released before") << (KeyList{Qt::Key_Shift} << keysOf("7.2083645")) << 1;
    QTest::newRow("wrong key before the last") << keysOf("7.20836495") << 0;
    QTest::newRow("last key missing") << keysOf("7.208364") << 0;
    // Only the low 16 bits count: F8 has the low bits of the digit 7.
    QTest::newRow("function key as digit") << (KeyList{Qt::Key_F8} << keysOf(".2083645")) << 1;
}

void TestAboutDialog::keySequence()
{
    QFETCH(KeyList, keys);
    QFETCH(int, shown);

    AboutDialog dialog(nullptr);
    QSignalSpy spy(&dialog, &AboutDialog::showConsoleSignal);
    QVERIFY(spy.isValid());
    releaseKeys(&dialog, keys);
    QCOMPARE(spy.count(), shown);
    // Each emission must carry true as its first argument.
    for (const auto &arguments : qAsConst(spy))
        QCOMPARE(arguments.at(0).toBool(), true);
}

void TestAboutDialog::keyPressesDoNotCount()
{
    AboutDialog dialog(nullptr);
    QSignalSpy spy(&dialog, &AboutDialog::showConsoleSignal);
    QVERIFY(spy.isValid());
    for (const int key : keysOf(consoleUnlockSequence))
        QTest::keyPress(&dialog, Qt::Key(key));
    QCOMPARE(spy.count(), 0);
}

void TestAboutDialog::releasesReachTheDialogThroughItsButtons()
{
    AboutDialog dialog(nullptr);
    dialog.show();
    // The dialog must be exposed before its child button can receive key events that reach the
    // dialog.
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QSignalSpy spy(&dialog, &AboutDialog::showConsoleSignal);
    QVERIFY(spy.isValid());
    auto *aboutQt = dialog.findChild<QPushButton *>(QStringLiteral("aboutQtButton"));
    QVERIFY(aboutQt);
    // The releases go to a child button, yet exactly one signal is expected, so the dialog has to
    // see key releases aimed at its children.
    releaseKeys(aboutQt, keysOf(consoleUnlockSequence));
    QCOMPARE(spy.count(), 1);
}

void TestAboutDialog::sequenceSurvivesHiding()
{
    AboutDialog dialog(nullptr);
    QSignalSpy spy(&dialog, &AboutDialog::showConsoleSignal);
    QVERIFY(spy.isValid());
    dialog.show();
    // The progress made through the first five keys survives hide and show, so the last four keys
    // still complete the match.
    releaseKeys(&dialog, keysOf("7.208"));
    dialog.hide();
    dialog.show();
    releaseKeys(&dialog, keysOf("3645"));
    QCOMPARE(spy.count(), 1);
}

void TestAboutDialog::sequenceFromSetting_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<KeyList>("keys");
    QTest::addColumn<int>("shown");

    QTest::newRow("empty setting disables") << QString() << keysOf("7.2083645") << 0;
    QTest::newRow("short sequence") << QStringLiteral("12") << keysOf("1212") << 2;
    // With a one-key sequence, every release is a full match: "555" gives 3 signals.
    QTest::newRow("one key") << QStringLiteral("5") << keysOf("555") << 3;
    // A typed comma matches the point in the setting even in a long sequence.
    QTest::newRow("long sequence")
        << QStringLiteral("1234567890.1234") << keysOf("1234567890,1234") << 1;
    QTest::newRow("default no longer works") << QStringLiteral("12") << keysOf("7.2083645") << 0;
}

void TestAboutDialog::sequenceFromSetting()
{
    QFETCH(QString, setting);
    QFETCH(KeyList, keys);
    QFETCH(int, shown);

    globalAppSettings.setConsoleUnlockKeys(setting);
    AboutDialog dialog(nullptr);
    QSignalSpy spy(&dialog, &AboutDialog::showConsoleSignal);
    QVERIFY(spy.isValid());
    releaseKeys(&dialog, keys);
    QCOMPARE(spy.count(), shown);
}

// The setting is read at each key: a sequence that becomes shorter than what has been typed
// must not be read past its end.
void TestAboutDialog::shortenedSequenceWhileTyping()
{
    AboutDialog dialog(nullptr);
    QSignalSpy spy(&dialog, &AboutDialog::showConsoleSignal);
    QVERIFY(spy.isValid());
    // Six keys of the default are already matched when the setting shrinks to two keys. The next
    // "7." must then match once, without reading beyond the new, shorter sequence.
    releaseKeys(&dialog, keysOf("7.2083"));
    globalAppSettings.setConsoleUnlockKeys(QStringLiteral("7."));
    releaseKeys(&dialog, keysOf("7."));
    QCOMPARE(spy.count(), 1);
}

void TestAboutDialog::updateHint_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("label");

    QTest::newRow("no link") << QString() << QStringLiteral("Version: 1.0.11");
    QTest::newRow("link known") << QStringLiteral(
        "http://updates.drivant.example/drivant-1.0.12.zip")
                                << QStringLiteral("Version: 1.0.11<br><b>Update is available!</b>");
}

void TestAboutDialog::updateHint()
{
    QFETCH(QString, link);
    QFETCH(QString, label);

    // Set before the dialog is built, because the test expects the dialog to read the URL only at
    // construction.
    updateDownloadUrl = link;
    AboutDialog dialog(nullptr);
    dialog.show();
    auto *info = dialog.findChild<QLabel *>(QStringLiteral("softwareInfoLabel"));
    auto *update = dialog.findChild<QPushButton *>(QStringLiteral("updateButton"));
    QVERIFY(info && update);
    QCOMPARE(info->text(), label);
    QCOMPARE(update->isVisible(), !link.isEmpty());

    QSignalSpy spy(&dialog, &AboutDialog::startUpdate);
    QVERIFY(spy.isValid());
    // A hidden button cannot be clicked, so startUpdate is only checked when the link made the
    // button visible.
    if (update->isVisible()) {
        QTest::mouseClick(update, Qt::LeftButton);
        QCOMPARE(spy.count(), 1);
    }

    // Decided once: a link found later does not change a dialog already built.
    updateDownloadUrl = QStringLiteral("http://updates.drivant.example/later.zip");
    QCOMPARE(info->text(), label);
    QCOMPARE(update->isVisible(), !link.isEmpty());
}

void TestAboutDialog::closeHidesSilently()
{
    AboutDialog dialog(nullptr);
    QSignalSpy console(&dialog, &AboutDialog::showConsoleSignal);
    QSignalSpy update(&dialog, &AboutDialog::startUpdate);
    QVERIFY(console.isValid() && update.isValid());
    dialog.show();
    auto *box = dialog.findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
    QVERIFY(box && box->button(QDialogButtonBox::Close));
    QTest::mouseClick(box->button(QDialogButtonBox::Close), Qt::LeftButton);
    QVERIFY(!dialog.isVisible());
    QCOMPARE(console.count(), 0);
    QCOMPARE(update.count(), 0);
    QVERIFY(!dialog.windowIcon().isNull());
}

void TestAboutDialog::aboutTextLinks()
{
    AboutDialog dialog(nullptr);
    auto *about = dialog.findChild<QLabel *>(QStringLiteral("smallInfoLabel"));
    QVERIFY(about);
    // The label opens links itself, so no slot in the dialog handles the clicks.
    QVERIFY(about->openExternalLinks());
    const QStringList anchors = anchorsOf(about->text());
    QCOMPARE(anchors, QStringList({QStringLiteral("http://www.drivant.example/"),
                                   QStringLiteral("mailto:support@drivant.example")}));
}

// QTEST_MAIN supplies main() and the application object. The moc include is needed because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestAboutDialog)
#include "tst_aboutdialog.moc"
