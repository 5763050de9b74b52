#include "devicedescription.h"

#include "app/sharedconstants.h"
#include "command.h"
#include "devicelimit.h"
#include "widgets/parametercontroller.h"

#include <QCheckBox>

void clearDeviceDescription(device_t &device)
{
    // The controls go first and late: their views may still sit in the window's layouts, and a
    // control may be inside one of its own handlers right now.
    for (ParameterController *control : qAsConst(device.paramControls)) {
        if (control)
            control->deleteLater();
    }
    device.paramControls.clear();

    qDeleteAll(device.commands);
    device.commands.clear();
    qDeleteAll(device.replacedCommands);
    device.replacedCommands.clear();

    for (const binaryOption_t &option : qAsConst(device.binaryOptions))
        delete option.checkBox;
    device.binaryOptions.clear();

    qDeleteAll(device.limits);
    device.limits.clear();
    device.calibrations.clear();

    device.name.clear();
    device.image.clear();
    device.description.clear();
    device.link.clear();
    device.hasLaser = false;
    device.hasTec = false;
    device.leds.clear();
    device.buttons.clear();
}

void insertCommand(device_t &device, Command *command)
{
    if (!command)
        return;
    Command *previous = device.commands.value(command->code(), nullptr);
    if (previous && previous != command)
        device.replacedCommands.append(previous);
    device.commands.insert(command->code(), command);
}

bool touchesRunningBit(const binaryOption_t &option)
{
    const QString code = option.code.toUpper();
    if (code != code0700 && code != code0A1A)
        return false;
    const uint runningBit = 0x0002;
    // The values are read as the description reads its numbers (base 16); one that does not
    // convert counts as 0.
    const uint bits = option.mask | option.onCommand.toUInt(nullptr, 16)
                      | option.offCommand.toUInt(nullptr, 16);
    return (bits & runningBit) != 0;
}
