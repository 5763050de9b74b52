#pragma once

#include "device/devicedescription.h"

#include <QColor>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

class QGridLayout;
class QLabel;

// The row of indicator lamps: one label per indicator with a coloured bar along its top edge,
// "Link" always first. The main window installs the row's grid on a widget of its own.
class BitsLayout : public QWidget
{
    Q_OBJECT
public:
    explicit BitsLayout(QWidget *parent = nullptr);
    ~BitsLayout() override;

    QPointer<QGridLayout> gridLayout() const;
    // Index of the first indicator with this label, compared without regard to case; -1 if none.
    int indexOf(const QString &text) const;

public slots:
    void addElement(leds_t led);
    void addFromList(QList<leds_t> list);
    void setElementColor(int ID, QColor color);
    void resetColors();
    void clear();

private:
    void init();
    void addLinkElement();

    // Guarded: the widget the grid is installed on deletes it.
    QPointer<QGridLayout> grid;
    QList<QLabel *> labels;
    QList<QColor> colors;
    uint nextColumn = 0;
};
