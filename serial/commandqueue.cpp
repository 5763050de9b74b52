#include "commandqueue.h"

#include "app/sharedconstants.h"

#include <algorithm>

namespace {
const QChar setCommandKind('P');
const QChar lineEnd('\r');

// The order of asking: commands are made on the GUI thread alone.
quint64 lastAsked = 0;

bool isStop(const QueuedCommand &command)
{
    return CommandQueue::isStopCommand(command.text);
}

// Keeps the stop commands in the order they were asked.
void insertInAskedOrder(QList<QueuedCommand> &list, const QueuedCommand &command)
{
    int at = list.size();
    while (at > 0 && list.at(at - 1).asked > command.asked)
        --at;
    list.insert(at, command);
}
} // namespace

QueuedCommand::QueuedCommand(const QString &text, CommandSource source, quint16 bits)
    : text(text)
    , source(source)
    , bits(bits)
    , asked(++lastAsked)
{
}

bool CommandQueue::isSetCommand(const QString &command)
{
    return command.startsWith(setCommandKind);
}

bool CommandQueue::isStopCommand(const QString &command)
{
    static const QStringList stopLines = []() {
        QStringList lines;
        for (const QString &stop : stopCommands())
            lines << stop + lineEnd;
        return lines;
    }();
    // The link's commands end with their CR; the window's are without.
    if (command.endsWith(lineEnd))
        return stopLines.contains(command);
    return command.size() == stopLines.first().size() - 1 && stopLines.contains(command + lineEnd);
}

QString CommandQueue::registerOf(const QString &command)
{
    return command.mid(1, 4);
}

bool CommandQueue::takesPlaceOf(const QueuedCommand &later, const QueuedCommand &earlier)
{
    if (later.asked <= earlier.asked || !isSetCommand(later.text) || !isSetCommand(earlier.text)
        || later.text.midRef(1, 4) != earlier.text.midRef(1, 4) || isStop(earlier))
        return false;
    // A stop takes out a file's lines of its whole register, as before; of the operator's own
    // commands (and the restore) only those for its bits: an option clicked just before the
    // laser's stop is still the operator's last word for that option.
    if (isStop(later))
        return earlier.source == CommandSource::SettingsFile || (later.bits & earlier.bits) != 0;
    if (later.source != CommandSource::Operator)
        return false;
    switch (earlier.source) {
    case CommandSource::SettingsFile:
        // The file's line goes after the operator's command: any bit they share would be the
        // file's, not the operator's last word.
        return (later.bits & earlier.bits) != 0;
    case CommandSource::Operator:
    case CommandSource::KeptOptions:
        // These go in the order asked: the earlier one matters only for bits that the later
        // one leaves alone.
        return (earlier.bits & ~later.bits) == 0;
    case CommandSource::Dialogue:
        break;
    }
    return false;
}

QVector<Replacement> CommandQueue::put(const QueuedCommand &command)
{
    QVector<Replacement> removed;
    const QString &text = command.text;
    if (!isSetCommand(text)) {
        reads.append(command);
        return removed;
    }
    const QString reg = registerOf(text);
    if (isStopCommand(text)) {
        // What was queued for the register before it goes, also when the same stop command
        // already waits (it goes once): sent after it, it would undo this one.
        operatorSets.removeTakenBy(command, reg, removed);
        fileSets.removeTakenBy(command, reg, removed);
        for (int i = 0; i < stops.size(); ++i) {
            QueuedCommand &queued = stops[i];
            if (queued.text != text || queued.model != command.model)
                continue;
            queued.namedWaiting = queued.namedWaiting || command.namedWaiting;
            if (command.asked < queued.asked) {
                // Put again after the same one asked later: it waits in its own place.
                QueuedCommand kept = stops.takeAt(i);
                kept.asked = command.asked;
                insertInAskedOrder(stops, kept);
            }
            return removed;
        }
        insertInAskedOrder(stops, command);
        return removed;
    }
    // Handed back and put again behind what was asked after it: a stop command or an operator's
    // command asked later may have taken its place already.
    const QueuedCommand *by = nullptr;
    for (const QueuedCommand &stop : qAsConst(stops)) {
        if (takesPlaceOf(stop, command)) {
            by = &stop;
            break;
        }
    }
    if (!by)
        by = operatorSets.takingPlaceOf(command, reg);
    if (!by)
        by = fileSets.takingPlaceOf(command, reg);
    if (by) {
        removed.append({command, *by});
        return removed;
    }
    if (command.source == CommandSource::SettingsFile) {
        fileSets.append(command, reg);
    } else {
        fileSets.removeTakenBy(command, reg, removed);
        operatorSets.removeTakenBy(command, reg, removed);
        operatorSets.append(command, reg);
    }
    return removed;
}

void CommandQueue::SetClass::append(const QueuedCommand &command, const QString &reg)
{
    const auto place = commands.insert(commands.end(), command);
    std::vector<Group> &groups = byRegister[reg];
    for (Group &group : groups) {
        if (group.bits != command.bits || group.source != command.source)
            continue;
        if (!group.places.empty() && group.places.back()->asked > command.asked)
            group.inAskedOrder = false;
        group.places.push_back(place);
        return;
    }
    groups.push_back({command.bits, command.source, {place}, true});
}

QueuedCommand CommandQueue::SetClass::takeFirst()
{
    QueuedCommand command = commands.front();
    const auto found = byRegister.find(registerOf(command.text));
    std::vector<Group> &groups = found.value();
    for (auto group = groups.begin(); group != groups.end(); ++group) {
        if (group->bits != command.bits || group->source != command.source)
            continue;
        // The class and each group are first in, first out: the class's first command is its
        // group's first.
        group->places.pop_front();
        if (group->places.empty())
            groups.erase(group);
        break;
    }
    if (groups.empty())
        byRegister.erase(found);
    commands.pop_front();
    return command;
}

void CommandQueue::SetClass::removeTakenBy(const QueuedCommand &later, const QString &reg,
                                           QVector<Replacement> &removed)
{
    const auto found = byRegister.find(reg);
    if (found == byRegister.end())
        return;
    std::vector<Group> &groups = found.value();
    for (auto group = groups.begin(); group != groups.end();) {
        // The commands of a group give way to the same commands, but only to one asked after
        // them: in a group in the order asked, the first that does not give way ends it.
        auto &places = group->places;
        removed.reserve(removed.size() + int(places.size()));
        for (auto place = places.begin(); place != places.end();) {
            if (takesPlaceOf(later, **place)) {
                removed.append({std::move(**place), later});
                commands.erase(*place);
                place = places.erase(place);
            } else if (group->inAskedOrder || (*place)->asked < later.asked) {
                break;
            } else {
                ++place;
            }
        }
        if (places.empty())
            group = groups.erase(group);
        else
            ++group;
    }
    if (groups.empty())
        byRegister.erase(found);
}

const QueuedCommand *CommandQueue::SetClass::takingPlaceOf(const QueuedCommand &earlier,
                                                           const QString &reg) const
{
    const auto found = byRegister.constFind(reg);
    if (found == byRegister.constEnd())
        return nullptr;
    // The last one put of a group is the one asked last, or as late as any (a group out of
    // the order asked is searched whole).
    for (const Group &group : found.value()) {
        if (group.inAskedOrder) {
            if (takesPlaceOf(*group.places.back(), earlier))
                return &*group.places.back();
            continue;
        }
        for (const SetList::iterator &place : group.places) {
            if (takesPlaceOf(*place, earlier))
                return &*place;
        }
    }
    return nullptr;
}

void CommandQueue::SetClass::clear()
{
    commands.clear();
    byRegister.clear();
}

QueuedCommand CommandQueue::takeNext(bool afterSetCommand)
{
    if (!stops.isEmpty())
        return stops.takeFirst();
    const bool readFirst = afterSetCommand && !reads.isEmpty();
    if (!readFirst) {
        if (!operatorSets.isEmpty())
            return operatorSets.takeFirst();
        if (!fileSets.isEmpty())
            return fileSets.takeFirst();
    }
    if (!reads.isEmpty())
        return reads.takeFirst();
    return QueuedCommand();
}

QList<QueuedCommand> CommandQueue::takeAll()
{
    QList<QueuedCommand> all = stops;
    all.reserve(size());
    for (const QueuedCommand &command : operatorSets.commands)
        all << command;
    for (const QueuedCommand &command : fileSets.commands)
        all << command;
    all << reads;
    stops.clear();
    operatorSets.clear();
    fileSets.clear();
    reads.clear();
    return all;
}

QList<QueuedCommand> CommandQueue::takeStops()
{
    const QList<QueuedCommand> taken = stops;
    stops.clear();
    return taken;
}

QList<QueuedCommand> CommandQueue::markNamedWaiting()
{
    QList<QueuedCommand> marked;
    auto mark = [&marked](QueuedCommand &command) {
        if (command.namedWaiting)
            return;
        command.namedWaiting = true;
        marked << command;
    };
    for (QueuedCommand &command : stops)
        mark(command);
    for (QueuedCommand &command : operatorSets.commands)
        mark(command);
    for (QueuedCommand &command : fileSets.commands)
        mark(command);
    for (QueuedCommand &command : reads)
        mark(command);
    return marked;
}

bool CommandQueue::isEmpty() const
{
    return stops.isEmpty() && operatorSets.isEmpty() && fileSets.isEmpty() && reads.isEmpty();
}

int CommandQueue::size() const
{
    return stops.size() + int(operatorSets.commands.size()) + int(fileSets.commands.size())
           + reads.size();
}

bool CommandQueue::readRequestWaiting() const
{
    return !reads.isEmpty();
}

bool CommandQueue::containsReadRequest(const QString &command) const
{
    for (const QueuedCommand &read : reads) {
        if (read.text == command)
            return true;
    }
    return false;
}

QStringList CommandQueue::commands() const
{
    QStringList all;
    for (const QueuedCommand &command : stops)
        all << command.text;
    for (const QueuedCommand &command : operatorSets.commands)
        all << command.text;
    for (const QueuedCommand &command : fileSets.commands)
        all << command.text;
    for (const QueuedCommand &command : reads)
        all << command.text;
    return all;
}
