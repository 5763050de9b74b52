#pragma once

#include "registerprofile.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QRandomGenerator>
#include <QSet>
#include <QString>
#include <QStringList>

class QSocketNotifier;
class QTimer;

// A stand-in for a laser driver or TEC controller at the far end of a pseudo-terminal: answers
// read requests from its register table, takes set commands, records every line it receives
// and, on request, misbehaves the way real lines and devices do.
class DeviceSimulator : public QObject
{
    Q_OBJECT
public:
    // What a read request for a register that is not in the table gets.
    enum class UnknownRegisterReply { Zero, Error };

    struct ReceivedLine
    {
        qint64 ms;       // since the simulator was made
        QByteArray text; // without its CR
    };
    // A line as it went out, complete (its last byte written), with its time.
    using SentLine = ReceivedLine;

    static const QString identificationCode; // "0702"
    static const QString laserStateCode;     // "0700"
    static const QString tecStateCode;       // "0A1A"
    static constexpr quint16 runningBit = 0x0002;

    explicit DeviceSimulator(QObject *parent = nullptr);
    ~DeviceSimulator() override;

    // Opens a fresh pseudo-terminal pair; the slave's path is what a client opens.
    bool open();
    bool isOpen() const;
    QString slavePath() const;
    QString errorString() const;
    // Closes the simulator's side, as a pulled cable does; the client sees the line go away.
    void hangUp();
    // After a hang-up: a new pseudo-terminal (a new path), announced by cameBack().
    bool comeBack();
    // Takes in at once whatever the client has written and the simulator has not read yet, as
    // a device does with what reached it before the line went away.
    void readWaitingLines();

    // Registers; codes are four hexadecimal digits, compared without regard to case.
    void setModelId(quint16 id);
    quint16 modelId() const;
    void setRegister(const QString &code, quint16 value);
    quint16 registerValue(const QString &code) const;
    bool hasRegister(const QString &code) const;
    QStringList registerCodes() const;
    void setUnknownRegisterReply(UnknownRegisterReply reply);
    // Measured registers that move towards their set-point registers (measured code -> set-point
    // code), a quarter of the distance every drift interval; an interval of 0 stops them.
    void setFollowers(const QHash<QString, QString> &measuredToSetPoint);
    void setDriftInterval(int ms);
    // A plausible device: the profile's starting values, the bounds its set commands are held
    // in, and its rules for the measured values, which move a step every drift interval (the
    // rules take the place of followers of the same registers). Their noise stays off until
    // enableNoise(); without it every step is the same on every run.
    void applyProfile(const RegisterProfile::Model &profile);
    // Readings wander by their rules' noise from now on, drawn from a generator with this seed.
    void enableNoise(quint32 seed);
    // One drift step now, as the drift interval takes it.
    void driftOnce();

    // What was received, in order.
    QList<ReceivedLine> receivedLines() const;
    QList<QByteArray> receivedTexts() const;
    void clearReceived();
    // What went out, line by line, and every value that a 'K' line at the start of a line
    // told for a register (read requests answered and lines sent unasked alike).
    QList<SentLine> sentLines() const;
    QSet<quint16> sentValues(const QString &code) const;
    void clearSent();
    qint64 elapsedMs() const;

    // Faults. "Next reply" means the next answer to a read request.
    void setSilent(bool silent);
    void beSilentFor(int ms);
    bool isSilent() const;
    void setReplyDelay(int ms);
    void fragmentNextReply(int chunks, int gapMs);
    void prefixNextReply(const QByteArray &stray);
    void appendToNextReply(const QByteArray &extra);
    void errorOnNextRead(quint16 errorCode);
    // A firmware without these registers: every read request for one of them gets an 'E' reply
    // (error 0001), every time. An empty list takes them all back.
    void setRejectedRegisters(const QStringList &codes);
    // A firmware that rejects everything: every read request, the identification's included,
    // gets an 'E' reply (error 0001) while it is on.
    void setRejectingAll(bool on);
    bool isRejectingAll() const;
    // Sends the value of the register unasked every interval (0 stops): now and then with a
    // long interval, a flood with a short one.
    void sendUnasked(int intervalMs, const QString &code = QStringLiteral("0800"));
    // The next read request for this register (any register when the code is empty) gets no
    // reply at all; the requests after it are answered as usual.
    void leaveNextRequestUnanswered(const QString &code = QString());
    // Sends the bytes as they are, after whatever is already on its way.
    void send(const QByteArray &bytes);

    static QByteArray valueReply(const QString &code, quint16 value);
    static QByteArray errorReply(quint16 errorCode);

signals:
    void lineReceived(const QByteArray &line);
    void dataSent(const QByteArray &bytes);
    void hungUp();
    void cameBack(const QString &path);

private:
    struct Chunk
    {
        int delayMs;
        QByteArray bytes;
    };

    void closeDescriptors();
    void readMaster();
    void flushMaster();
    void handleLine(const QByteArray &line);
    void reply(const QByteArray &line);
    void applySet(const QString &code, quint16 value);
    void schedule(const QList<Chunk> &chunks);
    void sendDue();
    void drift();
    void followRules();
    int signedValue(const QString &code) const;
    int operandValue(const RegisterProfile::Operand &operand) const;
    void storeHeld(const QString &code, int value);
    void recordSent(const QByteArray &bytes);

    // A profile rule and where its reading stands without noise.
    struct RuleState
    {
        RegisterProfile::Rule rule;
        bool started = false;
        double position = 0;
        quint16 written = 0; // what the last step wrote, to notice a value set from outside
    };

    int masterFd = -1;
    int slaveFd = -1;
    QString path;
    QString error;
    QSocketNotifier *readNotifier = nullptr;
    QSocketNotifier *writeNotifier = nullptr;
    QByteArray inBuffer;
    QByteArray outBuffer;
    QList<Chunk> outgoing;
    QTimer *sendTimer;
    QTimer *driftTimer;
    QTimer *unaskedTimer;
    QString unaskedCode;
    QElapsedTimer clock;

    QMap<QString, quint16> registers;
    UnknownRegisterReply unknownReply = UnknownRegisterReply::Zero;
    QHash<QString, QString> followers;
    QSet<QString> signedCodes;
    QList<RegisterProfile::Bounds> bounds;
    QList<RuleState> rules;
    bool noisy = false;
    QRandomGenerator noise;
    QList<ReceivedLine> received;
    QList<SentLine> sent;
    QByteArray sentPart; // the line going out, up to its CR
    QHash<QString, QSet<quint16>> valuesSent;

    bool silent = false;
    qint64 silentUntilMs = -1;
    int replyDelayMs = 0;
    int nextChunks = 1;
    int nextGapMs = 0;
    QByteArray nextPrefix;
    QByteArray nextSuffix;
    int nextErrorCode = -1;
    QStringList rejectedCodes;
    bool rejectingAll = false;
    bool unansweredPending = false;
    QString unansweredCode;
};
