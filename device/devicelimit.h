#pragma once

#include "command.h"

#include <QList>
#include <QPointer>
#include <QString>

// One adjustable limit: a register whose value the operator sets between two bounds, each bound
// either another register's value or a fixed number.
class DeviceLimit
{
public:
    DeviceLimit(QString name, Command *limitCode, Command *minCode, Command *maxCode);
    DeviceLimit(QString name, Command *limitCode, double minValue, Command *maxCode);
    DeviceLimit(QString name, Command *limitCode, Command *minCode, double maxValue);
    DeviceLimit(QString name, Command *limitCode, double minValue, double maxValue);

    QString name() const;
    QString code() const;
    double divider() const;
    bool isTemperature() const;
    QString temperatureSymbol() const;
    QString unitText() const;
    double value() const;
    int rawShownValue() const;
    double minimum();
    double maximum();
    int rawMinimum();
    int rawMaximum();
    void forceUpdate();
    // False once the limit register is gone (the description was unloaded).
    bool isValid() const;

    // Whether the device has answered for the register behind the value, the lower and the upper
    // bound (a fixed bound is always known); until then they tell nothing the device said. A
    // register that has gone counts as unanswered.
    bool hasValue() const;
    bool hasMinimum() const;
    bool hasMaximum() const;
    bool hasValues() const { return hasValue() && hasMinimum() && hasMaximum(); }
    // The codes of the bound registers, empty for a fixed bound.
    QString minimumCode() const;
    QString maximumCode() const;
    // The registers that the limit reads: its own first, then those of its bounds.
    QList<Command *> registers() const;

private:
    void reportNullRegisters(bool checkMin, bool checkMax) const;
    double bound(const QPointer<Command> &boundRegister, double &fixedValue) const;
    double heldWithinRegister(double value) const;

    double fixedMinimum = 0;
    double fixedMaximum = 0;
    // Which bounds a register gives, so that one that has gone is not taken for a fixed bound.
    bool minimumFromRegister = false;
    bool maximumFromRegister = false;
    // Guarded: the registers belong to the description and may go before this limit does.
    QPointer<Command> minRegister;
    QPointer<Command> maxRegister;
    QPointer<Command> limitRegister;
    QString limitName;
};
