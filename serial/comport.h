#pragma once

#include <QByteArray>
#include <QChar>
#include <QList>
#include <QObject>
#include <QSerialPort>
#include <QString>

class AppSettings;
class QTimer;

// The serial link to the device: owns the port, opens it with the stored settings, writes one
// queued command at a time (set commands first) and collects the CR-terminated reply lines.
class ComPort : public QObject
{
    Q_OBJECT
public:
    ComPort(AppSettings *appSettings, QObject *parent = nullptr);
    ~ComPort() override;

    bool isOpen() const;
    void closePort();

signals:
    void errorOccuredSignal(QString);
    void receivedDataSignal(QByteArray);
    void portNewState(bool);
    void portTimeroutOccure();
    void dataIsSentSignal();
    void writeToConsoleSignal(QString, Qt::GlobalColor);

public slots:
    void needToRead();
    void putIntoQueue(QString str);
    void setPortState(bool);
    void changeBaudRate(int);
    void clearQueue();
    void setStopCommandDelay(uint);
    void setStopBits(int);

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
        QString command;
        qint64 bytesLeft;
    };

    void forgetUnreportedWrites();
    void echoUnreportedWrites();
    uint commandsDelayMs() const;

    AppSettings *settings;
    QSerialPort *serialPort;
    QByteArray receiveBuffer;
    QString currentCommand;
    QTimer *answerTimer;
    // The pauses before the next write and after a stop command. Closing the port stops both,
    // so a pause begun before a close never frees or drives the link after the next open.
    QTimer *sendTimer;
    QTimer *stopDelayTimer;
    // Bytes of the current command in the local 8-bit encoding.
    qint64 expectedCount = 0;
    bool busy = false;
    QChar currentKind;
    QString lastWrittenCommand;
    QList<QString> commandQueue;
    uint stopCommandDelay = 900;
    // The port reports written bytes in pieces of its own choosing: one command may come in
    // several reports and one report may cover several commands. Bytes are counted off these
    // writes in the order they were handed over.
    QList<UnreportedWrite> unreportedWrites;

    // The tests look at the queue and drive the write reports by hand.
    friend class ComPortInspector;
};
