/*
 * Tests BitsLayout, a one-row strip of coloured labels. The Row helper installs the layout's grid
 * in a group box the way the main window does, and reads the labels back by grid column. Each test
 * adds groups made by led(), colours cells through setElementColor or resetColors, and compares
 * whole style sheets against styleFor, so a colour change shows up as a different border-top
 * colour. In every test here column 0 holds the "Link" cell, so n added groups give n+1 cells and
 * the first added group is at index 1. Later tests cover clearing, a host widget deleted before
 * the row, and labels carrying markup.
 */
#include "app/sharedconstants.h"
#include "tests/support/markupprobe.h"
#include "widgets/bitslayout.h"

#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Builds the exact style sheet a cell is expected to carry. Only the border-top colour varies, so
// comparing whole strings checks the colour and also that nothing else in the sheet changed. The
// colour goes in as lower-case #rrggbb, as the colorNames rows expect.
QString styleFor(const QString &colorName)
{
    return QStringLiteral("QLabel {font-family: \"Share Tech Mono\"; position: relative;  "
                          "margin: 1px 3px; padding: 3px 5px 0 5px; color: #fff; "
                          "background: #171717; border-top: 2px solid %1; border-radius: 0; }")
        .arg(colorName);
}

// Every group built here has the same single mask code and bit, so groups differ only by their
// label, which is what the row shows and what indexOf searches.
leds_t led(const QString &label)
{
    leds_t group;
    group.label = label;
    ledMask_t mask;
    mask.code = QStringLiteral("0700");
    mask.mask = 0x0002;
    group.masks << mask;
    return group;
}

// The row installed in a group box, as the main window does it.
struct Row
{
    // Setting the grid as the box's layout reparents the labels to the box, which newRowHoldsLink
    // checks. Members are destroyed in reverse order of declaration, so row goes before box.
    Row()
    {
        box.setLayout(row.gridLayout());
        box.resize(400, 40);
    }

    // Used as the column count by the helpers below, since every cell sits in row 0.
    int count() const { return row.gridLayout()->count(); }
    QLabel *at(int column) const
    {
        // Looks up by grid position rather than by insertion index, so it reports where a label is
        // actually placed. It is null when the column is empty or holds something other than a
        // QLabel.
        QLayoutItem *item = row.gridLayout()->itemAtPosition(0, column);
        return item ? qobject_cast<QLabel *>(item->widget()) : nullptr;
    }
    QStringList texts() const
    {
        QStringList result;
        for (int column = 0; column < count(); ++column)
            result << (at(column) ? at(column)->text() : QStringLiteral("<none>"));
        return result;
    }
    // Unlike texts(), this dereferences at() unchecked, so every column below count() must hold a
    // label.
    QStringList styles() const
    {
        QStringList result;
        for (int column = 0; column < count(); ++column)
            result << at(column)->styleSheet();
        return result;
    }

    QGroupBox box;
    BitsLayout row;
};

} // namespace

class tst_BitsLayout : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void newRowHoldsLink();
    void indexOfIgnoresCase_data();
    void indexOfIgnoresCase();
    void colorsOutsideTheRowChangeNothing_data();
    void colorsOutsideTheRowChangeNothing();
    void addFromListKeepsOrder();
    void sameLabelTwice();
    void colorNames_data();
    void colorNames();
    void resetColors();
    void clearLeavesLink();
    void rowOutlivesItsHost();
    void markupInALabelIsShownAsWritten();
};

void tst_BitsLayout::initTestCase()
{
    // addApplicationFont returns -1 on failure. The font is registered once for all tests so the
    // labels' font family can resolve.
    QVERIFY(QFontDatabase::addApplicationFont(QStringLiteral(":/font/ShareTechMono.ttf")) >= 0);
}

void tst_BitsLayout::newRowHoldsLink()
{
    Row row;
    QVERIFY(row.row.gridLayout());
    // Cells touch each other with no grid spacing between them.
    QCOMPARE(row.row.gridLayout()->spacing(), 0);
    QCOMPARE(row.texts(), QStringList{"Link"});
    QCOMPARE(row.row.indexOf("Link"), 0);
    QLabel *link = row.at(0);
    // A new Link cell starts in the off colour, #171717, which is also the label background in
    // styleFor.
    QCOMPARE(link->styleSheet(), styleFor("#171717"));
    // appFont comes from app/sharedconstants.h, and the cell must take its point size.
    QCOMPARE(link->font().pointSize(), appFont.pointSize());
    QCOMPARE(link->alignment(), Qt::AlignHCenter);
    QCOMPARE(link->sizePolicy().horizontalPolicy(), QSizePolicy::MinimumExpanding);
    QCOMPARE(link->sizePolicy().verticalPolicy(), QSizePolicy::Maximum);
    // Installed, the labels belong to the widget holding the grid.
    QCOMPARE(link->parentWidget(), &row.box);
}

void tst_BitsLayout::indexOfIgnoresCase_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("index");

    // Both capitalisations find Link at 0, so the lookup ignores case.
    QTest::newRow("LINK") << "LINK" << 0;
    QTest::newRow("link") << "link" << 0;
    // Laser was added after Link, so it sits at 1.
    QTest::newRow("laser in capitals") << "LASER" << 1;
    // An unknown label and an empty text both give -1.
    QTest::newRow("unknown label") << "Interlock" << -1;
    QTest::newRow("empty text") << "" << -1;
}

void tst_BitsLayout::indexOfIgnoresCase()
{
    QFETCH(QString, text);
    QFETCH(int, index);

    Row row;
    row.row.addElement(led("Laser"));
    QCOMPARE(row.row.indexOf(text), index);
}

void tst_BitsLayout::colorsOutsideTheRowChangeNothing_data()
{
    QTest::addColumn<int>("id");

    // Each id lies outside the three cells: -1 as indexOf returns for a missing label, 3 just past
    // the last index, and 1000.
    QTest::newRow("index of an unknown label") << -1;
    QTest::newRow("index equal to the count") << 3;
    QTest::newRow("far beyond the row") << 1000;
}

void tst_BitsLayout::colorsOutsideTheRowChangeNothing()
{
    QFETCH(int, id);

    Row row;
    row.row.addFromList({led("Laser"), led("TEC")});
    const QStringList before = row.styles();
    // setElementColor with such an id must leave every style sheet and the cell count as they
    // were.
    row.row.setElementColor(id, Qt::red);
    QCOMPARE(row.styles(), before);
    QCOMPARE(row.count(), 3);
}

void tst_BitsLayout::addFromListKeepsOrder()
{
    Row row;
    // Three groups after Link give four cells, in list order.
    row.row.addFromList({led("Laser"), led("TEC"), led("Error")});
    QCOMPARE(row.count(), 4);
    QCOMPARE(row.texts(), (QStringList{"Link", "Laser", "TEC", "Error"}));
    for (int column = 0; column < 4; ++column) {
        // The start values differ from any valid position, so a call that wrote nothing would fail
        // the checks below.
        int r = -1, c = -1, rowSpan = 0, columnSpan = 0;
        // getItemPosition takes the item's index in the layout, found from the label, and reports
        // row, column and spans.
        row.row.gridLayout()->getItemPosition(row.row.gridLayout()->indexOf(row.at(column)), &r, &c,
                                              &rowSpan, &columnSpan);
        QCOMPARE(r, 0);
        QCOMPARE(c, column);
        QCOMPARE(rowSpan, 1);
        QCOMPARE(columnSpan, 1);
        QCOMPARE(row.at(column)->styleSheet(), styleFor("#171717"));
    }
}

void tst_BitsLayout::sameLabelTwice()
{
    Row row;
    // Two groups with the same label still get two cells.
    row.row.addFromList({led("Error"), led("Error")});
    QCOMPARE(row.count(), 3);
    // indexOf gives the first match, column 1.
    QCOMPARE(row.row.indexOf("error"), 1);
    // Colouring by index 2 changes only the second Error cell, so cells are addressed by position
    // and not by label.
    row.row.setElementColor(2, Qt::red);
    QCOMPARE(row.at(1)->styleSheet(), styleFor("#171717"));
    QCOMPARE(row.at(2)->styleSheet(), styleFor("#ff0000"));
}

void tst_BitsLayout::colorNames_data()
{
    QTest::addColumn<QColor>("color");
    QTest::addColumn<QString>("name");

    // Each row pairs a colour with the name expected in the sheet. "#AABBCC" comes back
    // lower-case, and setting the off colour explicitly gives the same sheet as never setting it.
    QTest::newRow("Qt::green") << QColor(Qt::green) << "#00ff00";
    QTest::newRow("Qt::red") << QColor(Qt::red) << "#ff0000";
    QTest::newRow("named in capitals") << QColor("#AABBCC") << "#aabbcc";
    QTest::newRow("off") << QColor("#171717") << "#171717";
}

void tst_BitsLayout::colorNames()
{
    QFETCH(QColor, color);
    QFETCH(QString, name);

    Row row;
    row.row.addElement(led("Laser"));
    // The index comes from the lookup, 1 here, so the colour lands on the Laser cell while Link at
    // 0 keeps the off colour.
    row.row.setElementColor(row.row.indexOf("Laser"), color);
    QCOMPARE(row.at(1)->styleSheet(), styleFor(name));
    QCOMPARE(row.at(0)->styleSheet(), styleFor("#171717"));
}

void tst_BitsLayout::resetColors()
{
    Row row;
    row.row.addFromList({led("Laser"), led("TEC")});
    // Link turns green and TEC red; after resetColors all three cells must be back to the off
    // colour.
    row.row.setElementColor(0, Qt::green);
    row.row.setElementColor(2, Qt::red);
    row.row.resetColors();
    const QString off = styleFor("#171717");
    QCOMPARE(row.styles(), (QStringList{off, off, off}));
}

void tst_BitsLayout::clearLeavesLink()
{
    Row row;
    row.row.addFromList({led("Laser"), led("TEC"), led("Error")});
    row.row.setElementColor(0, Qt::green);
    // QPointer becomes null when the label is deleted, so the test can see that clear() destroyed
    // it and did not just hide it.
    QPointer<QLabel> laser = row.at(1);

    row.row.clear();
    QVERIFY(!laser);
    // Only one cell remains, and the next added group lands at column 1 again.
    QCOMPARE(row.count(), 1);
    QCOMPARE(row.texts(), QStringList{"Link"});
    // The new "Link" starts off.
    QCOMPARE(row.at(0)->styleSheet(), styleFor("#171717"));
    QCOMPARE(row.row.indexOf("Laser"), -1);

    row.row.addElement(led("Laser"));
    QCOMPARE(row.at(1)->text(), QStringLiteral("Laser"));
    QCOMPARE(row.row.indexOf("laser"), 1);
}

void tst_BitsLayout::rowOutlivesItsHost()
{
    BitsLayout row;
    // The host lives on the heap so the test chooses when it dies, before the row on the stack.
    auto host = std::make_unique<QGroupBox>();
    host->setLayout(row.gridLayout());
    row.addElement(led("Laser"));
    // Deleting the host deletes the grid installed in it, so gridLayout() then returns null.
    host.reset();

    // The grid and its labels went with the host; the row does nothing with them.
    QVERIFY(!row.gridLayout());
    // Even Link is no longer found once the grid is gone.
    QCOMPARE(row.indexOf("Link"), -1);
    row.setElementColor(0, Qt::green);
    row.resetColors();
    row.clear();
    // Adding after the host is gone leaves nothing that indexOf can find.
    row.addElement(led("TEC"));
    QCOMPARE(row.indexOf("TEC"), -1);

    // A row never installed takes its grid and labels with it (the sanitizer build sees leaks).
    auto alone = std::make_unique<BitsLayout>();
    alone->addElement(led("Laser"));
    // A QPointer to the grid of a row that was never installed becomes null when that row is
    // destroyed.
    QPointer<QGridLayout> grid = alone->gridLayout();
    alone.reset();
    QVERIFY(!grid);
}

// Generates main(), which creates the application object and runs the private slots of the class
// in declaration order.
QTEST_MAIN(tst_BitsLayout)
// A label comes from the description: its tags are shown, not obeyed, and a picture it names is
// never read (a pipe there would stall the window).
void tst_BitsLayout::markupInALabelIsShownAsWritten()
{
    MarkupProbe probe;
    QVERIFY(probe.isMade());
    // The label text is bold markup followed by whatever probe.image() returns, and texts() must
    // give it back unchanged.
    const QString text = "<b>Alarm</b>" + probe.image();

    Row row;
    row.row.addElement(led(text));
    // The box is shown and exposed so the label is painted before the probe is asked what was
    // read.
    row.box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&row.box));
    QVERIFY(probe.nothingReadBy({&row.box}));
    QCOMPARE(row.texts(), QStringList({"Link", text}));
    QVERIFY(showsAsWritten(row.at(1), text));
    // indexOf matches the raw text, tags included.
    QCOMPARE(row.row.indexOf(text), 1);
}

#include "tst_bitslayout.moc"
