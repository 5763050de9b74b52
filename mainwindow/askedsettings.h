#pragma once

#include <QHash>
#include <QList>
#include <QString>

// What the operator has asked of the device's registers and the device has not answered for yet:
// from the asking until the reply to a read request of the register that went out after the last
// of these commands. Replies to reads asked before that do not move the register's controls
// back, so that the controls show what the operator asked and quick clicks mean what the
// operator saw; once a later read answers, the device's state stands. Register codes and
// commands are upper-case, without their CR.
class AskedSettings
{
public:
    // A set command of the operator's is on its way (queued, or kept for an identification).
    void asked(const QString &command);
    // The link wrote a command (a read request too). True for a set command of the operator's
    // that is the last one asked for its register: it is done now, as far as the window can tell.
    bool written(const QString &command);
    // A set command is not sent after all (refused, replaced, dropped). True when that ends the
    // hold of its register: nothing of it went out, and its controls show the device's state.
    bool notSent(const QString &command);
    // The operator's own later command for the same bits took the place of this one, which
    // will not go out: the hold goes on for the later one.
    void replacedByALaterOne(const QString &command);
    // A reply for the register has come. True when its controls follow it: no hold, or the reply
    // answers a read made after the operator's commands went out, which ends the hold.
    bool replyStands(const QString &code);
    bool holds(const QString &code) const;
    // The command was asked and has not gone out yet.
    bool waitsToGoOut(const QString &command) const;
    void clear();

    static QString registerOf(const QString &command);

private:
    struct Asked
    {
        quint64 order;
        QString command;
    };
    struct Hold
    {
        // Asked and not yet written, in the order asked.
        QList<Asked> waiting;
        // A set command for the register went out since the hold began.
        bool written = false;
        // A read request of the register went out after the last set command.
        bool readAfter = false;
    };

    QHash<QString, Hold> holdsByRegister;
    quint64 nextOrder = 0;
};
