/*
 * Implements DeviceLimit by forwarding to the limit register through guarded pointers. Each
 * accessor falls back to an empty text, 1.0, 0 or false once that register has gone. minimum() and
 * maximum() take a bound from bound(), then pass it through heldWithinRegister(); the raw forms
 * multiply that result by the divider and round it.
 */
#include "devicelimit.h"

#include <QDebug>
#include <QtMath>

namespace {
// Readings within 0.0001 of zero count as exactly 0, so -0.00003 is shown as 0.0.
double smallToZero(double value)
{
    return qAbs(value) < 0.0001 ? 0.0 : value;
}
} // namespace

DeviceLimit::DeviceLimit(QString name, Command *limitCode, Command *minCode, Command *maxCode)
    : minimumFromRegister(true)
    , maximumFromRegister(true)
    , minRegister(minCode)
    , maxRegister(maxCode)
    , limitRegister(limitCode)
    , limitName(name)
{
    reportNullRegisters(true, true);
}

DeviceLimit::DeviceLimit(QString name, Command *limitCode, double minValue, Command *maxCode)
    : fixedMinimum(minValue)
    , maximumFromRegister(true)
    , maxRegister(maxCode)
    , limitRegister(limitCode)
    , limitName(name)
{
    reportNullRegisters(false, true);
}

DeviceLimit::DeviceLimit(QString name, Command *limitCode, Command *minCode, double maxValue)
    : fixedMaximum(maxValue)
    , minimumFromRegister(true)
    , minRegister(minCode)
    , limitRegister(limitCode)
    , limitName(name)
{
    reportNullRegisters(true, false);
}

DeviceLimit::DeviceLimit(QString name, Command *limitCode, double minValue, double maxValue)
    : fixedMinimum(minValue)
    , fixedMaximum(maxValue)
    , limitRegister(limitCode)
    , limitName(name)
{
    reportNullRegisters(false, false);
}

// Only logs. A null register is kept, and the accessors then take their fallbacks.
void DeviceLimit::reportNullRegisters(bool checkMin, bool checkMax) const
{
    if (!limitRegister)
        qDebug() << "DeviceLimit"
                 << "limitCode pointer is NULL";
    if (checkMin && !minRegister)
        qDebug() << "DeviceLimit"
                 << "minCode pointer is NULL";
    if (checkMax && !maxRegister)
        qDebug() << "DeviceLimit"
                 << "maxCode pointer is NULL";
}

QString DeviceLimit::name() const
{
    return limitName;
}

QString DeviceLimit::code() const
{
    return limitRegister ? limitRegister->code() : QString();
}

double DeviceLimit::divider() const
{
    // 1.0 leaves a number unchanged when it is multiplied or divided by the divider of a register
    // that has gone.
    return limitRegister ? limitRegister->divider() : 1.0;
}

bool DeviceLimit::isTemperature() const
{
    return limitRegister && limitRegister->isTemperature();
}

QString DeviceLimit::temperatureSymbol() const
{
    // isTemperature() checks the register first, so it is only dereferenced while present.
    return isTemperature() ? limitRegister->temperatureSymbol() : QString();
}

QString DeviceLimit::unitText() const
{
    return limitRegister ? limitRegister->unitText() : QString();
}

double DeviceLimit::value() const
{
    return limitRegister ? smallToZero(limitRegister->value()) : 0.0;
}

int DeviceLimit::rawShownValue() const
{
    // The register's value times its divider, rounded: 25.3 with divider 10 gives 253. Unlike
    // value(), a value near zero is not set to 0.
    return limitRegister ? Command::roundToInt(limitRegister->value() * limitRegister->divider())
                         : 0;
}

double DeviceLimit::bound(const QPointer<Command> &boundRegister, double &fixedValue) const
{
    double v;
    if (boundRegister) {
        v = boundRegister->value();
        // The reading is written into the fixed field, so if the bound register goes, its last
        // reading stays as the bound.
        fixedValue = v;
    } else {
        v = fixedValue;
        // A fixed number is converted when the limit register shows Fahrenheit (100 becomes 212).
        // A register's reading is used as it is.
        if (isTemperature() && limitRegister->temperatureSymbol() == QLatin1String("F"))
            v = Command::celsiusToFahrenheit(v);
    }
    return smallToZero(v);
}

// A bound that the limit's register cannot hold (a description's fixed bound beyond its 16 bits,
// or below 0 for an unsigned register) is held at what it can: a value outside would go out cut
// to 16 bits, and the device would get another value than the one shown.
double DeviceLimit::heldWithinRegister(double value) const
{
    if (!limitRegister)
        return value;
    // The register's raw range in shown units. If that range is 0 to 65535 and the divider is 10,
    // a bound of 7000 is held at 6553.5.
    double lowest = limitRegister->lowestRaw() / divider();
    double highest = limitRegister->highestRaw() / divider();
    if (temperatureSymbol() == QLatin1String("F")) {
        lowest = Command::celsiusToFahrenheit(lowest);
        highest = Command::celsiusToFahrenheit(highest);
    }
    return qBound(lowest, value, highest);
}

double DeviceLimit::minimum()
{
    return heldWithinRegister(bound(minRegister, fixedMinimum));
}

double DeviceLimit::maximum()
{
    return heldWithinRegister(bound(maxRegister, fixedMaximum));
}

int DeviceLimit::rawMinimum()
{
    // A minimum of 12.5 with divider 10 gives 125.
    return Command::roundToInt(minimum() * divider());
}

int DeviceLimit::rawMaximum()
{
    return Command::roundToInt(maximum() * divider());
}

void DeviceLimit::forceUpdate()
{
    if (limitRegister)
        limitRegister->forceUpdate();
}

bool DeviceLimit::isValid() const
{
    return !limitRegister.isNull();
}

bool DeviceLimit::hasValue() const
{
    return limitRegister && limitRegister->hasValue();
}

bool DeviceLimit::hasMinimum() const
{
    // A register bound needs both the register and an answer from the device.
    return !minimumFromRegister || (minRegister && minRegister->hasValue());
}

bool DeviceLimit::hasMaximum() const
{
    return !maximumFromRegister || (maxRegister && maxRegister->hasValue());
}

QString DeviceLimit::minimumCode() const
{
    return minRegister ? minRegister->code() : QString();
}

QString DeviceLimit::maximumCode() const
{
    return maxRegister ? maxRegister->code() : QString();
}

QList<Command *> DeviceLimit::registers() const
{
    QList<Command *> out;
    // Order is limit, minimum, maximum, and missing registers are skipped. A register that serves
    // two roles is listed twice.
    for (Command *reg : {limitRegister.data(), minRegister.data(), maxRegister.data()}) {
        if (reg)
            out << reg;
    }
    return out;
}
