#pragma once

#include "serial/commandqueue.h"

#include <QByteArray>
#include <QChar>
#include <QList>
#include <QObject>
#include <QSerialPort>
#include <QString>
#include <QStringList>

class AppSettings;
class QTimer;

// The serial link to the device: owns the port, opens it with the stored settings, writes one
// queued command at a time (stop commands first, then the operator's set commands, then a
// settings file's lines, with read requests between set commands) and collects the
// CR-terminated reply lines.
class ComPort : public QObject
{
    Q_OBJECT
public:
    ComPort(AppSettings *appSettings, QObject *parent = nullptr);
    ~ComPort() override;

    bool isOpen() const;
    void closePort();
    // A read request waits in the queue (not the one on the line).
    bool readRequestWaiting() const;
    // The read request waits in the queue, or is on the line and its reply has not come yet.
    bool isUnderWay(const QString &command) const;

signals:
    void errorOccuredSignal(QString);
    void receivedDataSignal(QByteArray);
    void portNewState(bool);
    void portTimeroutOccure();
    void dataIsSentSignal();
    void writeToConsoleSignal(QString, Qt::GlobalColor);
    // A command went out whole (without its CR), right after its echo.
    void commandWritten(QString);
    // closeAfterStops has ended with the port closed; the stop commands it wrote (without their
    // CR), in their order.
    void stopsEnded(QStringList);

public slots:
    void needToRead();
    // A command as the link's callers hand it over without saying more: the operator's, for its
    // whole register. Hands back the set commands that it took the place of (without their CR).
    QStringList putIntoQueue(QString str);
    // Hands back the set commands that gave way (without their CR), each with the command that
    // took its place: what was queued for a stop command's register, a file's lines for the bits
    // of the operator's command, the operator's own earlier command for the same bits; or the
    // command itself, when one asked after it is queued already.
    QVector<Replacement> putIntoQueue(const QueuedCommand &command);
    void setPortState(bool);
    void changeBaudRate(int);
    // Empties the queue. Hands back, without their CR, what it held and what the link dropped
    // itself since the last call (at a time-out, a failed write or a close): the set commands by
    // class (stop commands, the operator's, a file's), each in the order it was asked for, then
    // the other commands in theirs. The link never sends any of them again.
    QList<QueuedCommand> clearQueue();
    // The pause after a stop command; no more than a few seconds are taken.
    void setStopCommandDelay(uint);
    void setStopBits(int);
    // The program is ending: the stop commands queued, and `kept` (the window's, kept for an
    // identification), go out one after another, each after the pause of the one before it and
    // in the order asked; nothing else is written and no reply is awaited. Then the port is
    // closed and `stopsEnded` tells which stop commands went out. Bounded in time: a line that
    // is held or a port that goes away ends it sooner.
    void closeAfterStops(const QList<QueuedCommand> &kept);

private slots:
    void timeOut();
    void errorTimeout();
    void dataIsWritten(qint64 length);
    void errorSlot(QSerialPort::SerialPortError);
    void writeToPort();
    bool startToSendNextCommand();
    void waitForNextCommandSlot();

private:
    // A command handed to the port whose bytes the port has not yet reported all written.
    struct UnreportedWrite
    {
        QueuedCommand command;
        qint64 bytesLeft;
    };

    void forgetUnreportedWrites();
    void dropUnreportedWrites();
    void emptyQueue();
    void stopWaitingForReply();
    void echoUnreportedWrites();
    void finishStops();
    uint commandsDelayMs() const;
    void setPortNameToOpen(const QString &name);
    void writeStalled();
    void watchWrite();

    AppSettings *settings;
    QSerialPort *serialPort;
    QByteArray receiveBuffer;
    QString currentCommand;
    // Where the current command came from, and whether the console said that it waited.
    QueuedCommand currentEntry;
    QTimer *answerTimer;
    // Bounds the whole wait for a reply from the moment a read request is handed to the port: a
    // line that never falls silent for the answer timer's second still ends in a time-out.
    QTimer *replyDeadline;
    // The pauses before the next write and after a stop command. Closing the port stops both,
    // so a pause begun before a close never frees or drives the link after the next open.
    QTimer *sendTimer;
    QTimer *stopDelayTimer;
    // Bounds the wait for the port to report a command written: a line that the far end holds
    // (flow control, a stalled adapter or driver) would otherwise keep the link busy for good.
    QTimer *writeWatch;
    // The watch has given the command a second round already.
    bool writeWatchExtended = false;
    // The port as the settings name it, for the messages: the port itself is opened under the
    // device that a link leads to.
    QString shownPortName;
    // Errors that the port reported itself while it was being opened.
    int reportedErrors = 0;
    bool opening = false;
    // Bytes of the current command in the local 8-bit encoding.
    qint64 expectedCount = 0;
    bool busy = false;
    QChar currentKind;
    QString lastWrittenCommand;
    CommandQueue commandQueue;
    // The command taken last was a set command: a read request waiting goes next.
    bool lastTakenWasSet = false;
    // The read request on the line has not had its reply yet.
    bool replyAwaited = false;
    QList<QueuedCommand> droppedSetCommands;
    QList<QueuedCommand> droppedOtherCommands;
    uint stopCommandDelay = 900;
    // closeAfterStops is under way: only stop commands go out, then the port closes.
    bool endingWithStops = false;
    QStringList stopsWrittenAtTheEnd;
    QTimer *endingBound;
    // The port reports written bytes in pieces of its own choosing: one command may come in
    // several reports and one report may cover several commands. Bytes are counted off these
    // writes in the order they were handed over.
    QList<UnreportedWrite> unreportedWrites;

    // The tests look at the queue and drive the write reports by hand.
    friend class ComPortInspector;
};
