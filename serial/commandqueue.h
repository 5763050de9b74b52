#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <deque>
#include <list>

// Where a set command came from: the operator (a control, a button, a check box, an editor's OK,
// a line typed in the console, the kept check-box states) or a settings file being loaded.
enum class CommandSource : quint8 { Operator, SettingsFile };

// A command on its way out, with what the window needs to know of it when the queue hands it
// back: where it came from, and whether the console has already said that it waits.
struct QueuedCommand
{
    QString text;
    CommandSource source = CommandSource::Operator;
    bool namedWaiting = false;
};

// The serial link's outgoing commands, each ending with its CR, in classes that leave in this
// order: stop commands, the operator's other set commands, a settings file's lines, read
// requests; each class in the order it was asked for. A read request waiting goes between two
// set commands all the same, so that the device's state is read however many wait. Every
// operation costs a constant time per command it touches, so that a settings file's many
// thousand lines queue in a moment.
class CommandQueue
{
public:
    // Queues a command. A stop command goes ahead of every other command (behind the stop
    // commands already queued; the same one twice waits once), and the other set commands
    // queued before it for the same register leave the queue: sent after it, they would undo
    // it. An operator's set command goes ahead of every file line, and the file lines queued
    // before it for its register leave the queue: the operator's last action stands. Returns
    // the commands that left, as they were queued.
    QList<QueuedCommand> put(const QueuedCommand &command);
    // Takes the command to write next. After a set command (`afterSetCommand`), a waiting read
    // request goes before the next set command other than a stop command, so that however many
    // set commands wait, the device's state is still read between them.
    QueuedCommand takeNext(bool afterSetCommand);
    // Empties the queue and hands back what it held, in the order of commands().
    QList<QueuedCommand> takeAll();

    bool isEmpty() const;
    int size() const;
    bool readRequestWaiting() const;
    bool stopCommandWaiting() const;
    bool containsReadRequest(const QString &command) const;
    // The commands by class: stop commands, the operator's, the file's, read requests.
    QStringList commands() const;

    static bool isSetCommand(const QString &command);
    static bool isStopCommand(const QString &command);
    // The register a set command writes: the four characters after its 'P'.
    static QString registerOf(const QString &command);

private:
    using SetList = std::list<QueuedCommand>;

    // One class of set commands, first in, first out, with each register's commands found at
    // once.
    struct SetClass
    {
        SetList commands;
        // Where each register's set commands stand in `commands`, in their order.
        QHash<QString, std::deque<SetList::iterator>> byRegister;

        void append(const QueuedCommand &command);
        QueuedCommand takeFirst();
        void removeRegister(const QString &reg, QList<QueuedCommand> &removed);
        bool isEmpty() const { return commands.empty(); }
        void clear();
    };

    QList<QueuedCommand> stops;
    SetClass operatorSets;
    SetClass fileSets;
    QList<QueuedCommand> reads;
};
