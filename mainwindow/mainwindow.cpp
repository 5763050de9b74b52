#include "mainwindow.h"

#include "ui_mainwindow.h"

#include "app/appsettings.h"
#include "app/consolelogger.h"
#include "app/linkaddress.h"
#include "app/plainfile.h"
#include "app/sharedconstants.h"
#include "config/xmlreader.h"
#include "device/command.h"
#include "device/devicelimit.h"
#include "device/linegrammar.h"
#include "dialogs/aboutdevicedialog.h"
#include "dialogs/aboutdialog.h"
#include "dialogs/calibratedialog.h"
#include "dialogs/changelimitsdialog.h"
#include "dialogs/filedownloader.h"
#include "dialogs/selectdevicedialog.h"
#include "mainwindow/checkboxfile.h"
#include "mainwindow/consolebuffer.h"
#include "mainwindow/nativewindowwatcher.h"
#include "mainwindow/repaintlimiter.h"
#include "mainwindow/settingsfile.h"
#include "mainwindow/updateinfo.h"
#include "serial/comport.h"
#include "widgets/bitslayout.h"
#include "widgets/parametercontroller.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGridLayout>
#include <QMessageBox>
#include <QSaveFile>
#include <QScrollBar>
#include <QSerialPortInfo>
#include <QTextStream>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace {
const QString offColor = QStringLiteral("#171717");
const QString optionBoxStyle
    = QStringLiteral("QCheckBox {font-family: \"Share Tech Mono\"; border: none; color: #fff;} ");

// What writeWholeFile lets the new file replace: a file that the operator picked is written where
// the pick leads, links followed, but only into a plain file or where nothing is yet; a file that
// the program keeps for itself only where nothing is yet or a plain file is, no link, since
// through a link the new file would take the place of the one it points to.
enum class InPlace { PlainFileBehindLinks, PlainFileOnly };

QString whyNotWritten(const QString &path, InPlace inPlace)
{
    return inPlace == InPlace::PlainFileOnly ? PlainFile::whyNotReplaceable(path)
                                             : PlainFile::whyNotWritable(path);
}

// Writes the lines, each ended by a single LF on every system, beside the old file and puts the
// result in its place only when it is complete: a failed or interrupted write never loses what
// was there before. In a folder where nothing new can be made the file is not written at all:
// writing it in place would cut the old one short on a full disk or an interruption, and a
// settings file cut short loads as other values without a word. Returns the error text, empty
// when all went well.
QString writeWholeFile(const QString &path, const QStringList &lines, InPlace inPlace)
{
    const QString refused = whyNotWritten(path, inPlace);
    if (!refused.isEmpty())
        return refused;
    QSaveFile file(path);
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    // The opening settles where the new file goes, following a link that was there by then: a
    // link or a pipe put in place since the check above still ends the write, with nothing
    // replaced.
    const QString refusedNow = whyNotWritten(path, inPlace);
    if (!refusedNow.isEmpty()) {
        file.cancelWriting();
        return refusedNow;
    }
    QTextStream stream(&file);
    for (const QString &line : lines)
        stream << line << '\n';
    stream.flush();
    // The commit does not notice a failure of the last buffered write (a full disk): such an
    // incomplete file must not take the old one's place.
    if (!file.flush()) {
        const QString error = file.errorString();
        file.cancelWriting();
        return error;
    }
    if (!file.commit())
        return file.errorString();
    return QString();
}

// A widget put into the layout of a shown widget is shown by the layout from the event loop, so a
// window fitted to its contents before then leaves it out and keeps the size it had. Shows at
// once what the layout would show later; a widget hidden on purpose stays hidden.
void showLaidOutWidgetsNow(QLayout *layout)
{
    if (!layout)
        return;
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem *item = layout->itemAt(i);
        if (QWidget *widget = item->widget()) {
            if (widget->isHidden() && !widget->testAttribute(Qt::WA_WState_ExplicitShowHide))
                widget->show();
        } else {
            showLaidOutWidgetsNow(item->layout());
        }
    }
}

// Enables or disables the layouts of the boxes. A widget shown in a shown box lays out that box
// and every box around it at once, so a panel filled and shown widget by widget with its layouts
// enabled is laid out once per widget, at a cost that grows with the widgets already there;
// disabled, they are laid out once when they are enabled again and the window is fitted.
void setLayoutsEnabled(const QList<QGroupBox *> &boxes, bool enabled)
{
    for (QGroupBox *box : boxes) {
        if (QLayout *layout = box->layout())
            layout->setEnabled(enabled);
    }
}

// The boxes that the device panel fills.
QList<QGroupBox *> panelBoxes(const Ui_MainWindow *ui)
{
    return {ui->parametersGroupBox, ui->actualParameters, ui->specialParamBox, ui->bitMaskBox};
}

// Takes the box's layout away. The box's size hints come from that layout, and the layout of the
// window keeps what the box told it last until the box says they changed: without that, an
// emptied box would keep the room of what it held until the next build.
void deleteLayoutOf(QWidget *box)
{
    delete box->layout();
    box->updateGeometry();
}

// Gives the button the width of the widest of its texts. A button that changes its text changes
// its width, and a window at the smallest width its layout allows grows with a wider text and
// keeps that width when the text gets narrower again, until it is next fitted.
void keepWidestTextWidth(QPushButton *button, const QStringList &texts)
{
    const QString shown = button->text();
    button->ensurePolished();
    int width = 0;
    for (const QString &text : texts) {
        button->setText(text);
        width = qMax(width, button->sizeHint().width());
    }
    button->setText(shown);
    button->setMinimumWidth(width);
}

// Asks whether the existing file of that name may be replaced; the answer is no unless the
// operator says yes.
bool confirmReplacing(QWidget *parent, const QString &name)
{
    // Plain text: a file name is no markup, whatever it holds.
    QMessageBox box(
        QMessageBox::Warning, QCoreApplication::translate("MainWindow", "Select file"),
        QCoreApplication::translate("MainWindow", "%1 already exists.\nDo you want to replace it?")
            .arg(PlainFile::shownName(QFileInfo(name).fileName())),
        QMessageBox::Yes | QMessageBox::No, parent);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

// A warning with one OK button. Plain text: a file name in it is no markup, whatever it holds.
void warnPlainly(QWidget *parent, const QString &title, const QString &text)
{
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

// A link from the network as the console shows it: at most 200 characters of it.
QString shownLink(const QString &link)
{
    const int shown = 200;
    return link.size() <= shown ? link : link.left(shown) + QStringLiteral("...");
}
} // namespace

MainWindow::MainWindow(AppSettings *appSettings, QWidget *parent)
    : QMainWindow(parent)
    , checkboxesDirName(QStringLiteral("cfgs/"))
    , checkboxesFilePrefix(QStringLiteral("checkboxes_"))
    , ui(new Ui_MainWindow)
    , appSettings(appSettings)
{
    // The bundle's font is registered before the form names its family: a font that the
    // toolkit has once matched without it keeps the substitute.
    initFonts();
    ui->setupUi(this);
    if (!this->appSettings) {
        qDebug() << "MainWindow"
                 << "appSettings pointer is NULL";
        // Every part of the window reads the settings; the program-wide store stands in.
        this->appSettings = &globalAppSettings;
    }
    initWindow();
    connectSignals();
}

MainWindow::~MainWindow()
{
    delete ui;
    ui = nullptr;
    // Nothing of the window may run while it is taken apart.
    if (comPort)
        comPort->disconnect(this);
    if (logWriter)
        logWriter->disconnect(this);
    if (aboutDialog)
        aboutDialog->disconnect(this);
    if (configReader)
        configReader->disconnect(this);
    if (limitsDialog)
        limitsDialog->clear();
    if (calibrateDialog)
        calibrateDialog->clear();
    // The controls are deleted now, not later: there is no event loop to come.
    const QList<ParameterController *> controls = device.paramControls;
    device.paramControls.clear();
    qDeleteAll(controls);
    clearDeviceDescription(device);
    // The Limits and Calibrate entries have no parent.
    qDeleteAll(limitActions);
    qDeleteAll(calibrateActions);
    // The grid of the text forms belongs to its box from the first panel build on.
    if (actualParametersLayout && !actualParametersLayout->parent())
        delete actualParametersLayout.data();
    delete comPort;
    delete aboutDialog;
    delete logWriter;
}

// ---------------------------------------------------------------------------------------------
// Construction

void MainWindow::initWindow()
{
    currentDeviceId = 0;
    new RepaintLimiter(this);
    connect(new NativeWindowWatcher(this), &NativeWindowWatcher::windowDestroyed, this,
            &MainWindow::nativeWindowDestroyed);
    consoleBuffer = new ConsoleBuffer(ui->comPortConsole);
    setWindowTitle(appTitleWithVersion);
    setWindowIcon(QIcon(QStringLiteral(":/images/logo-minimal.png")));
    restoreWindowPosition();
    appSettings->setLastSelectedDeviceId(0);
    ui->actionHelp->setVisible(false);
    logWriter = new consoleLogger(consoleLogFileName, nullptr);
    comPort = new ComPort(appSettings, nullptr);
    limitsDialog = new ChangeLimitsDialog(this);
    calibrateDialog = new CalibrateDialog(this);
    configReader = new xmlReader(this);
    actualParametersLayout = new QGridLayout();
    aboutDeviceDialog = new AboutDeviceDialog(appSettings, this);
    ledRow = new BitsLayout(ui->bitMaskBox);
    ui->bitMaskBox->setLayout(ledRow->gridLayout());
    selectDeviceDialog = new SelectDeviceDialog(this);
    rememberedDeviceId = 0;
    pollPosition = PollPosition();
    autosendEnabled = true;
    firstPollRound = true;
    checkboxCorrectionPending = false;
    checkboxClickedSinceSave = false;

    connect(configReader, &xmlReader::endOfLoadingProgramConfig, this,
            &MainWindow::loadConfigProgramFinished);
    connect(configReader, &xmlReader::endOfLoadingConfig, this, &MainWindow::loadConfigFinished);
    connect(configReader, &xmlReader::errorHandler, this, &MainWindow::writeToConsoleError);
    connect(configReader, &xmlReader::noted, this,
            static_cast<void (MainWindow::*)(QString)>(&MainWindow::writeToConsole));
    connect(configReader, &xmlReader::logger, logWriter.data(), &consoleLogger::writeToLog);

    loadCommonConfig(availableDevices);

    ui->comPortConnectButton->setText(tr("Disconnected"));
    portIsOpen = false;
    configLoaded = false;
    linkIsUp = false;
    ui->actionAutoconnect->setChecked(appSettings->comAutoconnectFlag());
    ui->actionSave_settings->setEnabled(false);
    ui->actionLoad_settings->setEnabled(false);
    ui->actionKeep_checkboxes->setEnabled(false);
    ui->controlsVisibleButton->setChecked(false);
    ui->controlsVisibleButton->setText(QStringLiteral("Hide controls"));
    connectViewMenu();
    initComPortMenus();
    refreshMenuFile();
    ui->actionExit->setShortcut(QKeySequence(QStringLiteral("ALT+F4")));
    ui->actionKeep_checkboxes->setChecked(appSettings->keepCheckboxesFlag());
    ui->devNameLabel->hide();
    // The model name comes from the description: shown as it is written, never as rich text,
    // whose tags would be obeyed (an image tag makes the window read the file it names).
    ui->devNameLabel->setTextFormat(Qt::PlainText);
    ui->devAboutButton->hide();
    ui->devSelectButton->hide();
    ui->comPortConsole->document()->setMaximumBlockCount(1000);
    keepWidestTextWidth(ui->consoleStartStopButton,
                        {QStringLiteral("Start autosend"), QStringLiteral("Stop autosend")});
    followConsoleEnd();
    connect(appSettings, &AppSettings::storeFailed, this, &MainWindow::writeToConsoleError);
    aboutDialog = new AboutDialog(nullptr);
    ui->tecButton->hide();
    ui->laserButton->hide();
    if (!debugMode)
        showConsoleSlot(false);
    device.laserRunning = false;
    device.tecRunning = false;
}

void MainWindow::connectSignals()
{
    connect(ui->comPortConnectButton, &QPushButton::released, this,
            &MainWindow::comPortConnectButton_slot);
    connect(ui->comPortConsoleTextEdit, &QLineEdit::returnPressed, this,
            &MainWindow::comPortConsoleSend_Slot);
    connect(ui->actionLoad_settings, &QAction::triggered, this, &MainWindow::loadSettingsSlot);
    connect(ui->actionSave_settings, &QAction::triggered, this, &MainWindow::saveSettingsSlot);
    // Exit closes the window like its close button, so a running laser or TEC is asked about
    // first; the program ends with its last window.
    connect(ui->actionExit, &QAction::triggered, this, &QWidget::close);
    connect(
        ui->actionKeep_checkboxes, &QAction::triggered, ui->actionKeep_checkboxes,
        [this](bool checked) { onKeepCheckboxesTriggered(checked); }, Qt::DirectConnection);
    connect(ui->actionOne_stop_bit, &QAction::toggled, this, &MainWindow::setComOneStopBit);
    connect(ui->actionTwo_stop_bits, &QAction::toggled, this, &MainWindow::setComTwoStopBits);
    connect(ui->actionCompact_view, &QAction::toggled, this, &MainWindow::toogleCompactModeSlot);
    connect(ui->actionAbout, &QAction::triggered, this, &MainWindow::showAboutDialogSlot);
    connect(ui->actionHelp, &QAction::triggered, this, &MainWindow::openHelpSlot);
    connect(ui->actionCheck4updates, &QAction::triggered, this, &MainWindow::checkForUpdatesSlot);
    connect(ui->actionSendLog, &QAction::triggered, this, &MainWindow::sendLogSlot);
    connect(ui->controlsVisibleButton, &QPushButton::clicked, this,
            &MainWindow::hideControlsButtonSlot);
    connect(ui->actionAutoconnect, &QAction::triggered, this, &MainWindow::triggComAutoConnectSlot);
    connect(limitsDialog, &ChangeLimitsDialog::sendData, this, &MainWindow::sendOperatorCommand);
    connect(calibrateDialog, &CalibrateDialog::sendData, this, &MainWindow::sendOperatorCommand);
    connect(ui->hideConsoleButton, &QPushButton::clicked, this, &MainWindow::showConsoleSlot);
    connect(comPort, &ComPort::receivedDataSignal, this, &MainWindow::readComData_Slot);
    connect(comPort, &ComPort::writeToConsoleSignal, this,
            qOverload<QString, Qt::GlobalColor>(&MainWindow::writeToConsole));
    connect(comPort, &ComPort::dataIsSentSignal, this, &MainWindow::prepareToSendNextCommand);
    connect(comPort, &ComPort::commandWritten, this, &MainWindow::onCommandWritten);
    connect(comPort, &ComPort::stopsEnded, this, &MainWindow::onStopsEnded);
    connect(comPort, &ComPort::portNewState, this, &MainWindow::getPortNewState);
    connect(comPort, &ComPort::portTimeroutOccure, this, &MainWindow::comPortTimeout);
    connect(comPort, &ComPort::errorOccuredSignal, this, &MainWindow::comPortError);
    if (appSettings->comAutoconnectFlag())
        comPort->setPortState(true);
    connect(ui->consoleStartStopButton, &QPushButton::clicked, this,
            &MainWindow::comSetDataTransfer);
    connect(ui->consoleNextCommandButton, &QPushButton::clicked, this,
            &MainWindow::sendNextComCommand);
    connect(ui->laserButton, &QPushButton::clicked, this, &MainWindow::laserButtonSlot);
    connect(ui->tecButton, &QPushButton::clicked, this, &MainWindow::tecButtonSlot);
    connect(aboutDialog, &AboutDialog::startUpdate, this, &MainWindow::startUpdateSlot);
    connect(aboutDialog, &AboutDialog::showConsoleSignal, this, &MainWindow::showConsoleSlot);
    connect(ui->devAboutButton, &QPushButton::clicked, aboutDeviceDialog.data(), &QWidget::show);
    connect(ui->devSelectButton, &QPushButton::clicked, this, &MainWindow::reselectDevice);
    connect(logWriter, &consoleLogger::errorOccuredSignal, this, &MainWindow::writeToConsoleError);
    connect(selectDeviceDialog, &SelectDeviceDialog::selectedDevice, this,
            &MainWindow::selectedDeviceSlot);
}

void MainWindow::initFonts()
{
    QFontDatabase::addApplicationFont(QStringLiteral(":/font/ShareTechMono.ttf"));
}

void MainWindow::restoreWindowPosition()
{
    const QPoint position = appSettings->windowPosition();
    if (position != QPoint(-1, -1))
        move(position);
}

void MainWindow::loadCommonConfig(QList<availableDev_t> &deviceList)
{
    configReader->parseCommonConfig(commonConfigPath, deviceList, baudRates);
}

void MainWindow::loadConfigProgramFinished(bool ok)
{
    writeToConsole(ok ? QStringLiteral("Program config is loaded success!")
                      : QStringLiteral("Can't load program config."));
}

// ---------------------------------------------------------------------------------------------
// Connection

void MainWindow::comPortConnectButton_slot()
{
    // Ended by a signal, the port closes once the stop commands asked have gone out.
    if (endingBySignal)
        return;
    if (!portIsOpen)
        comPort->setPortState(true);
    else if (!askToExitWhileRunning() && !endingBySignal)
        comPort->setPortState(false);
    ui->comPortConnectButton->setChecked(!portIsOpen);
}

bool MainWindow::askToExitWhileRunning()
{
    if (!device.laserRunning && !device.tecRunning)
        return false;
    QMessageBox box(this);
    box.setIcon(QMessageBox::Warning);
    box.setText(QStringLiteral("The device is still running!"));
    box.setInformativeText(QStringLiteral("Do you want to exit the app without stop the laser?"));
    box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    QPushButton *cancel = box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    box.setModal(true);
    box.exec();
    return box.clickedButton() == cancel || box.clickedButton() == nullptr;
}

// Another program destroyed the native window (a window manager, a tool that kills windows);
// the toolkit would go on without one, and so would the dialogue with the device. The window is
// closed as by the operator, the question about a running laser or TEC included. An operator
// who chooses to stay gets a new native window: the program never runs on without one.
void MainWindow::nativeWindowDestroyed()
{
    if (close())
        return;
    // The toolkit's record of the old window goes first; showing makes the new one.
    destroy();
    show();
}

// Ctrl+C in the terminal, the demonstration's own end, a logout. A stop command that the
// operator has asked for is the operator's last word for that output: it goes out first (queued,
// kept for an identification, or waiting for the pause after another one), each after the pause
// the device asks for, within a few seconds at most. Nothing else is sent and no reply is
// awaited. Then the port is closed, so that its lock goes with it: a lock left behind by a
// program started with sudo would keep the port from every other user until the next reboot.
// The laser and TEC states are the last ones read; the log says which stop commands went out
// without their result being read, and what was still running with no stop command sent.
void MainWindow::endBySignal(const QString &signalName, const std::function<void()> &ended)
{
    if (endingBySignal)
        return;
    endingBySignal = true;
    endingSignalName = signalName;
    endedBySignal = ended;
    laserRunningAtTheEnd = device.laserRunning;
    tecRunningAtTheEnd = device.tecRunning;
    if (!comPort || !comPort->isOpen()) {
        onStopsEnded();
        return;
    }
    // The link tells when it has closed the port (stopsEnded).
    comPort->closeAfterStops(heldCommands.takeStops());
}

void MainWindow::onStopsEnded()
{
    if (!endingBySignal || endingSignalName.isEmpty())
        return;
    QString line = tr("Drivant was ended by %1.").arg(endingSignalName);
    endingSignalName.clear();
    QStringList sent;
    for (const QString &reg : {code0700, code0A1A})
        sent << stopsNotReadBack.value(reg).stops;
    if (sent.size() == 1)
        line += tr(" The stop command %1 went out; its result was not read.").arg(sent.first());
    else if (sent.size() > 1)
        line += tr(" The stop commands %1 and %2 went out; their result was not read.")
                    .arg(QStringList(sent.mid(0, sent.size() - 1)).join(QStringLiteral(", ")),
                         sent.last());
    const bool laser = laserRunningAtTheEnd && stopsNotReadBack.value(code0700).stops.isEmpty();
    const bool tec = tecRunningAtTheEnd && stopsNotReadBack.value(code0A1A).stops.isEmpty();
    if (laser && tec)
        line += tr(" The laser and the TEC were left running.");
    else if (laser)
        line += tr(" The laser was left running.");
    else if (tec)
        line += tr(" The TEC was left running.");
    writeToConsole(line, laser || tec || !sent.isEmpty() ? Qt::red : Qt::yellow);
    if (comPort && comPort->isOpen())
        comPort->closePort();
    if (endedBySignal)
        endedBySignal();
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // Ended by a signal, the program closes itself once the stop commands asked have gone out.
    // The flag is asked again after the question: a signal may come while it is open.
    if (endingBySignal || askToExitWhileRunning() || endingBySignal)
        event->ignore();
    else
        event->accept();
}

void MainWindow::getPortNewState(bool open)
{
    if (open != portIsOpen) {
        if (open) {
            // Remembered for the close: a port chosen meanwhile in the Port menu is stored for
            // the next open and is not the one that closes.
            openedPortName = appSettings->comPort();
            // The stop commands of an earlier connection say nothing of this one's device.
            stopsNotReadBack.clear();
            writeToConsole(openedPortName + tr(" is open!\n"));
            ui->comPortConnectButton->setText(openedPortName + QStringLiteral("   ")
                                              + QString::number(appSettings->comBaudrate())
                                              + QStringLiteral("bps"));
            startDeviceIdent();
            if (!ui->statusBar->currentMessage().isEmpty())
                ui->statusBar->showMessage(QString());
        } else {
            writeToConsole(openedPortName + tr(" is close!\n"));
            ui->comPortConnectButton->setText(tr("Disconnected"));
            currentDeviceId = 0;
            appSettings->setLastSelectedDeviceId(0);
            setDeviceControlsEnabled(false);
            // The identification ends with the port: the kept commands are named as not sent,
            // the port being closed.
            endIdentificationWithThePort();
            releaseAskedSettings();
            setLinkState(false);
            configLoaded = false;
            device.laserRunning = false;
            device.tecRunning = false;
            checkboxClickedSinceSave = false;
        }
        ui->consoleStartStopButton->setEnabled(open);
        ui->consoleStartStopButton->setChecked(autosendEnabled);
        ++portConnection;
    }
    portIsOpen = open;
    ui->comPortConnectButton->setChecked(!open);
    ui->actionKeep_checkboxes->setEnabled(open);
    ui->actionLoad_settings->setEnabled(open);
    for (QAction *action : qAsConst(recentFileActions))
        action->setEnabled(open);
    if (!(configLoaded && !open))
        ui->actionSave_settings->setEnabled(open);
}

// ---------------------------------------------------------------------------------------------
// Device panel

void MainWindow::buildDeviceUi()
{
    comPort->setStopCommandDelay(device.stopCommandDelayMs);
    buildRegisterBits();
    pollPosition = PollPosition();
    const QList<QGroupBox *> boxes = panelBoxes(ui);
    setLayoutsEnabled(boxes, false);
    if (!device.paramControls.isEmpty()) {
        auto *grid = new QGridLayout();
        grid->setEnabled(false);
        ui->controlsVisibleButton->setChecked(false);
        ui->controlsVisibleButton->setText(QStringLiteral("Hide controls"));
        aboutDeviceDialog->setDevice(device);
        refreshMenuLimits();
        refreshMenuCalibrate();
        ledRow->addFromList(device.leds);

        const bool compact = appSettings->compactModeFlag();
        int column = 0;
        for (int row = 0; row < device.paramControls.size(); ++row) {
            ParameterController *control = device.paramControls.at(row);
            control->setEnableState(true);
            connect(control, &ParameterController::changeValue, this,
                    &MainWindow::sendOperatorCommand);
            if (control->textForm())
                actualParametersLayout->addWidget(control->textForm(), row, 0);
            if (control->isReadOnly()) {
                if (control->textForm())
                    control->textForm()->show();
                continue;
            }
            control->hideRealValue(!control->hasRealValue());
            if (control->compactForm())
                control->compactForm()->setVisible(compact);
            if (control->bigForm()) {
                control->bigForm()->setVisible(!compact);
                grid->addWidget(control->bigForm(), 0, column);
            }
            ++column;
            if (control->compactForm())
                grid->addWidget(control->compactForm(), column, 0);
            if (control->textForm())
                control->textForm()->hide();
        }
        delete ui->parametersGroupBox->layout();
        ui->parametersGroupBox->setLayout(grid);
        setPanelSizePolicy(compact);
        ui->actualParameters->setLayout(actualParametersLayout);

        if (!device.binaryOptions.isEmpty()) {
            auto *box = new QVBoxLayout();
            box->setEnabled(false);
            for (const binaryOption_t &option : qAsConst(device.binaryOptions)) {
                if (!option.checkBox)
                    continue;
                option.checkBox->setStyleSheet(optionBoxStyle);
                box->addWidget(option.checkBox);
                connect(option.checkBox, &QCheckBox::clicked, option.checkBox,
                        [this, option](bool checked) { onSpecialParamClicked(option, checked); });
            }
            delete ui->specialParamBox->layout();
            ui->specialParamBox->setLayout(box);
        }
    }
    ui->devNameLabel->setText(device.name);
    ui->devNameLabel->show();
    ui->devAboutButton->show();
    ui->laserButton->setVisible(device.hasLaser);
    ui->tecButton->setVisible(device.hasTec);
    if (configLoaded && portIsOpen && autosendEnabled)
        tryToSendNextCommand();
    // What the panel shows is shown before the window is fitted, then laid out once.
    for (QGroupBox *box : boxes)
        showLaidOutWidgetsNow(box->layout());
    setLayoutsEnabled(boxes, true);
    adjustWindowSize();
}

void MainWindow::clearDeviceUi()
{
    // The editors let go of the limit or coefficient they show before it is deleted.
    if (limitsDialog)
        limitsDialog->clear();
    if (calibrateDialog)
        calibrateDialog->clear();
    // The controls are deleted later; their views leave the window at once.
    for (ParameterController *control : qAsConst(device.paramControls)) {
        for (QWidget *view : {control->bigForm(), control->compactForm(), control->textForm()}) {
            if (view)
                view->hide();
        }
    }
    checkboxTargets.clear();
    askedSettings.clear();
    registerBits.clear();
    bitsAskedSincePanel.clear();
    panelInPlace = false;
    ledRow->clear();
    clearDeviceDescription(device);
    deleteLayoutOf(ui->parametersGroupBox);
    ledRow->clear();
    deleteLayoutOf(ui->specialParamBox);
    // The laser and TEC buttons of the description that went send nothing now: they must not
    // stand there to be clicked when no description, or one without them, follows.
    ui->laserButton->hide();
    ui->tecButton->hide();
    adjustWindowSize();
}

void MainWindow::setDeviceControlsEnabled(bool enabled)
{
    for (ParameterController *control : qAsConst(device.paramControls))
        control->setEnableState(enabled);
    for (const binaryOption_t &option : qAsConst(device.binaryOptions)) {
        if (option.checkBox)
            option.checkBox->setEnabled(enabled);
    }
    comSetDataTransfer(enabled);
    if (enabled)
        firstPollRound = true;
    if (device.hasTec)
        ui->tecButton->setVisible(enabled);
    if (device.hasLaser)
        ui->laserButton->setVisible(enabled);
    for (QAction *action : ui->menuLimits->actions())
        action->setEnabled(enabled);
    for (QAction *action : ui->menuCalibrate->actions())
        action->setEnabled(enabled);
}

void MainWindow::toogleCompactModeSlot(bool compact)
{
    appSettings->setCompactModeFlag(compact);
    appSettings->setHideControlsFlag(false);
    ui->controlsVisibleButton->setText(tr("Hide controls"));
    ui->controlsVisibleButton->setChecked(false);
    if (device.paramControls.isEmpty())
        return;
    // The forms change with the layouts disabled, to be laid out once.
    const QList<QGroupBox *> boxes = panelBoxes(ui);
    setLayoutsEnabled(boxes, false);
    for (ParameterController *control : qAsConst(device.paramControls)) {
        if (control->compactForm())
            control->compactForm()->setVisible(compact);
        if (control->bigForm())
            control->bigForm()->setVisible(!compact);
    }
    setLayoutsEnabled(boxes, true);
    setPanelSizePolicy(compact);
    adjustWindowSize();
}

// adjustSize gives a window at most two thirds of the screen, so a wide panel leaves the window
// as narrow as its layout allows, and that width follows the panel box's size policy. With the
// big forms the box keeps the policy of the window's form, which lets them stand at their least
// width; a policy that holds them at their preferred width makes the window wider than the form
// lays it out (the console's buttons go off a narrower screen) and no narrower at its smallest.
// With the compact forms the box takes no more than it needs. The build and the compact-view
// switch set it alike, so that one panel has one window size however its view came about.
void MainWindow::setPanelSizePolicy(bool compact)
{
    if (compact)
        ui->parametersGroupBox->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
    else
        ui->parametersGroupBox->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Minimum);
}

void MainWindow::hideControlsButtonSlot(bool hide)
{
    appSettings->setHideControlsFlag(hide);
    ui->controlsVisibleButton->setText(hide ? tr("Show controls") : tr("Hide controls"));
    const bool compact = appSettings->compactModeFlag();
    const QList<QGroupBox *> boxes = panelBoxes(ui);
    setLayoutsEnabled(boxes, false);
    for (ParameterController *control : qAsConst(device.paramControls)) {
        if (control->isPinned() || control->isReadOnly())
            continue;
        if (QWidget *view = compact ? control->compactForm() : control->bigForm())
            view->setVisible(!hide);
        if (control->hasRealValue() && control->textForm())
            control->textForm()->setVisible(hide);
    }
    setLayoutsEnabled(boxes, true);
    adjustWindowSize();
}

void MainWindow::adjustWindowSize()
{
    ui->parametersGroupBox->adjustSize();
    ui->centralWidget->adjustSize();
    adjustSize();
}

// ---------------------------------------------------------------------------------------------
// Console, View menu and small actions

// The console keeps its newest line in view while it shows the end, also when its height
// changes (the window fits itself to the panel, the compact view, the console shown again); a
// console the operator scrolled up stays where it was put until scrolled back to the end.
void MainWindow::followConsoleEnd()
{
    QScrollBar *bar = ui->comPortConsole->verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this,
            [this, bar](int value) { consoleAtEnd = value >= bar->maximum(); });
    connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int maximum) {
        if (consoleAtEnd)
            bar->setValue(maximum);
    });
}

void MainWindow::writeToConsole(QString str, Qt::GlobalColor color)
{
    const QString line = QStringLiteral("<span style=\"width: 100%; color: ") + QColor(color).name()
                         + QStringLiteral(";\">") + str.toHtmlEscaped() + QStringLiteral("</span>");
    consoleBuffer->append(line);
    if (logWriter)
        logWriter->writeToLog(str);
}

void MainWindow::writeToConsole(QString str)
{
    writeToConsole(str, Qt::yellow);
}

void MainWindow::writeToConsoleError(QString str)
{
    writeToConsole(str, Qt::red);
    ui->statusBar->showMessage(str, 5000);
}

void MainWindow::comPortConsoleSend_Slot()
{
    const QString text = ui->comPortConsoleTextEdit->text();
    ui->comPortConsoleTextEdit->clear();
    // A typed line is one command. A pasted text keeps its line breaks, and each would start
    // another command on the wire, past what the window does with set commands (a stop
    // command's pause, holding during identification).
    if (text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('\n'))) {
        refuseSetCommand(text.simplified(), tr("a line break inside it"), CommandSource::Operator);
        return;
    }
    sendOperatorCommand(text);
}

void MainWindow::showConsoleSlot(bool state)
{
    ui->hideConsoleButton->setChecked(state);
    ui->consoleGroupBox->setVisible(state);
    adjustWindowSize();
}

void MainWindow::connectViewMenu()
{
    connect(
        ui->actionTemperature_in_C, &QAction::triggered, ui->actionTemperature_in_C,
        [this]() { onCelsiusTriggered(); }, Qt::DirectConnection);
    connect(
        ui->actionTemperature_in_F, &QAction::triggered, ui->actionTemperature_in_F,
        [this]() { onFahrenheitTriggered(); }, Qt::DirectConnection);
    refreshMenuView();
}

void MainWindow::onCelsiusTriggered()
{
    triggTemperatureSymbolSlot(QStringLiteral("C"));
}

void MainWindow::onFahrenheitTriggered()
{
    triggTemperatureSymbolSlot(QStringLiteral("F"));
}

void MainWindow::refreshMenuView()
{
    const bool celsius
        = appSettings->temperatureSymbol().compare(QLatin1String("C"), Qt::CaseInsensitive) == 0;
    ui->actionTemperature_in_C->setChecked(celsius);
    ui->actionTemperature_in_F->setChecked(!celsius);
    ui->actionCompact_view->setChecked(appSettings->compactModeFlag());
}

void MainWindow::triggTemperatureSymbolSlot(QString symbol)
{
    appSettings->setTemperatureSymbol(symbol);
    for (Command *command : qAsConst(device.commands)) {
        if (command->isTemperature())
            command->setTemperatureSymbol(symbol);
    }
    refreshMenuView();
}

void MainWindow::showAboutDialogSlot()
{
    if (aboutDialog)
        aboutDialog->show();
}

void MainWindow::openHelpSlot()
{
    QDesktopServices::openUrl(QUrl(appSettings->helpAddress()));
}

void MainWindow::sendLogSlot()
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(logsDirectory));
}

// ---------------------------------------------------------------------------------------------
// Port, baud-rate and stop-bit menus

void MainWindow::initComPortMenus()
{
    ui->menuSelectBaudrate->clear();
    for (uint rate : qAsConst(baudRates)) {
        auto *action = new QAction(QString::number(rate, 10), this);
        action->setCheckable(true);
        action->setChecked(rate == appSettings->comBaudrate());
        QFont font = action->font();
        font.setFamily(QStringLiteral("Share Tech Mono"));
        action->setFont(font);
        ui->menuSelectBaudrate->addAction(action);
        connect(action, &QAction::triggered, action,
                [this, rate]() { onBaudActionTriggered(rate); });
    }
    refreshMenuPort();
    refreshMenuBaud();
    refreshMenuStopBits();
}

void MainWindow::refreshMenuPort()
{
    const QString refreshText = tr("Refresh list");
    for (QAction *action : ui->menuSelectPort->actions()) {
        if (action->text() == refreshText) {
            ui->menuSelectPort->removeAction(action);
            // This may be the entry whose click is being handled right now.
            action->deleteLater();
        }
    }
    QStringList names;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts())
        names << info.portName();
    const QString stored = appSettings->comPort();
    if (!names.isEmpty()) {
        // Entries made by an earlier refresh go; the form's placeholder belongs to the form.
        for (QAction *action : ui->menuSelectPort->actions()) {
            ui->menuSelectPort->removeAction(action);
            if (action != ui->actionCannot_find_ports)
                action->deleteLater();
        }
        for (const QString &name : qAsConst(names)) {
            auto *action = new QAction(name, this);
            action->setCheckable(true);
            action->setChecked(stored.compare(name, Qt::CaseInsensitive) == 0);
            ui->menuSelectPort->addAction(action);
            connect(action, &QAction::triggered, action,
                    [this, name]() { onPortActionTriggered(name); });
        }
    }
    ui->menuSelectPort->addSeparator();
    auto *refresh = new QAction(refreshText, this);
    ui->menuSelectPort->addAction(refresh);
    connect(refresh, &QAction::triggered, this, &MainWindow::refreshMenuPort);
    for (QAction *action : ui->menuSelectPort->actions()) {
        if (action->isCheckable())
            action->setChecked(action->text().compare(stored, Qt::CaseInsensitive) == 0);
    }
}

void MainWindow::onPortActionTriggered(const QString &name)
{
    appSettings->setComPort(name);
    refreshMenuPort();
}

void MainWindow::onBaudActionTriggered(uint rate)
{
    changeBaudRateSlot(int(rate));
}

void MainWindow::changeBaudRateSlot(int BR)
{
    comPort->changeBaudRate(BR);
    refreshMenuBaud();
}

void MainWindow::refreshMenuBaud()
{
    const uint stored = appSettings->comBaudrate();
    for (QAction *action : ui->menuSelectBaudrate->actions())
        action->setChecked(action->text().toUInt(nullptr, 10) == stored);
}

void MainWindow::refreshMenuStopBits()
{
    const int stored = appSettings->comStopBits();
    // Marking an entry is not a choice: it must not reach the stop-bit slots again.
    for (QAction *action : ui->menuStop_bits->actions()) {
        const QSignalBlocker blocker(action);
        if (action->text() == QLatin1String("One stop bit"))
            action->setChecked(stored == 1);
        else if (action->text() == QLatin1String("Two stop bits"))
            action->setChecked(stored == 2);
    }
}

void MainWindow::setComOneStopBit()
{
    comPort->setStopBits(1);
    refreshMenuStopBits();
}

void MainWindow::setComTwoStopBits()
{
    comPort->setStopBits(2);
    refreshMenuStopBits();
}

void MainWindow::triggComAutoConnectSlot(bool state)
{
    appSettings->setComAutoconnectFlag(state);
}

// ---------------------------------------------------------------------------------------------
// Indicators, laser and TEC buttons, option check boxes

void MainWindow::setLinkState(bool on)
{
    linkIsUp = on;
    if (!ledRow)
        return;
    ledRow->setElementColor(ledRow->indexOf(QStringLiteral("Link")),
                            on ? QColor(Qt::green) : QColor(offColor));
}

void MainWindow::setLedState(QString code, ushort value)
{
    QString runningMessage;
    for (const leds_t &led : qAsConst(device.leds)) {
        const int index = ledRow->indexOf(led.label);
        if (index < 0)
            continue;
        bool concerned = false;
        const ledMask_t *active = nullptr;
        QColor idleColor;
        for (const ledMask_t &condition : led.masks) {
            if (condition.code != code)
                continue;
            concerned = true;
            idleColor = condition.defaultColor;
            if ((condition.mask & value) != 0) {
                active = &condition;
                if (!condition.message.isEmpty()) {
                    if (runningMessage.isEmpty())
                        runningMessage = condition.message;
                    else
                        runningMessage += QStringLiteral(" + ") + condition.message;
                }
            }
        }
        if (!concerned)
            continue;
        // A colour name the toolkit did not know leaves the indicator off.
        if (active) {
            ledRow->setElementColor(index, active->maskColor.isValid() ? active->maskColor
                                                                       : QColor(offColor));
            if (!runningMessage.isEmpty())
                writeToConsoleError(runningMessage);
        } else {
            ledRow->setElementColor(index, idleColor.isValid() ? idleColor : QColor(offColor));
        }
    }
}

void MainWindow::laserButtonSlot()
{
    if (!portIsOpen || !device.buttons.contains(QStringLiteral("laser")))
        return;
    sendStateButtonCommand(ui->laserButton, device.buttons.value(QStringLiteral("laser")));
}

void MainWindow::tecButtonSlot()
{
    if (!portIsOpen || !device.buttons.contains(QStringLiteral("tec")))
        return;
    sendStateButtonCommand(ui->tecButton, device.buttons.value(QStringLiteral("tec")));
}

// Sends what a click on the laser or TEC button asks for; the click has toggled the button to
// the state asked. A stop command that does not go out at once (a request is on the line, the
// pause after another stop command, an identification) puts the button back as it was until it
// has gone out: the button never shows a stop as done that the device has not been sent.
void MainWindow::sendStateButtonCommand(QPushButton *stateButton, const button_t &button)
{
    const QString command
        = LineGrammar::setCommand(button.code,
                                  stateButton->isChecked() ? button.onCommand : button.offCommand)
              .toUpper();
    sendOperatorCommand(command);
    if (stopCommands().contains(command) && askedSettings.waitsToGoOut(command))
        stateButton->setChecked(!stateButton->isChecked());
}

void MainWindow::onSpecialParamClicked(const binaryOption_t &option, bool checked)
{
    sendOperatorCommand(
        LineGrammar::setCommand(option.code, checked ? option.onCommand : option.offCommand));
    checkboxClickedSinceSave = true;
}

void MainWindow::getDefaultCheckboxesValues()
{
    checkboxTargets.clear();
    for (const binaryOption_t &option : qAsConst(device.binaryOptions))
        checkboxTargets[option.code] = checkboxTargets.value(option.code, 0) | ushort(option.mask);
}

void MainWindow::restoreCheckboxState(Command *command)
{
    const QString code = command->code();
    if (!checkboxTargets.contains(code))
        return;
    const ushort target = checkboxTargets.value(code);
    const ushort actual = ushort(command->rawValue());
    for (const binaryOption_t &option : qAsConst(device.binaryOptions)) {
        if (option.code != code || ((actual ^ target) & option.mask) == 0)
            continue;
        // The laser and the TEC start and stop at the operator's word only.
        if (touchesRunningBit(option))
            continue;
        // The operator, or a settings file, has set the option since the panel appeared: that is
        // later than the state kept from before, and stands.
        if ((bitsAskedSincePanel.value(code.toUpper()) & option.mask) != 0)
            continue;
        sendCommand(LineGrammar::setCommand(code, (target & option.mask) != 0 ? option.onCommand
                                                                              : option.offCommand),
                    CommandSource::KeptOptions);
    }
    checkboxTargets.remove(code);
}

// ---------------------------------------------------------------------------------------------
// Check-box files

// The file of the model whose panel is shown. At the end of a load that is the model just
// identified; later, while the device is being identified again, the current id is 0, and the
// values on show are still those of the panel's model.
QString MainWindow::checkboxesFilePath() const
{
    return QStringLiteral("%1/%2%3%4")
        .arg(checkboxesDirName, checkboxesFilePrefix, QString::number(device.id, 16),
             QStringLiteral(".cfg"));
}

bool MainWindow::checkCheckboxesFile()
{
    if (!QDir(checkboxesDirName).exists())
        writeToConsole(QStringLiteral("Dir (%1) is not exists").arg(checkboxesDirName));
    const QString path = checkboxesFilePath();
    const bool exists = QFile::exists(path);
    if (!exists)
        writeToConsole(QStringLiteral("File (%1) is not exists").arg(PlainFile::shownName(path)));
    return exists;
}

void MainWindow::getNewCheckboxesValues()
{
    checkboxTargets.clear();
    if (device.binaryOptions.isEmpty())
        return;
    const QString refused
        = PlainFile::whyNotReadable(checkboxesFilePath(), PlainFile::smallFileLimit);
    if (!refused.isEmpty()) {
        writeToConsoleError(refused);
        return;
    }
    QFile file(checkboxesFilePath());
    if (file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        QTextStream stream(&file);
        checkboxTargets = CheckboxFile::parse(stream.readAll());
        file.close();
    }
    if (file.error() != QFileDevice::NoError)
        writeToConsoleError(file.errorString());
}

// Only what the device has sent is remembered: a register that has not answered (or answers
// only with errors) keeps what the file said of it before, and with no register answered the
// file stays as it is. Its value before the first reply, all ones, would switch every option of
// the register on at the next connection.
void MainWindow::saveCheckboxes()
{
    if (device.binaryOptions.isEmpty())
        return;
    const QString path = checkboxesFilePath();
    CheckboxFile::Content content = CheckboxFile::content(device);
    const bool unanswered = !content.leftOut.isEmpty();
    // A file that is no plain one is not read here; the writing refuses it and says so.
    if (unanswered && QFileInfo::exists(path) && PlainFile::whyNotReplaceable(path).isEmpty()) {
        QString error = PlainFile::whyNotReadable(path, PlainFile::smallFileLimit);
        QFile file(path);
        if (error.isEmpty()) {
            if (file.open(QIODevice::ReadOnly | QIODevice::Text)) {
                QTextStream stream(&file);
                content = CheckboxFile::content(device, CheckboxFile::parse(stream.readAll()));
            }
            if (file.error() != QFileDevice::NoError)
                error = file.errorString();
        }
        if (!error.isEmpty()) {
            // What the file holds for the registers without a value cannot be kept: it stays.
            writeToConsoleError(error);
            writeToConsoleError(
                CheckboxFile::earlierNotReadMessage(PlainFile::quotedName(path), content));
            return;
        }
    }
    const QString note = CheckboxFile::notSavedMessage(PlainFile::quotedName(path), content);
    if (content.nothingToWrite) {
        writeToConsoleError(note);
        return;
    }
    if (!QDir(checkboxesDirName).exists())
        QDir().mkdir(checkboxesDirName);
    const QString error = writeWholeFile(path, content.lines, InPlace::PlainFileOnly);
    if (!error.isEmpty())
        writeToConsoleError(error);
    else if (!note.isEmpty())
        writeToConsoleError(note);
}

void MainWindow::onKeepCheckboxesTriggered(bool checked)
{
    if (checked)
        saveCheckboxes();
    appSettings->setKeepCheckboxesFlag(checked);
}

// ---------------------------------------------------------------------------------------------
// Settings files and recent files

QString MainWindow::chooseSettingsFile(bool forSaving)
{
    QString folder = appSettings->lastSaveDirectory();
    if (!QDir(folder).exists())
        folder = QDir::homePath();
    // The save dialog asks nothing about an existing file: the name it returns may still get
    // ".zvt" appended, and the question is asked about the name actually written.
    const QString name = forSaving
                             ? QFileDialog::getSaveFileName(this, tr("Select file"), folder,
                                                            tr("Settings files (*.zvt)"), nullptr,
                                                            QFileDialog::DontConfirmOverwrite)
                             : QFileDialog::getOpenFileName(this, tr("Select file"), folder,
                                                            tr("Settings files (*.zvt)"));
    if (!name.isEmpty())
        appSettings->setLastSaveDirectory(QFileInfo(name).absolutePath());
    return name;
}

void MainWindow::saveSettingsSlot()
{
    if (!configLoaded)
        return;
    QString name = chooseSettingsFile(true);
    if (name.isEmpty())
        return;
    if (!name.endsWith(QLatin1String(".zvt")))
        name += QStringLiteral(".zvt");
    // Nothing but a plain file is replaced, and the window never opens a pipe or a device.
    const QString refused = PlainFile::whyNotWritable(name);
    if (!refused.isEmpty()) {
        writeToConsoleError(refused);
        return;
    }
    if (QFileInfo::exists(name) && !confirmReplacing(this, name))
        return;
    // The dialogs ran an event loop, in which the description may have gone.
    if (!configLoaded) {
        writeToConsoleError(tr("Settings file %1 is not saved: no device description is loaded")
                                .arg(PlainFile::quotedName(QDir::toNativeSeparators(name))));
        return;
    }

    const bool autosend = autosendEnabled;
    autosendEnabled = false;
    QStringList notSent;
    // The file names the model whose description and values are shown: while the device is
    // being identified the current id is 0, and a file naming 0 could never be loaded.
    const QStringList lines = SettingsFile::lines(device, device.id, &notSent);
    const QString error = writeWholeFile(name, lines, InPlace::PlainFileBehindLinks);
    autosendEnabled = autosend;
    if (!error.isEmpty())
        writeToConsoleError(error);
    else if (!notSent.isEmpty())
        writeToConsoleError(SettingsFile::notSavedMessage(QDir::toNativeSeparators(name), notSent));

    QVariantList recent = appSettings->recentOpenFiles();
    recent.removeAll(name);
    if (recent.size() > 4)
        recent.removeLast();
    recent.prepend(name);
    appSettings->setRecentOpenFiles(recent);
    refreshMenuFile();
}

void MainWindow::loadSettingsSlot()
{
    const QString name = chooseSettingsFile(false);
    if (name.isEmpty())
        return;
    readSettingsFile(name);
}

void MainWindow::readSettingsFile(QString fileName)
{
    if (!QFile::exists(fileName)) {
        appSettings->removeRecentOpenFiles(fileName);
        refreshMenuFile();
        const QString message
            = QStringLiteral("Settings file %1 is not exist.").arg(PlainFile::quotedName(fileName));
        writeToConsoleError(message);
        warnPlainly(this, tr("Settings file wasn't loaded"), message);
        return;
    }
    QFile file(fileName);
    const QString refused = PlainFile::whyNotReadable(fileName, PlainFile::smallFileLimit);
    if (!refused.isEmpty())
        writeToConsoleError(refused);
    else if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        writeToConsoleError(file.errorString());
    const bool autosend = autosendEnabled;
    autosendEnabled = false;
    // The file is checked against the model whose panel is shown, whose values it would set:
    // also while the device is being identified, when the current id is 0. Its lines then go the
    // way of every set command made for that panel (kept for the end of the identification, or
    // named as not sent with the reason). With no panel shown, against the model the device
    // named; before it has named one there is none to check against.
    const bool modelKnown = portIsOpen && (panelInPlace || currentDeviceId != 0);
    const ushort model = panelInPlace ? device.id : currentDeviceId;
    const QString shownName = PlainFile::quotedName(fileName);
    // The whole file is read and every device line checked before anything is sent: a file
    // that names another model, or no model that can be read, sends nothing, wherever in it
    // that line stands.
    QList<SettingsFile::Line> lines;
    bool otherDevice = false;
    bool namesAModel = false;
    if (file.isOpen()) {
        QTextStream stream(&file);
        int lineNumber = 0;
        int malformed = 0;
        while (!stream.atEnd()) {
            const SettingsFile::Line line = SettingsFile::parse(stream.readLine());
            ++lineNumber;
            if (line.kind == SettingsFile::Line::Malformed) {
                if (++malformed <= SettingsFile::namedLines)
                    writeToConsoleError(SettingsFile::notSentMessage(fileName, lineNumber, line));
                continue;
            }
            if (line.kind == SettingsFile::Line::Device) {
                namesAModel = true;
                if (modelKnown && SettingsFile::deviceId(line) != model)
                    otherDevice = true;
            }
            if (line.kind != SettingsFile::Line::Ignored)
                lines << line;
        }
        if (malformed > SettingsFile::namedLines)
            writeToConsoleError(
                SettingsFile::moreNotSentMessage(fileName, malformed - SettingsFile::namedLines));
    }
    const bool noModel = namesAModel && !modelKnown;
    if (otherDevice || noModel)
        lines.clear();
    for (const SettingsFile::Line &line : qAsConst(lines)) {
        if (line.kind == SettingsFile::Line::Device)
            writeToConsole(QStringLiteral("Load config file %1 for devID: %2")
                               .arg(shownName, QString::number(model)));
        else
            sendCommand(LineGrammar::setCommand(line.key, line.value), CommandSource::SettingsFile);
    }
    autosendEnabled = autosend;
    file.close();
    if (noModel) {
        const QString message
            = portIsOpen ? tr("Settings file %1 is not loaded: the device has not named its model "
                              "yet, so the model the file is for cannot be checked")
                               .arg(shownName)
                         : tr("Settings file %1 is not loaded: the port is closed").arg(shownName);
        writeToConsoleError(message);
        warnPlainly(this, tr("Config file wasn't loaded"), message);
    } else if (otherDevice) {
        writeToConsoleError(
            QStringLiteral("This configuration file was created for another device"));
        warnPlainly(this, tr("Config file wasn't loaded"),
                    tr("This configuration file was created for another device"));
    }
}

void MainWindow::refreshMenuFile()
{
    for (QAction *action : qAsConst(recentFileActions)) {
        ui->menuFile->removeAction(action);
        // The refresh may run inside the handler of one of these entries.
        action->deleteLater();
    }
    recentFileActions.clear();
    ui->menuFile->addSeparator();
    const QVariantList recent = appSettings->recentOpenFiles();
    for (const QVariant &entry : recent) {
        const QString path = entry.toString();
        if (!QFile::exists(path)) {
            appSettings->removeRecentOpenFiles(path);
            continue;
        }
        // A name holding a line break or another control character is shown quoted, and an
        // ampersand as itself rather than as a shortcut mark.
        QString shown = PlainFile::shownName(path);
        shown.replace(QLatin1Char('&'), QStringLiteral("&&"));
        auto *action = new QAction(shown, ui->menuFile);
        action->setEnabled(linkIsUp);
        ui->menuFile->addAction(action);
        connect(action, &QAction::triggered, action,
                [this, path]() { onRecentFileTriggered(path); });
        recentFileActions << action;
    }
}

void MainWindow::onRecentFileTriggered(const QString &path)
{
    readSettingsFile(path);
}

// ---------------------------------------------------------------------------------------------
// Update check

void MainWindow::checkForUpdatesSlot()
{
    if (updateDownloader) {
        updateDownloader->disconnect(this);
        updateDownloader = nullptr;
    }
    updateDownloader = new FileDownloader(QUrl(appSettings->updateInfoAddress()), this);
    connect(updateDownloader, &FileDownloader::downloaded, this,
            &MainWindow::updateRepDownloadedSlot);
    // A server that answers a byte now and then: the check ends at the downloader's time limit.
    FileDownloader *downloader = updateDownloader;
    connect(downloader, &FileDownloader::timedOut, this, [this, downloader] {
        const int seconds = (downloader->timeLimit() + 999) / 1000;
        writeToConsoleError(tr("The update file did not arrive within %1 s; the update check "
                               "is given up.")
                                .arg(seconds));
    });
}

void MainWindow::updateRepDownloadedSlot()
{
    writeToConsole(QStringLiteral("Checking for updates..."));
    if (!updateDownloader)
        return;
    const UpdateInfo info = UpdateInfo::parse(updateDownloader->downloadedData());
    if (!info.hasLink)
        return;
    updateDownloadUrl = info.link;
    if (!info.isNewer()) {
        ui->statusBar->showMessage(QStringLiteral("There is no updates available."), 5000);
        writeToConsole(QStringLiteral("There is no updates available."));
        return;
    }
    if (!LinkAddress::isWebAddress(info.link)) {
        writeToConsoleError(
            tr("The update file names a link that is not a web address; it is not opened: %1")
                .arg(shownLink(info.link)));
        return;
    }
    const auto answer
        = QMessageBox::question(this, tr("Update is available"),
                                tr("Software update is available. Do you want to update now?"),
                                QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton);
    if (answer == QMessageBox::Yes) {
        startUpdateSlot();
        writeToConsole(QStringLiteral("Update is available. Version ")
                       + UpdateInfo::shownVersion(info.versionText)
                       + QStringLiteral(". Update is starting!"));
    }
}

void MainWindow::startUpdateSlot()
{
    // The link comes from the network: only a web address goes to the browser.
    if (!LinkAddress::isWebAddress(updateDownloadUrl)) {
        writeToConsoleError(tr("The update link is not a web address; it is not opened: %1")
                                .arg(shownLink(updateDownloadUrl)));
        return;
    }
    QDesktopServices::openUrl(QUrl(updateDownloadUrl));
}

// ---------------------------------------------------------------------------------------------
// Limits and calibration menus

void MainWindow::rebuildItemMenu(QMenu *menu, QList<QAction *> &entries, const QStringList &names,
                                 void (MainWindow::*handler)(const QString &))
{
    menu->menuAction()->setVisible(!names.isEmpty());
    if (!entries.isEmpty()) {
        menu->clear();
        qDeleteAll(entries);
        entries.clear();
    }
    menu->setEnabled(true);
    for (const QString &name : names) {
        auto *action = new QAction(name, nullptr);
        menu->addAction(action);
        entries << action;
        connect(action, &QAction::triggered, action,
                [this, name, handler]() { (this->*handler)(name); });
    }
}

void MainWindow::refreshMenuLimits()
{
    QStringList names;
    for (DeviceLimit *limit : qAsConst(device.limits))
        names << limit->name();
    rebuildItemMenu(ui->menuLimits, limitActions, names, &MainWindow::onLimitActionTriggered);
}

void MainWindow::refreshMenuCalibrate()
{
    QStringList names;
    for (const calibration_t &entry : qAsConst(device.calibrations))
        names << entry.name;
    rebuildItemMenu(ui->menuCalibrate, calibrateActions, names,
                    &MainWindow::onCalibrateActionTriggered);
}

void MainWindow::onLimitActionTriggered(const QString &name)
{
    openLimitsWindow(name);
}

void MainWindow::onCalibrateActionTriggered(const QString &name)
{
    openCalibrateWindow(name);
}

void MainWindow::openLimitsWindow(QString name)
{
    for (DeviceLimit *limit : qAsConst(device.limits)) {
        if (limit->name() == name) {
            limitsDialog->setLimit(limit);
            limitsDialog->show();
            return;
        }
    }
}

void MainWindow::openCalibrateWindow(QString name)
{
    for (const calibration_t &entry : qAsConst(device.calibrations)) {
        if (entry.name == name) {
            calibrateDialog->setCalibrateEntry(entry);
            calibrateDialog->show();
            return;
        }
    }
}
