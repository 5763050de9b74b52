#pragma once

#include <QObject>
#include <QString>
#include <QVariant>

// One device register: its raw 16-bit value, the value shown to the operator and its polling
// cadence.
class Command : public QObject
{
    Q_OBJECT
public:
    Command(QString code, QString unit, double divider, uchar interval, bool isTemperature,
            QObject *parent = nullptr);

    virtual double value();
    virtual int rawShownValue();
    virtual int rawValue();
    // The raw values that the register can hold, as a set command writes them.
    virtual int lowestRaw() const { return 0; }
    virtual int highestRaw() const { return 0xFFFF; }
    // The register can be set to this raw value once it is rounded to a whole step (a half
    // upwards, as qRound rounds): a set command would carry it as it is, and no other value.
    bool holdsRawValue(double rawValue) const;
    // A raw value in the units of rawShownValue(): for a temperature shown in Fahrenheit the
    // Fahrenheit value times the divider, otherwise the raw value itself.
    int rawShownValueOf(int rawValue) const;
    // The device has answered for this register at least once; until then value() and
    // rawShownValue() tell nothing the device said.
    bool hasValue() const;

    void setTemperatureSymbol(QString symbol);
    QString temperatureSymbol() const;
    QString code() const;
    // The divider in use: a divider of 0 or one that is not a finite number counts as 1, so
    // that no value is ever divided by zero.
    double divider() const;
    bool isTemperature() const;
    QString unitText() const;
    uchar pollInterval() const;
    bool isTimeToUpdate();
    void forceUpdate();

    static double celsiusToFahrenheit(double celsius);
    static double fahrenheitToCelsius(double fahrenheit);
    // Decimals of a number text for this divider: qRound(log10(divider)), held within 0..6
    // (a divider below 1 gives whole numbers).
    static int decimalsForDivider(double divider);
    // qRound with the result held within the int range; a value that is not a number gives 0.
    static int roundToInt(double value);
    static double effectiveDivider(double divider);

signals:
    void valueChanged();

public slots:
    virtual void setRawValue(ushort value);

protected:
    QString tempSymbol;
    QString unit;
    QString regCode;
    double regDivider;
    bool temperature;
    QVariant raw;
    double shown;
    int rawInteger;
    uchar interval;
    uchar counter;
};

// The same register read as a signed 16-bit number.
class SignedCommand : public Command
{
public:
    SignedCommand(QString code, QString unit, double divider, uchar interval, bool isTemperature,
                  QObject *parent = nullptr);

    int rawValue() override;
    void setRawValue(ushort value) override;
    int lowestRaw() const override { return -0x8000; }
    int highestRaw() const override { return 0x7FFF; }
};
