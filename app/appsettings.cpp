/*
 * Stores and reads the user's choices through one QSettings object in the platform's per-user
 * native store, each choice under its own key from the table below. Getters read the store
 * directly and fall back to a built-in default. Every setter goes through put, which writes the
 * value at once and queues one syncStore on the event loop, so the values set in one turn reach
 * the disk together and a write failure is reported once through storeFailed. The update and help
 * addresses are assembled from the built-in addresses and the stored hosts by hostOf and withHost.
 */
#include "appsettings.h"

#include "sharedconstants.h"

#include <QSerialPortInfo>
#include <QSettings>
#include <QUrl>

#include <algorithm>

namespace {
const QString keyBaudRate = QStringLiteral("userSettings/comPort/baudRate");
const QString keyPort = QStringLiteral("userSettings/comPort/port");
const QString keyAutoConnect = QStringLiteral("userSettings/comPort/autoConnect");
const QString keyCommandsDelay = QStringLiteral("userSettings/comPort/commandsDelay");
const QString keyStopBits = QStringLiteral("userSettings/comPort/stopBits");
const QString keyTemperatureSymbol = QStringLiteral("userSettings/temperatureSymbol");
const QString keyCompactMode = QStringLiteral("userSettings/compactModeStatus");
const QString keyKeepCheckboxes = QStringLiteral("userSettings/keepCheckboxes");
const QString keyLastSelectedDevice = QStringLiteral("userSettings/lastSelectedDeviceId");
const QString keyHideControls = QStringLiteral("userSettings/HideControlsFlag");
const QString keyRecentFiles = QStringLiteral("lastOpenedFiles");
const QString keyLastDirectory = QStringLiteral("lastUsedDirectory");
const QString keyWindowPosition = QStringLiteral("window/position");
const QString keyUpdateHost = QStringLiteral("userSettings/network/updateHost");
const QString keyHelpHost = QStringLiteral("userSettings/network/helpHost");
const QString keyConsoleKeys = QStringLiteral("userSettings/consoleUnlockSequence");

QString hostOf(const QString &address)
{
    const QUrl url(address);
    return url.port() == -1 ? url.host()
                            : url.host() + QLatin1Char(':') + QString::number(url.port());
}

// The address with its host (and port, if "host:port" is given) replaced.
QString withHost(const QString &address, const QString &host)
{
    QUrl url(address);
    // The host text is parsed behind a scheme so that "name:port" reads as a host and a port:
    // "b:81" gives host b and port 81.
    const QUrl hostPart(QStringLiteral("http://") + host);
    // An empty or unparsable host leaves the address as it is, so a bad stored host falls back to
    // the built-in address.
    if (host.isEmpty() || !hostPart.isValid() || hostPart.host().isEmpty())
        return address;
    url.setHost(hostPart.host());
    url.setPort(hostPart.port());
    return url.toString();
}
} // namespace

// The store is a child of this object and is deleted with it; organizationName and applicationName
// choose where the platform keeps it.
AppSettings::AppSettings(QObject *parent)
    : QObject(parent)
    , store(new QSettings(QSettings::NativeFormat, QSettings::UserScope, organizationName,
                          applicationName, this))
{
}

// Values are written as they change; the last ones reach the disk here at the latest.
AppSettings::~AppSettings()
{
    store->sync();
}

// The values set in one turn of the event loop go to the disk together, once the caller is done
// (as the store would write them anyway), and the outcome is checked then, so that a store that
// cannot be written is noticed while the operator can still be told: what was set holds only
// until the program ends.
void AppSettings::put(const QString &key, const QVariant &value)
{
    store->setValue(key, value);
    // Only the first put after a sync queues syncStore; later puts in the same turn ride on that
    // queued call.
    if (syncPending)
        return;
    syncPending = true;
    QMetaObject::invokeMethod(this, &AppSettings::syncStore, Qt::QueuedConnection);
}

void AppSettings::sync()
{
    // Clearing the flag lets the next put queue a fresh syncStore; a call already queued still
    // runs and syncs again. Unlike syncStore, this does not check the outcome.
    syncPending = false;
    store->sync();
}

void AppSettings::syncStore()
{
    syncPending = false;
    store->sync();
    // storeFailureReported limits the message to one per object, however many later syncs fail.
    if (store->status() == QSettings::AccessError && !storeFailureReported) {
        storeFailureReported = true;
        emit storeFailed(tr("The settings cannot be stored in \"%1\"; what is changed now holds "
                            "only until the program ends.")
                             .arg(QDir::toNativeSeparators(store->fileName())));
    }
}

uint AppSettings::comBaudrate() const
{
    return store->value(keyBaudRate, 115200u).toUInt();
}

QString AppSettings::comPort() const
{
    // Listing the system's ports asks udev about every one of them: done only when the default
    // is needed, as a stored name is returned as stored.
    if (store->contains(keyPort))
        return store->value(keyPort).toString();
    // With no stored name, the default is the first port the system lists, or an empty name when
    // it lists none.
    QString defaultPort;
    const auto ports = QSerialPortInfo::availablePorts();
    if (!ports.isEmpty())
        defaultPort = ports.first().portName();
    return store->value(keyPort, defaultPort).toString();
}

bool AppSettings::comAutoconnectFlag() const
{
    return store->value(keyAutoConnect, false).toBool();
}

uint AppSettings::comCommandsDelay() const
{
    return store->value(keyCommandsDelay, 150u).toUInt();
}

int AppSettings::comStopBits() const
{
    return store->value(keyStopBits, 1).toInt();
}

QString AppSettings::temperatureSymbol() const
{
    return store->value(keyTemperatureSymbol, defaultTemperatureSymbol).toString();
}

bool AppSettings::compactModeFlag() const
{
    return store->value(keyCompactMode, false).toBool();
}

bool AppSettings::keepCheckboxesFlag() const
{
    return store->value(keyKeepCheckboxes, true).toBool();
}

QVariantList AppSettings::recentOpenFiles() const
{
    return store->value(keyRecentFiles, QVariantList()).toList();
}

QString AppSettings::lastSaveDirectory() const
{
    return store->value(keyLastDirectory, QDir::homePath()).toString();
}

QPoint AppSettings::windowPosition() const
{
    // (-1, -1) when no position is stored.
    return store->value(keyWindowPosition, QPoint(-1, -1)).toPoint();
}

QString AppSettings::updateHost() const
{
    // Unless a host is stored, this is the built-in address's own host, so updateInfoAddress then
    // gives back updateInfoUrl with that same host.
    return store->value(keyUpdateHost, hostOf(updateInfoUrl)).toString();
}

QString AppSettings::helpHost() const
{
    return store->value(keyHelpHost, hostOf(helpUrl)).toString();
}

QString AppSettings::updateInfoAddress() const
{
    return withHost(updateInfoUrl, updateHost());
}

QString AppSettings::helpAddress() const
{
    return withHost(helpUrl, helpHost());
}

QString AppSettings::consoleUnlockKeys() const
{
    return store->value(keyConsoleKeys, consoleUnlockSequence).toString();
}

void AppSettings::setComBaudrate(uint BR)
{
    put(keyBaudRate, QVariant(BR));
}

void AppSettings::setComPort(QString port)
{
    put(keyPort, QVariant(port));
}

void AppSettings::setComAutoconnectFlag(bool flag)
{
    put(keyAutoConnect, QVariant(flag));
}

void AppSettings::setComCommandsDelay(uint delayMs)
{
    put(keyCommandsDelay, QVariant(delayMs));
}

void AppSettings::setTemperatureSymbol(QString tempSymbol)
{
    put(keyTemperatureSymbol, QVariant(tempSymbol));
}

void AppSettings::setCompactModeFlag(bool flag)
{
    put(keyCompactMode, QVariant(flag));
}

void AppSettings::setRecentOpenFiles(QVariantList list)
{
    put(keyRecentFiles, QVariant(list));
}

void AppSettings::setLastSaveDirectory(QString dir)
{
    put(keyLastDirectory, QVariant(dir));
}

void AppSettings::setLastSelectedDeviceId(uint id)
{
    put(keyLastSelectedDevice, QVariant(id));
}

void AppSettings::setHideControlsFlag(bool flag)
{
    put(keyHideControls, QVariant(flag));
}

void AppSettings::removeRecentOpenFiles(QString str)
{
    // Every entry equal to str is removed, not only the first: [a, b, a] without a leaves [b]. The
    // list is written only when its size changed, so removing an absent name queues no sync.
    QVariantList list = recentOpenFiles();
    const int before = list.size();
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&str](const QVariant &entry) { return entry.toString() == str; }),
               list.end());
    if (list.size() != before)
        put(keyRecentFiles, QVariant(list));
}

void AppSettings::setComStopBits(int stopBits)
{
    put(keyStopBits, QVariant(stopBits));
}

void AppSettings::setKeepCheckboxesFlag(bool flag)
{
    put(keyKeepCheckboxes, QVariant(flag));
}

void AppSettings::setUpdateHost(QString host)
{
    put(keyUpdateHost, QVariant(host));
}

void AppSettings::setHelpHost(QString host)
{
    put(keyHelpHost, QVariant(host));
}

void AppSettings::setConsoleUnlockKeys(QString keys)
{
    put(keyConsoleKeys, QVariant(keys));
}
