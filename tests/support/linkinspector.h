#pragma once

// Looks inside the serial link, and reaches the main window's link, where their behaviour
// leaves no trace on the line.

#include "mainwindow/mainwindow.h"
#include "serial/comport.h"

#include <QSerialPort>
#include <QTimer>
#include <QtTest>

// Looks inside the link where its behaviour leaves no trace on the line: the queue, the busy
// flag, the answer timer, and the port's own write reports (which it can take over, to feed the
// link reports of its own choosing while the real port still does the writing).
class ComPortInspector
{
public:
    explicit ComPortInspector(ComPort *port)
        : link(port)
    {
    }
    QSerialPort *serialPort() const { return link->serialPort; }
    QList<QString> queue() const { return link->commandQueue.commands(); }
    bool busy() const { return link->busy; }
    bool answerTimerActive() const { return link->answerTimer->isActive(); }
    int receiveBufferSize() const { return link->receiveBuffer.size(); }
    void takeOverWriteReports()
    {
        QVERIFY(QObject::disconnect(link->serialPort, &QSerialPort::bytesWritten, link,
                                    &ComPort::dataIsWritten));
    }
    void reportWritten(qint64 length) { link->dataIsWritten(length); }
    void reportError(QSerialPort::SerialPortError error) { link->errorSlot(error); }

private:
    ComPort *link;
};

// The main window's serial link.
class MainWindowInspector
{
public:
    static ComPort *link(MainWindow *window) { return window ? window->comPort.data() : nullptr; }
};
