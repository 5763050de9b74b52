#include "comport.h"

#include "app/appsettings.h"
#include "app/sharedconstants.h"

#include <QDebug>
#include <QFileInfo>
#include <QTimer>

#include <limits>

#include <poll.h>

namespace {
const int answerTimeoutMs = 1000;
// However the line behaves (a stray byte every now and then, a flood of lines, one endless
// line), a read request without an acceptable reply ends in a time-out this long after it was
// handed to the port. A reply in pieces that keep coming within the answer time-out still has
// three seconds to complete.
const int replyDeadlineMs = 3000;
const uint defaultCommandsDelayMs = 150;
// No device needs minutes after a stop command, and a pause taken as a description gives it
// (up to 49 days) would hold everything behind it, a further stop command and the reads of the
// laser and TEC states among them. Every stop command waits the whole pause after the one before
// it: a device that ignores commands during its pause would lose a stop command sent sooner.
const uint longestStopPauseMs = 5000;
const QChar setCommandKind('P');
const QChar lineEnd('\r');

// A command as it was asked for: without the line end that the queue gives it.
QString withoutLineEnd(const QString &command)
{
    return command.left(command.size() - 1);
}
QueuedCommand withoutLineEnd(QueuedCommand command)
{
    command.text = withoutLineEnd(command.text);
    return command;
}
// A reply line is ten bytes; what piles up without ever forming one is dropped beyond this.
const int maxReceiveBuffer = 4096;
const int keptReceiveHead = 16;

// The port's own error text is often meaningless when the far end of the line goes away
// ("Unknown error", "Resource temporarily unavailable"): the kind of error says what happened,
// and the system's text follows when there is one.
QString errorText(const QString &name, QSerialPort *port, QSerialPort::SerialPortError error)
{
    QString what;
    switch (error) {
    case QSerialPort::DeviceNotFoundError:
        what = ComPort::tr("the port %1 does not exist").arg(name);
        break;
    case QSerialPort::PermissionError:
        what = ComPort::tr("no permission to open %1, or it is in use").arg(name);
        break;
    case QSerialPort::OpenError:
        what = ComPort::tr("%1 is already open").arg(name);
        break;
    case QSerialPort::WriteError:
        what = ComPort::tr("cannot write to %1").arg(name);
        break;
    case QSerialPort::ReadError:
        what = ComPort::tr("cannot read from %1: the device was disconnected or the line broke")
                   .arg(name);
        break;
    case QSerialPort::ResourceError:
        what = ComPort::tr("%1 became unavailable: the device was removed").arg(name);
        break;
    case QSerialPort::UnsupportedOperationError:
        what = ComPort::tr("%1 does not support this setting").arg(name);
        break;
    case QSerialPort::TimeoutError:
        what = ComPort::tr("%1 timed out").arg(name);
        break;
    case QSerialPort::NotOpenError:
        what = ComPort::tr("%1 is not open").arg(name);
        break;
    default:
        // A kind the serial library does not name (a folder, a plain file): the system's own
        // words say what is wrong.
        what = ComPort::tr("%1 cannot be used as a port").arg(name);
        break;
    }
    const QString system = port->errorString();
    if (system.isEmpty() || system == QLatin1String("Unknown error"))
        return error == QSerialPort::UnknownError
                   ? what + ComPort::tr(" (the system gave no reason)")
                   : what;
    return what + QStringLiteral(" (") + system + QLatin1Char(')');
}

int timerInterval(uint ms)
{
    return int(qMin(ms, uint(std::numeric_limits<int>::max())));
}
} // namespace

ComPort::ComPort(AppSettings *appSettings, QObject *parent)
    : QObject(parent)
    , settings(appSettings)
{
    if (!settings)
        qDebug() << "ComPort"
                 << "appSettings pointer is NULL";

    serialPort = new QSerialPort(nullptr);
    busy = false;
    stopCommandDelay = 900;

    answerTimer = new QTimer(nullptr);
    answerTimer->setInterval(answerTimeoutMs);
    answerTimer->setSingleShot(true);
    // A coarse timer may fire up to 5 % early; the device is given its full second.
    answerTimer->setTimerType(Qt::PreciseTimer);
    connect(answerTimer, &QTimer::timeout, this, &ComPort::timeOut);
    replyDeadline = new QTimer(this);
    replyDeadline->setSingleShot(true);
    replyDeadline->setTimerType(Qt::PreciseTimer);
    connect(replyDeadline, &QTimer::timeout, this, &ComPort::timeOut);

    sendTimer = new QTimer(this);
    sendTimer->setSingleShot(true);
    sendTimer->setTimerType(Qt::PreciseTimer);
    connect(sendTimer, &QTimer::timeout, this, &ComPort::writeToPort);
    stopDelayTimer = new QTimer(this);
    stopDelayTimer->setSingleShot(true);
    stopDelayTimer->setTimerType(Qt::PreciseTimer);
    connect(stopDelayTimer, &QTimer::timeout, this, &ComPort::waitForNextCommandSlot);
    endingBound = new QTimer(this);
    endingBound->setSingleShot(true);
    connect(endingBound, &QTimer::timeout, this, &ComPort::finishStops);
    writeWatch = new QTimer(this);
    writeWatch->setSingleShot(true);
    writeWatch->setTimerType(Qt::PreciseTimer);
    connect(writeWatch, &QTimer::timeout, this, &ComPort::writeStalled);

    connect(serialPort, &QSerialPort::bytesWritten, this, &ComPort::dataIsWritten);
    connect(serialPort, &QSerialPort::readyRead, this, &ComPort::needToRead);
    connect(serialPort, &QSerialPort::errorOccurred, this, &ComPort::errorSlot);
}

ComPort::~ComPort()
{
    closePort();
    answerTimer->deleteLater();
    emit portNewState(isOpen());
    // Deleted later, like the timer, so that a listener may destroy the link from inside one
    // of the port's own signals.
    serialPort->deleteLater();
}

bool ComPort::isOpen() const
{
    return serialPort->isOpen();
}

void ComPort::closePort()
{
    if (serialPort->isOpen())
        serialPort->close();
    stopWaitingForReply();
    replyAwaited = false;
    sendTimer->stop();
    stopDelayTimer->stop();
    busy = false;
    // A set command handed to the port but not reported written may not have reached the
    // device: it is handed back with the queue's, before them.
    dropUnreportedWrites();
    emptyQueue();
    emit portNewState(isOpen());
    if (endingWithStops) {
        endingWithStops = false;
        endingBound->stop();
        emit stopsEnded(stopsWrittenAtTheEnd);
    }
}

void ComPort::setPortState(bool open)
{
    if (!settings) {
        // Without the settings there is no port name, so nothing can be opened; closing still
        // works and reports as usual.
        busy = false;
        if (!open) {
            closePort();
            return;
        }
        qWarning() << "ComPort: no settings object, the port is not opened";
        emit errorOccuredSignal(tr("No port settings: the port cannot be opened"));
        emit portNewState(isOpen());
        return;
    }

    setPortNameToOpen(settings->comPort());
    busy = false;
    if (!open) {
        closePort();
        return;
    }

    forgetUnreportedWrites();
    reportedErrors = 0;
    opening = true;
    bool ok = serialPort->open(QIODevice::ReadWrite);
    if (ok)
        ok = serialPort->setStopBits(settings->comStopBits() == 1 ? QSerialPort::OneStop
                                                                  : QSerialPort::TwoStop);
    if (ok)
        ok = serialPort->setParity(QSerialPort::NoParity);
    if (ok)
        ok = serialPort->setBaudRate(qint32(settings->comBaudrate()), QSerialPort::AllDirections);
    opening = false;
    // A failure that the port has reported itself has been named already, with the port and
    // what is wrong; its bare system text would only take that message's place.
    if (!ok && reportedErrors == 0) {
        emit errorOccuredSignal(serialPort->error() == QSerialPort::NoError
                                    ? shownPortName + QStringLiteral(": ")
                                          + serialPort->errorString()
                                    : errorText(shownPortName, serialPort, serialPort->error()));
    }
    emit portNewState(isOpen());
}

// The serial library locks a port under the name it is given. One device named through links
// (/dev/serial/by-id/..., a link of the operator's own) would get a lock for each name, and two
// programs could share the line unawares, each taking the other's replies; so the port is
// opened under the device that the name leads to, which gives it one lock whatever name points
// at it. The name is followed at every open: a link put on another device since (an adapter
// plugged in again) leads to that one. Messages keep the name as the settings give it.
void ComPort::setPortNameToOpen(const QString &name)
{
    serialPort->setPortName(name);
    shownPortName = serialPort->portName();
    if (name.isEmpty())
        return;
    // Where the serial library looks for the name: a bare name ("ttyUSB0") lies in /dev.
    const bool isPath = name.startsWith(QLatin1Char('/')) || name.startsWith(QLatin1String("./"))
                        || name.startsWith(QLatin1String("../"));
    const QString location = isPath ? name : QStringLiteral("/dev/") + name;
    // Empty for a name that leads nowhere (a missing device, a dangling link, a loop of links):
    // the open then fails under the name given, with the system's reason.
    const QString device = QFileInfo(location).canonicalFilePath();
    if (!device.isEmpty() && device != location)
        serialPort->setPortName(device);
}

void ComPort::changeBaudRate(int baud)
{
    if (!settings) {
        qWarning() << "ComPort: no settings object, the baud rate is not stored";
        return;
    }
    settings->setComBaudrate(uint(baud));
    if (isOpen()) {
        setPortState(false);
        setPortState(true);
    }
}

void ComPort::setStopBits(int stopBits)
{
    if (!settings) {
        qWarning() << "ComPort: no settings object, the stop bits are not stored";
        return;
    }
    settings->setComStopBits(stopBits);
    if (isOpen()) {
        setPortState(false);
        setPortState(true);
    }
}

void ComPort::errorSlot(QSerialPort::SerialPortError error)
{
    busy = false;
    // One attempt to open is named once: a file that is no terminal, for one, fails two
    // requests of the serial library in a row.
    if (error == QSerialPort::NoError || (opening && reportedErrors > 0))
        return;
    ++reportedErrors;
    emit errorOccuredSignal(errorText(shownPortName, serialPort, error));
    closePort();
}

// The port has not reported a command written within the reply time-out: the line is held (a
// device or adapter that keeps its flow control shut) or the driver stalled. Nothing more would
// ever go out, so this is a failed line: reported as a port error, and the port is closed. The
// set commands that did not get out are handed back first, so that the error's listener can
// name them.
void ComPort::writeStalled()
{
    if (unreportedWrites.isEmpty())
        return;
    // The event loop may have been held up itself (a long panel build) while the line was
    // free: the port then takes the bytes when the loop comes round to it, and its report
    // follows. The line is stalled only when it does not take them.
    pollfd line = {serialPort->handle(), POLLOUT, 0};
    if (!writeWatchExtended && ::poll(&line, 1, 0) == 1 && (line.revents & POLLOUT)) {
        writeWatchExtended = true;
        writeWatch->start(answerTimeoutMs);
        return;
    }
    // A command typed in the console may be long: the message names its start.
    const int shownCommandLength = 40;
    QString command = withoutLineEnd(unreportedWrites.first().command.text);
    if (command.size() > shownCommandLength)
        command = command.left(shownCommandLength) + QStringLiteral("...");
    dropUnreportedWrites();
    emit errorOccuredSignal(tr("cannot write to %1: the port did not take %2 within %3 ms (the "
                               "line is held or the port stalled)")
                                .arg(shownPortName, command)
                                .arg(answerTimeoutMs));
    closePort();
}

QStringList ComPort::putIntoQueue(QString str)
{
    QStringList replaced;
    const QueuedCommand command(str, CommandSource::Operator, QueuedCommand::wholeRegister);
    for (const Replacement &replacement : putIntoQueue(command))
        replaced << replacement.command.text;
    return replaced;
}

QVector<Replacement> ComPort::putIntoQueue(const QueuedCommand &command)
{
    QueuedCommand queued = command;
    queued.text.append(lineEnd);
    // Only the stop commands go out while the program ends.
    if (endingWithStops && !CommandQueue::isStopCommand(queued.text)) {
        (CommandQueue::isSetCommand(queued.text) ? droppedSetCommands : droppedOtherCommands)
            << command;
        return {};
    }
    // Set commands leave in the order they were asked for, ahead of the read requests, so the
    // operator's last click is the one that stays on the device; a stop command goes next,
    // and what was queued for its register before it does not follow it; the operator's
    // commands go ahead of a settings file's lines, and the file's lines for the same bits do
    // not follow them.
    QVector<Replacement> replaced = commandQueue.put(queued);
    // A settings file's many lines may give way to one command: each is cut in its own place,
    // and the one that took their place once.
    QueuedCommand by;
    for (Replacement &replacement : replaced) {
        replacement.command.text.chop(1);
        if (replacement.by.text.size() != by.text.size() + 1
            || !replacement.by.text.startsWith(by.text) || replacement.by.asked != by.asked)
            by = withoutLineEnd(replacement.by);
        replacement.by = by;
    }
    // A write already scheduled takes it: the commands delay holds between any two commands,
    // also when the queue was emptied and filled again meanwhile.
    if (!busy && !sendTimer->isActive()) {
        if (commandQueue.size() == 1)
            writeToPort();
        else
            startToSendNextCommand();
    }
    return replaced;
}

void ComPort::writeToPort()
{
    if (commandQueue.isEmpty())
        return;
    // One command on the line at a time: a scheduled write that finds another command already
    // written (the queue was emptied and refilled meanwhile) leaves the queue to that command's
    // completion.
    if (busy)
        return;
    sendTimer->stop();
    replyDeadline->stop();
    busy = true;
    receiveBuffer.clear();

    currentEntry = commandQueue.takeNext(lastTakenWasSet);
    currentCommand = currentEntry.text;
    const QByteArray bytes = currentCommand.toLocal8Bit();
    expectedCount = bytes.size();
    currentKind = currentCommand.at(0);
    lastTakenWasSet = currentKind == setCommandKind;
    replyAwaited = false;

    if (!serialPort->isOpen())
        return;
    lastWrittenCommand = currentCommand;
    unreportedWrites.append({currentEntry, expectedCount});
    // Counted from the oldest command that the port has not yet reported written.
    if (!writeWatch->isActive())
        watchWrite();
    if (currentKind != setCommandKind) {
        replyAwaited = true;
        replyDeadline->start(replyDeadlineMs);
    }
    if (serialPort->write(bytes) == -1) {
        dropUnreportedWrites();
        errorTimeout();
    }
}

void ComPort::dataIsWritten(qint64 length)
{
    qint64 left = length;
    while (left > 0 && !unreportedWrites.isEmpty()) {
        UnreportedWrite &oldest = unreportedWrites.first();
        const qint64 taken = qMin(left, oldest.bytesLeft);
        oldest.bytesLeft -= taken;
        left -= taken;
        if (oldest.bytesLeft > 0)
            return;

        const QString command = unreportedWrites.takeFirst().command.text;
        if (unreportedWrites.isEmpty())
            writeWatch->stop();
        else
            watchWrite();
        emit writeToConsoleSignal(QStringLiteral("-> ") + command, Qt::white);
        emit commandWritten(withoutLineEnd(command));
        // Only the command handed over last is the current one; an earlier one reported in
        // the same breath is just echoed.
        if (!unreportedWrites.isEmpty())
            continue;

        const bool stop = CommandQueue::isStopCommand(lastWrittenCommand);
        if (endingWithStops && stop)
            stopsWrittenAtTheEnd << withoutLineEnd(lastWrittenCommand);
        if (currentKind != setCommandKind) {
            // While the program ends, no reply is awaited.
            if (endingWithStops) {
                replyDeadline->stop();
                replyAwaited = false;
                waitForNextCommandSlot();
                return;
            }
            // A device that answers at once can get its reply in before the port reports the
            // request written; that reply has already freed the link, and a timer started now
            // would report a time-out for a request that was answered.
            if (busy)
                answerTimer->start(answerTimeoutMs);
            return;
        }
        if (stop) {
            // The last stop command of the end needs no pause: nothing follows it.
            if (endingWithStops && commandQueue.isEmpty()) {
                finishStops();
                return;
            }
            // The link stays taken until the pause is over.
            busy = true;
            stopDelayTimer->start(timerInterval(stopCommandDelay));
            return;
        }
        waitForNextCommandSlot();
        return;
    }
}

void ComPort::waitForNextCommandSlot()
{
    busy = false;
    if (startToSendNextCommand())
        return;
    if (endingWithStops)
        finishStops();
    else
        emit dataIsSentSignal();
}

bool ComPort::startToSendNextCommand()
{
    if (busy)
        return false;
    if (commandQueue.isEmpty())
        return false;
    // A write already scheduled keeps its time: lines that the device sends unasked must not
    // push it back again and again.
    if (!sendTimer->isActive())
        sendTimer->start(timerInterval(commandsDelayMs()));
    return true;
}

void ComPort::needToRead()
{
    answerTimer->stop();
    receiveBuffer.append(serialPort->readAll());
    // While the program ends nothing is read: no reply is awaited and none is passed on.
    if (endingWithStops) {
        receiveBuffer.clear();
        return;
    }

    if (currentKind == setCommandKind) {
        receiveBuffer.clear();
        // Bytes during a stop command's pause do not shorten it: the device gets the whole
        // pause before anything else is written, even when they come before the port has
        // reported the stop command written (that report begins the pause).
        const bool stopPending
            = stopDelayTimer->isActive()
              || (!unreportedWrites.isEmpty() && CommandQueue::isStopCommand(currentCommand));
        if (!stopPending)
            busy = false;
        return;
    }

    const int end = receiveBuffer.indexOf(char(lineEnd.unicode()));
    if (end >= 0 && (receiveBuffer.at(0) == 'K' || receiveBuffer.at(0) == 'E')) {
        const QByteArray line = receiveBuffer.left(end + 1);
        // A device that answers at once can get its reply in before the port reports the
        // request written: the request is echoed first all the same, so the console reads in
        // the order of the line.
        echoUnreportedWrites();
        // A line that comes while the link is free answers no request; a command that its
        // listeners write at once is under way and keeps the link busy until its own end.
        const bool answersRequest = busy;
        if (answersRequest)
            replyDeadline->stop();
        replyAwaited = false;
        emit receivedDataSignal(line);
        receiveBuffer.clear();
        if (!answersRequest && busy)
            return;
        busy = false;
        startToSendNextCommand();
        return;
    }
    // Held in size by dropping bytes from the middle: the first ones decide whether the line is
    // a reply and what it says, so a line rejected for its first byte stays rejected.
    if (receiveBuffer.size() > maxReceiveBuffer)
        receiveBuffer.remove(keptReceiveHead, receiveBuffer.size() - maxReceiveBuffer);
    // Only a request waiting for its reply times out; stray bytes while the link is free do not
    // make the device look silent.
    if (busy)
        answerTimer->start(answerTimeoutMs);
}

void ComPort::timeOut()
{
    stopWaitingForReply();
    replyAwaited = false;
    busy = false;
    receiveBuffer.clear();
    emptyQueue();
    emit portTimeroutOccure();
}

void ComPort::errorTimeout()
{
    stopWaitingForReply();
    replyAwaited = false;
    busy = false;
    receiveBuffer.clear();
    emptyQueue();
    emit errorOccuredSignal(tr("Cannot send data to port: ") + serialPort->errorString());
}

QList<QueuedCommand> ComPort::clearQueue()
{
    emptyQueue();
    const QList<QueuedCommand> taken = droppedSetCommands + droppedOtherCommands;
    droppedSetCommands.clear();
    droppedOtherCommands.clear();
    return taken;
}

bool ComPort::readRequestWaiting() const
{
    return commandQueue.readRequestWaiting();
}

bool ComPort::isUnderWay(const QString &command) const
{
    const QString line = command + lineEnd;
    return commandQueue.containsReadRequest(line) || (replyAwaited && currentCommand == line);
}

void ComPort::emptyQueue()
{
    // Set commands stand in front, by class, each in the order it was asked for.
    for (const QueuedCommand &command : commandQueue.takeAll()) {
        (command.text.startsWith(setCommandKind) ? droppedSetCommands : droppedOtherCommands)
            << withoutLineEnd(command);
    }
}

void ComPort::stopWaitingForReply()
{
    answerTimer->stop();
    replyDeadline->stop();
}

void ComPort::setStopCommandDelay(uint ms)
{
    stopCommandDelay = qMin(ms, longestStopPauseMs);
}

void ComPort::closeAfterStops(const QList<QueuedCommand> &kept)
{
    if (endingWithStops)
        return;
    endingWithStops = true;
    stopsWrittenAtTheEnd.clear();
    // Everything but the stop commands is dropped, and handed back as at a close.
    for (const QueuedCommand &command : commandQueue.takeAll()) {
        if (CommandQueue::isStopCommand(command.text))
            commandQueue.put(command);
        else
            (command.text.startsWith(setCommandKind) ? droppedSetCommands : droppedOtherCommands)
                << withoutLineEnd(command);
    }
    for (QueuedCommand command : kept) {
        command.text.append(lineEnd);
        if (CommandQueue::isStopCommand(command.text))
            commandQueue.put(command);
    }
    if (!serialPort->isOpen() || commandQueue.isEmpty()) {
        // A stop command being written still gets its report; nothing else is waited for.
        if (!serialPort->isOpen() || unreportedWrites.isEmpty()
            || !CommandQueue::isStopCommand(unreportedWrites.last().command.text)) {
            finishStops();
            return;
        }
    }
    // Each stop command: the pause of the one before it, the commands delay, and the time a
    // write may take; and the command on the line now (its reply is not awaited).
    const qint64 perStop = qint64(stopCommandDelay) + commandsDelayMs() + answerTimeoutMs;
    endingBound->start(int(qMin<qint64>(std::numeric_limits<int>::max(),
                                        answerTimeoutMs + (commandQueue.size() + 1) * perStop)));
    // No reply is awaited: a read request on the line frees the link now, and the next stop
    // command goes after the commands delay.
    if (busy && currentKind != setCommandKind && unreportedWrites.isEmpty()) {
        stopWaitingForReply();
        replyAwaited = false;
        busy = false;
        startToSendNextCommand();
    } else if (!busy && !sendTimer->isActive()) {
        writeToPort();
    }
}

void ComPort::finishStops()
{
    if (!endingWithStops)
        return;
    endingBound->stop();
    // What the port has taken is on its way: it is not thrown away by the close.
    if (serialPort->isOpen())
        serialPort->flush();
    closePort();
}

void ComPort::echoUnreportedWrites()
{
    const QList<UnreportedWrite> writes = unreportedWrites;
    unreportedWrites.clear();
    writeWatch->stop();
    for (const UnreportedWrite &write : writes) {
        emit writeToConsoleSignal(QStringLiteral("-> ") + write.command.text, Qt::white);
        emit commandWritten(withoutLineEnd(write.command.text));
    }
}

void ComPort::dropUnreportedWrites()
{
    for (const UnreportedWrite &write : qAsConst(unreportedWrites)) {
        if (write.command.text.startsWith(setCommandKind))
            droppedSetCommands << withoutLineEnd(write.command);
    }
    unreportedWrites.clear();
    writeWatch->stop();
}

void ComPort::watchWrite()
{
    writeWatchExtended = false;
    writeWatch->start(answerTimeoutMs);
}

void ComPort::forgetUnreportedWrites()
{
    unreportedWrites.clear();
    writeWatch->stop();
}

uint ComPort::commandsDelayMs() const
{
    return settings ? settings->comCommandsDelay() : defaultCommandsDelayMs;
}
