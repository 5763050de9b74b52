// Fuzz target: bytes as the check-box file of the sample laser driver, read by the window
// ("Keep checkboxes" on) and the kept states restored on the registers' next replies. An input
// that begins with "reload" takes the whole road: the identification answer reloads the
// description, the load reads the file and a save before any reply keeps what it holds; any
// other input is read by the window's reader at once (a reload per input would leave the fuzzer
// a handful of inputs a second).

#include "fuzzsupport.h"

#include "app/appsettings.h"
#include "app/sharedconstants.h"
#include "mainwindow/checkboxfile.h"
#include "mainwindow/mainwindow.h"

#include <QDir>
#include <QList>

namespace {
MainWindow *window = nullptr;
const QString sampleConfig = QStringLiteral(DRIVANT_SOURCE_DIR "/examples/TKRconfig.xml");
const QString checkboxFile = QStringLiteral("cfgs/checkboxes_16.cfg");

void deliver(const QByteArray &line)
{
    window->readComData_Slot(line);
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    Fuzz::makeApplication();
    QFile::remove(commonConfigPath);
    QFile::copy(sampleConfig, commonConfigPath);
    QDir().mkpath(QStringLiteral("cfgs"));
    globalAppSettings.setComAutoconnectFlag(false);
    globalAppSettings.setKeepCheckboxesFlag(true);
    window = new MainWindow(&globalAppSettings, nullptr);
    window->show();
    Fuzz::settle();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The reading rules on their own, then the window reading the file.
    const QMap<QString, ushort> entries = CheckboxFile::parse(
        QString::fromLocal8Bit(reinterpret_cast<const char *>(data), int(size)));
    for (auto it = entries.cbegin(); it != entries.cend(); ++it)
        (void)CheckboxFile::line(it.key(), it.value());
    if (!Fuzz::writeFile(checkboxFile, data, size))
        return 0;
    if (QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size))
            .startsWith("reload")) {
        // Each identification answer reloads the description (no earlier id is remembered),
        // and the load reads the check-box file.
        deliver(QByteArrayLiteral("K0702:0016\r"));
        // The registers of the new description have no value yet: a save keeps what the file
        // holds for them, read by the same rules.
        window->saveCheckboxes();
    } else {
        window->getNewCheckboxesValues();
    }
    QList<QByteArray> codes{QByteArrayLiteral("0700"), QByteArrayLiteral("0A1A")};
    const QList<QByteArray> lines
        = QByteArray(reinterpret_cast<const char *>(data), int(size)).split('\n');
    for (const QByteArray &line : lines) {
        const QByteArray code = line.left(line.indexOf(':'));
        if (code.size() == 4 && !codes.contains(code) && codes.size() < 8)
            codes << code;
    }
    for (const QByteArray &code : qAsConst(codes))
        deliver(QByteArrayLiteral("K") + code + QByteArrayLiteral(":0000\r"));
    Fuzz::settle();
    return 0;
}
