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

    QList<ushort> ids{0x0016, 0x0021};
    for (const availableDev_t &model : qAsConst(models)) {
        if (!ids.contains(model.id) && ids.size() < 6)
            ids << model.id;
    }
    for (const ushort id : qAsConst(ids)) {
        device_t device;
        reader.parseDeviceConfig(commonConfigPath, device, id);
        checkCommandTexts(device);
        clearDeviceDescription(device);
        Fuzz::settle();
    }
    return 0;
}
