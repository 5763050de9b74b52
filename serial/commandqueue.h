#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVector>

#include <deque>
#include <list>
#include <vector>

// Where a command came from. Every command is given its source where it is made.
enum class CommandSource : quint8 {
    // The operator: a control, a button, a check box, an editor's OK, a line typed in the console.
    Operator,
    // A settings file being loaded.
    SettingsFile,
    // The window's own restore of the option states kept for the device ("Keep checkboxes"): it
    // is older than anything the operator does, and takes no other command's place.
    KeptOptions,
    // The window's own read requests: the identification and the polling.
    Dialogue,
};

// A command on its way out, with what the link and the window need to know of it: where it came
// from, which bits of its register it sets, when it was asked, the model of the panel it was made
// for, and whether the console has already said that it waits.
struct QueuedCommand
{
    // The bits of a register that a set command sets when they are all its own: a value for
    // the whole register, or a register that holds no independent bits.
    static constexpr quint16 wholeRegister = 0xFFFF;

    QueuedCommand() = default;
    // A command asked for now: it takes the next place in the order of asking, which it keeps
    // wherever it is handed back and put again.
    QueuedCommand(const QString &text, CommandSource source, quint16 bits);

    QString text;
    CommandSource source = CommandSource::Dialogue;
    quint16 bits = wholeRegister;
    // The moment it was asked: commands asked later have a higher number.
    quint64 asked = 0;
    // The model of the panel on show when it was asked (0 for none); the link does not use it.
    ushort model = 0;
    bool namedWaiting = false;
};

Q_DECLARE_TYPEINFO(QueuedCommand, Q_MOVABLE_TYPE);

// A command that gave way to another one (`by`): sent after it, it would undo what `by` sets.
struct Replacement
{
    QueuedCommand command;
    QueuedCommand by;
};
Q_DECLARE_TYPEINFO(Replacement, Q_MOVABLE_TYPE);

// Commands on their way out (the serial link's queue, or the window's commands kept for the end
// of an identification), each ending with its CR when it is the link's, in classes that leave in
// this order: stop commands, the operator's other set commands (and the window's restore of the
// kept option states), a settings file's lines, read requests. Stop commands leave in the order
// they were asked; the others in the order they were put. A read request waiting goes between
// two set commands all the same, so that the device's state is read however many wait. Every
// operation costs a constant time per command it touches (and per kind of bits of the register
// concerned), so that a settings file's many thousand lines queue, and give way, in a moment.
class CommandQueue
{
public:
    // Queues a command, and takes out what it takes the place of (takesPlaceOf). A stop command
    // waits once however often it is put. A command that a command asked after it and already
    // queued takes the place of is not queued (it comes back as replaced). Returns what gave way.
    QVector<Replacement> put(const QueuedCommand &command);
    // Takes the command to write next. After a set command (`afterSetCommand`), a waiting read
    // request goes before the next set command other than a stop command, so that however many
    // set commands wait, the device's state is still read between them.
    QueuedCommand takeNext(bool afterSetCommand);
    // Empties the queue and hands back what it held, in the order of commands().
    QList<QueuedCommand> takeAll();
    // Takes out the stop commands alone, in the order asked; the other commands stay.
    QList<QueuedCommand> takeStops();
    // Marks every command that the console has not named as waiting yet, and hands them back in
    // the order of commands().
    QList<QueuedCommand> markNamedWaiting();

    bool isEmpty() const;
    int size() const;
    bool readRequestWaiting() const;
    bool containsReadRequest(const QString &command) const;
    // The commands by class: stop commands, the operator's, the file's, read requests.
    QStringList commands() const;

    // Whether the set command `later` takes the place of `earlier`, asked before it for the same
    // register: sent after `later`, `earlier` would undo what it sets, or could not matter any
    // more. A stop command takes the place of a file's every line of its register, and of the
    // operator's commands and the window's restore that set any of its bits; it never gives way
    // itself. An operator's command takes the place of a file's line that sets any of
    // its bits (the operator's last action stands), and of the operator's own earlier command,
    // or the window's restore, whose bits it sets all of (only the last one can matter). A
    // file's line and the window's restore take no other command's place.
    static bool takesPlaceOf(const QueuedCommand &later, const QueuedCommand &earlier);
    static bool isSetCommand(const QString &command);
    static bool isStopCommand(const QString &command);
    // The register a set command writes: the four characters after its 'P'.
    static QString registerOf(const QString &command);

private:
    using SetList = std::list<QueuedCommand>;

    // The commands of one register in one class that set the same bits and came from the same
    // source, in the order they were put: each is taken out by the same commands.
    struct Group
    {
        quint16 bits;
        CommandSource source;
        std::deque<SetList::iterator> places;
        // Put in the order they were asked (so far always, but a command handed back and put
        // again behind later ones breaks it).
        bool inAskedOrder = true;
    };

    // One class of set commands, first in, first out, with each register's commands found at
    // once by the bits they set.
    struct SetClass
    {
        SetList commands;
        QHash<QString, std::vector<Group>> byRegister;

        void append(const QueuedCommand &command, const QString &reg);
        QueuedCommand takeFirst();
        // Takes out what `later` takes the place of.
        void removeTakenBy(const QueuedCommand &later, const QString &reg,
                           QVector<Replacement> &removed);
        // A command of the class asked after `earlier` that takes its place, or null.
        const QueuedCommand *takingPlaceOf(const QueuedCommand &earlier, const QString &reg) const;
        bool isEmpty() const { return commands.empty(); }
        void clear();
    };

    QList<QueuedCommand> stops;
    SetClass operatorSets;
    SetClass fileSets;
    QList<QueuedCommand> reads;
};
