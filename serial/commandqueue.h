#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <deque>
#include <list>

// The serial link's outgoing commands, each ending with its CR: stop commands first, then the
// other set commands and the read requests, each kind in the order it was asked for. Every
// operation costs a constant time per command it touches, so that a settings file's many
// thousand lines queue in a moment.
class CommandQueue
{
public:
    // Queues a command. A stop command goes ahead of every other command (behind the stop
    // commands already queued; the same one twice waits once), and the other set commands
    // queued before it for the same register leave the queue: sent after it, they would undo
    // it. Returns those, as they were queued.
    QStringList put(const QString &command);
    // Takes the command to write next. After a set command (`afterSetCommand`), a waiting read
    // request goes before the next set command, so that however many set commands wait, the
    // device's state is still read between them; stop commands go first all the same.
    QString takeNext(bool afterSetCommand);
    // Empties the queue and hands back what it held: stop commands, the other set commands,
    // then the read requests, each kind in its order.
    QStringList takeAll();

    bool isEmpty() const;
    int size() const;
    bool readRequestWaiting() const;
    bool stopCommandWaiting() const;
    bool containsReadRequest(const QString &command) const;
    // The commands in the order of takeAll (the tests look at it).
    QStringList commands() const;

    static bool isSetCommand(const QString &command);
    static bool isStopCommand(const QString &command);
    // The register a set command writes: the four characters after its 'P'.
    static QString registerOf(const QString &command);

private:
    using SetList = std::list<QString>;

    void removeSetCommandsOf(const QString &reg, QStringList &removed);

    QStringList stops;
    SetList sets;
    // Where each register's set commands stand in `sets`, in their order.
    QHash<QString, std::deque<SetList::iterator>> setsByRegister;
    QStringList reads;
};
