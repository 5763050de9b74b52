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

QList<QueuedCommand> CommandQueue::put(const QueuedCommand &command)
{
    QList<QueuedCommand> removed;
    const QString &text = command.text;
    if (isStopCommand(text)) {
        // What was queued for the register before it goes, also when the same stop command
        // already waits (it goes once): sent after it, it would undo this one. Stop commands
        // keep their order among themselves, so none has to give way to another.
        const QString reg = registerOf(text);
        operatorSets.removeRegister(reg, removed);
        fileSets.removeRegister(reg, removed);
        for (QueuedCommand &queued : stops) {
            if (queued.text == text) {
                queued.namedWaiting = queued.namedWaiting || command.namedWaiting;
                return removed;
            }
        }
        stops.append(command);
    } else if (isSetCommand(text)) {
        if (command.source == CommandSource::SettingsFile) {
            fileSets.append(command);
        } else {
            // The file's lines for the register would undo what the operator has just set.
            fileSets.removeRegister(registerOf(text), removed);
            operatorSets.append(command);
        }
    } else {
        reads.append(command);
    }
    return removed;
}

void CommandQueue::SetClass::append(const QueuedCommand &command)
{
    const auto place = commands.insert(commands.end(), command);
    byRegister[registerOf(command.text)].push_back(place);
}

QueuedCommand CommandQueue::SetClass::takeFirst()
{
    const QueuedCommand command = commands.front();
    const auto found = byRegister.find(registerOf(command.text));
    found.value().pop_front();
    if (found.value().empty())
        byRegister.erase(found);
    commands.pop_front();
    return command;
}

void CommandQueue::SetClass::removeRegister(const QString &reg, QList<QueuedCommand> &removed)
{
    const auto found = byRegister.find(reg);
    if (found == byRegister.end())
        return;
    for (const SetList::iterator &place : found.value()) {
        removed << *place;
        commands.erase(place);
    }
    byRegister.erase(found);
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

bool CommandQueue::stopCommandWaiting() const
{
    return !stops.isEmpty();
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
