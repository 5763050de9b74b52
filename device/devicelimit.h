#pragma once

#include "command.h"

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

private:
    void reportNullRegisters(bool checkMin, bool checkMax) const;
    double bound(const QPointer<Command> &boundRegister, double &fixedValue) const;
    double heldWithinRegister(double value) const;

    double fixedMinimum = 0;
    double fixedMaximum = 0;
    // Guarded: the registers belong to the description and may go before this limit does.
    QPointer<Command> minRegister;
    QPointer<Command> maxRegister;
    QPointer<Command> limitRegister;
    QString limitName;
};
