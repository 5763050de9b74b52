#pragma once

#include "device/devicedescription.h"
#include "mainwindow/askedsettings.h"
#include "serial/commandqueue.h"

#include <QHash>
#include <QList>
#include <QMainWindow>
#include <QMap>
#include <QPointer>
#include <QString>

#include <functional>

class AboutDeviceDialog;
class AboutDialog;
class AppSettings;
class BitsLayout;
class CalibrateDialog;
class ChangeLimitsDialog;
class ComPort;
class ConsoleBuffer;
class Command;
class FileDownloader;
class QAction;
class QCloseEvent;
class QGridLayout;
class QMenu;
class QPushButton;
class SelectDeviceDialog;
class Ui_MainWindow;
class consoleLogger;
class xmlReader;

// The program's one window: it runs the dialogue with the connected device and holds the
// console, the device panel and the menus.
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit MainWindow(AppSettings *appSettings, QWidget *parent = nullptr);
    ~MainWindow() override;

    // The program is ended from outside by the named signal, without the question about a
    // running laser or TEC (nobody is there to answer): the stop commands already asked go out
    // first, then the port is let go, the log says what went out and what was left running, and
    // `ended` is called. Nothing else is sent meanwhile.
    void endBySignal(const QString &signalName, const std::function<void()> &ended);

public slots:
    // Device dialogue
    void readComData_Slot(QByteArray str);
    void startDeviceIdent();
    void loadConfigFinished(bool);
    void loadDeviceConfig(ushort id = 0);
    void reselectDevice();
    void selectedDeviceSlot(QString);
    // Polling chain and sending
    void comSetDataTransfer(bool state);
    void sendDataToPort(QString msg);
    void sendOperatorCommand(QString msg);
    void sendNextComCommand();
    void prepareToSendNextCommand();
    // Connection
    void comPortConnectButton_slot();
    void getPortNewState(bool);
    void comPortTimeout();
    void comPortError(QString);
    // Panel
    void hideControlsButtonSlot(bool);
    void toogleCompactModeSlot(bool);
    // Model list
    void loadCommonConfig(QList<availableDev_t> &deviceList);
    void loadConfigProgramFinished(bool);
    // Console and small actions
    void comPortConsoleSend_Slot();
    void writeToConsole(QString str, Qt::GlobalColor color);
    void writeToConsole(QString str);
    void writeToConsoleError(QString str);
    void triggTemperatureSymbolSlot(QString);
    void refreshMenuView();
    void showAboutDialogSlot();
    void openHelpSlot();
    void sendLogSlot();
    void showConsoleSlot(bool state);
    // Port menus
    void changeBaudRateSlot(int BR);
    void triggComAutoConnectSlot(bool state);
    void refreshMenuPort();
    void refreshMenuBaud();
    void refreshMenuStopBits();
    void setComOneStopBit();
    void setComTwoStopBits();
    // Indicators, buttons and option check boxes
    void laserButtonSlot();
    void tecButtonSlot();
    void setLedState(QString, ushort);
    void getDefaultCheckboxesValues();
    // Check-box files
    void saveCheckboxes();
    void getNewCheckboxesValues();
    // Settings files
    void refreshMenuFile();
    void readSettingsFile(QString file);
    void loadSettingsSlot();
    void saveSettingsSlot();
    // Update check
    void checkForUpdatesSlot();
    void updateRepDownloadedSlot();
    void startUpdateSlot();
    // Limits and calibration menus
    void refreshMenuLimits();
    void refreshMenuCalibrate();
    void openLimitsWindow(QString name);
    void openCalibrateWindow(QString name);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    // Where the next polling step starts: the start of the register map, a register's code,
    // or past the last register.
    struct PollPosition
    {
        enum Kind { Start, At, PastEnd };
        Kind kind = Start;
        QString code;
    };

    void initWindow();
    void connectSignals();
    void initFonts();
    void restoreWindowPosition();
    void connectViewMenu();
    void onCelsiusTriggered();
    void onFahrenheitTriggered();
    void initComPortMenus();
    void onPortActionTriggered(const QString &name);
    void onBaudActionTriggered(uint rate);
    void onKeepCheckboxesTriggered(bool checked);
    void onSpecialParamClicked(const binaryOption_t &option, bool checked);
    void onRecentFileTriggered(const QString &path);
    // One entry per name, each calling the handler with its name; the old entries go first.
    void rebuildItemMenu(QMenu *menu, QList<QAction *> &entries, const QStringList &names,
                         void (MainWindow::*handler)(const QString &));
    void onLimitActionTriggered(const QString &name);
    void onCalibrateActionTriggered(const QString &name);
    bool askToExitWhileRunning();
    void nativeWindowDestroyed();
    void tryToSendNextCommand();
    void buildDeviceUi();
    void clearDeviceUi();
    void setDeviceControlsEnabled(bool enabled);
    void setPanelSizePolicy(bool compact);
    void adjustWindowSize();
    void followConsoleEnd();
    // The device dialogue (mainwindowdialogue.cpp)
    static QString identificationRequest();
    void reEnableDevice();
    bool isIdRegisterPoll(const QString &codeText, ushort value) const;
    void identifyDevice(const QString &why, bool afterSilence);
    void askIdentification();
    void keepIdentificationOnItsWay();
    void handleIdentificationAnswer(ushort answer);
    void rememberCurrentModel();
    bool loadedModelStands() const;
    void deviceStoppedAnswering(const QString &why);
    bool modelConfirmed() const;
    ushort panelModel() const;
    void switchAutosend(bool state, const QString &why);
    void emptyLinkQueue(const QString &why);
    void sendCommand(QString msg, CommandSource source);
    quint16 bitsSetBy(const QString &command) const;
    void buildRegisterBits();
    void routeSetCommand(const QueuedCommand &command, const QString &why);
    void queueSetCommand(const QueuedCommand &command);
    void holdCommand(const QueuedCommand &command);
    void noteHeldCommands();
    void giveWay(const QVector<Replacement> &replacements);
    void refuseSetCommand(const QString &command, const QString &reason, CommandSource source);
    QString whySetCommandsWait() const;
    bool identificationUnderWay() const;
    void settleIdentification(ushort namedModel);
    void endIdentificationWithThePort();
    void releaseHeldCommands(ushort namedModel, const QString &whyNot);
    void releaseHeldStopCommands();
    void refuseQueuedSetCommands(const QString &reason);
    void onCommandWritten(const QString &command);
    void onStopsEnded();
    void holdControlsOf(const QString &code, bool held);
    void showDeviceStateOf(const QString &code);
    void releaseAskedSettings();
    void sendStateButtonCommand(QPushButton *stateButton, const button_t &button);
    void setLinkState(bool on);
    void restoreCheckboxState(Command *command);
    bool checkCheckboxesFile();
    QString checkboxesFilePath() const;
    QString chooseSettingsFile(bool forSaving);

    QString checkboxesDirName;
    QString checkboxesFilePrefix;
    Ui_MainWindow *ui;
    AppSettings *appSettings;
    bool portIsOpen = false;
    QString openedPortName;
    QPointer<xmlReader> configReader;
    device_t device;
    QList<QAction *> recentFileActions;
    QList<QAction *> limitActions;
    QList<QAction *> calibrateActions;
    QPointer<FileDownloader> updateDownloader;
    PollPosition pollPosition;
    ushort rememberedDeviceId = 0;
    bool linkIsUp = false;
    QPointer<ComPort> comPort;
    QPointer<BitsLayout> ledRow;
    QPointer<QGridLayout> actualParametersLayout;
    bool configLoaded = false;
    // A description's panel stands in the window (loaded, or left in place by a closed port):
    // what the operator asks while it shows is made for its model.
    bool panelInPlace = false;
    bool autosendEnabled = true;
    QPointer<AboutDialog> aboutDialog;
    QPointer<consoleLogger> logWriter;
    QList<availableDev_t> availableDevices;
    QPointer<ChangeLimitsDialog> limitsDialog;
    QPointer<CalibrateDialog> calibrateDialog;
    QPointer<AboutDeviceDialog> aboutDeviceDialog;
    QList<uint> baudRates;
    bool firstPollRound = true;
    // Where the identification of the device stands. It decides what becomes of a set command:
    // while the device is being identified, a set command made for the panel could reach another
    // model, so it waits for the answer or is not sent (routeSetCommand).
    enum class Identification {
        // None under way: the panel is for the model that the device (or the operator) named
        // last, or there is no port.
        Settled,
        // The device stopped answering; it is identified again (at once after a time-out, a
        // commands delay after a port error).
        Due,
        // The identification request is on its way: queued, or on the line awaiting its reply.
        Asked,
        // Its answer has come and is being acted on (the description loaded, the panel set up).
        Answered,
        // The device cannot tell its model and none has been picked since.
        ModelUnknown,
    };
    Identification identification = Identification::Settled;
    void endIdentification(Identification outcome);
    // The identification under way began when the device fell silent (or the port opened): it
    // may be another device now, so only stop commands wait for its answer.
    bool identifyingAfterSilence = false;
    // The identification request that was out ended without an answer naming a model, and the
    // next one has not been asked yet.
    bool identificationEndedUnnamed = false;
    // The model the device named last, or the operator picked for a device that cannot tell its
    // own, while the device has answered all along since (0 for none).
    ushort standingModel = 0;
    // Counts the port's openings and closings: a delayed step of one connection knows its own.
    quint64 portConnection = 0;
    // Set commands kept for the end of the identification under way, each with the model of the
    // panel it was made for (0 for none): stop commands always, others while the device has
    // answered all along. They take each other's place as they would in the link's queue.
    CommandQueue heldCommands;
    // What each register holds of independent bits: the value texts of its option check boxes
    // and its laser or TEC button, with the bits each sets, for a register that holds more than
    // one of them (by upper-case code).
    struct RegisterBits
    {
        int parts = 0;
        QHash<QString, quint16> byValue;
    };
    QHash<QString, RegisterBits> registerBits;
    // The bits of each register (upper-case code) that the operator or a settings file has asked
    // to set since the panel appeared: the window's restore of the kept option states leaves
    // them alone.
    QHash<QString, quint16> bitsAskedSincePanel;
    // The stop commands written for each state register since the device last told its state
    // after them, and whether a read of it went out after the last of them.
    struct StopsNotReadBack
    {
        QStringList stops;
        bool readAfter = false;
    };
    QHash<QString, StopsNotReadBack> stopsNotReadBack;
    // Ended by a signal: the stop commands asked go out, nothing else is sent, and `ended` is
    // called once the port is closed.
    bool endingBySignal = false;
    QString endingSignalName;
    std::function<void()> endedBySignal;
    bool laserRunningAtTheEnd = false;
    bool tecRunningAtTheEnd = false;
    // Set commands named as not sent in this turn of the event loop, and those only counted, by
    // reason, with the registers they were for (in the order met).
    int refusalsThisTurn = 0;
    bool refusalsFlushScheduled = false;
    struct CountedRefusals
    {
        QString reason;
        int count = 0;
        QStringList registers;
    };
    QList<CountedRefusals> refusalsCounted;
    // The operator's set commands on their way, by register: their controls show what was
    // asked until a read made after them answers.
    AskedSettings askedSettings;
    // The console shows its last line; it follows the lines as they come.
    bool consoleAtEnd = true;
    // The console's lines on their way to it.
    ConsoleBuffer *consoleBuffer = nullptr;
    SelectDeviceDialog *selectDeviceDialog = nullptr;
    ushort currentDeviceId = 0;
    bool checkboxCorrectionPending = false;
    bool checkboxClickedSinceSave = false;
    QMap<QString, ushort> checkboxTargets;

    // The tests reach the serial link through it.
    friend class MainWindowInspector;
};
