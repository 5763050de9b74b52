#pragma once

#include "config/xmlreader.h"
#include "device/devicedescription.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QtTest>

// Test helpers for the configuration reader: small files in the working directory and a record
// of everything the reader signals, in the order it signalled it.

// Writes `content` into the working directory and returns its path.
inline QString writeConfigFile(const QByteArray &content,
                               const QString &name = QStringLiteral("TKRconfig.xml"))
{
    const QString path = QDir::current().absoluteFilePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    file.write(content);
    return path;
}

// Runs deferred deletions now (the reader hands its file objects to deleteLater, and unloading
// schedules the parameter controls), so nothing outlives the test that made it.
inline void flushDeferredDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Every signal of one reader, as "error: ", "end: ", "program end: ", "log: " and "note: " lines.
class ReaderRecorder : public QObject
{
public:
    explicit ReaderRecorder(xmlReader *reader)
    {
        connect(reader, &xmlReader::errorHandler, this, [this](const QString &text) {
            events << QStringLiteral("error: ") + text;
            errors << text;
        });
        connect(reader, &xmlReader::endOfLoadingConfig, this, [this](bool found) {
            events << QStringLiteral("end: ") + (found ? "true" : "false");
            ends << found;
        });
        connect(reader, &xmlReader::endOfLoadingProgramConfig, this, [this](bool ok) {
            events << QStringLiteral("program end: ") + (ok ? "true" : "false");
            programEnds << ok;
        });
        connect(reader, &xmlReader::logger, this, [this](const QString &text) {
            events << QStringLiteral("log: ") + text;
            logs << text;
        });
        connect(reader, &xmlReader::noted, this, [this](const QString &text) {
            events << QStringLiteral("note: ") + text;
            notes << text;
        });
    }

    void clear()
    {
        events.clear();
        errors.clear();
        logs.clear();
        notes.clear();
        ends.clear();
        programEnds.clear();
    }

    QStringList events;
    QStringList errors;
    QStringList logs;
    QStringList notes;
    QList<bool> ends;
    QList<bool> programEnds;
};

// The start of a description file: the model list on line 3 and the Device start tag of model
// 0016 on line 4, so the body begins on line 5.
inline QByteArray descriptionFile(const QByteArray &body,
                                  const QByteArray &deviceAttributes = "id=\"0016\" name=\"Test\"")
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<Config>\n"
           "<CommonIDDevices><CIDD id=\"0016\">Test</CIDD><BaudRate "
           "value=\"9600\"/></CommonIDDevices>\n"
           "<Device "
           + deviceAttributes + ">\n" + body + "\n</Device>\n</Config>\n";
}

// Registers that the section tests refer to.
inline QByteArray standardCommands()
{
    return "<Commands>"
           "<Command code=\"0100\" divider=\"100\" unit=\"mA\"/>"
           "<Command code=\"0101\" unit=\"mA\"/>"
           "<Command code=\"0102\" unit=\"mA\"/>"
           "<Command code=\"0103\" divider=\"100\" unit=\"mA\"/>"
           "<Command code=\"0700\"/>"
           "<Command code=\"0A1A\"/>"
           "</Commands>";
}

// Registers of a parameter control whose bounds count in the steps of its set-point.
inline QByteArray paramCommands()
{
    return "<Commands>"
           "<Command code=\"0100\" divider=\"100\" unit=\"mA\"/>"
           "<Command code=\"0101\" divider=\"100\" unit=\"mA\"/>"
           "<Command code=\"0102\" divider=\"100\" unit=\"mA\"/>"
           "<Command code=\"0103\" divider=\"100\" unit=\"mA\"/>"
           "</Commands>";
}

// One description load: the reader, what it signalled, and the description, unloaded at the end.
class DeviceLoad
{
public:
    DeviceLoad()
        : recorder(&reader)
    {
    }
    ~DeviceLoad()
    {
        clearDeviceDescription(device);
        flushDeferredDeletes();
    }

    void load(const QByteArray &content, ushort id = 0x0016)
    {
        loadFrom(writeConfigFile(content), id);
    }

    void loadFrom(const QString &path, ushort id)
    {
        recorder.clear();
        reader.parseDeviceConfig(path, device, id);
    }

    // Exactly one end signal and nothing else but log lines.
    bool endedWith(bool found) const
    {
        return recorder.errors.isEmpty() && recorder.ends == QList<bool>{found};
    }

    xmlReader reader;
    ReaderRecorder recorder;
    device_t device;
};
