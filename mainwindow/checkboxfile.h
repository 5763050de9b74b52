#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

struct device_t;

// The text of check-box files: the values of the registers behind a device's option check
// boxes, one "code:value" line per register, read back as the wanted option bits.
class CheckboxFile
{
public:
    // The line of one register: its code and its 16 bits as an unsigned decimal number, so a
    // negative value of a signed register reads back as the same bits.
    static QString line(const QString &code, int rawValue);
    // One line per register that carries options, in the order of its first option; a code
    // that names no register of the description gives no line.
    static QStringList lines(const device_t &device);
    // Every line split at ':' with empty pieces dropped; two or more pieces give the entry
    // first piece -> second piece as a decimal number (0 when it does not convert), cut to 16
    // bits. A later line for the same code replaces an earlier one; other lines are passed over.
    static QMap<QString, ushort> parse(const QString &text);
};
