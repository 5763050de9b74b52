#pragma once

#include "device/devicelimit.h"

#include <QDialog>
#include <QList>
#include <QMetaObject>
#include <QSize>
#include <QString>

#include <optional>

class Ui_ChangeLimitsDialog;

// Editor of one adjustable limit: a slider in raw steps and a spin box in shown units, kept in
// step; OK sends the new value to the limit's register. Until the device has answered for the
// limit's register and for the registers of its bounds, it shows what it does not know as "--",
// says what it waits for and offers nothing to send.
class ChangeLimitsDialog : public QDialog
{
    Q_OBJECT
public:
    explicit ChangeLimitsDialog(QWidget *parent = nullptr);
    ~ChangeLimitsDialog() override;

    void setLimit(DeviceLimit *limit);
    void updateMinimum();
    void updateMaximum();
    // Hides the dialog and forgets the limit; called when the description is unloaded.
    void clear();

signals:
    void sendData(QString commStr);

public slots:
    void saveResult();

private:
    void onSliderValueChanged(int value);
    void onSpinBoxValueChanged(double value);
    void onRegisterAnswered();
    void showValues();
    void showWaiting();
    void setOffered(bool offered);
    void stopWatching();
    void showRefusal();
    double divider() const;

    Ui_ChangeLimitsDialog *ui;
    // A copy of the limit handed in: the window may delete its own limit objects at unload.
    // The copy reaches the registers through guarded pointers, so a register that has gone is
    // noticed (isValid()) instead of being used.
    std::optional<DeviceLimit> currentLimit;
    // Set while the device has not answered for everything the limit reads.
    bool waiting = false;
    QList<QMetaObject::Connection> watched;
    QSize formSize;
    QString spinBoxStyle;
};
