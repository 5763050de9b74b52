#pragma once

#include <QColor>
#include <QList>
#include <QMap>
#include <QString>

class Command;
class DeviceLimit;
class ParameterController;
class QCheckBox;

// Records of one loaded device description and of the list of known models.

// One known model: its display name and 16-bit id.
struct availableDev_t
{
    QString name;
    ushort id = 0;
};

// One condition of an LED indicator.
struct ledMask_t
{
    QString code;
    ushort mask = 0;
    QColor maskColor = QColor(Qt::green);
    QColor defaultColor = QColor(QStringLiteral("#171717"));
    QString message;
};

// One LED indicator: its caption and its conditions.
struct leds_t
{
    QString label;
    QList<ledMask_t> masks;
};

// One option check box.
struct binaryOption_t
{
    QString code;
    QString onCommand;
    QString offCommand;
    QString text;
    uint mask = 0;
    QCheckBox *checkBox = nullptr;
};

// The laser or TEC button.
struct button_t
{
    QString code;
    QString onCommand;
    QString offCommand;
    ushort mask = 0;
};

// One calibration coefficient.
struct calibration_t
{
    Command *command = nullptr;
    QString name;
    double min = 0;
    double max = 0;
};

// The description of the connected model, as the configuration reader fills it.
struct device_t
{
    QString name;
    QString image;
    QString description;
    QString link;
    ushort id = 0;
    QMap<QString, Command *> commands;
    QList<DeviceLimit *> limits;
    QList<calibration_t> calibrations;
    QList<ParameterController *> paramControls;
    QList<binaryOption_t> binaryOptions;
    QMap<QString, button_t> buttons;
    QList<leds_t> leds;
    bool hasLaser = false;
    bool hasTec = false;
    bool laserRunning = false;
    bool tecRunning = false;
    uint stopCommandDelayMs = 900;
    uint minCommandDelayMs = 50;
    uint maxCommandDelayMs = 1000;
    // Registers that a later <Command> of the same code replaced in `commands`: objects made
    // from earlier sections may still point to them, so they live until the unload.
    QList<Command *> replacedCommands;
};

// Empties a description: deletes the registers (replaced ones included), the limits and the
// option check boxes, schedules the parameter controls for deletion, and empties every string,
// list and map. Left as they are: the id, the two running flags and the three delays.
void clearDeviceDescription(device_t &device);

// Whether the option can change the laser's or the TEC's running bit (0x0002 of "0700" or
// "0A1A"): its mask or the value of its on or off command holds that bit. Setting such an
// option can start or stop the laser or the TEC.
bool touchesRunningBit(const binaryOption_t &option);

// Puts a register into the map under its code; a register already there under that code is
// kept aside until the unload instead of being deleted or forgotten.
void insertCommand(device_t &device, Command *command);
