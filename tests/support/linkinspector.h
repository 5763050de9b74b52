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
    // The command taken for writing last (with its CR); it is on the line while busy().
    QString current() const { return link->currentCommand; }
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

// The main window's serial link, and the description it has loaded.
class MainWindowInspector
{
public:
    static ComPort *link(MainWindow *window) { return window ? window->comPort.data() : nullptr; }
    // The model whose description is loaded and shown, or 0 for none.
    static ushort loadedModel(const MainWindow *window)
    {
        return window && window->configLoaded ? window->device.id : 0;
    }
    // The model of the description the panel on show was built from, loaded or not (a closed
    // port leaves it in place, disabled), or 0 for none.
    static ushort panelModel(const MainWindow *window) { return window ? window->panelModel() : 0; }
    static QMap<QString, Command *> registers(const MainWindow *window)
    {
        return window ? window->device.commands : QMap<QString, Command *>();
    }
    static QList<ParameterController *> controls(const MainWindow *window)
    {
        return window ? window->device.paramControls : QList<ParameterController *>();
    }
};
