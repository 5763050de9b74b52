#pragma once

#include "device/devicedescription.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QVector>
#include <QXmlStreamReader>

#include <functional>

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
    // A remark on the description that changes nothing of what is read (for the console, not
    // as a fault).
    void noted(QString);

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
    // Names something of the description that is read as written but is worth a word (a code
    // written twice in one section): the first few of a reading one by one, the rest counted.
    void noteEntry(qint64 line, const QString &text);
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
    void reportPastRegister(qint64 line, const QString &entry, const QString &attributeName,
                            const QString &text, double value, const Command *reg);
    void readDelay(qint64 line, const QString &entry, const QXmlStreamAttributes &attributes,
                   const QString &attributeName, const QString &what, uint &field);
    // A mask of an LED condition, a check box or a button, read as the file's masks are: base
    // 16, 0 when absent; a text that does not convert reads 0 and is named. `width16`: only the
    // low 16 bits are kept.
    uint readMask(qint64 line, const QString &entry, bool present, const QString &text,
                  bool width16);

    // Walks the section whose start tag the reader stands on, to the section's own end tag
    // (one of the same name inside it is a wrapper, not the end), and hands every other start
    // and end tag below it to `onToken`. A handler that reads an entry's text leaves the
    // reader on the entry's end tag. A <Device> inside is passed over whole, and an entry of
    // another section (which is read only inside its own) is named.
    void readSection(const QString &section, const std::function<void()> &onToken);
    // What refers to registers by code is made once the reading is over, on the registers that
    // stand then: a later <Command> of a code replaces the earlier one for everything in the
    // description, what stood before it included. Whether an entry is made at all still
    // depends on the registers read before it.
    void buildDeferredEntries();

    bool parseDeviceAttributes();
    void parseContent();
    void parseCommands();
    struct DescribedRegister
    {
        QString code; // as written
        qint64 line = 0;
    };
    void parseCommand(QHash<QString, DescribedRegister> &inThisSection);
    void parseLimits();
    void parseCalibrationKoefs();
    void parseParamControls();
    void parseParam();
    void parseLeds();
    void parseLedMask(leds_t &led);
    void parseBinaryOptions();
    void parseButtons();

    // The register of a code read so far, in whatever letter case the code is written.
    Command *registerOf(const QString &code) const;

    QFile *file = nullptr;
    QString fileName;
    QXmlStreamReader reader;
    ushort wantedId = 0;
    device_t *device = nullptr;
    QList<availableDev_t> *deviceList = nullptr;
    QList<uint> *baudList = nullptr;
    int reportedEntries = 0;
    int notedEntries = 0;
    QVector<std::function<void()>> deferredEntries;
};
