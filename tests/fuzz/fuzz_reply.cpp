// Fuzz target: bytes from the device into the serial link's reply framing and the window's
// reply handler, on the program's own road: the window's port is a pseudo-terminal whose far
// end this target holds, the sample description is loaded and polled.
//
// The input is a list of records, each a head byte and up to 63 bytes: the head's two high
// bits say what to do, its six low bits how many bytes follow.
//   0, 3  the bytes arrive from the device, in one write
//   1     the bytes are typed as a command (the window's sending slot: a set command changes
//         how the link takes what arrives next)
//   2     the event loop runs (timers, write reports, the window's next requests)
// What the window writes is drained and never answered except by the input.

#include "fuzzsupport.h"

#include "app/appsettings.h"
#include "app/sharedconstants.h"
#include "mainwindow/mainwindow.h"

#include <QDeadlineTimer>

#include <cerrno>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {
const QString sampleConfig = QStringLiteral(DRIVANT_SOURCE_DIR "/examples/TKRconfig.xml");

struct Pty
{
    int master = -1;
    // A second descriptor of the slave, never read: it tells how much the window's port has
    // not yet taken.
    int watch = -1;
    QString slave;

    bool open()
    {
        master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
            return false;
        slave = QString::fromLocal8Bit(::ptsname(master));
        watch = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_NONBLOCK);
        return watch >= 0;
    }
    void drain() const
    {
        char buffer[4096];
        while (::read(master, buffer, sizeof buffer) > 0) {
        }
    }
    void write(const char *data, int size) const
    {
        while (size > 0) {
            const ssize_t written = ::write(master, data, size_t(size));
            if (written < 0) {
                if (errno == EAGAIN)
                    continue;
                return;
            }
            data += written;
            size -= int(written);
        }
    }
    int unread() const
    {
        int count = 0;
        if (::ioctl(watch, FIONREAD, &count) != 0)
            return 0;
        return count;
    }
};

Pty line;
MainWindow *window = nullptr;

void run()
{
    Fuzz::settle();
    line.drain();
}

// The bytes arrive in one piece, and the window's port has taken them before the next record.
void arrive(const char *data, int size)
{
    if (size <= 0)
        return;
    line.write(data, size);
    QDeadlineTimer settled(2);
    QDeadlineTimer giveUp(1000);
    bool seen = false;
    for (;;) {
        QCoreApplication::processEvents();
        const int unread = line.unread();
        seen = seen || unread > 0;
        if (unread == 0 && (seen || settled.hasExpired()))
            break;
        if (giveUp.hasExpired())
            break;
    }
    run();
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    Fuzz::makeApplication();
    QFile::remove(commonConfigPath);
    QFile::copy(sampleConfig, commonConfigPath);
    if (!line.open())
        std::abort();
    globalAppSettings.setComBaudrate(115200);
    globalAppSettings.setComStopBits(1);
    globalAppSettings.setComCommandsDelay(0);
    globalAppSettings.setComAutoconnectFlag(true);
    globalAppSettings.setComPort(line.slave);
    window = new MainWindow(&globalAppSettings, nullptr);
    window->show();
    // The device names the sample laser driver: its panel is built and polled.
    run();
    arrive("K0702:0016\r", 11);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    size_t at = 0;
    while (at < size) {
        const uint8_t head = data[at++];
        const int length = int(qMin<size_t>(head & 0x3F, size - at));
        const char *bytes = reinterpret_cast<const char *>(data + at);
        at += size_t(length);
        switch (head >> 6) {
        case 1:
            window->sendDataToPort(QString::fromLatin1(bytes, length));
            run();
            break;
        case 2:
            run();
            break;
        default:
            arrive(bytes, length);
            break;
        }
    }
    run();
    return 0;
}
