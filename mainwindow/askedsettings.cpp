/*
 * Tracks the operator's set commands for each register code, from the asking until a read request
 * made after the last one written is answered. asked opens or extends a register's hold with an
 * entry numbered by nextOrder, a count shared by all registers. written, notSent and
 * replacedByALaterOne take entries out as commands go out or are dropped. replyStands decides
 * whether a reply may move the controls, and ends the hold when it may.
 */
#include "askedsettings.h"

QString AskedSettings::registerOf(const QString &command)
{
    // The first character is the command letter ('P' for a set, as written() tests); the next four
    // are the register code.
    return command.mid(1, 4);
}

void AskedSettings::asked(const QString &command)
{
    Hold &hold = holdsByRegister[registerOf(command)];
    hold.waiting.append({nextOrder++, command});
    // A read already seen answered for the state before this command, so it no longer counts.
    hold.readAfter = false;
}

bool AskedSettings::written(const QString &command)
{
    const auto found = holdsByRegister.find(registerOf(command));
    if (found == holdsByRegister.end())
        return false;
    Hold &hold = found.value();
    if (!command.startsWith(QLatin1Char('P'))) {
        // A read of the register: its reply tells the state after the commands written.
        if (hold.waiting.isEmpty() && hold.written)
            hold.readAfter = true;
        return false;
    }
    // Any set command of the register that goes out (a settings file's line too) asks for a
    // read made after it.
    hold.written = true;
    hold.readAfter = false;
    quint64 order = 0;
    bool asked = false;
    // Walking from the end, order takes the latest ask of this text. With A(0), B(1), A(2)
    // waiting, writing A gives order 2 and true; writing B first gives order 1, and A(2) makes it
    // false.
    for (int i = hold.waiting.size() - 1; i >= 0; --i) {
        if (hold.waiting.at(i).command != command)
            continue;
        // The same command asked twice goes once.
        order = asked ? order : hold.waiting.at(i).order;
        asked = true;
        hold.waiting.removeAt(i);
    }
    if (!asked)
        return false;
    for (const Asked &later : qAsConst(hold.waiting)) {
        if (later.order > order)
            return false;
    }
    return true;
}

bool AskedSettings::notSent(const QString &command)
{
    const auto found = holdsByRegister.find(registerOf(command));
    if (found == holdsByRegister.end())
        return false;
    Hold &hold = found.value();
    for (int i = hold.waiting.size() - 1; i >= 0; --i) {
        if (hold.waiting.at(i).command == command)
            hold.waiting.removeAt(i);
    }
    // Once a command has gone out, only a read after it ends the hold.
    if (!hold.waiting.isEmpty() || hold.written)
        return false;
    holdsByRegister.erase(found);
    return true;
}

void AskedSettings::replacedByALaterOne(const QString &command)
{
    const auto found = holdsByRegister.find(registerOf(command));
    if (found == holdsByRegister.end())
        return;
    // The oldest of the same text: the later one took the place of the earlier.
    QList<Asked> &waiting = found.value().waiting;
    for (int i = 0; i < waiting.size(); ++i) {
        if (waiting.at(i).command == command) {
            waiting.removeAt(i);
            return;
        }
    }
}

bool AskedSettings::replyStands(const QString &code)
{
    const auto found = holdsByRegister.find(code);
    // A register without a hold always follows its replies.
    if (found == holdsByRegister.end())
        return true;
    const Hold &hold = found.value();
    // The hold stays while anything waits or no read has gone out since the last write.
    if (!hold.waiting.isEmpty() || !hold.readAfter)
        return false;
    holdsByRegister.erase(found);
    return true;
}

bool AskedSettings::holds(const QString &code) const
{
    return holdsByRegister.contains(code);
}

bool AskedSettings::waitsToGoOut(const QString &command) const
{
    const auto found = holdsByRegister.constFind(registerOf(command));
    if (found == holdsByRegister.constEnd())
        return false;
    for (const Asked &asked : found.value().waiting) {
        if (asked.command == command)
            return true;
    }
    return false;
}

void AskedSettings::clear()
{
    holdsByRegister.clear();
}
