/*
 * Tests SelectDeviceDialog through the child widgets it finds by object name: "comboBox",
 * "buttonBox" and "label". Each test builds a fresh Picker, which owns a dialog with no parent and
 * looks up those children, and most tests check complete() before using them. setList fills the
 * combo and sets its current index. Ok hides the dialog and emits selectedDevice with the current
 * text, while Cancel and Escape hide it and emit nothing.
 */
#include "dialogs/selectdevicedialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

namespace {
struct Picker
{
    SelectDeviceDialog dialog{nullptr};
    // Members are initialised in declaration order, so the dialog is built before findChild runs;
    // moving dialog below these lines would search a dialog that does not exist yet.
    QComboBox *combo = dialog.findChild<QComboBox *>(QStringLiteral("comboBox"));
    QDialogButtonBox *buttons = dialog.findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
    // click and items use these pointers without checking them, so a test must pass complete()
    // before calling either.
    bool complete() const
    {
        return combo && buttons && buttons->button(QDialogButtonBox::Ok)
               && buttons->button(QDialogButtonBox::Cancel);
    }
    void click(QDialogButtonBox::StandardButton which)
    {
        QTest::mouseClick(buttons->button(which), Qt::LeftButton);
    }
    QStringList items() const
    {
        QStringList texts;
        for (int i = 0; i < combo->count(); ++i)
            texts << combo->itemText(i);
        return texts;
    }
};
} // namespace

class TestSelectDeviceDialog : public QObject
{
    Q_OBJECT
private slots:
    void setListAndConfirm_data();
    void setListAndConfirm();
    void oneArgumentForm();
    void secondListReplacesFirst();
    void cancelEmitsNothing();
    void textAndTitle();
};

void TestSelectDeviceDialog::setListAndConfirm_data()
{
    QTest::addColumn<QStringList>("list");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("current");
    QTest::addColumn<QString>("emitted");

    const QStringList abc = {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")};
    QTest::newRow("index 1") << abc << 1 << 1 << QStringLiteral("B");
    // With index -1 no item is current, so Ok emits an empty string.
    QTest::newRow("index -1") << abc << -1 << -1 << QString();
    // An out-of-range index still leaves an item selected: index 5 on the two items gives current
    // 0, and Ok emits "A".
    QTest::newRow("index past the end")
        << QStringList({QStringLiteral("A"), QStringLiteral("B")}) << 5 << 0 << QStringLiteral("A");
    // On an empty list, index 0 leaves the current index at -1 and the emitted text empty.
    QTest::newRow("empty list") << QStringList() << 0 << -1 << QString();
}

void TestSelectDeviceDialog::setListAndConfirm()
{
    QFETCH(QStringList, list);
    QFETCH(int, index);
    QFETCH(int, current);
    QFETCH(QString, emitted);

    Picker picker;
    QVERIFY(picker.complete());
    QSignalSpy spy(&picker.dialog, &SelectDeviceDialog::selectedDevice);
    QVERIFY(spy.isValid());
    picker.dialog.setList(list, index);
    QCOMPARE(picker.items(), list);
    QCOMPARE(picker.combo->currentIndex(), current);

    // open() shows the dialog without blocking, so the click below can run in the same test.
    picker.dialog.open();
    picker.click(QDialogButtonBox::Ok);
    QVERIFY(!picker.dialog.isVisible());
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toString(), emitted);
}

// The window may also call the slot through the meta-object with the list alone.
void TestSelectDeviceDialog::oneArgumentForm()
{
    Picker picker;
    QVERIFY(picker.complete());
    const QStringList models = {QStringLiteral("LD-100"), QStringLiteral("TC-20")};
    picker.dialog.setList({QStringLiteral("X"), QStringLiteral("Y")}, 1);
    // The call by name succeeds only if setList can be invoked with the list alone. Even though
    // the previous selection was 1, the current index becomes 0.
    QVERIFY(QMetaObject::invokeMethod(&picker.dialog, "setList", Q_ARG(QStringList, models)));
    QCOMPARE(picker.items(), models);
    QCOMPARE(picker.combo->currentIndex(), 0);
    QCOMPARE(picker.combo->currentText(), QStringLiteral("LD-100"));
}

void TestSelectDeviceDialog::secondListReplacesFirst()
{
    Picker picker;
    QVERIFY(picker.complete());
    picker.dialog.setList({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}, 2);
    picker.dialog.setList({QStringLiteral("D"), QStringLiteral("E")}, 1);
    QCOMPARE(picker.items(), QStringList({QStringLiteral("D"), QStringLiteral("E")}));
    QCOMPARE(picker.combo->currentText(), QStringLiteral("E"));
}

void TestSelectDeviceDialog::cancelEmitsNothing()
{
    Picker picker;
    QVERIFY(picker.complete());
    QSignalSpy spy(&picker.dialog, &SelectDeviceDialog::selectedDevice);
    QVERIFY(spy.isValid());
    picker.dialog.setList({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}, 0);
    picker.dialog.open();
    // The index is changed after open, and Cancel discards it. The Ok further down still emits
    // "C", so the combo keeps the choice across cancels.
    picker.combo->setCurrentIndex(2);
    picker.click(QDialogButtonBox::Cancel);
    QVERIFY(!picker.dialog.isVisible());
    QCOMPARE(spy.count(), 0);

    picker.dialog.open();
    // Escape closes the dialog in the same way as Cancel: it is hidden and no signal is emitted.
    QTest::keyClick(&picker.dialog, Qt::Key_Escape);
    QVERIFY(!picker.dialog.isVisible());
    QCOMPARE(spy.count(), 0);

    picker.dialog.open();
    picker.click(QDialogButtonBox::Ok);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("C"));
}

void TestSelectDeviceDialog::textAndTitle()
{
    Picker picker;
    auto *label = picker.dialog.findChild<QLabel *>(QStringLiteral("label"));
    QVERIFY(label);
    // These are the texts before setText and setTitle are called.
    QCOMPARE(label->text(), QStringLiteral("Select device"));
    QCOMPARE(picker.dialog.windowTitle(), QStringLiteral("Dialog"));
    picker.dialog.setText(QStringLiteral("Select device:"));
    picker.dialog.setTitle(QStringLiteral("Select device dialog"));
    QCOMPARE(label->text(), QStringLiteral("Select device:"));
    QCOMPARE(picker.dialog.windowTitle(), QStringLiteral("Select device dialog"));
    QVERIFY(picker.dialog.isModal());
}

QTEST_MAIN(TestSelectDeviceDialog)
#include "tst_selectdevicedialog.moc"
