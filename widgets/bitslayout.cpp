#include "bitslayout.h"

#include "app/sharedconstants.h"

#include <QGridLayout>
#include <QLabel>

namespace {
// The label's own background: an indicator in this colour shows no bar, it is off.
const QColor offColor = QColor(QStringLiteral("#171717"));
const QString linkLabel = QStringLiteral("Link");
} // namespace

BitsLayout::BitsLayout(QWidget *parent)
    : QWidget(parent)
{
    init();
}

BitsLayout::~BitsLayout()
{
    // Once installed, the grid and the labels belong to the widget that holds the grid. A grid
    // that was never installed belongs to nobody else.
    if (grid && !grid->parent()) {
        for (QLabel *label : qAsConst(labels)) {
            if (!label->parent())
                delete label;
        }
        delete grid.data();
    }
}

void BitsLayout::init()
{
    if (grid)
        return;
    grid = new QGridLayout;
    grid->setSpacing(0);
    nextColumn = 0;
    addLinkElement();
}

void BitsLayout::addLinkElement()
{
    leds_t link;
    link.label = linkLabel;
    addElement(link);
}

QPointer<QGridLayout> BitsLayout::gridLayout() const
{
    return grid;
}

int BitsLayout::indexOf(const QString &text) const
{
    // The labels went with the widget that held the grid.
    if (!grid)
        return -1;
    for (int i = 0; i < labels.size(); ++i) {
        if (labels.at(i)->text().compare(text, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

void BitsLayout::addElement(leds_t led)
{
    if (!grid)
        return;
    // The label comes from the description: shown as it is written, never as rich text, which
    // would obey its tags (an image tag makes the window read the file it names).
    auto *label = new QLabel;
    label->setTextFormat(Qt::PlainText);
    label->setText(led.label);
    label->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Maximum);
    label->setAlignment(Qt::AlignHCenter);
    label->setFont(appFont);
    grid->addWidget(label, 0, int(nextColumn), 1, 1);
    ++nextColumn;
    labels.append(label);
    colors.append(offColor);
    setElementColor(labels.size() - 1, offColor);
}

void BitsLayout::addFromList(QList<leds_t> list)
{
    for (const leds_t &led : qAsConst(list))
        addElement(led);
}

void BitsLayout::setElementColor(int ID, QColor color)
{
    if (!grid || labels.isEmpty() || ID < 0 || ID >= labels.size())
        return;
    colors[ID] = color;
    const QString sheet
        = QStringLiteral("QLabel {font-family: ") + QChar('"') + QStringLiteral("Share Tech Mono")
          + QChar('"')
          + QStringLiteral("; position: relative;  margin: 1px 3px; padding: 3px 5px 0 5px; "
                           "color: #fff; background: ")
          + offColor.name() + QStringLiteral("; border-top: 2px solid ") + color.name()
          + QStringLiteral("; border-radius: 0; }");
    // Every reply sets the indicators again, mostly to the colour they have: setting a style
    // sheet re-polishes the label and lays the row out anew even when nothing changes.
    if (labels.at(ID)->styleSheet() == sheet)
        return;
    labels.at(ID)->setStyleSheet(sheet);
}

void BitsLayout::resetColors()
{
    for (int i = 0; i < labels.size(); ++i)
        setElementColor(i, offColor);
}

void BitsLayout::clear()
{
    // Labels of a grid whose widget is gone have been deleted with it.
    if (grid) {
        for (QLabel *label : qAsConst(labels)) {
            grid->removeWidget(label);
            delete label;
        }
    }
    labels.clear();
    colors.clear();
    nextColumn = 0;
    addLinkElement();
}
