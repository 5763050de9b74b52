// Fuzz target: bytes as the configuration file "TKRconfig.xml", read as the model list and
// then as the description of each model it lists (and of the sample's models), each
// description emptied again afterwards. Every text of a description that the window puts into
// a command must fit one: register codes, and the codes and on/off values of the option check
// boxes and of the laser and TEC buttons.

#include "fuzzsupport.h"

#include "app/sharedconstants.h"
#include "config/xmlreader.h"
#include "device/command.h"
#include "device/devicedescription.h"
#include "device/linegrammar.h"

#include <QSet>

#include <cmath>

namespace {
bool makesSetCommands(const QString &code, const QString &on, const QString &off)
{
    return LineGrammar::isRegisterCode(code) && LineGrammar::isValueText(on)
           && LineGrammar::isValueText(off);
}

void checkCommandTexts(const device_t &device)
{
    for (auto it = device.commands.cbegin(); it != device.commands.cend(); ++it) {
        if (!LineGrammar::isRegisterCode(it.key()) || it.value()->code() != it.key())
            Fuzz::fail("a register code that fits no command was read");
    }
    for (const binaryOption_t &option : device.binaryOptions) {
        if (!makesSetCommands(option.code, option.onCommand, option.offCommand))
            Fuzz::fail("a check box whose commands fit no command was read");
    }
    for (const QString &name : {QStringLiteral("laser"), QStringLiteral("tec")}) {
        const auto it = device.buttons.constFind(name);
        if (it != device.buttons.cend()
            && !makesSetCommands(it->code, it->onCommand, it->offCommand))
            Fuzz::fail("a laser or TEC button whose commands fit no command was read");
    }
}
// Numbers and texts of a description are sound, whatever the file held: every divider from
// 0.001 to 1000000, the pauses within 5000 ms and in order, fixed bounds finite and in order,
// and no shown text with a control character (a description keeps its line breaks and tabs).
bool hidesCharacters(const QString &text, bool keepLineBreaks)
{
    for (const uint c : text.toUcs4()) {
        if (keepLineBreaks && (c == '\n' || c == '\t'))
            continue;
        switch (QChar::category(c)) {
        case QChar::Other_Control:
        case QChar::Other_Format:
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
            return true;
        default:
            break;
        }
    }
    return false;
}

void checkValuesAndTexts(const device_t &device)
{
    for (const Command *command : device.commands) {
        if (!(command->divider() >= 0.001 && command->divider() <= 1000000))
            Fuzz::fail("a register with a divider out of 0.001 to 1000000 was read");
        if (hidesCharacters(command->unitText(), false))
            Fuzz::fail("a unit with a control character was read");
    }
    if (device.stopCommandDelayMs > 5000 || device.maxCommandDelayMs > 5000
        || device.minCommandDelayMs > device.maxCommandDelayMs)
        Fuzz::fail("a pause longer than 5000 ms, or commands delays out of order, were read");
    for (const calibration_t &c : device.calibrations) {
        if (!std::isfinite(c.min) || !std::isfinite(c.max) || c.min > c.max)
            Fuzz::fail("a calibration range that is no finite range was read");
        if (hidesCharacters(c.name, false))
            Fuzz::fail("a calibration name with a control character was read");
    }
    for (const leds_t &led : device.leds) {
        if (hidesCharacters(led.label, false))
            Fuzz::fail("an LED label with a control character was read");
        for (const ledMask_t &mask : led.masks) {
            if (hidesCharacters(mask.message, false))
                Fuzz::fail("an LED message with a control character was read");
        }
    }
    for (const binaryOption_t &option : device.binaryOptions) {
        if (hidesCharacters(option.text, false))
            Fuzz::fail("a check box caption with a control character was read");
    }
    if (hidesCharacters(device.name, false) || hidesCharacters(device.image, false)
        || hidesCharacters(device.link, false) || hidesCharacters(device.description, true))
        Fuzz::fail("a model text with a control character was read");
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    Fuzz::makeApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!Fuzz::writeFile(commonConfigPath, data, size))
        return 0;
    xmlReader reader;
    QList<availableDev_t> models;
    QList<uint> baudRates;
    reader.parseCommonConfig(commonConfigPath, models, baudRates);
    for (const availableDev_t &model : qAsConst(models)) {
        if (hidesCharacters(model.name, false))
            Fuzz::fail("a model name with a control character was listed");
    }

    QList<ushort> ids{0x0016, 0x0021};
    for (const availableDev_t &model : qAsConst(models)) {
        if (!ids.contains(model.id) && ids.size() < 6)
            ids << model.id;
    }
    for (const ushort id : qAsConst(ids)) {
        device_t device;
        reader.parseDeviceConfig(commonConfigPath, device, id);
        checkCommandTexts(device);
        checkValuesAndTexts(device);
        clearDeviceDescription(device);
        Fuzz::settle();
    }
    return 0;
}
