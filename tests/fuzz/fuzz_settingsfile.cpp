// Fuzz target: bytes as a settings file (".zvt") loaded by the window's own reader
// (MainWindow::readSettingsFile, what "Load settings" and the recent-file entries call): the
// device line checked against the identified model, every value line sent to the device as a
// set command.
//
// The window's port is a pseudo-terminal with the device simulator at its far end, which
// answers the identification with the sample laser driver's id; that description is loaded, so
// a model is current. Polling is switched off, as the console's stop button does, so that the
// line is quiet between inputs and the wire shows nothing but what the load sends. The sample's
// pause after a stop command is taken out of the description: a file may hold any number of
// stop commands, and each pause would hold the link for most of a second.
//
// For each input the bytes are written to a file and the window loads it. A file refused for
// another device makes the window open a warning box, which the target answers as the operator
// does, from the box's own event loop. After the load the target queues one read request of its
// own, until its reply finds the link's queue empty: then every set command of the load has
// reached the device, and the link is free again. Every
// line the device received must be that request or a set command of the protocol's form, "P",
// four hexadecimal digits, a blank and one to four (anything else is a command split, stretched
// or made up on the way), and a file refused for another device must have sent nothing. At the end
// of a run the target prints how many inputs sent at least one set command, had their device line
// accepted, and were refused for another device.

#include "fuzzsupport.h"

#include "app/appsettings.h"
#include "app/sharedconstants.h"
#include "device/linegrammar.h"
#include "devicesimulator.h"
#include "mainwindow/mainwindow.h"
#include "tests/support/linkinspector.h"

#include <QAbstractButton>
#include <QDeadlineTimer>
#include <QMap>
#include <QMessageBox>
#include <QTimer>

#include <algorithm>

namespace {
const QString sampleConfig = QStringLiteral(DRIVANT_SOURCE_DIR "/examples/TKRconfig.xml");
const QString settingsFile = QStringLiteral("fuzz.zvt");
const quint16 sampleLaserDriverId = 0x0016;
const QByteArray sampleStopPause = QByteArrayLiteral("stopCommandDelayMs=\"700\"");
const QByteArray noStopPause = QByteArrayLiteral("stopCommandDelayMs=\"0\"");
// The target's own read request: a register that the description does not hold, so the window
// only echoes its reply.
const QString markCode = QStringLiteral("FFFF");
const QByteArray markRequest = QByteArrayLiteral("JFFFF");
const QString markReply = QStringLiteral("<- KFFFF:");
const QString refusedTitle = QStringLiteral("Config file wasn't loaded");
const QString acceptedDeviceLine = QStringLiteral("Load config file ");
// "P", a register code, a blank and a value.
bool isSetCommand(const QByteArray &line)
{
    const QString text = QString::fromLatin1(line);
    return text.size() >= 3 && text.at(0) == QLatin1Char('P')
           && LineGrammar::isRegisterCode(text.mid(1, LineGrammar::codeLength))
           && text.mid(1 + LineGrammar::codeLength, 1) == QLatin1String(" ")
           && LineGrammar::isValueText(text.mid(2 + LineGrammar::codeLength));
}
// A load of the largest inputs, or the first identification and load, takes a fraction of a
// second, but several seconds when every core is busy; the bound only ends a wait that has
// already failed. ./drivant.sh fuzz gives an input more than that.
const int settleTimeoutMs = 30000;

DeviceSimulator *simulator = nullptr;
MainWindow *window = nullptr;
QMap<QString, quint16> simulatorRegisters;
QTimer *boxAnswerer = nullptr;
bool markReplied = false;
bool deviceLineAccepted = false;
bool refused = false;

Fuzz::Count inputsRun("inputs run");
Fuzz::Count inputsSending("inputs that sent at least one set command");
Fuzz::Count inputsAccepted("inputs with a device line for the identified model");
Fuzz::Count inputsRefused("inputs refused for another device");

// The sample configuration, with no pause after a stop command.
bool installConfig()
{
    QFile sample(sampleConfig);
    if (!sample.open(QIODevice::ReadOnly))
        return false;
    QByteArray xml = sample.readAll();
    if (!xml.contains(sampleStopPause))
        return false;
    xml.replace(sampleStopPause, noStopPause);
    QFile config(commonConfigPath);
    return config.open(QIODevice::WriteOnly | QIODevice::Truncate)
           && config.write(xml) == xml.size();
}

// Turns the event loop until the condition holds; false after the time-out.
template<typename Condition>
bool turnUntil(Condition condition)
{
    QDeadlineTimer deadline(settleTimeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents();
    }
    return true;
}

// Queues the target's own read request and turns the event loop until the window has handled
// its reply, again until the link's queue is empty at that moment and the request is still the
// last command it took: a read request goes between two set commands, so each round lets one
// more of the load's set commands out. Then everything the load queued has reached the device
// before the request, and the link is free. (An empty queue alone may follow a set command
// taken and written after the reply, which the device reads later, during the next input.)
bool settleLine()
{
    const ComPortInspector link(MainWindowInspector::link(window));
    for (;;) {
        markReplied = false;
        window->sendDataToPort(QString::fromLatin1(markRequest));
        if (!turnUntil([] { return markReplied; }))
            return false;
        if (link.queue().isEmpty() && link.current().trimmed() == QLatin1String(markRequest))
            break;
    }
    Fuzz::settle();
    return true;
}

bool isReadRequest(const QByteArray &line)
{
    return line.startsWith('J') && line != "J0702";
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    Fuzz::makeApplication();
    Fuzz::Count::printCountsAtExit();
    if (!installConfig())
        Fuzz::fail("the sample configuration cannot be installed");
    simulator = new DeviceSimulator();
    if (!simulator->open())
        Fuzz::fail("no pseudo-terminal for the device simulator");
    simulator->setModelId(sampleLaserDriverId);
    simulator->setRegister(markCode, 0);
    globalAppSettings.setComBaudrate(115200);
    globalAppSettings.setComStopBits(1);
    globalAppSettings.setComCommandsDelay(0);
    globalAppSettings.setComAutoconnectFlag(true);
    globalAppSettings.setComPort(simulator->slavePath());
    window = new MainWindow(&globalAppSettings, nullptr);
    window->show();
    const bool watched = Fuzz::watchConsole(window, [](const QString &line) {
        if (line.startsWith(markReply))
            markReplied = true;
        else if (line.startsWith(acceptedDeviceLine))
            deviceLineAccepted = true;
    });
    if (!watched)
        Fuzz::fail("the window has no console");

    // Identified, loaded and polled; then the polling stops.
    const bool polled = turnUntil([] {
        const QList<QByteArray> lines = simulator->receivedTexts();
        return std::any_of(lines.cbegin(), lines.cend(), isReadRequest);
    });
    if (!polled)
        Fuzz::fail("the window did not identify the device and poll it");
    window->comSetDataTransfer(false);
    if (!settleLine())
        Fuzz::fail("the line did not come to rest after the polling stopped");
    const QStringList codes = simulator->registerCodes();
    for (const QString &code : codes)
        simulatorRegisters.insert(code, simulator->registerValue(code));

    boxAnswerer = new QTimer(qApp);
    boxAnswerer->setInterval(0);
    QObject::connect(boxAnswerer, &QTimer::timeout, boxAnswerer, [] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        if (box->windowTitle() == refusedTitle)
            refused = true;
        if (QAbstractButton *ok = box->button(QMessageBox::Ok))
            ok->click();
        else
            box->done(QMessageBox::Ok);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    inputsRun.add();
    // Set commands of earlier inputs changed the device; it starts over.
    for (auto it = simulatorRegisters.cbegin(); it != simulatorRegisters.cend(); ++it)
        simulator->setRegister(it.key(), it.value());
    simulator->clearReceived();
    if (!Fuzz::writeFile(settingsFile, data, size))
        Fuzz::fail("the settings file cannot be written");

    deviceLineAccepted = false;
    refused = false;
    boxAnswerer->start();
    window->readSettingsFile(settingsFile);
    boxAnswerer->stop();
    if (!settleLine())
        Fuzz::fail("the set commands of the load did not reach the device");

    bool sent = false;
    const QList<QByteArray> lines = simulator->receivedTexts();
    for (const QByteArray &line : lines) {
        if (line.startsWith('P')) {
            sent = true;
            if (!isSetCommand(line))
                Fuzz::fail("the device received a set command that is not of the protocol's form");
        } else if (line != markRequest) {
            Fuzz::fail("the device received a line that is neither a set command nor the request "
                       "queued after the load");
        }
    }
    if (sent && refused)
        Fuzz::fail("a file refused for another device sent set commands");
    if (sent)
        inputsSending.add();
    if (deviceLineAccepted)
        inputsAccepted.add();
    if (refused)
        inputsRefused.add();
    return 0;
}
