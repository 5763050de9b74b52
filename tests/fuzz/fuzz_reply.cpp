// Fuzz target: bytes from the device into the serial link's reply framing and the window's
// reply handler, on the program's own road: the window's port is a pseudo-terminal whose far
// end this target holds, the sample description is loaded and polled.
//
// Every input starts from the same state: the port freshly opened, the sample laser driver
// identified, its description loaded afresh and polled, and a read request on the line with
// nothing received after it (the link waits for its reply with an empty receive buffer). The
// state is made again after every input, whatever the input left behind: stray bytes that the
// link keeps until a time-out, a link held after a stop command, another model or none loaded,
// the model picker open. The port is closed and opened as a change of baud rate does it, which
// asks nothing of the operator, and the identification request is answered. A state that
// cannot be made again is a fault of the input that left it, so it is reported there. At the
// end of a run the target prints how many inputs had the window handle at least one reply line
// (a "<- " line on its console).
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
#include "lockablepty.h"
#include "mainwindow/mainwindow.h"
#include "serial/comport.h"
#include "tests/support/linkinspector.h"

#include <QDeadlineTimer>
#include <QDialog>
#include <QElapsedTimer>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {
const QString sampleConfig = QStringLiteral(DRIVANT_SOURCE_DIR "/examples/TKRconfig.xml");
const int baudRate = 115200;
const QByteArray identificationRequest = QByteArrayLiteral("J0702\r");
// The sample laser driver's id, and the answer of a device that cannot tell its model.
const QByteArray identificationAnswer = QByteArrayLiteral("K0702:0016\r");
const QByteArray modelUnknownAnswer = QByteArrayLiteral("K0702:0115\r");
// How long a wait for the window may take: for each of a reset's three waits, and for the
// window's port to take the bytes of a record. A reset takes a quarter of a second in the
// libFuzzer build, but several seconds when every core is busy; the bound only ends a wait that
// has already failed. ./drivant.sh fuzz gives an input more than a reset's three waits together.
const int waitTimeoutMs = 30000;
// The link waits a second for the reply to the request that a reset leaves on the line. libFuzzer
// may pause longer than that between two inputs (a leak check, for one), so after a pause of
// half that the state is made again before the input runs.
const int longPauseMs = 500;

struct Pty
{
    int master = -1;
    // A second descriptor of the slave, never read: it tells how much the window's port has
    // not yet taken, and keeps the line up while the window's port is closed.
    int watch = -1;
    QString slave;

    bool open()
    {
        QString error;
        master = LockablePty::open(O_NONBLOCK, slave, error);
        if (master < 0) {
            qWarning("%s", qPrintable(error));
            return false;
        }
        watch = ::open(QFile::encodeName(slave).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        return watch >= 0;
    }
    // What the window wrote since the last call.
    QByteArray drain() const
    {
        QByteArray out;
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(master, buffer, sizeof buffer)) > 0)
            out.append(buffer, int(n));
        return out;
    }
    // Drops what the window's port has not taken yet.
    void flushUnread() const { ::tcflush(watch, TCIFLUSH); }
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
    void write(const QByteArray &bytes) const { write(bytes.constData(), bytes.size()); }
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
// Set when the console shows a reply line ("<- " and the line) while an input runs.
bool replyHandled = false;
bool inputRunning = false;
QElapsedTimer sinceReset;

Fuzz::Count inputsRun("inputs run");
Fuzz::Count inputsAnswered("inputs after which the window handled at least one reply line");
Fuzz::Count resetsAgain("inputs that came after a long pause and had the state made again");

void run()
{
    Fuzz::settle();
    line.drain();
}

// The bytes arrive in one piece, and the window's port has taken them before the next record.
// The kernel passes them on to the line when it gets round to it; the window cannot read them
// before the event loop turns, so they are first awaited on the line, then until the port has
// taken them. A closed port (the input may have the window close it) takes nothing.
void arrive(const char *data, int size)
{
    if (size <= 0)
        return;
    line.write(data, size);
    const ComPort *link = MainWindowInspector::link(window);
    if (link && link->isOpen()) {
        pollfd arrived{line.watch, POLLIN, 0};
        ::poll(&arrived, 1, waitTimeoutMs);
        const QDeadlineTimer giveUp(waitTimeoutMs);
        while (line.unread() > 0 && link->isOpen() && !giveUp.hasExpired())
            QCoreApplication::processEvents();
    }
    run();
}

// Turns the event loop until the window has written a whole line that the target accepts; ends
// the run after the time-out. What came before that line is passed over.
template<typename Accept>
void awaitWrittenLine(Accept accept, const char *missing)
{
    QByteArray written;
    QDeadlineTimer deadline(waitTimeoutMs);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents();
        written += line.drain();
        int end;
        while ((end = written.indexOf('\r')) >= 0) {
            const QByteArray text = written.left(end + 1);
            written.remove(0, end + 1);
            if (accept(text))
                return;
        }
    }
    std::fprintf(stderr, "fuzz_reply: the window cannot be brought back after this input\n");
    Fuzz::fail(missing);
}

bool isIdentificationRequest(const QByteArray &text)
{
    return text == identificationRequest;
}

bool isPollRequest(const QByteArray &text)
{
    return text.startsWith('J') && text != identificationRequest;
}

// Brings the window to the state every input starts from (see the top of the file).
void reset()
{
    // The model picker, opened by a device that cannot tell its model.
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        auto *dialog = qobject_cast<QDialog *>(widget);
        if (dialog && dialog->isVisible())
            dialog->reject();
    }
    line.drain();
    line.flushUnread();
    // Closes the port and opens it again; the window then asks the device for its model.
    window->changeBaudRateSlot(baudRate);
    awaitWrittenLine(isIdentificationRequest,
                     "no identification request after the port was opened again");
    line.write(identificationAnswer);
    awaitWrittenLine(isPollRequest, "no read request after the description was loaded");
    // The device answers its identification again while the description is loaded: the window
    // remembers the model, as after any hiccup of the line, whatever the input did to that.
    line.write(modelUnknownAnswer);
    awaitWrittenLine(isPollRequest, "no read request after the identification answer");
    Fuzz::settle();
    sinceReset.start();
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    Fuzz::makeApplication();
    Fuzz::Count::printCountsAtExit();
    QFile::remove(commonConfigPath);
    QFile::copy(sampleConfig, commonConfigPath);
    if (!line.open())
        std::abort();
    globalAppSettings.setComBaudrate(baudRate);
    globalAppSettings.setComStopBits(1);
    globalAppSettings.setComCommandsDelay(0);
    globalAppSettings.setComAutoconnectFlag(true);
    globalAppSettings.setComPort(line.slave);
    window = new MainWindow(&globalAppSettings, nullptr);
    window->show();
    // The window lives to the end of the process: its port is closed at the end, so that the
    // serial library's lock file of the terminal goes with it.
    std::atexit([] {
        if (ComPort *link = MainWindowInspector::link(window))
            link->setPortState(false);
    });
    const bool watched = Fuzz::watchConsole(window, [](const QString &line) {
        if (inputRunning && line.startsWith(QLatin1String("<- ")))
            replyHandled = true;
    });
    if (!watched)
        std::abort();
    reset();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    inputsRun.add();
    if (sinceReset.elapsed() > longPauseMs) {
        resetsAgain.add();
        reset();
    }
    replyHandled = false;
    inputRunning = true;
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
    inputRunning = false;
    if (replyHandled)
        inputsAnswered.add();
    reset();
    return 0;
}
