#include "xmlreader.h"

#include "app/linkaddress.h"
#include "app/plainfile.h"
#include "app/sharedconstants.h"
#include "device/command.h"
#include "device/devicelimit.h"
#include "device/linegrammar.h"
#include "widgets/parametercontroller.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QXmlStreamAttributes>

#include <QRegularExpression>
#include <QVector>

#include <cmath>
#include <limits>
#include <optional>

namespace {

const QString infoPrefix = QStringLiteral("[INFO][xmlReader] ");
const QString degreeMarker = QStringLiteral("(deg)");

// An attribute taken out of the reader as a plain string, so that it stays valid after the
// reader has moved on (element texts are read after the attributes).
struct Attribute
{
    bool present = false;
    QString text;
};

Attribute attribute(const QXmlStreamAttributes &attributes, const QString &name)
{
    Attribute result;
    result.present = attributes.hasAttribute(name);
    if (result.present)
        result.text = attributes.value(name).toString();
    return result;
}

// Value kinds of the configuration file. A text that does not convert gives 0.
uint hexValue(const QString &text)
{
    return text.toUInt(nullptr, 16);
}

uint decValue(const QString &text)
{
    return text.toUInt(nullptr, 10);
}

ushort low16(uint value)
{
    return ushort(value & 0xFFFFu);
}

// The poll interval from its text: the low 8 bits, then 0 gives 1 and anything above 100 gives
// 100.
uchar intervalValue(const QString &text)
{
    const uchar low = uchar(decValue(text) & 0xFFu);
    if (low == 0)
        return 1;
    return low > 100 ? 100 : low;
}

QString lineMessage(const QString &pattern, qint64 line, const QString &text)
{
    return pattern.arg(QString::number(line), text);
}

// How many entries left out a reading names one by one.
const int namedEntries = 20;

// Register codes and values of a description go into the lines the window sends: a read
// request for every register, a set command for a check box or button. One with anything but
// hexadecimal digits in it (a CR written as &#13;, a blank) would send a line the device does
// not know, or one line that the device takes as two commands. These tell why a text cannot
// stand there, or give an empty string.
QString whyNoCode(const QString &attributeName, const Attribute &code)
{
    if (!code.present)
        return xmlReader::tr("it has no %1").arg(attributeName);
    if (!LineGrammar::isRegisterCode(code.text))
        return xmlReader::tr("its %1 %2 is not a register code (four hexadecimal digits)")
            .arg(attributeName, LineGrammar::quoted(code.text));
    return QString();
}

QString whyNoValue(const QString &attributeName, const Attribute &value)
{
    if (!value.present)
        return xmlReader::tr("it has no %1").arg(attributeName);
    if (!LineGrammar::isValueText(value.text))
        return xmlReader::tr("its %1 %2 is not a value (one to four hexadecimal digits)")
            .arg(attributeName, LineGrammar::quoted(value.text));
    return QString();
}

// The register and the on and off values of a check box or button.
QString whyNoSetCommands(const QXmlStreamAttributes &attributes)
{
    QString why = whyNoCode(QStringLiteral("code"), attribute(attributes, QStringLiteral("code")));
    if (why.isEmpty())
        why = whyNoValue(QStringLiteral("onCommand"),
                         attribute(attributes, QStringLiteral("onCommand")));
    if (why.isEmpty())
        why = whyNoValue(QStringLiteral("offCommand"),
                         attribute(attributes, QStringLiteral("offCommand")));
    return why;
}

// Dividers a register may have. The shown value is the raw value divided by it, and its
// decimals are qRound(log10(divider)): a power of ten from 0.001 (a step of a thousand units)
// to 1000000 (six decimals, as many as a number text shows) keeps every value of a 16-bit
// register a plain number of at most eight digits, and every shown value one that the
// register can be set to again. Zero, a negative divider and anything past these would show
// nothing, a value with the wrong sign, or a number that no label can hold.
const double lowestDivider = 0.001;
const double highestDivider = 1000000.0;

// The longest pause a description may ask for: after a stop command, and between two
// commands. The device answers every command within the 1000 ms reply time-out, and the
// program's own defaults are 900 ms after a stop and at most 1000 ms between commands; a
// pause of minutes would hold back the next stop command (the TEC's after the laser's) and
// every reading that long.
const uint longestDelayMs = 5000;

// A number of milliseconds from its text: decimal digits, as the format reads them. A text of
// digits too long for a number counts as huge; anything else (a sign, a point, "nan") is none.
std::optional<quint64> milliseconds(const QString &text)
{
    bool ok = false;
    const quint64 value = text.trimmed().toULongLong(&ok, 10);
    if (ok && !text.trimmed().startsWith(QLatin1Char('+')))
        return value;
    const QString digits = text.trimmed();
    if (digits.isEmpty())
        return std::nullopt;
    for (const QChar c : digits) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    }
    return std::numeric_limits<quint64>::max();
}

// A number of a description that must be finite: a bound or a calibration range.
std::optional<double> finiteNumber(const QString &text)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Characters that a label, a menu entry or a console line must not show: control characters
// (CR, LF, tab, escape), format characters (the direction overrides U+202A to U+202E and
// U+2066 to U+2069, zero-width marks, tags) and the line and paragraph separators.
bool isHiddenCharacter(uint c)
{
    switch (QChar::category(c)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}

bool breaksLine(uint c)
{
    return c == '\r' || c == '\n' || c == '\t' || c == 0x0B || c == 0x0C || c == 0x85 || c == 0x2028
           || c == 0x2029;
}

// The text with its hidden characters taken out: a line break or tab becomes a blank (then
// runs of blanks become one), anything else goes. A long text (a description) may keep its
// line breaks and tabs. A text without such characters is returned as it is.
QString withoutHiddenCharacters(const QString &text, bool keepLineBreaks)
{
    const QVector<uint> characters = text.toUcs4();
    bool changed = false;
    QVector<uint> kept;
    kept.reserve(characters.size());
    for (const uint c : characters) {
        if (keepLineBreaks && (c == '\n' || c == '\t')) {
            kept << c;
        } else if (breaksLine(c)) {
            kept << uint(' ');
            changed = true;
        } else if (isHiddenCharacter(c)) {
            changed = true;
        } else {
            kept << c;
        }
    }
    if (!changed)
        return text;
    const QString result = QString::fromUcs4(kept.constData(), kept.size());
    return keepLineBreaks ? result : result.simplified();
}

QString numberText(double value)
{
    return QString::number(value, 'g', 10);
}

// A picture's name in the folder "devices": a file there or in a folder below it. Nothing that
// leads out of it (a step up, an absolute path) and no control character. Both separators count,
// since a description may be read on either kind of system.
bool isPictureName(const QString &name)
{
    if (withoutHiddenCharacters(name, false) != name)
        return false;
    if (QDir::isAbsolutePath(name) || name.startsWith(QLatin1Char('/'))
        || name.startsWith(QLatin1Char('\\')))
        return false;
#ifdef Q_OS_WIN
    // "C:name" is a name in the current folder of that drive.
    if (name.size() >= 2 && name.at(1) == QLatin1Char(':'))
        return false;
#endif
    static const QRegularExpression separators(QStringLiteral("[/\\\\]"));
    return !name.split(separators).contains(QStringLiteral(".."));
}

// The section whose entries have this element name, or an empty string.
QString sectionOfEntry(const QStringRef &name)
{
    static const QHash<QString, QString> sections{
        {QStringLiteral("Image"), QStringLiteral("Content")},
        {QStringLiteral("Description"), QStringLiteral("Content")},
        {QStringLiteral("Link"), QStringLiteral("Content")},
        {QStringLiteral("Command"), QStringLiteral("Commands")},
        {QStringLiteral("Limit"), QStringLiteral("Limits")},
        {QStringLiteral("Calibrate"), QStringLiteral("CalibrationKoefs")},
        {QStringLiteral("Param"), QStringLiteral("ParamControls")},
        {QStringLiteral("Led"), QStringLiteral("Leds")},
        {QStringLiteral("LedMask"), QStringLiteral("Leds")},
        {QStringLiteral("CheckBox"), QStringLiteral("BinaryOptions")},
        {QStringLiteral("Button"), QStringLiteral("Buttons")}};
    return sections.value(name.toString());
}

// Register codes are four hexadecimal digits, and the device reads them in either letter case
// (every line the window sends is upper-cased): the description keeps every code, and every
// reference to one, in upper case, so that "0a1a" and "0A1A" are one register and a reply for it
// finds it.
QString codeKey(const QString &code)
{
    return code.toUpper();
}

Command *registerIn(const device_t &device, const QString &code)
{
    if (code.isEmpty())
        return nullptr;
    return device.commands.value(codeKey(code), nullptr);
}

} // namespace

xmlReader::xmlReader(QObject *parent)
    : QObject(parent)
{
}

// Each reading releases its own file object (deleted after a failed open, handed to
// deleteLater at its end), so nothing is left to delete here.
xmlReader::~xmlReader() = default;

void xmlReader::parseCommonConfig(QString fileName, QList<availableDev_t> &deviceList,
                                  QList<uint> &baudList)
{
    this->fileName = fileName;
    this->deviceList = &deviceList;
    this->baudList = &baudList;

    if (!openFile())
        return;
    // Kept locally: a receiver of the end signal may start the next reading, which replaces
    // `file`.
    QFile *current = file;

    deviceList.clear();
    baudList.clear();
    reader.setDevice(current);
    reportedEntries = 0;
    notedEntries = 0;

    while (!reader.atEnd() && !reader.hasError()) {
        reader.readNext();
        if (reader.isStartElement()) {
            const QXmlStreamAttributes attributes = reader.attributes();
            if (reader.name() == QLatin1String("CIDD")) {
                const Attribute id = attribute(attributes, QStringLiteral("id"));
                if (id.present) {
                    const qint64 line = reader.lineNumber();
                    availableDev_t model;
                    model.id = low16(hexValue(id.text));
                    model.name = shownText(line, tr("the model %1").arg(idText(model.id)),
                                           tr("name"), reader.readElementText());
                    deviceList.append(model);
                }
            } else if (reader.name() == QLatin1String("BaudRate")) {
                const Attribute value = attribute(attributes, QStringLiteral("value"));
                if (value.present)
                    baudList.append(decValue(value.text));
            }
        } else if (reader.isEndElement()
                   && (reader.name() == QLatin1String("CommonIDDevices")
                       || reader.name() == QLatin1String("Config"))) {
            break;
        }
        if (reader.hasError())
            break;
    }

    // The outcome is taken before anything is emitted: receivers run inside the emit.
    const bool failed = reader.hasError();
    const QString errorText = reader.errorString();
    const bool noBauds = baudList.isEmpty();
    reportUnnamedEntries();
    if (failed)
        emit errorHandler(QStringLiteral("Program CONFIG: ") + errorText);
    if (noBauds)
        logInfo(QStringLiteral("Bauds is empty!"));
    emit endOfLoadingProgramConfig(!failed);
    finishReading(current);
}

void xmlReader::parseDeviceConfig(QString fileName, device_t &devicePtr, ushort dev_id)
{
    this->fileName = fileName;
    device = &devicePtr;
    wantedId = dev_id;

    devicePtr.hasLaser = false;
    devicePtr.hasTec = false;
    devicePtr.laserRunning = false;
    devicePtr.tecRunning = false;
    devicePtr.stopCommandDelayMs = 900;
    devicePtr.minCommandDelayMs = 50;
    devicePtr.maxCommandDelayMs = 1000;

    if (!openFile())
        return;
    QFile *current = file;
    reader.setDevice(current);
    reportedEntries = 0;
    notedEntries = 0;
    deferredEntries.clear();

    bool found = false;
    while (!reader.atEnd() && !reader.hasError()) {
        reader.readNext();
        if (reader.isStartElement()) {
            const QStringRef name = reader.name();
            if (name == QLatin1String("Device")) {
                if (found) {
                    // Read on, its end tag would end the wanted description there, and the
                    // rest of it would be lost while the load counts as done.
                    refuseEntry(reader.lineNumber(), tr("a <Device> inside the description"),
                                tr("descriptions do not nest; nothing in it is read"));
                    reader.skipCurrentElement();
                } else if (parseDeviceAttributes()) {
                    found = true;
                } else {
                    reader.skipCurrentElement();
                }
            } else if (name == QLatin1String("Content")) {
                parseContent();
            } else if (name == QLatin1String("Limits")) {
                parseLimits();
            } else if (name == QLatin1String("CalibrationKoefs")) {
                parseCalibrationKoefs();
            } else if (name == QLatin1String("Commands")) {
                parseCommands();
            } else if (name == QLatin1String("ParamControls")) {
                parseParamControls();
            } else if (name == QLatin1String("Leds")) {
                parseLeds();
            } else if (name == QLatin1String("BinaryOptions")) {
                parseBinaryOptions();
            } else if (name == QLatin1String("Buttons")) {
                parseButtons();
            }
        } else if (reader.isEndElement()) {
            // Every Device inside the wanted one is skipped whole, so the end tag met here
            // while it is found is its own.
            if ((found && reader.name() == QLatin1String("Device"))
                || reader.name() == QLatin1String("Config"))
                break;
        }
    }

    // Also after an error: what was read before it stays, with the objects made for it.
    buildDeferredEntries();
    reportUnnamedEntries();

    const bool failed = reader.hasError();
    const QString errorMessage = QStringLiteral("Error in config at line (")
                                 + QString::number(reader.lineNumber()) + QStringLiteral("): ")
                                 + reader.errorString();
    if (failed)
        emit errorHandler(errorMessage);
    else
        emit endOfLoadingConfig(found);
    finishReading(current);
}

bool xmlReader::openFile()
{
    file = new QFile(fileName);
    const QString refused = PlainFile::whyNotReadable(fileName, PlainFile::configFileLimit);
    if (file->exists() && refused.isEmpty() && file->open(QIODevice::ReadOnly | QIODevice::Text))
        return true;
    // This object is never used again: release it now. A file that is not there has no error
    // text of its own ("Unknown error"): say what is missing instead.
    QString errorText = refused;
    if (!file->exists())
        errorText = tr("the file \"%1\" does not exist").arg(QDir::toNativeSeparators(fileName));
    else if (errorText.isEmpty())
        errorText = file->errorString();
    delete file;
    file = nullptr;
    emit errorHandler(QStringLiteral("CONFIG: ") + errorText);
    return false;
}

void xmlReader::finishReading(QFile *current)
{
    current->close();
    current->deleteLater();
    if (file == current)
        file = nullptr;
}

void xmlReader::logInfo(QString text)
{
    emit logger(infoPrefix + text);
}

void xmlReader::reportEntry(qint64 line, const QString &text)
{
    ++reportedEntries;
    if (reportedEntries <= namedEntries)
        emit errorHandler(tr("Config line %1: %2").arg(QString::number(line), text));
}

void xmlReader::reportUnnamedEntries()
{
    if (reportedEntries > namedEntries)
        emit errorHandler(tr("Config: %1 more faults of the description are not named one by one")
                              .arg(reportedEntries - namedEntries));
    if (notedEntries > namedEntries)
        emit noted(tr("Config: %1 more notes on the description are not named one by one")
                       .arg(notedEntries - namedEntries));
}

void xmlReader::noteEntry(qint64 line, const QString &text)
{
    ++notedEntries;
    if (notedEntries <= namedEntries)
        emit noted(tr("Config line %1: %2").arg(QString::number(line), text));
}

void xmlReader::refuseEntry(qint64 line, const QString &entry, const QString &reason)
{
    reportEntry(line, tr("%1 is left out: %2").arg(entry, reason));
}

void xmlReader::amendEntry(qint64 line, const QString &entry, const QString &replacement,
                           const QString &reason)
{
    reportEntry(line, tr("%1 is read with %2: %3").arg(entry, replacement, reason));
}

QString xmlReader::shownText(qint64 line, const QString &entry, const QString &what,
                             const QString &text, bool keepLineBreaks)
{
    const QString shown = withoutHiddenCharacters(text, keepLineBreaks);
    if (shown != text)
        amendEntry(line, entry, tr("the %1 %2").arg(what, LineGrammar::quoted(shown)),
                   tr("its %1 %2 holds control characters").arg(what, LineGrammar::quoted(text)));
    return shown;
}

QString xmlReader::idText(ushort id)
{
    return LineGrammar::hex4(id).toUpper();
}

void xmlReader::reportPastRegister(qint64 line, const QString &entry, const QString &attributeName,
                                   const QString &text, double value, const Command *reg)
{
    // The editor holds such a bound at what the register can hold; the description still
    // promises more than the device can be set to.
    if (reg->holdsRawValue(value * reg->divider()))
        return;
    reportEntry(line, tr("%1: its %2 %3 is past what the register %4 holds (%5 to %6)")
                          .arg(entry, attributeName, LineGrammar::quoted(text),
                               LineGrammar::quoted(reg->code()),
                               numberText(reg->lowestRaw() / reg->divider()),
                               numberText(reg->highestRaw() / reg->divider())));
}

uint xmlReader::readMask(qint64 line, const QString &entry, bool present, const QString &text,
                         bool width16)
{
    if (!present)
        return 0;
    bool ok = false;
    const uint bits = text.toUInt(&ok, 16);
    // The format reads such a mask as 0: a remark, not a fault.
    if (!ok)
        noteEntry(line, tr("%1 is read with the mask 0: its mask %2 is not a hexadecimal number "
                           "of at most 32 bits")
                            .arg(entry, LineGrammar::quoted(text)));
    return width16 ? low16(bits) : bits;
}

void xmlReader::readSection(const QString &section, const std::function<void()> &onToken)
{
    reader.readNext(); // past the section's own start tag
    int depth = 0;     // elements open below the section's own
    int lostAt = -1;   // the depth of the entry of another section being passed through
    while (!reader.atEnd() && !reader.hasError()) {
        if (reader.isStartElement()) {
            const QString home = sectionOfEntry(reader.name());
            if (reader.name() == QLatin1String("Device")) {
                // Read on, its end tag would end the wanted description there.
                refuseEntry(reader.lineNumber(), tr("the <Device> inside <%1>").arg(section),
                            tr("a description does not stand inside a section; nothing in it "
                               "is read"));
                reader.skipCurrentElement();
            } else if (!home.isEmpty() && home != section) {
                // Entries of this section inside it are still read; only the outermost one
                // passed over is named.
                if (lostAt < 0) {
                    lostAt = depth;
                    noteEntry(reader.lineNumber(),
                              tr("the <%1> inside <%2> is not read: it counts only inside <%3>")
                                  .arg(reader.name().toString(), section, home));
                }
            } else {
                onToken();
            }
            // A handler that read the entry's text, or a skipped element, stands on its end tag.
            if (reader.isStartElement())
                ++depth;
        } else if (reader.isEndElement()) {
            if (depth == 0)
                return;
            --depth;
            if (depth == lostAt)
                lostAt = -1;
            onToken();
        }
        reader.readNext();
    }
}

void xmlReader::buildDeferredEntries()
{
    // Taken out first: a build may name a fault, and a receiver of that message may start the
    // next reading.
    const QVector<std::function<void()>> entries = std::move(deferredEntries);
    deferredEntries.clear();
    for (const std::function<void()> &build : entries)
        build();
}

Command *xmlReader::registerOf(const QString &code) const
{
    return registerIn(*device, code);
}

bool xmlReader::parseDeviceAttributes()
{
    const QXmlStreamAttributes attributes = reader.attributes();
    const Attribute id = attribute(attributes, QStringLiteral("id"));
    if (!id.present || low16(hexValue(id.text)) != wantedId)
        return false;

    const qint64 line = reader.lineNumber();
    const QString entry = tr("the device %1").arg(idText(wantedId));
    device->id = wantedId;
    const Attribute name = attribute(attributes, QStringLiteral("name"));
    if (name.present)
        device->name = shownText(line, entry, tr("name"), name.text);

    readDelay(line, entry, attributes, QStringLiteral("minCommandDelayMs"),
              tr("shortest commands delay"), device->minCommandDelayMs);
    readDelay(line, entry, attributes, QStringLiteral("maxCommandDelayMs"),
              tr("longest commands delay"), device->maxCommandDelayMs);
    readDelay(line, entry, attributes, QStringLiteral("stopCommandDelayMs"), tr("stop pause"),
              device->stopCommandDelayMs);
    // The shortest delay is what the device needs between two commands: it stays, and the
    // operator can pick no other. A bound the description leaves out is no word of the device's
    // and moves to the one written, without a word: a longest of 30 ms alone gives 30 to 30 ms,
    // a shortest of 1500 ms alone 1500 to 1500 ms.
    const bool shortestWritten = attributes.hasAttribute(QStringLiteral("minCommandDelayMs"));
    const bool longestWritten = attributes.hasAttribute(QStringLiteral("maxCommandDelayMs"));
    if (device->minCommandDelayMs > device->maxCommandDelayMs && !shortestWritten)
        device->minCommandDelayMs = device->maxCommandDelayMs;
    else if (device->minCommandDelayMs > device->maxCommandDelayMs && !longestWritten)
        device->maxCommandDelayMs = device->minCommandDelayMs;
    if (device->minCommandDelayMs > device->maxCommandDelayMs) {
        const uint longest = device->maxCommandDelayMs;
        device->maxCommandDelayMs = device->minCommandDelayMs;
        amendEntry(line, entry,
                   tr("the commands delays %1 to %2 ms")
                       .arg(device->minCommandDelayMs)
                       .arg(device->maxCommandDelayMs),
                   tr("its shortest commands delay %1 ms is longer than its longest %2 ms")
                       .arg(device->minCommandDelayMs)
                       .arg(longest));
    }
    return true;
}

void xmlReader::readDelay(qint64 line, const QString &entry, const QXmlStreamAttributes &attributes,
                          const QString &attributeName, const QString &what, uint &field)
{
    const Attribute text = attribute(attributes, attributeName);
    if (!text.present)
        return;
    // The field holds the load-start default until here.
    const std::optional<quint64> ms = milliseconds(text.text);
    if (!ms) {
        amendEntry(line, entry, tr("the %1 %2 ms").arg(what).arg(field),
                   tr("its %1 %2 is not a number of milliseconds")
                       .arg(attributeName, LineGrammar::quoted(text.text)));
    } else if (*ms > longestDelayMs) {
        field = longestDelayMs;
        amendEntry(line, entry, tr("the %1 %2 ms").arg(what).arg(longestDelayMs),
                   tr("its %1 %2 is longer than any device needs")
                       .arg(attributeName, LineGrammar::quoted(text.text)));
    } else {
        field = uint(*ms);
    }
}

void xmlReader::parseContent()
{
    const QString entry = tr("the device %1").arg(idText(wantedId));
    readSection(QStringLiteral("Content"), [this, &entry]() {
        if (!reader.isStartElement())
            return;
        const qint64 line = reader.lineNumber();
        if (reader.name() == QLatin1String("Image")) {
            const QString image = reader.readElementText();
            if (isPictureName(image)) {
                device->image = image;
            } else {
                refuseEntry(line, tr("the picture %1").arg(LineGrammar::quoted(image)),
                            tr("it is not a file name in the folder \"devices\""));
                device->image.clear();
            }
        } else if (reader.name() == QLatin1String("Description")) {
            device->description
                = shownText(line, entry, tr("description"), reader.readElementText(), true);
        } else if (reader.name() == QLatin1String("Link")) {
            const QString link = reader.readElementText();
            // Opened as written when clicked, with whatever the desktop has for its scheme.
            if (link.isEmpty() || LinkAddress::isAddress(link)) {
                device->link = link;
            } else {
                refuseEntry(line, tr("the product link %1").arg(LineGrammar::quoted(link)),
                            tr("it is not an address"));
                device->link.clear();
            }
        }
    });
}

void xmlReader::parseCommands()
{
    // The registers of this one section: a code written twice in it is named.
    QHash<QString, DescribedRegister> inThisSection;
    readSection(QStringLiteral("Commands"), [this, &inThisSection]() {
        if (reader.isStartElement() && reader.name() == QLatin1String("Command"))
            parseCommand(inThisSection);
    });
}

void xmlReader::parseCommand(QHash<QString, DescribedRegister> &inThisSection)
{
    const qint64 line = reader.lineNumber();
    const QXmlStreamAttributes attributes = reader.attributes();
    const QString code = attribute(attributes, QStringLiteral("code")).text;
    if (code.isEmpty()) {
        logInfo(lineMessage(QStringLiteral("Parse incorrect command. Line number %1: %2"), line,
                            reader.text().toString()));
        return;
    }
    if (!LineGrammar::isRegisterCode(code)) {
        refuseEntry(line, tr("the register %1").arg(LineGrammar::quoted(code)),
                    tr("it is not a register code (four hexadecimal digits)"));
        return;
    }

    const QString entry = tr("the register %1").arg(LineGrammar::quoted(code));
    const Attribute dividerText = attribute(attributes, QStringLiteral("divider"));
    double divider = 1.0;
    if (dividerText.present) {
        bool ok = false;
        const double written = dividerText.text.toDouble(&ok);
        if (ok && written >= lowestDivider && written <= highestDivider)
            divider = written;
        else
            amendEntry(line, entry, tr("the divider 1"),
                       tr("its divider %1 is not a number from %2 to %3")
                           .arg(LineGrammar::quoted(dividerText.text), numberText(lowestDivider),
                                numberText(highestDivider)));
    }
    const Attribute intervalText = attribute(attributes, QStringLiteral("interval"));
    const uchar interval = intervalText.present ? intervalValue(intervalText.text) : 1;
    const bool isSigned = attributes.hasAttribute(QStringLiteral("isSigned"));
    const bool isTemperature = attributes.hasAttribute(QStringLiteral("isTemperature"));
    QString unit
        = shownText(line, entry, tr("unit"), attribute(attributes, QStringLiteral("unit")).text);
    unit.replace(degreeMarker, QString(QChar(0x00B0)));

    // A later register of a code takes the place of the earlier one: a model's own register
    // replaces one of a section that all models share. Twice in one section is named, as a
    // slip of the pen, and changes nothing.
    const QString key = codeKey(code);
    const auto earlier = inThisSection.constFind(key);
    if (earlier != inThisSection.cend())
        noteEntry(line,
                  earlier->code == code
                      ? tr("the register %1 replaces the one of line %2")
                            .arg(LineGrammar::quoted(code), QString::number(earlier->line))
                      : tr("the register %1 replaces %2 of line %3, the same register to "
                           "the device")
                            .arg(LineGrammar::quoted(code), LineGrammar::quoted(earlier->code),
                                 QString::number(earlier->line)));
    inThisSection.insert(key, {code, line});

    Command *command = nullptr;
    if (isSigned)
        command = new SignedCommand(key, unit, divider, interval, isTemperature, nullptr);
    else
        command = new Command(key, unit, divider, interval, isTemperature, nullptr);
    insertCommand(*device, command);
}

void xmlReader::parseLimits()
{
    readSection(QStringLiteral("Limits"), [this]() {
        if (!reader.isStartElement() || reader.name() != QLatin1String("Limit"))
            return;
        const qint64 line = reader.lineNumber();
        const QXmlStreamAttributes attributes = reader.attributes();
        const Attribute limitCode = attribute(attributes, QStringLiteral("limitCode"));
        const Attribute minCode = attribute(attributes, QStringLiteral("minCode"));
        const Attribute minValue = attribute(attributes, QStringLiteral("minValue"));
        const Attribute maxCode = attribute(attributes, QStringLiteral("maxCode"));
        const Attribute maxValue = attribute(attributes, QStringLiteral("maxValue"));
        const QString name = reader.readElementText();

        // A bound named by a code needs that register; a fixed value written beside an
        // unresolved code is not taken instead.
        const bool lowerByRegister = minCode.present;
        const bool upperByRegister = maxCode.present;
        const bool limitOk = limitCode.present && registerOf(limitCode.text);
        const bool lowerOk
            = lowerByRegister ? registerOf(minCode.text) != nullptr : minValue.present;
        const bool upperOk
            = upperByRegister ? registerOf(maxCode.text) != nullptr : maxValue.present;
        if (!limitOk || !lowerOk || !upperOk)
            return;

        const QString shownName = withoutHiddenCharacters(name, false);
        const QString entry = tr("the limit %1").arg(LineGrammar::quoted(shownName));
        // A fixed bound that is no number would let the editor offer, and send, anything.
        const std::optional<double> lowest
            = lowerByRegister ? std::optional<double>(0) : finiteNumber(minValue.text);
        const std::optional<double> highest
            = upperByRegister ? std::optional<double>(0) : finiteNumber(maxValue.text);
        if (!lowest) {
            refuseEntry(line, entry,
                        tr("its minValue %1 is not a finite number")
                            .arg(LineGrammar::quoted(minValue.text)));
            return;
        }
        if (!highest) {
            refuseEntry(line, entry,
                        tr("its maxValue %1 is not a finite number")
                            .arg(LineGrammar::quoted(maxValue.text)));
            return;
        }
        if (!lowerByRegister && !upperByRegister && *lowest > *highest) {
            refuseEntry(
                line, entry,
                tr("its minValue %1 is above its maxValue %2")
                    .arg(LineGrammar::quoted(minValue.text), LineGrammar::quoted(maxValue.text)));
            return;
        }
        shownText(line, entry, tr("name"), name);
        device_t *target = device;
        deferredEntries.append([=]() {
            Command *limitRegister = registerIn(*target, limitCode.text);
            Command *minRegister = registerIn(*target, minCode.text);
            Command *maxRegister = registerIn(*target, maxCode.text);
            if (!lowerByRegister)
                reportPastRegister(line, entry, QStringLiteral("minValue"), minValue.text, *lowest,
                                   limitRegister);
            if (!upperByRegister)
                reportPastRegister(line, entry, QStringLiteral("maxValue"), maxValue.text, *highest,
                                   limitRegister);
            DeviceLimit *limit = nullptr;
            if (lowerByRegister && upperByRegister)
                limit = new DeviceLimit(shownName, limitRegister, minRegister, maxRegister);
            else if (lowerByRegister)
                limit = new DeviceLimit(shownName, limitRegister, minRegister, *highest);
            else if (upperByRegister)
                limit = new DeviceLimit(shownName, limitRegister, *lowest, maxRegister);
            else
                limit = new DeviceLimit(shownName, limitRegister, *lowest, *highest);
            target->limits.append(limit);
        });
    });
}

void xmlReader::parseCalibrationKoefs()
{
    readSection(QStringLiteral("CalibrationKoefs"), [this]() {
        if (!reader.isStartElement() || reader.name() != QLatin1String("Calibrate"))
            return;
        const qint64 startLine = reader.lineNumber();
        const QXmlStreamAttributes attributes = reader.attributes();
        const Attribute code = attribute(attributes, QStringLiteral("code"));
        const Attribute min = attribute(attributes, QStringLiteral("min"));
        const Attribute max = attribute(attributes, QStringLiteral("max"));
        const bool complete = code.present && min.present && max.present && registerOf(code.text);
        const QString name = reader.readElementText();
        if (!complete) {
            logInfo(lineMessage(QStringLiteral("Incorrect calibrate tag. Line %1 : %2"),
                                reader.lineNumber(), reader.text().toString()));
            return;
        }
        const QString shownName = withoutHiddenCharacters(name, false);
        const QString what
            = tr("the calibration coefficient %1").arg(LineGrammar::quoted(shownName));
        const std::optional<double> lowest = finiteNumber(min.text);
        const std::optional<double> highest = finiteNumber(max.text);
        if (!lowest) {
            refuseEntry(startLine, what,
                        tr("its min %1 is not a finite number").arg(LineGrammar::quoted(min.text)));
            return;
        }
        if (!highest) {
            refuseEntry(startLine, what,
                        tr("its max %1 is not a finite number").arg(LineGrammar::quoted(max.text)));
            return;
        }
        if (*lowest > *highest) {
            refuseEntry(startLine, what,
                        tr("its min %1 is above its max %2")
                            .arg(LineGrammar::quoted(min.text), LineGrammar::quoted(max.text)));
            return;
        }
        shownText(startLine, what, tr("name"), name);
        device_t *target = device;
        deferredEntries.append([=]() {
            calibration_t entry;
            entry.command = registerIn(*target, code.text);
            entry.name = shownName;
            reportPastRegister(startLine, what, QStringLiteral("min"), min.text, *lowest,
                               entry.command);
            reportPastRegister(startLine, what, QStringLiteral("max"), max.text, *highest,
                               entry.command);
            entry.min = *lowest;
            entry.max = *highest;
            target->calibrations.append(entry);
        });
    });
}

void xmlReader::parseParamControls()
{
    readSection(QStringLiteral("ParamControls"), [this]() {
        if (reader.isStartElement() && reader.name() == QLatin1String("Param"))
            parseParam();
    });
}

void xmlReader::parseParam()
{
    const qint64 line = reader.lineNumber();
    const QXmlStreamAttributes attributes = reader.attributes();
    // An attribute that is absent or names no register read so far counts as no register.
    const auto readSoFar = [this, &attributes](const QString &attributeName) {
        const QString code = attribute(attributes, attributeName).text;
        return registerOf(code) ? code : QString();
    };
    const QString minCode = readSoFar(QStringLiteral("min"));
    const QString maxCode = readSoFar(QStringLiteral("max"));
    const QString valueCode = readSoFar(QStringLiteral("value"));
    const QString realCode = readSoFar(QStringLiteral("real"));
    const QString title = reader.readElementText();
    if (realCode.isEmpty() && (minCode.isEmpty() || maxCode.isEmpty() || valueCode.isEmpty()))
        return;

    const QString shownTitle = withoutHiddenCharacters(title, false);
    const QString entry = tr("the control %1").arg(LineGrammar::quoted(shownTitle));
    shownText(line, entry, tr("title"), title);
    device_t *target = device;
    deferredEntries.append([=]() {
        Command *min = registerIn(*target, minCode);
        Command *max = registerIn(*target, maxCode);
        Command *value = registerIn(*target, valueCode);
        Command *real = registerIn(*target, realCode);
        // The control takes its bounds as they are shown and sets the set-point in its own
        // steps: a bound in other steps, or in degrees while the set-point is not (or the other
        // way round), lets a value through that the set-point register cannot hold.
        if (value) {
            const QList<QPair<QString, Command *>> bounds{{tr("min"), min}, {tr("max"), max}};
            for (const auto &bound : bounds) {
                Command *other = bound.second;
                if (!other || other == value)
                    continue;
                if (other->divider() != value->divider())
                    reportEntry(line,
                                tr("%1: its %2 register %3 has the divider %4, its set-point "
                                   "register %5 the divider %6")
                                    .arg(entry, bound.first, LineGrammar::quoted(other->code()),
                                         numberText(other->divider()),
                                         LineGrammar::quoted(value->code()),
                                         numberText(value->divider())));
                if (other->isTemperature() != value->isTemperature())
                    reportEntry(line,
                                (value->isTemperature()
                                     ? tr("%1: its set-point register %3 holds a temperature, "
                                          "its %2 register %4 does not")
                                     : tr("%1: its %2 register %4 holds a temperature, its "
                                          "set-point register %3 does not"))
                                    .arg(entry, bound.first, LineGrammar::quoted(value->code()),
                                         LineGrammar::quoted(other->code())));
            }
        }
        target->paramControls.append(
            new ParameterController(shownTitle, min, max, value, real, nullptr));
    });
}

void xmlReader::parseLeds()
{
    std::optional<leds_t> openLed;
    readSection(QStringLiteral("Leds"), [this, &openLed]() {
        if (reader.isStartElement() && reader.name() == QLatin1String("Led")) {
            const qint64 line = reader.lineNumber();
            // A group still open (a Led inside a Led) is given up.
            if (openLed && !openLed->label.isEmpty())
                refuseEntry(line, tr("the LED %1").arg(LineGrammar::quoted(openLed->label)),
                            tr("a <Led> starts inside it"));
            openLed = leds_t();
            const Attribute label = attribute(reader.attributes(), QStringLiteral("label"));
            if (!label.present) {
                logInfo(lineMessage(QStringLiteral("Some led has no label. Line %1: %2"), line,
                                    reader.text().toString()));
            } else {
                const QString shown = withoutHiddenCharacters(label.text, false);
                if (shown.isEmpty() && !label.text.isEmpty())
                    refuseEntry(line, tr("the LED %1").arg(LineGrammar::quoted(label.text)),
                                tr("its label holds nothing but control characters"));
                else
                    openLed->label
                        = shownText(line, tr("the LED %1").arg(LineGrammar::quoted(shown)),
                                    tr("label"), label.text);
            }
        } else if (reader.isStartElement() && reader.name() == QLatin1String("LedMask")) {
            if (openLed)
                parseLedMask(*openLed);
        } else if (reader.isEndElement() && reader.name() == QLatin1String("Led") && openLed) {
            if (!openLed->label.isEmpty())
                device->leds.append(*openLed);
            openLed.reset();
        }
    });
}

void xmlReader::parseLedMask(leds_t &led)
{
    const qint64 line = reader.lineNumber();
    const QXmlStreamAttributes attributes = reader.attributes();
    // Starts with the file's defaults: no code, mask 0, green when set, #171717 otherwise.
    ledMask_t condition;

    const Attribute code = attribute(attributes, QStringLiteral("code"));
    const bool known = code.present && registerOf(code.text);
    condition.code = codeKey(code.text);
    const Attribute mask = attribute(attributes, QStringLiteral("mask"));
    const Attribute maskColor = attribute(attributes, QStringLiteral("maskColor"));
    if (maskColor.present)
        condition.maskColor.setNamedColor(maskColor.text);
    const Attribute defaultColor = attribute(attributes, QStringLiteral("defaultColor"));
    if (defaultColor.present)
        condition.defaultColor.setNamedColor(defaultColor.text);
    const QString message = reader.readElementText();

    if (!known)
        return;
    const QString entry = tr("the condition on %1 of the LED %2")
                              .arg(LineGrammar::quoted(code.text), LineGrammar::quoted(led.label));
    condition.mask = ushort(readMask(line, entry, mask.present, mask.text, true));
    condition.message = shownText(line, entry, tr("message"), message);
    led.masks.append(condition);
}

void xmlReader::parseBinaryOptions()
{
    readSection(QStringLiteral("BinaryOptions"), [this]() {
        if (!reader.isStartElement() || reader.name() != QLatin1String("CheckBox"))
            return;
        const qint64 line = reader.lineNumber();
        const QXmlStreamAttributes attributes = reader.attributes();
        binaryOption_t option;
        option.code = codeKey(attribute(attributes, QStringLiteral("code")).text);
        option.onCommand = attribute(attributes, QStringLiteral("onCommand")).text;
        option.offCommand = attribute(attributes, QStringLiteral("offCommand")).text;
        const Attribute mask = attribute(attributes, QStringLiteral("mask"));
        const QString unfit = whyNoSetCommands(attributes);
        const QString caption = reader.readElementText();

        // A box that would send a broken command is left out; the panel goes without it.
        if (!unfit.isEmpty()) {
            refuseEntry(line, tr("the check box %1").arg(LineGrammar::quoted(caption)), unfit);
            return;
        }
        const QString shownCaption = withoutHiddenCharacters(caption, false);
        const QString entry = tr("the check box %1").arg(LineGrammar::quoted(shownCaption));
        shownText(line, entry, tr("caption"), caption);
        option.mask = readMask(line, entry, mask.present, mask.text, false);
        // Kept, as the operator may need it; but restoring the options' states at a connection
        // must never start the laser or the TEC, nor stop them.
        if (touchesRunningBit(option))
            noteEntry(line, tr("%1 can switch the %2 (its mask or its commands hold the running "
                               "bit of the register %3): only a click on it sends it, the "
                               "window never does on its own")
                                .arg(entry, option.code == code0700 ? tr("laser") : tr("TEC"),
                                     LineGrammar::quoted(option.code)));
        option.checkBox = new QCheckBox(nullptr);
        option.checkBox->setText(shownCaption);
        option.text = shownCaption;
        option.checkBox->setStyleSheet(QStringLiteral("border: none;"));
        device->binaryOptions.append(option);
    });
}

void xmlReader::parseButtons()
{
    readSection(QStringLiteral("Buttons"), [this]() {
        if (!reader.isStartElement() || reader.name() != QLatin1String("Button"))
            return;
        const qint64 line = reader.lineNumber();
        const QXmlStreamAttributes attributes = reader.attributes();
        const Attribute nameAttribute = attribute(attributes, QStringLiteral("name"));
        const QString name = nameAttribute.present ? nameAttribute.text : QStringLiteral("noname");
        const QString entry = tr("the button %1").arg(LineGrammar::quoted(name));
        // The window sends the commands of these two; a broken one is left out, and an earlier
        // sound button of the same name stays.
        const bool sent = name == QLatin1String("laser") || name == QLatin1String("tec");
        const QString unfit = sent ? whyNoSetCommands(attributes) : QString();
        if (!unfit.isEmpty()) {
            refuseEntry(line, entry, unfit);
            return;
        }
        if (name == QLatin1String("laser"))
            device->hasLaser = true;
        else if (name == QLatin1String("tec"))
            device->hasTec = true;

        button_t button;
        button.code = codeKey(attribute(attributes, QStringLiteral("code")).text);
        button.onCommand = attribute(attributes, QStringLiteral("onCommand")).text;
        button.offCommand = attribute(attributes, QStringLiteral("offCommand")).text;
        const Attribute mask = attribute(attributes, QStringLiteral("mask"));
        button.mask = ushort(readMask(line, entry, mask.present, mask.text, true));
        device->buttons.insert(name, button);
    });
}
