#pragma once

#include <QDir>
#include <QObject>
#include <QPoint>
#include <QString>
#include <QVariantList>

class QSettings;

// Typed access to the user's choices, kept in the platform's per-user settings store.
class AppSettings : public QObject
{
    Q_OBJECT
public:
    explicit AppSettings(QObject *parent = nullptr);
    ~AppSettings() override;

    uint comBaudrate() const;
    QString comPort() const;
    bool comAutoconnectFlag() const;
    uint comCommandsDelay() const;
    int comStopBits() const;
    QString temperatureSymbol() const;
    bool compactModeFlag() const;
    bool keepCheckboxesFlag() const;
    QVariantList recentOpenFiles() const;
    QString lastSaveDirectory() const;
    QPoint windowPosition() const;

    // Host (with an optional ":port") of the update server and of the help site; the
    // build-time defaults are the hosts of updateInfoUrl and helpUrl.
    QString updateHost() const;
    QString helpHost() const;
    // The addresses in use: the built-in ones with the stored hosts put in.
    QString updateInfoAddress() const;
    QString helpAddress() const;
    // The hidden console key sequence of the About dialog; an empty text disables it.
    QString consoleUnlockKeys() const;
    // Writes what is set to the disk now, for an end that does not come back to the event loop.
    void sync();

public slots:
    void setComBaudrate(uint BR);
    void setComPort(QString port);
    void setComAutoconnectFlag(bool flag);
    void setComCommandsDelay(uint delayMs);
    void setTemperatureSymbol(QString tempSymbol);
    void setCompactModeFlag(bool flag);
    void setRecentOpenFiles(QVariantList list);
    void setLastSaveDirectory(QString dir = QDir::homePath());
    void setLastSelectedDeviceId(uint id);
    void setHideControlsFlag(bool flag);
    void removeRecentOpenFiles(QString str);
    void setComStopBits(int);
    void setKeepCheckboxesFlag(bool flag);
    void setUpdateHost(QString host);
    void setHelpHost(QString host);
    void setConsoleUnlockKeys(QString keys);

signals:
    // The store could not be written (told once).
    void storeFailed(QString text);

private:
    void put(const QString &key, const QVariant &value);
    void syncStore();

    QSettings *store;
    bool syncPending = false;
    bool storeFailureReported = false;
};
