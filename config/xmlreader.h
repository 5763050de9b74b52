#pragma once

#include "device/devicedescription.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QXmlStreamReader>

class QFile;

// Reads the configuration file: the list of known models with the baud rates, and the
// description of one model into a device_t, making its registers, limits, parameter controls
// and option check boxes.
class xmlReader : public QObject
{
    Q_OBJECT
public:
    explicit xmlReader(QObject *parent = nullptr);
    ~xmlReader() override;

signals:
    void errorHandler(QString);
    void endOfLoadingConfig(bool);
    void endOfLoadingProgramConfig(bool);
    void logger(QString);

public slots:
    void parseCommonConfig(QString fileName, QList<availableDev_t> &deviceList,
                           QList<uint> &baudList);
    void parseDeviceConfig(QString fileName, device_t &devicePtr, ushort dev_id);

private:
    bool openFile();
    void finishReading(QFile *current);
    void logInfo(QString text);
    // Names an entry left out because a text of it cannot stand in a command: the first few of
    // a reading one by one, the rest as a count at its end.
    void refuseEntry(qint64 line, const QString &entry, const QString &reason);

    bool parseDeviceAttributes();
    void parseContent();
    void parseCommands();
    void parseLimits();
    void parseCalibrationKoefs();
    void parseParamControls();
    void parseParam();
    void parseLeds();
    void parseLedMask(leds_t &led);
    void parseBinaryOptions();
    void parseButtons();

    // True while a section step has to go on: not on the section's own end tag, not at the end
    // of the document and no reader error.
    bool insideSection(const QString &section) const;
    Command *registerOf(const QString &code) const;

    QFile *file = nullptr;
    QString fileName;
    QXmlStreamReader reader;
    ushort wantedId = 0;
    device_t *device = nullptr;
    QList<availableDev_t> *deviceList = nullptr;
    QList<uint> *baudList = nullptr;
    int refusedEntries = 0;
};
