#pragma once

#include <QCoreApplication>
#include <QMap>
#include <QString>
#include <QStringList>

struct device_t;

// The text of check-box files: the values of the registers behind a device's option check
// boxes, one "code:value" line per register, read back as the wanted option bits.
class CheckboxFile
{
    Q_DECLARE_TR_FUNCTIONS(CheckboxFile)

public:
    // What a save writes, and what it could not take from the device.
    struct Content
    {
        // The lines, in the order of each register's first option.
        QStringList lines;
        // Registers that carry options and have no value yet (no reply, or only errors), in the
        // order of their first options: left out, or written with the earlier file's value.
        QStringList leftOut;
        QStringList kept;
        // Registers carry options, but the device has sent a value for none of them: nothing is
        // to be written, so that a file is never rewritten from nothing.
        bool nothingToWrite = false;
    };

    // The line of one register: its code and its 16 bits as an unsigned decimal number, so a
    // negative value of a signed register reads back as the same bits.
    static QString line(const QString &code, int rawValue);
    // One line per register that carries options, in the order of its first option; a code
    // that names no register of the description gives no line. Only what the device has sent
    // is written: a register without a value keeps the line of the earlier file (its entries as
    // parse() reads them, the key as this class writes it) or gets none, since all ones would
    // switch every option of it on when the file is used.
    static Content content(const device_t &device, const QMap<QString, ushort> &earlier = {});
    // The lines of content() for a file written without an earlier one.
    static QStringList lines(const device_t &device);
    // Every line split at ':' with empty pieces dropped; two or more pieces give the entry
    // first piece -> second piece as a decimal number (0 when it does not convert), cut to 16
    // bits. A later line for the same code replaces an earlier one; other lines are passed over.
    static QMap<QString, ushort> parse(const QString &text);

    // The console's words for a save of the file (its name as shown) that could not take
    // everything from the device; empty when it took everything.
    static QString notSavedMessage(const QString &shownName, const Content &content);
    // The console's words for a save given up because the earlier file, whose values were to be
    // kept for the registers without one, could not be read.
    static QString earlierNotReadMessage(const QString &shownName, const Content &content);
};
