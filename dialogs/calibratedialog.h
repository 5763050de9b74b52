#pragma once

#include <QDialog>
#include <QMetaObject>
#include <QPointer>
#include <QSize>
#include <QString>

class Command;
class Ui_CalibrateDialog;
struct calibration_t;

// Editor of one calibration coefficient: a slider in raw steps and a spin box in shown units,
// kept in step; OK sends the value to the coefficient's register in the register's own unit. Until
// the device has answered for the register, it shows "--", says what it waits for and offers
// nothing to send.
class CalibrateDialog : public QDialog
{
    Q_OBJECT
public:
    explicit CalibrateDialog(QWidget *parent = nullptr);
    ~CalibrateDialog() override;

    void setCalibrateEntry(const calibration_t &entry);
    // Hides the dialog and forgets the register; called when the description is unloaded.
    void clear();

signals:
    void sendData(QString);

public slots:
    void saveResult();

private:
    void onSliderValueChanged(int value);
    void onSpinBoxValueChanged(double value);
    void setSpinBoxValue(double value);
    void onRegisterAnswered();
    void showValue();
    void showWaiting();
    void setOffered(bool offered);
    void stopWatching();
    double divider() const;
    double shownOf(double value) const;
    int rawToSend() const;

    Ui_CalibrateDialog *ui;
    // Guarded: the register belongs to the description, which may be unloaded while the
    // dialog is open.
    QPointer<Command> currentCommand;
    // Set while the device has not answered for the register.
    bool waiting = false;
    QMetaObject::Connection watched;
    QSize formSize;
    // The register is a temperature shown in Fahrenheit: the editor shows and takes Fahrenheit.
    bool inFahrenheit = false;
    // The bounds in raw steps of the register's own unit.
    int lowestSent = 0;
    int highestSent = 0;
    // The device's value as the editor was filled with it: in raw steps of the register's own
    // unit, and as the spin box showed it.
    int filledRaw = 0;
    double filledValue = 0;
};
