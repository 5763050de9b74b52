// The main window's dialogue with the device: identification, the description load, the
// replies, the polling chain, and what becomes of every set command on its way out. The rules
// that decide whether a set command is queued, kept for the end of an identification or named
// as not sent are all in routeSetCommand and releaseHeldCommands.

#include "mainwindow.h"

#include "ui_mainwindow.h"

#include "app/appsettings.h"
#include "app/sharedconstants.h"
#include "config/xmlreader.h"
#include "device/command.h"
#include "device/linegrammar.h"
#include "dialogs/selectdevicedialog.h"
#include "serial/commandqueue.h"
#include "serial/comport.h"
#include "widgets/parametercontroller.h"

#include <QCheckBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>

#include <algorithm>

namespace {
const ushort identificationRegister = 0x0702;
const ushort modelUnknownAnswer = 0x0115;
const ushort runningBit = 0x0002;
// Set commands named one by one as not sent in one turn of the event loop; the rest are
// counted on one line, so that a settings file's many lines cannot flood the console.
const int refusalsNamedPerTurn = 20;

// One of the six stop commands, as the window sends it (upper-cased, without its CR).
bool isStopCommand(const QString &command)
{
    static const QStringList stops = stopCommands();
    return stops.contains(command);
}

// Set commands handed back to be sent again, in the order they go: the stop commands first, in
// the order they were asked, then the others in theirs (the first one put may be written at
// once, so it must be the one that is due first), then the other commands as they came.
QList<QueuedCommand> inSendingOrder(QList<QueuedCommand> commands)
{
    auto setCommand
        = [](const QueuedCommand &command) { return CommandQueue::isSetCommand(command.text); };
    auto stop = [](const QueuedCommand &command) { return isStopCommand(command.text); };
    auto sets = std::stable_partition(commands.begin(), commands.end(), setCommand);
    auto stops = std::stable_partition(commands.begin(), sets, stop);
    auto byAsking
        = [](const QueuedCommand &a, const QueuedCommand &b) { return a.asked < b.asked; };
    std::stable_sort(commands.begin(), stops, byAsking);
    std::stable_sort(stops, sets, byAsking);
    return commands;
}
} // namespace

QString MainWindow::identificationRequest()
{
    return QStringLiteral("%1%2").arg(QChar('J')).arg(identificationRegister, 4, 16, QChar('0'));
}

// ---------------------------------------------------------------------------------------------
// Identification

void MainWindow::startDeviceIdent()
{
    // At the opening of the port and a commands delay after a port error: the device may be
    // another one than before.
    identifyDevice(tr("the device is being identified"), true);
}

// Starts an identification; `why` names what happened to the set commands still queued.
// `afterSilence`: the device stopped answering before it (or the port was just opened), so it
// may be another device now.
void MainWindow::identifyDevice(const QString &why, bool afterSilence)
{
    // The identification request that was out has ended without the device naming a model
    // (an 'E' reply, no answer): what was kept for its answer is settled now, the stop
    // commands ahead of the new request.
    const bool previousEndedUnnamed
        = identificationEndedUnnamed || identification == Identification::Asked;
    identifyingAfterSilence = afterSilence || (identifyingAfterSilence && identificationUnderWay());
    identificationEndedUnnamed = false;
    identification = Identification::Due;
    currentDeviceId = 0;
    switchAutosend(false, why);
    if (previousEndedUnnamed)
        releaseHeldCommands(0, why);
    firstPollRound = true;
    identification = Identification::Asked;
    askIdentification();
    noteHeldCommands();
}

// Queues the identification request unless it is on its way already: one waits or is on the
// line at a time, however many lines the device sends meanwhile.
void MainWindow::askIdentification()
{
    if (!comPort || !comPort->isOpen() || comPort->isUnderWay(identificationRequest()))
        return;
    comPort->putIntoQueue(QueuedCommand(identificationRequest(), CommandSource::Dialogue,
                                        QueuedCommand::wholeRegister));
}

// The one rule that keeps an identification from waiting for an answer to a request that is not
// on its way: whatever emptied the link's queue, or whatever line took the answer's place, the
// request is asked again.
void MainWindow::keepIdentificationOnItsWay()
{
    if (identification == Identification::Asked && portIsOpen)
        askIdentification();
}

void MainWindow::readComData_Slot(QByteArray str)
{
    setLinkState(true);
    const LineGrammar::Reply reply = LineGrammar::parseReply(str);
    const QString line = QString::fromUtf8(str);

    if (reply.kind == 'K') {
        writeToConsole(QStringLiteral("<- ") + line, Qt::green);
        const bool identificationAnswer = reply.code == identificationRegister
                                          && !isIdRegisterPoll(reply.codeText, reply.value);
        if (identificationAnswer) {
            handleIdentificationAnswer(reply.value);
        } else if (Command *command = device.commands.value(reply.codeText, nullptr)) {
            const ushort value = reply.value;
            // While the operator's set command for the register waits or is on its way, a
            // reply to a read asked before it went out does not move its controls back; the
            // reply to a read made after it ends that, and the device's state stands.
            const QString held = reply.codeText.toUpper();
            const bool wasHeld = askedSettings.holds(held);
            // A read asked after the last stop command of the register tells what became of it.
            const auto stopped = stopsNotReadBack.find(held);
            if (stopped != stopsNotReadBack.end() && stopped->readAfter)
                stopsNotReadBack.erase(stopped);
            const bool controlsFollow = askedSettings.replyStands(held);
            command->setRawValue(value);
            if (ui->actionKeep_checkboxes->isChecked() && checkboxCorrectionPending) {
                restoreCheckboxState(command);
                if (checkboxTargets.isEmpty())
                    checkboxCorrectionPending = false;
            }
            setLedState(reply.codeText, value);
            for (const binaryOption_t &option : qAsConst(device.binaryOptions)) {
                if (controlsFollow && option.mask != 0 && option.code == reply.codeText
                    && option.checkBox)
                    option.checkBox->setChecked((value & option.mask) != 0);
            }
            // The running flags are the device's state, whatever the buttons show: closing asks
            // about a laser that runs.
            if (reply.codeText == code0700) {
                if (checkboxClickedSinceSave) {
                    checkboxClickedSinceSave = false;
                    saveCheckboxes();
                }
                if (device.hasLaser) {
                    const bool running = (command->rawValue() & runningBit) != 0;
                    if (controlsFollow)
                        ui->laserButton->setChecked(running);
                    device.laserRunning = running;
                }
            } else if (reply.codeText == code0A1A) {
                if (device.hasTec) {
                    const bool running = (command->rawValue() & runningBit) != 0;
                    if (controlsFollow)
                        ui->tecButton->setChecked(running);
                    device.tecRunning = running;
                }
            }
            if (wasHeld && controlsFollow)
                holdControlsOf(held, false);
        }
    } else if (reply.kind == 'E') {
        writeToConsoleError(QStringLiteral("<- ") + line);
        if (reply.code > 1) {
            writeToConsoleError(QStringLiteral("[Error]: ") + line);
        } else {
            writeToConsoleError(QStringLiteral("[Error]:") + deviceErrorMessages.value(reply.code)
                                + QLatin1Char(' ') + line);
        }
        // The device rejected one request; it is still the model it was. Remembered, so that
        // its answer to the identification re-enables the panel instead of loading the
        // description again (a register that a firmware lacks would otherwise start the load
        // over at every pass and starve every register after it).
        rememberCurrentModel();
        identifyDevice(tr("the device answered with an error"), false);
    } else {
        writeToConsoleError(line);
    }

    // A line that took the identification answer's place (a late reply to a request from
    // before, a line the device sent unasked) leaves the identification without a request on
    // its way: it is asked again, a commands delay later. That request has ended without the
    // device naming a model, so the stop commands kept for its answer go first.
    if (identification == Identification::Asked && portIsOpen && comPort
        && !comPort->isUnderWay(identificationRequest()))
        releaseHeldStopCommands();
    keepIdentificationOnItsWay();
    if (autosendEnabled && portIsOpen)
        tryToSendNextCommand();
}

// The link wrote a command. An operator's stop command that was the last one asked for its
// register is done now: its button shows it.
void MainWindow::onCommandWritten(const QString &command)
{
    if (isStopCommand(command)) {
        StopsNotReadBack &stopped = stopsNotReadBack[CommandQueue::registerOf(command)];
        if (!stopped.stops.contains(command))
            stopped.stops << command;
        stopped.readAfter = false;
    } else if (command.startsWith(QLatin1Char('J'))) {
        const auto stopped = stopsNotReadBack.find(command.mid(1));
        if (stopped != stopsNotReadBack.end())
            stopped->readAfter = true;
    } else if (CommandQueue::isSetCommand(command) && !stopsNotReadBack.isEmpty()
               && (bitsSetBy(command) & runningBit) != 0) {
        // A start after the stop: the stop is no longer the last word for that output.
        stopsNotReadBack.remove(CommandQueue::registerOf(command));
    }
    if (!askedSettings.written(command) || !isStopCommand(command))
        return;
    const QString reg = CommandQueue::registerOf(command);
    if (reg == code0700 && device.hasLaser)
        ui->laserButton->setChecked(false);
    else if (reg == code0A1A && device.hasTec)
        ui->tecButton->setChecked(false);
}

// The parameter controls whose set-point is the register keep the operator's value on show (or
// let the device's stand again).
void MainWindow::holdControlsOf(const QString &code, bool held)
{
    for (ParameterController *control : qAsConst(device.paramControls)) {
        if (control && control->setPointCode().toUpper() == code)
            control->holdSetPoint(held);
    }
}

// What the operator asked of the register is not sent after all: its controls show the
// device's state again, as far as the device has told it.
void MainWindow::showDeviceStateOf(const QString &code)
{
    holdControlsOf(code, false);
    for (auto it = device.commands.cbegin(); it != device.commands.cend(); ++it) {
        if (it.key().toUpper() != code || !it.value()->hasValue())
            continue;
        const ushort value = ushort(it.value()->rawValue());
        for (const binaryOption_t &option : qAsConst(device.binaryOptions)) {
            if (option.mask != 0 && option.code == it.key() && option.checkBox)
                option.checkBox->setChecked((value & option.mask) != 0);
        }
    }
    if (code == code0700 && device.hasLaser)
        ui->laserButton->setChecked(device.laserRunning);
    else if (code == code0A1A && device.hasTec)
        ui->tecButton->setChecked(device.tecRunning);
}

// Nothing of the operator's is on its way any more (the port closed): every control shows the
// device's state.
void MainWindow::releaseAskedSettings()
{
    askedSettings.clear();
    for (ParameterController *control : qAsConst(device.paramControls)) {
        if (control)
            control->holdSetPoint(false);
    }
}

// A 'K' reply for the identification register with the model id `answer`.
void MainWindow::handleIdentificationAnswer(ushort answer)
{
    // Nothing is being identified and the answer confirms the model loaded and running (a
    // late answer to a request asked again, a request typed in the console): it changes
    // nothing, and drops nothing that is queued.
    if (identification == Identification::Settled && modelConfirmed()
        && (answer == currentDeviceId || answer == modelUnknownAnswer))
        return;
    // The request is answered: nothing asks it again while the answer is acted on.
    if (identification == Identification::Asked)
        identification = Identification::Answered;

    if (answer == modelUnknownAnswer) {
        if (currentDeviceId != 0) {
            reEnableDevice();
            return;
        }
        // The device cannot tell its model, but it has answered all along since it named one
        // or the operator picked one (only an 'E' reply asked again): that model stays.
        if (loadedModelStands()) {
            currentDeviceId = device.id;
            reEnableDevice();
            return;
        }
        // The operator names the model. (A listed model with the id 0 is offered preselected
        // rather than taken silently, so the dialogue never stalls with the device answering
        // and nothing requested.) The device has named no other model, so the stop commands
        // kept go now.
        const bool askedAlready = identification == Identification::ModelUnknown
                                  && selectDeviceDialog && selectDeviceDialog->isVisible();
        endIdentification(Identification::ModelUnknown);
        standingModel = 0;
        releaseHeldCommands(0, tr("the device cannot tell its model"));
        if (askedAlready)
            return;
        writeToConsole(QStringLiteral("Please, select deivce model."));
        // The operator may cancel the picker: the button opens it again.
        ui->devSelectButton->show();
        reselectDevice();
        return;
    }

    // The device names its model: it stands, in place of a model picked before.
    standingModel = answer;
    // The loaded description must be this model's too: after another model was loaded, the
    // remembered id can still name the one before it.
    const bool sameAsRemembered = rememberedDeviceId == answer && device.id == answer;
    currentDeviceId = answer;
    if (sameAsRemembered && configLoaded) {
        reEnableDevice();
        return;
    }
    // An answer to a poll of the identification register, or one that came unasked, empties
    // nothing by itself: the set commands still queued were made for the loaded model and go
    // to no other.
    if (answer != device.id)
        refuseQueuedSetCommands(tr("the device named another model"));
    configLoaded = false;
    clearDeviceUi();
    loadDeviceConfig(currentDeviceId);
    settleIdentification(answer);
}

void MainWindow::reEnableDevice()
{
    setDeviceControlsEnabled(true);
    ui->devNameLabel->setText(device.name);
    ui->devNameLabel->show();
    ui->devSelectButton->show();
    ui->devAboutButton->show();
    rememberedDeviceId = currentDeviceId;
    settleIdentification(currentDeviceId);
}

// A reply for the identification register that answers a poll of it (the description lists
// it, say as a device id display) rather than an identification request: the same model is
// loaded and running, so it is a value like any other and reloads nothing.
bool MainWindow::isIdRegisterPoll(const QString &codeText, ushort value) const
{
    return modelConfirmed() && device.commands.contains(codeText)
           && (value == currentDeviceId || value == modelUnknownAnswer);
}

// A request got an 'E' reply, or none. The device is still the model it was, which stays
// remembered; while identification is under way the current id is 0 and the model remembered
// before it stays, so a time-out after an error reply ends as an error reply after a time-out
// does.
void MainWindow::rememberCurrentModel()
{
    if (currentDeviceId != 0)
        rememberedDeviceId = currentDeviceId;
}

// The model that the device named last, or the operator picked for it, is still the one loaded,
// and the device has not fallen silent since: it is the same device.
bool MainWindow::loadedModelStands() const
{
    return standingModel != 0 && !identifyingAfterSilence && configLoaded
           && device.id == standingModel;
}

// The device stopped answering (a time-out or a port error): the panel waits, disabled, for it
// to name its model again. `why` names what happened to the set commands still queued.
void MainWindow::deviceStoppedAnswering(const QString &why)
{
    rememberCurrentModel();
    currentDeviceId = 0;
    // The identification request that was out will not be answered: the stop commands kept for
    // its answer go ahead of the next one.
    if (identification == Identification::Asked)
        identificationEndedUnnamed = true;
    identification = Identification::Due;
    identifyingAfterSilence = true;
    // It may be another device when it answers again.
    standingModel = 0;
    emptyLinkQueue(why);
    setLinkState(false);
    setDeviceControlsEnabled(false);
}

// The loaded description is the one of the model that the device named last.
bool MainWindow::modelConfirmed() const
{
    return identification == Identification::Settled && configLoaded && currentDeviceId != 0
           && currentDeviceId == device.id;
}

// The model of the panel on show, loaded or left in place by a closed port (0 for none). What
// the operator types or clicks is made for it, however the identification under way began: the
// device may be another one when it answers.
ushort MainWindow::panelModel() const
{
    return panelInPlace ? device.id : 0;
}

// An identification request is on its way or its answer is being acted on: nothing is polled,
// and set commands wait or are named.
bool MainWindow::identificationUnderWay() const
{
    return identification == Identification::Due || identification == Identification::Asked
           || identification == Identification::Answered;
}

// No identification is under way any more: `outcome` is Settled or ModelUnknown.
void MainWindow::endIdentification(Identification outcome)
{
    identification = outcome;
    identifyingAfterSilence = false;
    identificationEndedUnnamed = false;
}

// The identification has ended with a model named by the device (`namedModel`), or picked by
// the operator (0), and the panel set up for it. Polling starts again from here.
void MainWindow::settleIdentification(ushort namedModel)
{
    endIdentification(Identification::Settled);
    releaseHeldCommands(namedModel, namedModel != 0 ? tr("the device named another model")
                                                    : tr("another model was picked"));
    if (autosendEnabled && portIsOpen)
        tryToSendNextCommand();
}

// The port has closed: what was kept goes nowhere, and a model picked is forgotten.
void MainWindow::endIdentificationWithThePort()
{
    standingModel = 0;
    endIdentification(Identification::Settled);
    releaseHeldCommands(0, tr("the port is closed"));
}

void MainWindow::loadDeviceConfig(ushort id)
{
    if (configReader)
        configReader->parseDeviceConfig(commonConfigPath, device, id);
}

void MainWindow::loadConfigFinished(bool found)
{
    if (!found) {
        writeToConsoleError(tr("Unknown device connected, update to latest version"));
        return;
    }
    // A description that gives nothing to show or to poll (its entries misplaced, say) is no
    // description of the device: the panel would stand empty while the load counted as done.
    if (device.commands.isEmpty() && device.paramControls.isEmpty()
        && device.binaryOptions.isEmpty() && !device.hasLaser && !device.hasTec) {
        writeToConsoleError(tr("The description of the device %1 holds no register and no "
                               "control: it is not loaded, and nothing is polled")
                                .arg(LineGrammar::hex4(device.id).toUpper()));
        return;
    }
    configLoaded = true;
    panelInPlace = true;
    currentDeviceId = device.id;
    buildDeviceUi();
    writeToConsole(tr("Config is loaded successful!"));
    for (Command *command : qAsConst(device.commands))
        command->forceUpdate();
    // A model picked while the port is closed is shown, but its panel does not look ready: it
    // can send nothing until the port is open and the device identified.
    setDeviceControlsEnabled(portIsOpen);
    checkboxCorrectionPending = true;
    if (checkCheckboxesFile())
        getNewCheckboxesValues();
    else
        getDefaultCheckboxesValues();
}

void MainWindow::reselectDevice()
{
    QStringList names;
    int selected = -1;
    for (int i = 0; i < availableDevices.size(); ++i) {
        names << availableDevices.at(i).name;
        if (availableDevices.at(i).id == currentDeviceId)
            selected = i;
    }
    selectDeviceDialog->setText(QStringLiteral("Select device:"));
    selectDeviceDialog->setTitle(QStringLiteral("Select device dialog"));
    selectDeviceDialog->setList(names, selected);
    selectDeviceDialog->open();
}

void MainWindow::selectedDeviceSlot(QString name)
{
    const availableDev_t *model = nullptr;
    for (const availableDev_t &candidate : qAsConst(availableDevices)) {
        if (candidate.name.compare(name, Qt::CaseInsensitive) == 0) {
            model = &candidate;
            break;
        }
    }
    // A name that is no listed model (the picker confirmed with nothing selected) changes
    // nothing: a running panel goes on being polled.
    if (!model)
        return;
    configLoaded = false;
    const ushort id = model->id;
    clearDeviceUi();
    currentDeviceId = id;
    standingModel = id;
    appSettings->setLastSelectedDeviceId(id);
    // Commands still waiting from before the choice are dropped before the load, so that the
    // load's own first read request survives and the polling chain starts.
    emptyLinkQueue(tr("a model was picked"));
    loadDeviceConfig(id);
    // The operator has named the model; the device named none, so stop commands kept go.
    settleIdentification(0);
    ui->devSelectButton->show();
}

// ---------------------------------------------------------------------------------------------
// What becomes of set commands

// A set command asked for now (`why` empty), or handed back by an emptied queue (`why` names
// what emptied it). While the model is settled it is queued, except that an emptied one other
// than a stop command is named as not sent. While the device is being identified a stop
// command is kept for the end of the identification, and so is every other set command made
// for the loaded model when the device has answered all along (an 'E' reply asked for the
// identification): the model it was made for is known at once. Otherwise it is named as not
// sent. With the model unknown, a stop command is queued and any other is named.
void MainWindow::routeSetCommand(const QueuedCommand &command, const QString &why)
{
    const QString &text = command.text;
    if (!portIsOpen || !comPort || !comPort->isOpen()) {
        refuseSetCommand(text, tr("the port is closed"), command.source);
        return;
    }
    const bool stop = isStopCommand(text);
    switch (identification) {
    case Identification::Settled:
        if (stop || why.isEmpty())
            queueSetCommand(command);
        else
            refuseSetCommand(text, why, command.source);
        return;
    case Identification::ModelUnknown:
        if (stop)
            queueSetCommand(command);
        else
            refuseSetCommand(text, why.isEmpty() ? whySetCommandsWait() : why, command.source);
        return;
    case Identification::Due:
    case Identification::Asked:
    case Identification::Answered:
        if (stop || (!identifyingAfterSilence && configLoaded))
            holdCommand(command);
        else
            refuseSetCommand(text, why.isEmpty() ? whySetCommandsWait() : why, command.source);
        return;
    }
}

// Why a set command queued or kept before `command` is not sent: the stop command, or the
// operator's command, took its place.
static QString replacedBy(const QString &command)
{
    return isStopCommand(command)
               ? MainWindow::tr("replaced by the stop command %1").arg(command)
               : MainWindow::tr("replaced by the operator's command %1").arg(command);
}

// Into the link's queue, in its class: a stop command takes the place of a file's lines for its
// register and of other commands for its bits, an operator's command the place of a settings file's
// lines for its bits and of the operator's own earlier command for them.
void MainWindow::queueSetCommand(const QueuedCommand &command)
{
    if (!comPort || !comPort->isOpen()) {
        refuseSetCommand(command.text, tr("the port is closed"), command.source);
        return;
    }
    giveWay(comPort->putIntoQueue(command));
}

// Kept for the end of the identification under way, with the model of the panel on show when it
// was asked (0 for none): a panel that a closed port left in place counts, since the operator
// made the command for the model it shows. The kept commands take each other's place as they do
// in the queue, so the last action still wins once they go.
void MainWindow::holdCommand(const QueuedCommand &entry)
{
    giveWay(heldCommands.put(entry));
    // Said once the identification request is on its way: a port that is closing takes the
    // command with it, and the console says only that.
    if (identification == Identification::Asked)
        noteHeldCommands();
}

// What gave way to a command asked after it is not sent. The operator's command that the
// operator's own later one for the same bits took the place of is not named: only the last one
// could matter, and a console line for each of many quick clicks would bury everything else (the
// later one goes out, or is named itself). Everything else is named with what took its place.
void MainWindow::giveWay(const QVector<Replacement> &replacements)
{
    quint64 reasonOf = 0;
    QString reason;
    for (const Replacement &replacement : replacements) {
        const QueuedCommand &command = replacement.command;
        const QueuedCommand &by = replacement.by;
        if (command.source == CommandSource::Operator && by.source == CommandSource::Operator
            && !isStopCommand(by.text)) {
            askedSettings.replacedByALaterOne(command.text);
            continue;
        }
        // A file's many lines give way to one command: its reason is made once.
        if (reason.isEmpty() || reasonOf != by.asked) {
            reason = replacedBy(by.text);
            reasonOf = by.asked;
        }
        refuseSetCommand(command.text, reason, command.source);
    }
}

// Says which commands wait: every stop command and every one of the operator's own, and the
// first of the others, the rest counted.
void MainWindow::noteHeldCommands()
{
    int named = 0;
    int counted = 0;
    for (const QueuedCommand &held : heldCommands.markNamedWaiting()) {
        if (isStopCommand(held.text) || held.source == CommandSource::Operator
            || ++named <= refusalsNamedPerTurn)
            writeToConsole(
                tr("%1 waits until the device has named its model again").arg(held.text));
        else
            ++counted;
    }
    if (counted > 0)
        writeToConsole(tr("%1 more set commands wait until the device has named its model again")
                           .arg(counted));
}

// The identification the kept commands waited for has ended. `namedModel` is the model the
// device named (0 when it named none). A stop command goes, in the order asked, unless the
// device named another model than the one it was made for. Any other set command goes only to
// the model it was made for, now settled and loaded; otherwise it is named as not sent, for
// `whyNot`.
void MainWindow::releaseHeldCommands(ushort namedModel, const QString &whyNot)
{
    const QList<QueuedCommand> held = inSendingOrder(heldCommands.takeAll());
    const bool settledFor = identification == Identification::Settled && configLoaded
                            && currentDeviceId != 0 && currentDeviceId == device.id;
    for (const QueuedCommand &entry : held) {
        if (isStopCommand(entry.text)) {
            if (namedModel != 0 && entry.model != 0 && entry.model != namedModel)
                refuseSetCommand(entry.text, tr("the device named another model"), entry.source);
            else
                queueSetCommand(entry);
        } else if (settledFor && entry.model == currentDeviceId) {
            queueSetCommand(entry);
        } else if (namedModel != 0 && entry.model == namedModel) {
            refuseSetCommand(entry.text, tr("the model's description is not loaded"), entry.source);
        } else {
            refuseSetCommand(entry.text, whyNot, entry.source);
        }
    }
}

// The identification request has ended without an answer naming a model, and the device
// answers all the same: the stop commands kept go now; the other set commands go on waiting for
// the model.
void MainWindow::releaseHeldStopCommands()
{
    for (const QueuedCommand &stop : heldCommands.takeStops())
        queueSetCommand(stop);
}

// Names a set command as not sent, for `reason`. A stop command and the operator's own command
// (a click, an editor's OK, a typed line) are always named on a line of their own: the operator
// must see that what they asked for did not go, however many file lines go with it. Of the
// others, the first of a turn of the event loop are, and the rest are counted by reason on one
// line at the end of the turn, with the registers they were for.
void MainWindow::refuseSetCommand(const QString &command, const QString &reason,
                                  CommandSource source)
{
    if (source == CommandSource::Operator && askedSettings.notSent(command))
        showDeviceStateOf(CommandQueue::registerOf(command));
    if (!refusalsFlushScheduled) {
        refusalsFlushScheduled = true;
        QTimer::singleShot(0, this, [this]() {
            for (const CountedRefusals &counted : qAsConst(refusalsCounted)) {
                const int shown = 32;
                QString registers = counted.registers.mid(0, shown).join(", ");
                if (counted.registers.size() > shown)
                    registers += QStringLiteral(", ...");
                writeToConsoleError(tr("Not sent: %1 more set commands for the registers %2 (%3)")
                                        .arg(counted.count)
                                        .arg(registers, counted.reason));
            }
            refusalsCounted.clear();
            refusalsThisTurn = 0;
            refusalsFlushScheduled = false;
        });
    }
    if (isStopCommand(command) || source == CommandSource::Operator
        || ++refusalsThisTurn <= refusalsNamedPerTurn) {
        writeToConsoleError(tr("Not sent: %1 (%2)").arg(command, reason));
        return;
    }
    const QStringRef reg = command.midRef(1, 4);
    for (CountedRefusals &counted : refusalsCounted) {
        if (counted.reason == reason) {
            ++counted.count;
            if (counted.registers.last() != reg && !counted.registers.contains(reg))
                counted.registers << reg.toString();
            return;
        }
    }
    refusalsCounted.append({reason, 1, {reg.toString()}});
}

// Why a set command other than a stop command is not sent while the model is not settled.
QString MainWindow::whySetCommandsWait() const
{
    if (identification != Identification::ModelUnknown)
        return tr("the device is being identified");
    return selectDeviceDialog && selectDeviceDialog->isVisible() ? tr("the model is being picked")
                                                                 : tr("no model was picked");
}

// Empties the link's queue and takes back what it dropped, there and before (`why` names what
// happened). No set command is lost silently: each goes the way routeSetCommand says, in the
// order it is due. A read request of the polling chain that never went out is asked for again,
// and polling goes on from it, so that no register is skipped; an identification request under
// way is asked again.
void MainWindow::emptyLinkQueue(const QString &why)
{
    if (!comPort)
        return;
    bool rewound = false;
    for (const QueuedCommand &entry : inSendingOrder(comPort->clearQueue())) {
        const QString &command = entry.text;
        if (CommandQueue::isSetCommand(command)) {
            routeSetCommand(entry, why);
            continue;
        }
        if (!configLoaded || !command.startsWith(QLatin1Char('J')))
            continue;
        // Requests go out upper-cased; the description may write a code in lower case.
        const QString code = command.mid(1);
        for (auto it = device.commands.cbegin(); it != device.commands.cend(); ++it) {
            if (it.key().toUpper() != code)
                continue;
            it.value()->forceUpdate();
            if (!rewound)
                pollPosition = {PollPosition::At, it.key()};
            rewound = true;
            break;
        }
    }
    keepIdentificationOnItsWay();
}

// The device named another model than the loaded one: empties the link's queue and names the
// set commands that were in it, made for the model of the panel on show (loaded, or left in
// place by a closed port). With no panel on show they were made for no model, as holdCommand
// counts them; a stop command among them stays queued, as one kept for an identification
// would go.
void MainWindow::refuseQueuedSetCommands(const QString &reason)
{
    if (!comPort)
        return;
    for (const QueuedCommand &entry : inSendingOrder(comPort->clearQueue())) {
        if (!CommandQueue::isSetCommand(entry.text))
            continue;
        if (panelModel() == 0 && isStopCommand(entry.text))
            queueSetCommand(entry);
        else
            refuseSetCommand(entry.text, reason, entry.source);
    }
    keepIdentificationOnItsWay();
}

// ---------------------------------------------------------------------------------------------
// Polling chain and sending

// Text the operator sends (the editors, a control, the console line).
void MainWindow::sendDataToPort(QString msg)
{
    sendCommand(msg, CommandSource::Operator);
}

// The one way out for text, with where it came from: what the operator asks goes ahead of a
// settings file's lines, and the window's own restore of the kept option states gives way to
// both. A set command is made here, with the bits of its register that it sets and the model of
// the panel on show.
void MainWindow::sendCommand(QString msg, CommandSource source)
{
    msg = msg.toUpper();
    if (!comPort || !comPort->isOpen())
        return;
    if (CommandQueue::isSetCommand(msg)) {
        QueuedCommand command(msg, source, bitsSetBy(msg));
        command.model = panelModel();
        if (endingBySignal) {
            refuseSetCommand(msg, tr("Drivant is ending"), source);
            return;
        }
        if (source == CommandSource::Operator || source == CommandSource::SettingsFile)
            bitsAskedSincePanel[CommandQueue::registerOf(msg)] |= command.bits;
        routeSetCommand(command, QString());
        return;
    }
    if (endingBySignal)
        return;
    // The identification request under way already is not asked a second time; its answer
    // comes all the same.
    if (msg == identificationRequest() && comPort->isUnderWay(msg))
        return;
    comPort->putIntoQueue(QueuedCommand(msg, source, QueuedCommand::wholeRegister));
}

// The bits of its register that a set command sets. A register that holds independent bits (the
// laser's or the TEC's running bit and option check boxes' masks, more than one of them) has
// them set one by one: an option's on or off value sets its mask, a button's its bit. Any other
// value, and any value of a register that holds no more than one of them, sets the whole
// register.
quint16 MainWindow::bitsSetBy(const QString &command) const
{
    const auto found = registerBits.constFind(CommandQueue::registerOf(command));
    if (found == registerBits.constEnd() || found->parts < 2)
        return QueuedCommand::wholeRegister;
    const quint16 bits = found->byValue.value(command.mid(6), 0);
    return bits != 0 ? bits : QueuedCommand::wholeRegister;
}

// The description's independent bits, by register: each option check box's mask (its low 16
// bits; one with none sets nothing of its own, unless it can switch an output) and the laser's
// and TEC's buttons, whose running
// bit is their mask, or 0x0002 where the description gives none.
void MainWindow::buildRegisterBits()
{
    registerBits.clear();
    auto add = [this](const QString &code, quint16 bits, const QString &on, const QString &off) {
        if (bits == 0)
            return;
        RegisterBits &entry = registerBits[code.toUpper()];
        ++entry.parts;
        entry.byValue[on.toUpper()] |= bits;
        entry.byValue[off.toUpper()] |= bits;
    };
    // An option whose values can switch the laser or the TEC counts their running bit as its
    // own too, so that a stop takes it out like the start it may be.
    for (const binaryOption_t &option : qAsConst(device.binaryOptions))
        add(option.code,
            quint16(option.mask & 0xFFFF) | (touchesRunningBit(option) ? runningBit : 0),
            option.onCommand, option.offCommand);
    for (const char *name : {"laser", "tec"}) {
        const auto button = device.buttons.constFind(QLatin1String(name));
        if (button == device.buttons.constEnd())
            continue;
        add(button->code, button->mask != 0 ? quint16(button->mask) : runningBit, button->onCommand,
            button->offCommand);
    }
}

// A set command that the operator asked for with the panel, the console or an editor (not a
// settings file's line, nor the program's own restore of the check boxes): until the device has
// answered a read made after it went out, the controls of its register show what was asked.
void MainWindow::sendOperatorCommand(QString msg)
{
    msg = msg.toUpper();
    if (comPort && comPort->isOpen() && CommandQueue::isSetCommand(msg) && !endingBySignal) {
        askedSettings.asked(msg);
        holdControlsOf(CommandQueue::registerOf(msg), true);
    }
    sendCommand(msg, CommandSource::Operator);
}

void MainWindow::sendNextComCommand()
{
    if (device.commands.isEmpty() || !configLoaded)
        return;
    if (pollPosition.kind == PollPosition::Start)
        pollPosition = {PollPosition::At, device.commands.firstKey()};
    for (;;) {
        auto it = pollPosition.kind == PollPosition::PastEnd
                      ? device.commands.end()
                      : device.commands.lowerBound(pollPosition.code);
        if (it == device.commands.end()) {
            it = device.commands.begin();
            firstPollRound = false;
        }
        const bool due = it.value()->isTimeToUpdate();
        const QString code = it.key();
        ++it;
        pollPosition = it == device.commands.end() ? PollPosition{PollPosition::PastEnd, {}}
                                                   : PollPosition{PollPosition::At, it.key()};
        if (due || firstPollRound) {
            sendCommand(LineGrammar::readRequest(code), CommandSource::Dialogue);
            return;
        }
    }
}

// One chain of polling: a step is taken only when no read request waits in the link's queue
// already. Every line that arrives ends with a step, also one that the device sends unasked;
// without this each such line would start one more chain, and the queue would grow for as long
// as the device chatters. While the device is being identified nothing is polled: the
// identification request is the one request under way.
void MainWindow::tryToSendNextCommand()
{
    if (!configLoaded || identificationUnderWay())
        return;
    if (!(comPort && comPort->readRequestWaiting()))
        sendNextComCommand();
}

void MainWindow::prepareToSendNextCommand()
{
    if (autosendEnabled && portIsOpen)
        tryToSendNextCommand();
}

void MainWindow::comSetDataTransfer(bool state)
{
    switchAutosend(state, state ? tr("autosend was switched on") : tr("autosend was switched off"));
}

// Autosend on or off; the link's queue is emptied, `why` naming what happened to the set
// commands in it. The button is checked exactly while autosend is on, so one click switches it.
void MainWindow::switchAutosend(bool state, const QString &why)
{
    emptyLinkQueue(why);
    autosendEnabled = state;
    ui->consoleNextCommandButton->setEnabled(!state);
    ui->consoleStartStopButton->setChecked(state);
    if (state) {
        ui->consoleStartStopButton->setText(QStringLiteral("Stop autosend"));
        if (autosendEnabled && portIsOpen)
            tryToSendNextCommand();
    } else {
        ui->consoleStartStopButton->setText(QStringLiteral("Start autosend"));
    }
}

// ---------------------------------------------------------------------------------------------
// Time-out and port errors

void MainWindow::comPortTimeout()
{
    const QString why = tr("the device did not answer");
    deviceStoppedAnswering(why);
    identifyDevice(why, true);
    writeToConsoleError(tr("The device didn't response. Com-port timeout: ") + QString::number(1000)
                        + tr("ms"));
}

void MainWindow::comPortError(QString text)
{
    deviceStoppedAnswering(tr("the port reported an error"));
    // Only on the connection that had the error: a port closed meanwhile, or opened again
    // (which asks for the identification itself), is left alone.
    const quint64 connection = portConnection;
    QTimer::singleShot(int(appSettings->comCommandsDelay()), this, [this, connection]() {
        if (connection == portConnection)
            startDeviceIdent();
    });
    writeToConsoleError(QStringLiteral("COM [ERROR]: ") + text);
    ui->statusBar->showMessage(QStringLiteral("[ERROR]: ") + text, 5000);
}
