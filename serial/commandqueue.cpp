#include "commandqueue.h"

#include "app/sharedconstants.h"

namespace {
const QChar setCommandKind('P');
const QChar lineEnd('\r');
} // namespace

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
    return stopLines.contains(command);
}

QString CommandQueue::registerOf(const QString &command)
{
    return command.mid(1, 4);
}

QStringList CommandQueue::put(const QString &command)
{
    QStringList removed;
    if (isStopCommand(command)) {
        // What was queued for the register before it goes, also when the same stop command
        // already waits (it goes once): sent after it, it would undo this one. Stop commands
        // keep their order among themselves, so none has to give way to another.
        removeSetCommandsOf(registerOf(command), removed);
        if (!stops.contains(command))
            stops.append(command);
    } else if (isSetCommand(command)) {
        const auto place = sets.insert(sets.end(), command);
        setsByRegister[registerOf(command)].push_back(place);
    } else {
        reads.append(command);
    }
    return removed;
}

void CommandQueue::removeSetCommandsOf(const QString &reg, QStringList &removed)
{
    const auto found = setsByRegister.find(reg);
    if (found == setsByRegister.end())
        return;
    for (const SetList::iterator &place : found.value()) {
        removed << *place;
        sets.erase(place);
    }
    setsByRegister.erase(found);
}

QString CommandQueue::takeNext(bool afterSetCommand)
{
    if (!stops.isEmpty())
        return stops.takeFirst();
    const bool readFirst = afterSetCommand && !reads.isEmpty();
    if (!sets.empty() && !readFirst) {
        const QString command = sets.front();
        const auto found = setsByRegister.find(registerOf(command));
        found.value().pop_front();
        if (found.value().empty())
            setsByRegister.erase(found);
        sets.pop_front();
        return command;
    }
    if (!reads.isEmpty())
        return reads.takeFirst();
    return QString();
}

QStringList CommandQueue::takeAll()
{
    const QStringList all = commands();
    stops.clear();
    sets.clear();
    setsByRegister.clear();
    reads.clear();
    return all;
}

bool CommandQueue::isEmpty() const
{
    return stops.isEmpty() && sets.empty() && reads.isEmpty();
}

int CommandQueue::size() const
{
    return stops.size() + int(sets.size()) + reads.size();
}

bool CommandQueue::readRequestWaiting() const
{
    return !reads.isEmpty();
}

bool CommandQueue::stopCommandWaiting() const
{
    return !stops.isEmpty();
}

bool CommandQueue::containsReadRequest(const QString &command) const
{
    return reads.contains(command);
}

QStringList CommandQueue::commands() const
{
    QStringList all = stops;
    for (const QString &command : sets)
        all << command;
    return all + reads;
}
