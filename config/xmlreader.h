#pragma once

#include "device/devicedescription.h"

#include <QHash>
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
    // Names a fault of the description on the console with its line: the first few of a
    // reading one by one, the rest as a count at its end.
    void reportEntry(qint64 line, const QString &text);
    void reportUnnamedEntries();
    // An entry left out, and why.
    void refuseEntry(qint64 line, const QString &entry, const QString &reason);
    // An entry kept with another value than written (the format's default, or a bound), and
    // why.
    void amendEntry(qint64 line, const QString &entry, const QString &replacement,
                    const QString &reason);
    // A text that the window shows, without the control characters it may hold (named when it
    // held any).
    QString shownText(qint64 line, const QString &entry, const QString &what, const QString &text,
                      bool keepLineBreaks = false);
    static QString idText(ushort id);
    // Names a fixed bound that the register cannot hold (a warning: the entry is kept).
    void notePastRegister(qint64 line, const QString &entry, const QString &attributeName,
                          const QString &text, double value, const Command *reg);
    // On the start tag of a section or a Device inside the section being read: names it and
    // skips it whole.
    bool passOverNestedSection(const QString &section);
    void readDelay(qint64 line, const QString &entry, const QXmlStreamAttributes &attributes,
                   const QString &attributeName, const QString &what, uint &field);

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
    int reportedEntries = 0;
    // The registers of the current reading by their code in upper case: as written, and the
    // line that describes them.
    struct DescribedRegister
    {
        QString code;
        qint64 line = 0;
    };
    QHash<QString, DescribedRegister> registerLines;
};
