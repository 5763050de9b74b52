#include "xmlreader.h"

#include "app/plainfile.h"
#include "device/command.h"
#include "device/devicelimit.h"
#include "device/linegrammar.h"
#include "widgets/parametercontroller.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QXmlStreamAttributes>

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

double doubleValue(const QString &text)
{
    return text.toDouble();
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

    while (!reader.atEnd() && !reader.hasError()) {
        reader.readNext();
        if (reader.isStartElement()) {
            const QXmlStreamAttributes attributes = reader.attributes();
            if (reader.name() == QLatin1String("CIDD")) {
                const Attribute id = attribute(attributes, QStringLiteral("id"));
                if (id.present) {
                    availableDev_t model;
                    model.id = low16(hexValue(id.text));
                    model.name = reader.readElementText();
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
    refusedEntries = 0;

    bool found = false;
    while (!reader.atEnd() && !reader.hasError()) {
        reader.readNext();
        if (reader.isStartElement()) {
            const QStringRef name = reader.name();
            if (name == QLatin1String("Device")) {
                // Once the wanted model is found it stays found: a Device nested in it must not
                // make the reading run on past its end tag.
                if (parseDeviceAttributes())
                    found = true;
                else
                    reader.skipCurrentElement();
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
            if ((found && reader.name() == QLatin1String("Device"))
                || reader.name() == QLatin1String("Config"))
                break;
        }
    }

    if (refusedEntries > namedEntries)
        emit errorHandler(
            tr("Config: %1 more entries are left out, for texts that do not fit a command")
                .arg(refusedEntries - namedEntries));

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

void xmlReader::refuseEntry(qint64 line, const QString &entry, const QString &reason)
{
    ++refusedEntries;
    if (refusedEntries <= namedEntries)
        emit errorHandler(
            tr("Config line %1: %2 is left out: %3").arg(QString::number(line), entry, reason));
}

bool xmlReader::insideSection(const QString &section) const
{
    if (reader.isEndElement() && reader.name() == section)
        return false;
    return !reader.atEnd() && !reader.hasError();
}

Command *xmlReader::registerOf(const QString &code) const
{
    if (code.isEmpty())
        return nullptr;
    return device->commands.value(code, nullptr);
}

bool xmlReader::parseDeviceAttributes()
{
    const QXmlStreamAttributes attributes = reader.attributes();
    const Attribute id = attribute(attributes, QStringLiteral("id"));
    if (!id.present || low16(hexValue(id.text)) != wantedId)
        return false;

    device->id = wantedId;
    const Attribute name = attribute(attributes, QStringLiteral("name"));
    if (name.present)
        device->name = name.text;
    const Attribute minDelay = attribute(attributes, QStringLiteral("minCommandDelayMs"));
    if (minDelay.present)
        device->minCommandDelayMs = decValue(minDelay.text);
    const Attribute maxDelay = attribute(attributes, QStringLiteral("maxCommandDelayMs"));
    if (maxDelay.present)
        device->maxCommandDelayMs = decValue(maxDelay.text);
    const Attribute stopDelay = attribute(attributes, QStringLiteral("stopCommandDelayMs"));
    if (stopDelay.present)
        device->stopCommandDelayMs = decValue(stopDelay.text);
    return true;
}

void xmlReader::parseContent()
{
    const QString section = QStringLiteral("Content");
    while (insideSection(section)) {
        if (reader.isStartElement()) {
            if (reader.name() == QLatin1String("Image"))
                device->image = reader.readElementText();
            else if (reader.name() == QLatin1String("Description"))
                device->description = reader.readElementText();
            else if (reader.name() == QLatin1String("Link"))
                device->link = reader.readElementText();
        }
        reader.readNext();
    }
}

void xmlReader::parseCommands()
{
    const QString section = QStringLiteral("Commands");
    while (insideSection(section)) {
        if (reader.isStartElement() && reader.name() == QLatin1String("Command")) {
            const QXmlStreamAttributes attributes = reader.attributes();
            const QString code = attribute(attributes, QStringLiteral("code")).text;
            if (code.isEmpty()) {
                logInfo(lineMessage(QStringLiteral("Parse incorrect command. Line number %1: %2"),
                                    reader.lineNumber(), reader.text().toString()));
            } else if (!LineGrammar::isRegisterCode(code)) {
                refuseEntry(reader.lineNumber(),
                            tr("the register %1").arg(LineGrammar::quoted(code)),
                            tr("it is not a register code (four hexadecimal digits)"));
            } else {
                const Attribute dividerText = attribute(attributes, QStringLiteral("divider"));
                const double divider = dividerText.present ? doubleValue(dividerText.text) : 1.0;
                const Attribute intervalText = attribute(attributes, QStringLiteral("interval"));
                const uchar interval = intervalText.present ? intervalValue(intervalText.text) : 1;
                const bool isSigned = attributes.hasAttribute(QStringLiteral("isSigned"));
                const bool isTemperature = attributes.hasAttribute(QStringLiteral("isTemperature"));
                QString unit = attribute(attributes, QStringLiteral("unit")).text;
                unit.replace(degreeMarker, QString(QChar(0x00B0)));

                Command *command = nullptr;
                if (isSigned)
                    command
                        = new SignedCommand(code, unit, divider, interval, isTemperature, nullptr);
                else
                    command = new Command(code, unit, divider, interval, isTemperature, nullptr);
                insertCommand(*device, command);
            }
        }
        reader.readNext();
    }
}

void xmlReader::parseLimits()
{
    const QString section = QStringLiteral("Limits");
    while (insideSection(section)) {
        if (reader.isStartElement() && reader.name() == QLatin1String("Limit")) {
            const QXmlStreamAttributes attributes = reader.attributes();
            const Attribute limitCode = attribute(attributes, QStringLiteral("limitCode"));
            const Attribute minCode = attribute(attributes, QStringLiteral("minCode"));
            const Attribute minValue = attribute(attributes, QStringLiteral("minValue"));
            const Attribute maxCode = attribute(attributes, QStringLiteral("maxCode"));
            const Attribute maxValue = attribute(attributes, QStringLiteral("maxValue"));
            const QString name = reader.readElementText();

            Command *limitRegister = limitCode.present ? registerOf(limitCode.text) : nullptr;
            Command *minRegister = minCode.present ? registerOf(minCode.text) : nullptr;
            Command *maxRegister = maxCode.present ? registerOf(maxCode.text) : nullptr;
            // A bound named by a code needs that register; a fixed value written beside an
            // unresolved code is not taken instead.
            const bool lowerByRegister = minCode.present;
            const bool upperByRegister = maxCode.present;
            const bool lowerOk = lowerByRegister ? minRegister != nullptr : minValue.present;
            const bool upperOk = upperByRegister ? maxRegister != nullptr : maxValue.present;

            DeviceLimit *limit = nullptr;
            if (limitRegister && lowerOk && upperOk) {
                if (lowerByRegister && upperByRegister)
                    limit = new DeviceLimit(name, limitRegister, minRegister, maxRegister);
                else if (lowerByRegister)
                    limit = new DeviceLimit(name, limitRegister, minRegister,
                                            doubleValue(maxValue.text));
                else if (upperByRegister)
                    limit = new DeviceLimit(name, limitRegister, doubleValue(minValue.text),
                                            maxRegister);
                else
                    limit = new DeviceLimit(name, limitRegister, doubleValue(minValue.text),
                                            doubleValue(maxValue.text));
            }
            if (limit)
                device->limits.append(limit);
        }
        reader.readNext();
    }
}

void xmlReader::parseCalibrationKoefs()
{
    const QString section = QStringLiteral("CalibrationKoefs");
    while (insideSection(section)) {
        if (reader.isStartElement() && reader.name() == QLatin1String("Calibrate")) {
            const QXmlStreamAttributes attributes = reader.attributes();
            const Attribute code = attribute(attributes, QStringLiteral("code"));
            const Attribute min = attribute(attributes, QStringLiteral("min"));
            const Attribute max = attribute(attributes, QStringLiteral("max"));
            calibration_t entry;
            if (code.present && min.present && max.present) {
                entry.command = registerOf(code.text);
                entry.min = doubleValue(min.text);
                entry.max = doubleValue(max.text);
            }
            entry.name = reader.readElementText();
            if (!entry.command)
                logInfo(lineMessage(QStringLiteral("Incorrect calibrate tag. Line %1 : %2"),
                                    reader.lineNumber(), reader.text().toString()));
            else
                device->calibrations.append(entry);
        }
        reader.readNext();
    }
}

void xmlReader::parseParamControls()
{
    const QString section = QStringLiteral("ParamControls");
    while (insideSection(section)) {
        if (reader.isStartElement() && reader.name() == QLatin1String("Param"))
            parseParam();
        reader.readNext();
    }
}

void xmlReader::parseParam()
{
    const QXmlStreamAttributes attributes = reader.attributes();
    Command *min = registerOf(attribute(attributes, QStringLiteral("min")).text);
    Command *max = registerOf(attribute(attributes, QStringLiteral("max")).text);
    Command *value = registerOf(attribute(attributes, QStringLiteral("value")).text);
    Command *real = registerOf(attribute(attributes, QStringLiteral("real")).text);
    const QString title = reader.readElementText();
    if (real || (min && max && value))
        device->paramControls.append(
            new ParameterController(title, min, max, value, real, nullptr));
}

void xmlReader::parseLeds()
{
    const QString section = QStringLiteral("Leds");
    std::optional<leds_t> openLed;
    while (insideSection(section)) {
        if (reader.isStartElement()) {
            if (reader.name() == QLatin1String("Led")) {
                // A group still open (a Led inside a Led) is given up.
                openLed = leds_t();
                const Attribute label = attribute(reader.attributes(), QStringLiteral("label"));
                if (!label.present)
                    logInfo(lineMessage(QStringLiteral("Some led has no label. Line %1: %2"),
                                        reader.lineNumber(), reader.text().toString()));
                else
                    openLed->label = label.text;
            } else if (reader.name() == QLatin1String("LedMask") && openLed) {
                parseLedMask(*openLed);
            }
        } else if (reader.isEndElement() && reader.name() == QLatin1String("Led") && openLed) {
            if (!openLed->label.isEmpty())
                device->leds.append(*openLed);
            openLed.reset();
        }
        reader.readNext();
    }
}

void xmlReader::parseLedMask(leds_t &led)
{
    const QXmlStreamAttributes attributes = reader.attributes();
    // Starts with the file's defaults: no code, mask 0, green when set, #171717 otherwise.
    ledMask_t condition;

    Command *command = nullptr;
    const Attribute code = attribute(attributes, QStringLiteral("code"));
    if (code.present) {
        condition.code = code.text;
        command = registerOf(code.text);
    }
    const Attribute mask = attribute(attributes, QStringLiteral("mask"));
    if (mask.present)
        condition.mask = low16(hexValue(mask.text));
    const Attribute maskColor = attribute(attributes, QStringLiteral("maskColor"));
    if (maskColor.present)
        condition.maskColor.setNamedColor(maskColor.text);
    const Attribute defaultColor = attribute(attributes, QStringLiteral("defaultColor"));
    if (defaultColor.present)
        condition.defaultColor.setNamedColor(defaultColor.text);
    condition.message = reader.readElementText();

    if (command)
        led.masks.append(condition);
}

void xmlReader::parseBinaryOptions()
{
    const QString section = QStringLiteral("BinaryOptions");
    while (insideSection(section)) {
        if (reader.isStartElement() && reader.name() == QLatin1String("CheckBox")) {
            const qint64 line = reader.lineNumber();
            const QXmlStreamAttributes attributes = reader.attributes();
            binaryOption_t option;
            option.code = attribute(attributes, QStringLiteral("code")).text;
            option.onCommand = attribute(attributes, QStringLiteral("onCommand")).text;
            option.offCommand = attribute(attributes, QStringLiteral("offCommand")).text;
            const Attribute mask = attribute(attributes, QStringLiteral("mask"));
            option.mask = mask.present ? hexValue(mask.text) : 0;
            const QString unfit = whyNoSetCommands(attributes);
            const QString caption = reader.readElementText();

            // A box that would send a broken command is left out; the panel goes without it.
            if (!unfit.isEmpty()) {
                refuseEntry(line, tr("the check box %1").arg(LineGrammar::quoted(caption)), unfit);
                reader.readNext();
                continue;
            }
            option.checkBox = new QCheckBox(nullptr);
            option.checkBox->setText(caption);
            option.text = caption;
            option.checkBox->setStyleSheet(QStringLiteral("border: none;"));
            device->binaryOptions.append(option);
        }
        reader.readNext();
    }
}

void xmlReader::parseButtons()
{
    const QString section = QStringLiteral("Buttons");
    while (insideSection(section)) {
        if (reader.isStartElement() && reader.name() == QLatin1String("Button")) {
            const QXmlStreamAttributes attributes = reader.attributes();
            const Attribute nameAttribute = attribute(attributes, QStringLiteral("name"));
            const QString name
                = nameAttribute.present ? nameAttribute.text : QStringLiteral("noname");
            // The window sends the commands of these two; a broken one is left out, and an
            // earlier sound button of the same name stays.
            const bool sent = name == QLatin1String("laser") || name == QLatin1String("tec");
            const QString unfit = sent ? whyNoSetCommands(attributes) : QString();
            if (!unfit.isEmpty()) {
                refuseEntry(reader.lineNumber(), tr("the button %1").arg(LineGrammar::quoted(name)),
                            unfit);
                reader.readNext();
                continue;
            }
            if (name == QLatin1String("laser"))
                device->hasLaser = true;
            else if (name == QLatin1String("tec"))
                device->hasTec = true;

            button_t button;
            button.code = attribute(attributes, QStringLiteral("code")).text;
            button.onCommand = attribute(attributes, QStringLiteral("onCommand")).text;
            button.offCommand = attribute(attributes, QStringLiteral("offCommand")).text;
            const Attribute mask = attribute(attributes, QStringLiteral("mask"));
            button.mask = mask.present ? low16(hexValue(mask.text)) : 0;
            device->buttons.insert(name, button);
        }
        reader.readNext();
    }
}
