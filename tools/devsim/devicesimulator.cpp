/*
 * Simulates a serial device behind a pseudo-terminal. It reads CR-terminated ASCII commands from
 * the master side, silently applies set commands "P<code> <value>" to a register map, and answers
 * read commands "J<code>" with "K<code>:<value>" or "E<code>:0000" lines. Replies go through
 * reply(), which can add stray bytes and split the reply into delayed chunks. schedule() and
 * sendDue() then pace those chunks through a single-shot timer into outBuffer, which flushMaster()
 * writes as fast as the non-blocking master accepts. Each chunk written while open is split back
 * into lines for inspection, and a drift timer moves registers by profile rules and followers.
 */
#include "devicesimulator.h"

#include "lockablepty.h"

#include <QFile>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

// Register codes shared with the protocol; the laser and TEC state registers take bit commands in
// applySet() instead of plain values.
const QString DeviceSimulator::identificationCode = QStringLiteral("0702");
const QString DeviceSimulator::laserStateCode = QStringLiteral("0700");
const QString DeviceSimulator::tecStateCode = QStringLiteral("0A1A");

namespace {
// A line that grows beyond this without a CR is noise; it is thrown away.
const int maxLineLength = 4 * 1024 * 1024;
// Error code put into every E reply for malformed, rejected or unknown reads.
const quint16 wrongCommandError = 0x0001;

// Four upper-case hex digits, zero-padded; for example 0x2a gives "2a", then "002a", then "002A".
QString hex4(quint16 value)
{
    return QStringLiteral("%1").arg(value, 4, 16, QLatin1Char('0')).toUpper();
}

// cfmakeraw turns off echo, canonical line editing and CR/LF translation; false if either call
// fails, with errno left for the caller's message.
bool makeRaw(int fd)
{
    termios mode;
    if (::tcgetattr(fd, &mode) != 0)
        return false;
    ::cfmakeraw(&mode);
    return ::tcsetattr(fd, TCSANOW, &mode) == 0;
}

// Adds the status flags to those already set and marks the descriptor close-on-exec; false on the
// first failing fcntl.
bool addFlags(int fd, int statusFlags)
{
    const int flags = ::fcntl(fd, F_GETFL);
    return flags != -1 && ::fcntl(fd, F_SETFL, flags | statusFlags) == 0
           && ::fcntl(fd, F_SETFD, FD_CLOEXEC) == 0;
}
} // namespace

// sendTimer paces reply chunks one delay at a time; the drift timer stays idle until
// setDriftInterval(); the unasked timer repeats.
DeviceSimulator::DeviceSimulator(QObject *parent)
    : QObject(parent)
    , sendTimer(new QTimer(this))
    , driftTimer(new QTimer(this))
    , unaskedTimer(new QTimer(this))
{
    clock.start();
    sendTimer->setSingleShot(true);
    sendTimer->setTimerType(Qt::PreciseTimer);
    connect(sendTimer, &QTimer::timeout, this, &DeviceSimulator::sendDue);
    connect(driftTimer, &QTimer::timeout, this, &DeviceSimulator::drift);
    unaskedTimer->setTimerType(Qt::PreciseTimer);
    // Unasked values go through send(), so reply delay, chunking, prefix and suffix never apply to
    // them; a missing register reads as 0.
    connect(unaskedTimer, &QTimer::timeout, this, [this]() {
        if (isOpen())
            send(valueReply(unaskedCode, registers.value(unaskedCode)));
    });
    // These registers exist from the start, so reading them answers with a value even without a
    // profile.
    registers.insert(identificationCode, 0x0001);
    registers.insert(laserStateCode, 0x0000);
    registers.insert(tecStateCode, 0x0000);
}

DeviceSimulator::~DeviceSimulator()
{
    closeDescriptors();
}

// Does nothing if already open. On any failure every descriptor opened so far is closed and
// masterFd stays -1, so isOpen() remains false.
bool DeviceSimulator::open()
{
    if (isOpen())
        return true;

    QString slavePath;
    const int master = LockablePty::open(0, slavePath, error);
    if (master < 0)
        return false;
    const QByteArray name = QFile::encodeName(slavePath);
    // errno is read right after the failing call so the message names that failure.
    if (!addFlags(master, O_NONBLOCK) || !makeRaw(master)) {
        error = QStringLiteral("pseudo-terminal set-up: %1")
                    .arg(QString::fromLocal8Bit(strerror(errno)));
        ::close(master);
        return false;
    }
    // The simulator keeps the slave open itself: the master then never reads end-of-file while
    // the client closes and reopens the line, and the line is raw (no CR/LF translation, no
    // echo) before any client opens it.
    const int slave = ::open(name.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (slave < 0 || !makeRaw(slave)) {
        error = QStringLiteral("%1: %2").arg(slavePath, QString::fromLocal8Bit(strerror(errno)));
        if (slave >= 0)
            ::close(slave);
        ::close(master);
        return false;
    }

    // Members are set only once both ends are ready.
    masterFd = master;
    slaveFd = slave;
    path = slavePath;
    error.clear();
    readNotifier = new QSocketNotifier(masterFd, QSocketNotifier::Read, this);
    connect(readNotifier, &QSocketNotifier::activated, this, &DeviceSimulator::readMaster);
    // The write notifier starts disabled: a pty master is nearly always writable, so it would fire
    // constantly; flushMaster() enables it only while bytes are left over.
    writeNotifier = new QSocketNotifier(masterFd, QSocketNotifier::Write, this);
    writeNotifier->setEnabled(false);
    connect(writeNotifier, &QSocketNotifier::activated, this, &DeviceSimulator::flushMaster);
    return true;
}

bool DeviceSimulator::isOpen() const
{
    return masterFd >= 0;
}

QString DeviceSimulator::slavePath() const
{
    return path;
}

QString DeviceSimulator::errorString() const
{
    return error;
}

// Nulling the pointers keeps readMaster() and flushMaster() from touching notifiers that are being
// deleted.
void DeviceSimulator::closeDescriptors()
{
    // The notifiers go first (one of them may be the caller), then the descriptors.
    for (QSocketNotifier *notifier : {readNotifier, writeNotifier}) {
        if (notifier) {
            notifier->setEnabled(false);
            notifier->deleteLater();
        }
    }
    readNotifier = nullptr;
    writeNotifier = nullptr;
    if (slaveFd >= 0)
        ::close(slaveFd);
    if (masterFd >= 0)
        ::close(masterFd);
    slaveFd = -1;
    masterFd = -1;
}

// Drops pending output, partial input and the partial sent line, but keeps registers and the
// received and sent logs; hungUp is emitted only if the line was open.
void DeviceSimulator::hangUp()
{
    if (!isOpen())
        return;
    closeDescriptors();
    sendTimer->stop();
    outgoing.clear();
    inBuffer.clear();
    outBuffer.clear();
    sentPart.clear();
    emit hungUp();
}

// Lets a caller process already waiting input without returning to the event loop.
void DeviceSimulator::readWaitingLines()
{
    if (isOpen())
        readMaster();
}

// cameBack carries the slave path of the open pair; if the line was already open it is emitted
// with the current path.
bool DeviceSimulator::comeBack()
{
    if (!open())
        return false;
    emit cameBack(path);
    return true;
}

void DeviceSimulator::setModelId(quint16 id)
{
    registers.insert(identificationCode, id);
}

quint16 DeviceSimulator::modelId() const
{
    return registers.value(identificationCode);
}

// Codes are upper-cased because handleLine() upper-cases commands, so a lower-case key would never
// be read; a missing code reads as 0.
void DeviceSimulator::setRegister(const QString &code, quint16 value)
{
    registers.insert(code.toUpper(), value);
}

quint16 DeviceSimulator::registerValue(const QString &code) const
{
    return registers.value(code.toUpper());
}

bool DeviceSimulator::hasRegister(const QString &code) const
{
    return registers.contains(code.toUpper());
}

QStringList DeviceSimulator::registerCodes() const
{
    // Hash order, not sorted.
    return registers.keys();
}

void DeviceSimulator::setUnknownRegisterReply(UnknownRegisterReply reply)
{
    unknownReply = reply;
}

// Each key is a measured register that drift() moves toward the register named by its value; the
// old map is replaced.
void DeviceSimulator::setFollowers(const QHash<QString, QString> &measuredToSetPoint)
{
    followers.clear();
    for (auto it = measuredToSetPoint.cbegin(); it != measuredToSetPoint.cend(); ++it)
        followers.insert(it.key().toUpper(), it.value().toUpper());
}

// Zero or a negative interval stops drifting.
void DeviceSimulator::setDriftInterval(int ms)
{
    if (ms > 0)
        driftTimer->start(ms);
    else
        driftTimer->stop();
}

// Profile values are merged into the registers, keeping others; signed codes, bounds and rules are
// replaced. Profile codes are used as given, so only upper-case ones match commands. A rule-driven
// code is dropped from the followers so that only one mechanism moves it.
void DeviceSimulator::applyProfile(const RegisterProfile::Model &profile)
{
    signedCodes = profile.signedCodes;
    for (const auto &value : profile.values)
        registers.insert(value.first, quint16(value.second));
    bounds = profile.bounds;
    rules.clear();
    for (const RegisterProfile::Rule &rule : profile.rules) {
        followers.remove(rule.code);
        rules.append({rule});
    }
}

// Noise only affects rules with a positive noise amplitude; the same seed gives the same sequence.
void DeviceSimulator::enableNoise(quint32 seed)
{
    noise.seed(seed);
    noisy = true;
}

void DeviceSimulator::driftOnce()
{
    drift();
}

// Every line is logged, including sets, malformed lines and lines ignored while silent; only
// clearReceived() empties it.
QList<DeviceSimulator::ReceivedLine> DeviceSimulator::receivedLines() const
{
    return received;
}

QList<QByteArray> DeviceSimulator::receivedTexts() const
{
    QList<QByteArray> texts;
    for (const ReceivedLine &line : received)
        texts.append(line.text);
    return texts;
}

void DeviceSimulator::clearReceived()
{
    received.clear();
}

QList<DeviceSimulator::SentLine> DeviceSimulator::sentLines() const
{
    return sent;
}

// The distinct values sent in well-formed K lines for one code; empty if none.
QSet<quint16> DeviceSimulator::sentValues(const QString &code) const
{
    return valuesSent.value(code.toUpper());
}

// Also drops an unfinished sent line so it cannot join the next one.
void DeviceSimulator::clearSent()
{
    sent.clear();
    sentPart.clear();
    valuesSent.clear();
}

qint64 DeviceSimulator::elapsedMs() const
{
    return clock.elapsed();
}

// Turning the flag on or off also cancels any timed silence.
void DeviceSimulator::setSilent(bool on)
{
    silent = on;
    silentUntilMs = -1;
}

// Independent of the silent flag; silence only suppresses answers to reads, sets are still
// applied.
void DeviceSimulator::beSilentFor(int ms)
{
    silentUntilMs = clock.elapsed() + ms;
}

bool DeviceSimulator::isSilent() const
{
    return silent || (silentUntilMs >= 0 && clock.elapsed() < silentUntilMs);
}

// The delay applies to the first chunk of each reply; the other chunks use the fragment gap.
void DeviceSimulator::setReplyDelay(int ms)
{
    replyDelayMs = qMax(0, ms);
}

// One-shot: reply() resets it to one chunk with no gap after use.
void DeviceSimulator::fragmentNextReply(int chunks, int gapMs)
{
    nextChunks = qMax(1, chunks);
    nextGapMs = qMax(0, gapMs);
}

// Prefix and suffix are consumed by the next reply, error replies included, but never by unasked
// sends.
void DeviceSimulator::prefixNextReply(const QByteArray &stray)
{
    nextPrefix = stray;
}

void DeviceSimulator::appendToNextReply(const QByteArray &extra)
{
    nextSuffix = extra;
}

// Stored as a signed number with -1 meaning none; used by the next read that is neither left
// unanswered nor rejected.
void DeviceSimulator::errorOnNextRead(quint16 errorCode)
{
    nextErrorCode = errorCode;
}

void DeviceSimulator::setRejectedRegisters(const QStringList &codes)
{
    rejectedCodes.clear();
    for (const QString &code : codes)
        rejectedCodes << code.toUpper();
}

void DeviceSimulator::setRejectingAll(bool on)
{
    rejectingAll = on;
}

bool DeviceSimulator::isRejectingAll() const
{
    return rejectingAll;
}

// The code is stored even when the timer is stopped.
void DeviceSimulator::sendUnasked(int intervalMs, const QString &code)
{
    unaskedCode = code.toUpper();
    if (intervalMs > 0)
        unaskedTimer->start(intervalMs);
    else
        unaskedTimer->stop();
}

// An empty code matches any read; one-shot, and only reads that get past the silence check use it
// up.
void DeviceSimulator::leaveNextRequestUnanswered(const QString &code)
{
    unansweredPending = true;
    unansweredCode = code.toUpper();
}

// Skips reply()'s decorations but still queues behind pending chunks, so output order is kept.
void DeviceSimulator::send(const QByteArray &bytes)
{
    schedule({{0, bytes}});
}

// For example ("0a1a", 3) gives "K0A1A:0003\r".
QByteArray DeviceSimulator::valueReply(const QString &code, quint16 value)
{
    return QStringLiteral("K%1:%2\r").arg(code.toUpper(), hex4(value)).toLatin1();
}

QByteArray DeviceSimulator::errorReply(quint16 errorCode)
{
    // For example 1 gives "E0001:0000\r".
    return QStringLiteral("E%1:0000\r").arg(hex4(errorCode)).toLatin1();
}

// Drains the master until read stops returning data; with O_NONBLOCK an empty master ends the loop
// with EAGAIN, and end-of-file ends it too.
void DeviceSimulator::readMaster()
{
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::read(masterFd, chunk, sizeof chunk);
        if (n > 0) {
            inBuffer.append(chunk, int(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // readNotifier is the timer's context, so the re-enable is dropped if closeDescriptors()
        // deletes the notifier first.
        if (n < 0 && errno == EIO && readNotifier) {
            // Nobody holds the slave open (it cannot happen while the simulator holds it, but
            // a notifier on a hung-up master would fire without end): look again shortly.
            readNotifier->setEnabled(false);
            QTimer::singleShot(50, readNotifier,
                               [notifier = readNotifier] { notifier->setEnabled(true); });
        }
        break;
    }
    if (inBuffer.size() > maxLineLength)
        inBuffer.clear();

    int end;
    // A slot on lineReceived may hang up, which closes the line; the isOpen() check stops the loop
    // then.
    while (isOpen() && (end = inBuffer.indexOf('\r')) >= 0) {
        const QByteArray line = inBuffer.left(end);
        inBuffer.remove(0, end + 1);
        handleLine(line);
    }
}

// Partial writes remove only what was taken; EAGAIN leaves the rest for the write notifier; any
// other error discards all pending output.
void DeviceSimulator::flushMaster()
{
    while (!outBuffer.isEmpty() && isOpen()) {
        const ssize_t n = ::write(masterFd, outBuffer.constData(), size_t(outBuffer.size()));
        if (n > 0) {
            outBuffer.remove(0, int(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        outBuffer.clear();
    }
    if (writeNotifier)
        writeNotifier->setEnabled(!outBuffer.isEmpty());
}

// Logged and signalled before any check, so even silent-period and malformed lines are recorded.
void DeviceSimulator::handleLine(const QByteArray &line)
{
    received.append({clock.elapsed(), line});
    emit lineReceived(line);
    if (!isOpen())
        return;

    // The device ignores line feeds (a terminal may send CR LF) and the case of letters.
    QByteArray text = line;
    // Only LF is removed; other stray characters make the command malformed.
    text.replace('\n', QByteArray());
    const QString command = QString::fromLatin1(text).toUpper();

    // The value takes one to four hex digits; for example "p0a1a 8010" becomes "P0A1A 8010" and
    // applySet("0A1A", 0x8010).
    static const QRegularExpression setPattern(QStringLiteral("^P([0-9A-F]{4}) ([0-9A-F]{1,4})$"));
    static const QRegularExpression readPattern(QStringLiteral("^J([0-9A-F]{4})$"));

    if (command.startsWith(QLatin1Char('P'))) {
        // Set commands are never answered, not even malformed ones.
        const QRegularExpressionMatch match = setPattern.match(command);
        if (match.hasMatch())
            applySet(match.captured(1), quint16(match.captured(2).toUInt(nullptr, 16)));
        return;
    }
    // Checked after sets, so sets still change registers while silent.
    if (isSilent())
        return;

    const QRegularExpressionMatch match = readPattern.match(command);
    if (!match.hasMatch()) {
        reply(errorReply(wrongCommandError));
        return;
    }
    const QString code = match.captured(1);
    // Checks run in this order: left unanswered, rejected, injected error, known register,
    // unknown-register policy.
    if (unansweredPending && (unansweredCode.isEmpty() || unansweredCode == code)) {
        unansweredPending = false;
        return;
    }
    if (rejectingAll || rejectedCodes.contains(code)) {
        reply(errorReply(wrongCommandError));
    } else if (nextErrorCode >= 0) {
        const quint16 errorCode = quint16(nextErrorCode);
        nextErrorCode = -1;
        reply(errorReply(errorCode));
    } else if (registers.contains(code)) {
        reply(valueReply(code, registers.value(code)));
    } else if (unknownReply == UnknownRegisterReply::Zero) {
        reply(valueReply(code, 0));
    } else {
        reply(errorReply(wrongCommandError));
    }
}

// Example: an 11-byte reply in 3 chunks gives cut points 3, 7 and 11, so chunks of 3, 4 and 4
// bytes; the first waits replyDelayMs and the rest the gap. The qMin prevents empty chunks.
// One-shot settings are reset before scheduling.
void DeviceSimulator::reply(const QByteArray &line)
{
    const QByteArray bytes = nextPrefix + line + nextSuffix;
    const int parts = qMin(nextChunks, bytes.size());
    const int gap = nextGapMs;
    nextPrefix.clear();
    nextSuffix.clear();
    nextChunks = 1;
    nextGapMs = 0;

    QList<Chunk> chunks;
    int from = 0;
    for (int i = 0; i < parts; ++i) {
        const int to = bytes.size() * (i + 1) / parts;
        chunks.append({i == 0 ? replyDelayMs : gap, bytes.mid(from, to - from)});
        from = to;
    }
    schedule(chunks);
}

// Ordinary registers are clamped by their first matching bounds entry, or stored as sent when none
// matches.
void DeviceSimulator::applySet(const QString &code, quint16 value)
{
    if (code != laserStateCode && code != tecStateCode) {
        for (const RegisterProfile::Bounds &held : qAsConst(bounds)) {
            if (held.code != code)
                continue;
            // A signed register reads the raw value as two's complement, so 0xFFFF means -1.
            const int wanted = signedCodes.contains(code) ? int(qint16(value)) : int(value);
            const int low = operandValue(held.low);
            const int high = operandValue(held.high);
            // Bounds the wrong way round (a device that holds nonsense) keep the lower one.
            storeHeld(code, qMax(low, qMin(wanted, high)));
            return;
        }
        registers.insert(code, value);
        return;
    }
    // The state registers take commands rather than values: stop, run, set bits, clear bits.
    quint16 state = registers.value(code);
    if (value == 0x0010 || value == 0x0060 || value == 0x0080)
        state &= quint16(~runningBit);
    else if (value == runningBit)
        state |= runningBit;
    else if (value & 0x8000)
        state |= quint16(value & 0x7FFF);
    else if (value & 0x4000)
        state &= quint16(~(value & 0x3FFF));
    else
        state = value;
    registers.insert(code, state);
}

// The queue is started right away only if no delay is pending; otherwise the timer's timeout
// continues it in order.
void DeviceSimulator::schedule(const QList<Chunk> &chunks)
{
    outgoing.append(chunks);
    if (!sendTimer->isActive())
        sendDue();
}

// The delay is zeroed before waiting, so on timeout that chunk goes out at once. Chunks taken
// while closed are dropped, not kept for later.
void DeviceSimulator::sendDue()
{
    while (!outgoing.isEmpty()) {
        Chunk &next = outgoing.first();
        if (next.delayMs > 0) {
            sendTimer->start(next.delayMs);
            next.delayMs = 0;
            return;
        }
        const QByteArray bytes = outgoing.takeFirst().bytes;
        if (!isOpen())
            continue;
        outBuffer.append(bytes);
        flushMaster();
        recordSent(bytes);
        emit dataSent(bytes);
    }
}

// Joins chunks back into lines. Stray prefix or suffix bytes inside a line make it fail the K
// pattern, so its value is not counted.
void DeviceSimulator::recordSent(const QByteArray &bytes)
{
    static const QRegularExpression valueLine(QStringLiteral("^K([0-9A-F]{4}):([0-9A-F]{4})$"));
    sentPart.append(bytes);
    int end;
    while ((end = sentPart.indexOf('\r')) >= 0) {
        const QByteArray line = sentPart.left(end);
        sentPart.remove(0, end + 1);
        sent.append({clock.elapsed(), line});
        const QRegularExpressionMatch match = valueLine.match(QString::fromLatin1(line));
        if (match.hasMatch())
            valuesSent[match.captured(1)].insert(quint16(match.captured(2).toUInt(nullptr, 16)));
    }
    if (sentPart.size() > maxLineLength)
        sentPart.clear();
}

// A register's value as a number, below zero for a signed register with its top bit set.
int DeviceSimulator::signedValue(const QString &code) const
{
    // A signed 0xFFFF gives -1; unsigned it gives 65535.
    const quint16 value = registers.value(code);
    return signedCodes.contains(code) ? int(qint16(value)) : int(value);
}

int DeviceSimulator::operandValue(const RegisterProfile::Operand &operand) const
{
    // An empty code means the operand is the literal number.
    return operand.code.isEmpty() ? operand.number : signedValue(operand.code);
}

// Stores a number into a register, held within what the register can hold.
void DeviceSimulator::storeHeld(const QString &code, int value)
{
    const bool isSigned = signedCodes.contains(code);
    // Example: a signed 40000 becomes 32767; an unsigned -3 becomes 0.
    value = qBound(isSigned ? -0x8000 : 0, value, isSigned ? 0x7FFF : 0xFFFF);
    registers.insert(code, quint16(value));
}

// Each step moves a double position the fraction rate toward the goal; for example position 0,
// goal 100 and rate 0.25 give 25, then 43.75 (stored as 44). If something else wrote the register
// since the last step, the position restarts from that value.
void DeviceSimulator::followRules()
{
    for (RuleState &state : rules) {
        const RegisterProfile::Rule &rule = state.rule;
        if (!state.started || registers.value(rule.code) != state.written) {
            state.position = signedValue(rule.code);
            state.started = true;
        }
        // Active when there is no whileCode, or when all mask bits are set in that register; a
        // zero mask is always active.
        const bool active = rule.whileCode.isEmpty()
                            || (registers.value(rule.whileCode) & rule.mask) == rule.mask;
        // Inactive with no rest value: the goal is the position itself, so it holds still.
        double goal = state.position;
        if (active) {
            goal = operandValue(rule.target);
            if (rule.hasSubtrahend)
                goal -= operandValue(rule.subtrahend);
            goal *= rule.gain;
            // magnitude limits the goal to plus or minus magnitude; cap only limits it from above.
            if (rule.magnitude > 0)
                goal = qBound(-double(rule.magnitude), goal, double(rule.magnitude));
            if (rule.hasCap)
                goal = qMin(goal, double(operandValue(rule.cap)));
        } else if (rule.hasRest) {
            goal = operandValue(rule.rest);
        }
        state.position += rule.rate * (goal - state.position);
        int reading = int(std::lround(state.position));
        // Noise is added to the stored reading only, never to the position, so it does not
        // accumulate.
        if (noisy && rule.noise > 0)
            reading += noise.bounded(-rule.noise, rule.noise + 1);
        storeHeld(rule.code, reading);
        // The value after clamping is kept so the next step can tell an outside write from its
        // own.
        state.written = registers.value(rule.code);
    }
}

// Rules run first, then followers. A follower moves a quarter of the way, and at least 1: measured
// 10 and target 13 step to 11, measured 0 and target 100 step to 25. Both are read unsigned, and a
// missing register reads as 0.
void DeviceSimulator::drift()
{
    followRules();
    for (auto it = followers.cbegin(); it != followers.cend(); ++it) {
        const int measured = registers.value(it.key());
        const int target = registers.value(it.value());
        const int distance = target - measured;
        int step = distance / 4;
        if (step == 0 && distance != 0)
            step = distance > 0 ? 1 : -1;
        registers.insert(it.key(), quint16(measured + step));
    }
}
