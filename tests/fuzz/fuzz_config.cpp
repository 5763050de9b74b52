// Fuzz target: bytes as the configuration file "TKRconfig.xml", read as the model list and
// then as the description of each model it lists (and of the sample's models), each
// description emptied again afterwards.

#include "fuzzsupport.h"

#include "app/sharedconstants.h"
#include "config/xmlreader.h"
#include "device/devicedescription.h"

#include <QSet>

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
        clearDeviceDescription(device);
        Fuzz::settle();
    }
    return 0;
}
