#include "endingsignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {
const int endingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
const int signalCount = int(sizeof endingSignals / sizeof endingSignals[0]);

// The handler's end of the pipe; written with the signal's number, one byte a signal.
int pipeEnds[2] = {-1, -1};
struct sigaction previous[signalCount];
bool installed[signalCount] = {};

// Only what is safe in a signal handler: one write on a non-blocking pipe. A full pipe loses
// the byte, and nothing is lost by that: the first signal is the one that counts.
void onEndingSignal(int number)
{
    const int savedErrno = errno;
    const char byte = char(number);
    const ssize_t written = ::write(pipeEnds[1], &byte, 1);
    (void)written;
    errno = savedErrno;
}
} // namespace

EndingSignals::EndingSignals(QObject *parent)
    : QObject(parent)
{
    if (pipeEnds[0] >= 0) {
        qWarning("EndingSignals: made twice; the second one watches nothing");
        return;
    }
    if (::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0) {
        qWarning("EndingSignals: no pipe for the signals (%s)", std::strerror(errno));
        pipeEnds[0] = pipeEnds[1] = -1;
        return;
    }
    notifier = new QSocketNotifier(pipeEnds[0], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &EndingSignals::readPipe);
    for (int i = 0; i < signalCount; ++i) {
        struct sigaction current;
        if (::sigaction(endingSignals[i], nullptr, &current) != 0)
            continue;
        // A signal ignored by whoever started the program (nohup, a background job of a
        // script) stays ignored.
        if (current.sa_handler == SIG_IGN)
            continue;
        struct sigaction action = {};
        action.sa_handler = onEndingSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        installed[i] = ::sigaction(endingSignals[i], &action, &previous[i]) == 0;
    }
}

EndingSignals::~EndingSignals()
{
    if (!notifier)
        return;
    for (int i = 0; i < signalCount; ++i) {
        if (installed[i])
            ::sigaction(endingSignals[i], &previous[i], nullptr);
        installed[i] = false;
    }
    delete notifier;
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    pipeEnds[0] = pipeEnds[1] = -1;
}

int EndingSignals::receivedSignal() const
{
    return signalNumber;
}

QString EndingSignals::name(int number)
{
    switch (number) {
    case SIGINT:
        return QStringLiteral("SIGINT");
    case SIGTERM:
        return QStringLiteral("SIGTERM");
    case SIGHUP:
        return QStringLiteral("SIGHUP");
    case SIGQUIT:
        return QStringLiteral("SIGQUIT");
    default:
        return QStringLiteral("signal %1").arg(number);
    }
}

void EndingSignals::readPipe()
{
    char bytes[16];
    ssize_t count;
    int first = 0;
    while ((count = ::read(pipeEnds[0], bytes, sizeof bytes)) > 0) {
        if (!first)
            first = bytes[0];
    }
    if (!first || signalNumber)
        return;
    signalNumber = first;
    emit received(signalNumber);
}

void EndingSignals::endBySameSignal()
{
    if (!signalNumber)
        return;
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signalNumber, &action, nullptr);
    // SIGQUIT's default action also writes a core file: an orderly end leaves none.
    const struct rlimit noCore = {0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signalNumber);
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(signalNumber);
}
