/*
 * Command keeps each register reading three ways: the QVariant raw (the int -1 until the first
 * reply), rawInteger, and shown, which is rawInteger divided by the divider. value() and
 * rawShownValue() convert shown to Fahrenheit only for a temperature register whose symbol is "F".
 * SignedCommand reads the same 16 bits as a signed number. Polling cadence comes from counter and
 * interval through isTimeToUpdate().
 */
#include "command.h"

#include "app/appsettings.h"
#include "app/sharedconstants.h"

#include <QtMath>

#include <cmath>
#include <limits>

namespace {
const QString fahrenheitSymbol = QStringLiteral("F");
}

// The interval is held within 1..100, so the modulo in isTimeToUpdate() never divides by zero.
Command::Command(QString code, QString unit, double divider, uchar interval, bool isTemperature,
                 QObject *parent)
    : QObject(parent)
    , unit(unit)
    , regCode(code)
    , regDivider(effectiveDivider(divider))
    , temperature(isTemperature)
    , raw(-1)
    , interval(interval == 0 ? 1 : (interval > 100 ? 100 : interval))
    , counter(0)
{
    // Before the first reply the register reads as all ones, the same as rawValue() says.
    rawInteger = 0xFFFF;
    // With divider 10, a register never read shows 65535 / 10 = 6553.5.
    shown = rawInteger / regDivider;
    tempSymbol = globalAppSettings.temperatureSymbol();
    emit valueChanged();
}

double Command::value()
{
    if (temperature && tempSymbol == fahrenheitSymbol)
        return 9 * shown / 5 + 32;
    return shown;
}

int Command::rawShownValue()
{
    if (temperature && tempSymbol == fahrenheitSymbol)
        return roundToInt((9 * shown / 5 + 32) * regDivider);
    return rawInteger;
}

int Command::rawValue()
{
    // Before any reply, raw -1 masks to 0xFFFF.
    return int(raw.toInt() & 0xFFFF);
}

int Command::rawShownValueOf(int rawValue) const
{
    if (temperature && tempSymbol == fahrenheitSymbol)
        return roundToInt((9 * (rawValue / regDivider) / 5 + 32) * regDivider);
    return rawValue;
}

bool Command::holdsRawValue(double rawValue) const
{
    // Written so that a value that is not a number is held by no register.
    return rawValue >= lowestRaw() - 0.5 && rawValue < highestRaw() + 0.5;
}

bool Command::hasValue() const
{
    // The int -1 until the first reply; every reply stores an unsigned 16-bit value.
    return raw.toInt() >= 0;
}

void Command::setRawValue(ushort value)
{
    raw = QVariant(uint(value));
    rawInteger = value;
    shown = value / regDivider;
    emit valueChanged();
}

void Command::setTemperatureSymbol(QString symbol)
{
    tempSymbol = symbol;
    emit valueChanged();
}

QString Command::temperatureSymbol() const
{
    return tempSymbol;
}

QString Command::code() const
{
    return regCode;
}

double Command::divider() const
{
    return regDivider;
}

bool Command::isTemperature() const
{
    return temperature;
}

QString Command::unitText() const
{
    return temperature ? unit + tempSymbol : unit;
}

uchar Command::pollInterval() const
{
    return interval;
}

bool Command::isTimeToUpdate()
{
    // The counter runs 0..100 and then restarts at 0. With interval 3 it is due at 0, 3, ..., 99,
    // then again at 0.
    const bool due = (counter % interval) == 0;
    counter = (counter + 1 > 100) ? 0 : counter + 1;
    return due;
}

void Command::forceUpdate()
{
    // interval % interval is 0, so the next call is due.
    counter = interval;
}

double Command::celsiusToFahrenheit(double celsius)
{
    return celsius * 9 / 5 + 32;
}

double Command::fahrenheitToCelsius(double fahrenheit)
{
    return (fahrenheit - 32) * 5 / 9;
}

int Command::decimalsForDivider(double divider)
{
    if (!std::isfinite(divider) || divider <= 0)
        return 0;
    const double digits = std::log10(divider);
    if (digits <= 0)
        return 0;
    // Example: divider 100 gives log10 = 2, so 2 decimals; 1e9 gives 9, held to 6.
    return qMin(roundToInt(digits), 6);
}

int Command::roundToInt(double value)
{
    if (std::isnan(value))
        return 0;
    const double low = std::numeric_limits<int>::min();
    const double high = std::numeric_limits<int>::max();
    if (value <= low)
        return std::numeric_limits<int>::min();
    // The margin keeps qRound from producing a result past INT_MAX.
    if (value >= high - 0.5)
        return std::numeric_limits<int>::max();
    return qRound(value);
}

double Command::effectiveDivider(double divider)
{
    return (divider == 0 || !std::isfinite(divider)) ? 1.0 : divider;
}

SignedCommand::SignedCommand(QString code, QString unit, double divider, uchar interval,
                             bool isTemperature, QObject *parent)
    : Command(code, unit, divider, interval, isTemperature, parent)
{
    rawInteger = -1;
    // A signed register never read shows -1 / divider.
    shown = rawInteger / regDivider;
}

int SignedCommand::rawValue()
{
    // Example: 0xFFFE reads as -2.
    return int(qint16(quint16(raw.toInt() & 0xFFFF)));
}

void SignedCommand::setRawValue(ushort value)
{
    // The stored -1 of a register never read equals no 16-bit value.
    if (raw.toUInt() == value)
        return;
    raw = QVariant(uint(value));
    rawInteger = qint16(value);
    shown = rawInteger / regDivider;
    emit valueChanged();
}
