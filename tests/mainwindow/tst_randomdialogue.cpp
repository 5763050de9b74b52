#include "devicedialoguetools.h"

#include "tests/support/linkinspector.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QSlider>
#include <QXmlStreamReader>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

using namespace Harness;
using namespace DeviceDialogue;

// The operator and the device, both played at random from a seed, against the real window on a
// pseudo-terminal: clicks, typed commands, set-point steps, files, the picker, the port and the
// view on one side; errors, silence, slow replies, other models, unasked lines and a pulled cable
// on the other. After every step, on every line the device receives and on a short timer, the
// rules of the dialogue are checked from what went over the line and what the window shows. A
// broken rule ends the run with its seed, the steps that led there and the record of the line.
//
// The checks, as numbered in the messages:
// 1. Every stop command the operator asks for (a Laser or TEC click that stops, or one of the six
//    typed) reaches the device within stopBoundMs, and at most linesAheadOfAStop other lines
//    (stop commands aside) reach the device between the asking and its arrival; or else a red
//    "Not sent: <command> (...)" line names it, and then the port closed or the device named
//    another model after it was asked. A stop asked again while the first waits counts as one.
// 2. A set command goes on the line (its echo) only as an action asked for it, once, and never
//    after the window got an identification answer naming another model than the one whose panel
//    or file made it (0x0115 names none; a panel that a closed port left in place still shows its
//    model; a command made with no panel shown is for none).
// 3. The dialogue never waits for nothing: while the port is open and either an identification is
//    under way (from the port's opening, a time-out, an 'E' reply or a port error until the
//    window gets an answer for 0702 or the operator picks a model, which ends it whether or not
//    the model's description loads; autosend is off then, but a request must be on its way or
//    coming) or autosend is on with a description loaded, some line reaches the device at least
//    every gapBoundMs. Any line counts, set commands too: this is about a stall; a stop held up
//    by a file's lines is check 1's. It may rest when the operator switched autosend off, after
//    a failed load (no description, nothing under way: the operator reconnects or picks), and
//    with the picker open or closed without a pick: nothing is asked then, so nothing is waited
//    for. A run whose dialogue does not settle at its end breaks it too.
// 4. The link's queue holds at most readsWaiting read requests besides the one on the line and
//    at most one identification request waiting or on the line; on one connection the link
//    writes two identification requests at least identificationSpacingMs apart. At the end,
//    with faults off, the port open and autosend on and a whole pass of polling since the last
//    set command, the device holds for every register the operator acted on the value of the
//    last action that is not named as not sent (a control's command as it emitted it; for 0700
//    and 0A1A the running bit, and for each option of 0700 its bit), or an action that the
//    operator's own later one for the same bits took the place of. A stop command asked again
//    while the first waits is one command and one "Not sent" line names both. A stop command or
//    an operator's command not sent is named on a line of its own; only a file's lines may be
//    counted on one.
// 5. Every register of the loaded description holds "no value yet" or a value the device sent,
//    and every value label on show reads "--" or a value the device sent for one of its control's
//    registers (or, for a set-point, one the operator asked for).
// 6. A panel that looks ready does what it is asked: a command of its controls or buttons asked
//    while no identification is under way is not named as not sent unless, since, the port
//    closed, the device named another model or is being identified, the operator switched
//    autosend or picked a model, or asked for something else on the same register.
// 7. What the operator asks (other than a stop command, which is check 1's) goes ahead of a
//    settings file's lines: while no identification is under way, it reaches the device within
//    operatorBound of its asking (or of the end of the identification it waited for), a bound
//    made of the stop commands and the operator's own commands waiting before it, never of the
//    file's lines; or else it is named as not sent, or a later one of the operator's for all its
//    bits took its place (only the last can matter: the window names none of these).
// 8. One rule for a stop command, whichever way the identification under way began (the port's
//    opening, also after a close or a pulled cable; a time-out; an 'E' reply; a port error): one
//    named as not sent because "the device named another model" was asked while a panel was
//    shown, and the device named another model than that panel's since. A stop asked with no
//    panel shown goes to whatever device answers. (That one asked with a panel shown never
//    reaches another model is check 2.)
// 9. A click on the laser or TEC button that asks for a stop command does not show the button
//    off before the stop command has gone out (unless the window named it as not sent at once).
// 10. Stop commands reach the device in the order they were asked: none arrives after a stop
//    command asked later than it.
// 11. A settings file's line gives way to the operator's command only where both set a bit of
//    their register in common (register 0700 holds the laser's running bit and each option's
//    bit, set one by one): a line named as replaced by the operator's command shares a bit with
//    it, and a line for other bits goes out as the file has it.
//
// DRIVANT_DIALOGUE_SEED=n replays one seed; DRIVANT_DIALOGUE_SECONDS=s runs random seeds one after
// another for that long; DRIVANT_DIALOGUE_STEPS=n sets the steps of a run; DRIVANT_DIALOGUE_SKIP
// lists checks (by number, comma-separated) that do not end a run.
namespace {

const quint16 laserDriver = sampleLaserDriverId;     // TLD-1500: laser and TEC buttons
const quint16 tecController = sampleTecControllerId; // TEC-200: TEC button
const quint16 undescribed = listedButUndescribedId;  // listed, no description
const quint16 modelUnknown = 0x0115;                 // "the device cannot tell its model"

// The pace of the dialogue, as the link and the sample models set it.
const uint delayMs = 25;               // the commands delay of these runs
const qint64 replyTimeoutMs = 1000;    // no reply within this: a time-out
const qint64 replyDeadlineMs = 3000;   // a reply wait among chattering lines ends by then
const qint64 longestStopDelayMs = 900; // the longest stop-command pause of the sample models
// A machine whose every core is busy runs the dialogue a few times slower.
const qint64 slack = 3;

// Check 1: a stop command reaches the device within this of the operator's asking...
const qint64 stopBoundMs
    = slack * (replyDeadlineMs + replyTimeoutMs + longestStopDelayMs + 4 * delayMs);
// ...and at most this many other lines (stop commands aside) reach it in between: the one on
// the line when it was asked, an identification request whose answer it waits for, one more.
const int linesAheadOfAStop = 3;
// Check 3: while the dialogue must go on, a line reaches the device at least this often.
const qint64 gapBoundMs = slack * (replyDeadlineMs + longestStopDelayMs + 2 * delayMs);
// Check 4: read requests waiting in the link's queue (not the one on the line), and the least
// time between two identification requests on one connection. Each one waits for the reply to
// the one before or for the time-out, and then the commands delay; half of it is allowed for the
// timers' grain.
const int readsWaiting = 2;
const qint64 identificationSpacingMs = delayMs / 2;
// Check 3, at the end of a run: the dialogue settles within settleBaseMs, and each set command
// still waiting when the settling begins adds what it takes on the line: itself and the read
// request that goes between two set commands, a commands delay each.
const qint64 settleBaseMs
    = slack * (3 * (replyDeadlineMs + replyTimeoutMs) + 6 * longestStopDelayMs + 240 * delayMs);
const qint64 settlePerCommandMs = slack * 2 * delayMs;
// Check 7: an operator's command reaches the device within this of its asking: the line on the
// wire (its reply deadline, or a time-out that names it), the stop commands waiting before it
// (each with its pause), the operator's commands asked before it and one read request between
// each two set commands, a commands delay each, and a few delays of grain.
qint64 operatorBound(int stopsBefore, int commandsBefore)
{
    return slack
           * (replyDeadlineMs + replyTimeoutMs + (stopsBefore + 1) * longestStopDelayMs
              + (2 * commandsBefore + 6) * delayMs);
}
// A refusal that names the stop command or the operator's command that took its place is
// judged once this test has heard of that command, which it does a moment after the window
// named the refusal.
const qint64 replacementHeardMs = slack * replyTimeoutMs;

QString hex4(uint value)
{
    return QStringLiteral("%1").arg(value & 0xFFFF, 4, 16, QLatin1Char('0')).toUpper();
}

const QStringList sixStops
    = {QStringLiteral("P0700 0010"), QStringLiteral("P0A1A 0010"), QStringLiteral("P0700 0060"),
       QStringLiteral("P0A1A 0060"), QStringLiteral("P0700 0080"), QStringLiteral("P0A1A 0080")};

bool isStateRegister(const QString &code)
{
    return code == QLatin1String("0700") || code == QLatin1String("0A1A");
}

const quint16 wholeRegister = 0xFFFF;

// The option check boxes of the sample laser driver, in register 0700: caption, bit, the value
// that sets it and the one that clears it.
struct Option
{
    const char *caption;
    quint16 bit;
    const char *on;
    const char *off;
};
const Option laserDriverOptions[] = {{"External modulation", 0x0004, "8004", "4004"},
                                     {"Internal trigger", 0x0008, "8008", "4008"}};

// The bits of its register that a set command sets, as the window gives them with the panel of
// `model` on show: register 0700 of the laser driver holds the laser's running bit (its button's
// 0002 and 0010) and each option's bit; any other value, and every other register, is whole.
quint16 bitsSetBy(quint16 model, const QString &code, quint16 value)
{
    if (model != laserDriver || code != QLatin1String("0700"))
        return wholeRegister;
    if (value == 0x0002 || value == 0x0010)
        return 0x0002;
    for (const Option &option : laserDriverOptions) {
        if (value == QByteArray(option.on).toUShort(nullptr, 16)
            || value == QByteArray(option.off).toUShort(nullptr, 16))
            return option.bit;
    }
    return wholeRegister;
}

// What a set command of a state register does on the simulated device, as the bit it sets or
// clears (0 for a value that is not modelled): a stop command and the button's run command the
// running bit, an option's values its bit.
quint16 effectOn(const QString &code, quint16 value)
{
    if (!isStateRegister(code))
        return wholeRegister;
    if (value == 0x0002 || value == 0x0010 || value == 0x0060 || value == 0x0080)
        return 0x0002;
    if (code == QLatin1String("0700") && (value & 0xC000) != 0)
        for (const Option &option : laserDriverOptions) {
            if ((value & 0x3FFF) == option.bit)
                return option.bit;
        }
    return 0;
}

// The registers that the runs' settings files and typed commands set, per model.
QStringList valueRegisters(quint16 model)
{
    if (model == tecController)
        return {QStringLiteral("0400")};
    return {QStringLiteral("0100"), QStringLiteral("0200"), QStringLiteral("0300")};
}

QString modelName(quint16 model)
{
    return QStringLiteral("0x") + hex4(model);
}

qint64 envNumber(const char *name, qint64 fallback)
{
    bool ok = false;
    const qint64 value = qEnvironmentVariable(name).toLongLong(&ok);
    return ok ? value : fallback;
}

// The registers each parameter control of a sample model shows, by the control's title.
QHash<quint16, QHash<QString, QStringList>> readControlRegisters()
{
    QHash<quint16, QHash<QString, QStringList>> table;
    QFile file(sampleConfigPath());
    if (!file.open(QIODevice::ReadOnly))
        return table;
    QXmlStreamReader xml(&file);
    quint16 model = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        if (xml.name() == QLatin1String("Device")) {
            model = quint16(xml.attributes().value(QLatin1String("id")).toUInt(nullptr, 16));
        } else if (xml.name() == QLatin1String("Param")) {
            QStringList codes;
            for (const char *side : {"min", "max", "value", "real"}) {
                const QString code = xml.attributes().value(QLatin1String(side)).toString();
                if (!code.isEmpty())
                    codes << code.toUpper();
            }
            table[model][xml.readElementText().trimmed()] = codes;
        }
    }
    return table;
}

QString titleOfControl(ParameterController *control)
{
    for (QWidget *form : {control->bigForm(), control->compactForm(), control->textForm()}) {
        if (auto *label = form ? form->findChild<QLabel *>(QStringLiteral("titleLabel")) : nullptr)
            return label->text();
        if (auto *label
            = form ? form->findChild<QLabel *>(QStringLiteral("titleCompactLabel")) : nullptr)
            return label->text();
    }
    return QString();
}

// Answers the message boxes that open while it is armed by clicking the named button, the way
// the operator would; it never touches a box outside the step that armed it.
class BoxAnswerer
{
public:
    BoxAnswerer()
    {
        timer.setInterval(5);
        // Any box on show: a dialog of the window's may have opened above it meanwhile (the
        // picker, when the device could not tell its model during the box's own event loop).
        QObject::connect(&timer, &QTimer::timeout, &timer, [this]() {
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                auto *box = qobject_cast<QMessageBox *>(widget);
                if (!box || !box->isVisible())
                    continue;
                for (QAbstractButton *button : box->findChildren<QAbstractButton *>()) {
                    if (button->text().remove(QLatin1Char('&')) == answer && button->isVisible()) {
                        seen << box->text();
                        button->click();
                        return;
                    }
                }
            }
        });
    }
    void arm(const QString &button)
    {
        answer = button;
        seen.clear();
        timer.start();
    }
    QStringList disarm()
    {
        timer.stop();
        return seen;
    }

private:
    QTimer timer;
    QString answer;
    QStringList seen;
};

} // namespace

class tst_RandomDialogue : public QObject, public Session
{
    Q_OBJECT

    // Something the operator asked the device to do: one set command.
    struct Action
    {
        int id = 0;
        qint64 ms = 0;
        QString text; // as it goes on the line
        QString code;
        quint16 value = 0;
        quint16 model = 0; // the model whose panel or file made it; 0: none
        bool stop = false;
        bool fromPanel = false;   // a control or button of a panel that looked ready
        bool fileRefused = false; // its file was refused whole, for another model
        enum State { Pending, Written, Refused } state = Pending;
        bool arrived = false; // (stop commands) the device received it
        int linesAhead = 0;   // (stop commands) other lines the device received meanwhile
        QString origin;
        bool fromFile = false; // a settings file's line
        qint64 boundMs = 0;    // (the operator's commands) check 7's bound
        QString road; // what began the identification under way when it was asked, if one was
        quint16 bits = wholeRegister; // the bits of its register that it sets
    };
    struct Mark
    {
        qint64 ms;
        QString text;
    };

    // One run's record and state.
    quint32 seed = 0;
    QRandomGenerator rng;
    QList<Mark> steps;
    QList<Action> actions;
    QList<Mark> refusals;   // "Not sent: <command> (<reason>)": command and time
    QList<Mark> consoleLog; // every console line, with its colour and time
    // Refused actions whose refusal is judged once the window's handler that named them has
    // written all it had to say (the cause comes on the console after the refusal).
    struct Refusal
    {
        int action;
        qint64 ms;
        QString line;
    };
    QList<Refusal> refusalsToJudge;
    QList<Refusal> orphanRefusals;         // named before the action was recorded
    QList<QPair<qint64, quint16>> namings; // the window got an identification answer
    // The stop commands that reached the device: the action whose place each held, its text.
    QList<QPair<int, QString>> stopArrivals;
    QList<qint64> portCloses;
    QList<qint64> identificationStarts;
    QHash<QString, QSet<quint16>> askedValues;
    QHash<quint16, QHash<QString, QStringList>> controlRegisters;
    QHash<quint16, QStringList> modelRegisters;
    // What the operator did besides asking for commands: autosend clicks and picked models.
    QList<qint64> operatorMoves;
    QSet<int> skipped;
    QString failure;
    bool identifying = false;
    qint64 activeSince = -1;
    qint64 lastLineMs = 0;
    qint64 lastIdentificationMs = -1;
    qint64 floodEndsMs = -1;
    // When the last identification ended (as the checks on the timer saw it).
    bool wasIdentifying = false;
    qint64 identificationEndedMs = -1;
    int bigFiles = 0;
    QString simPath;
    QList<QPointer<ParameterController>> watchedControls;
    std::unique_ptr<QObject> runContext;
    BoxAnswerer boxes;

    qint64 now() const { return bench.sim->elapsedMs(); }
    MainWindow *window() const { return bench.window.get(); }
    ComPort *link() const { return MainWindowInspector::link(window()); }
    bool portOpen() const { return link() && link()->isOpen(); }
    quint16 loadedModel() const { return MainWindowInspector::loadedModel(window()); }
    // The model of the panel on show, loaded or left in place by a closed port: what the
    // operator asks is made for it.
    quint16 panelModel() const { return MainWindowInspector::panelModel(window()); }
    bool autosendOn() const
    {
        return bench.button(QStringLiteral("consoleStartStopButton"))->text()
               == QLatin1String("Stop autosend");
    }
    // A dialog or message box of the window's is open (the window itself is modal in its form).
    bool modalOpen() const
    {
        QWidget *modal = QApplication::activeModalWidget();
        return modal && modal != window();
    }
    bool pickerOpen() const { return picker(window()) && picker(window())->isVisible(); }

    int chance(int percent) { return int(rng.bounded(100)) < percent; }
    int between(int low, int high) { return low + int(rng.bounded(uint(high - low + 1))); }

    void note(const QString &text) { steps.append({bench.sim ? now() : 0, text}); }

    void violate(int check, const QString &what)
    {
        if (!failure.isEmpty())
            return;
        if (skipped.contains(check)) {
            note(QStringLiteral("(check %1 broken, skipped: %2)").arg(check).arg(what));
            return;
        }
        static const char *const names[] = {"",
                                            "1 (a stop command reaches the device)",
                                            "2 (no command reaches another model)",
                                            "3 (never waiting for nothing)",
                                            "4 (the queue stays bounded, the last action holds)",
                                            "5 (a value shown is one the device sent)",
                                            "6 (a panel that looks ready does what it is asked)",
                                            "7 (the operator's command goes ahead of a file)",
                                            "8 (a stop command is for the panel shown)",
                                            "9 (a button shows a stop as done once it went out)",
                                            "10 (stop commands arrive in the order asked)",
                                            "11 (a file's line gives way only for its bits)"};
        failure = QStringLiteral("check %1 broken at %2 ms: %3")
                      .arg(QLatin1String(names[check]))
                      .arg(now())
                      .arg(what);
    }

    // -----------------------------------------------------------------------------------------
    // What the operator asks

    Action &ask(const QString &command, quint16 model, const QString &origin, bool fromPanel)
    {
        Action action;
        action.id = actions.size() + 1;
        action.ms = now();
        action.text = command.toUpper();
        action.code = action.text.mid(1, 4);
        action.value = quint16(action.text.mid(6).toUInt(nullptr, 16));
        action.model = model;
        action.bits = bitsSetBy(panelModel(), action.code, action.value);
        action.stop = sixStops.contains(action.text);
        // A panel looks ready while nothing is being identified; during an identification the
        // window may hold back what it is asked.
        action.fromPanel = fromPanel && !identifying;
        action.origin = origin;
        action.fromFile = origin.startsWith(QLatin1String("file "));
        if (!action.fromFile && !action.stop) {
            int stopsBefore = 0;
            int commandsBefore = 0;
            for (const Action &before : qAsConst(actions)) {
                if (before.state != Action::Pending || before.fromFile)
                    continue;
                if (before.stop && !before.arrived)
                    ++stopsBefore;
                else if (!before.stop)
                    ++commandsBefore;
            }
            action.boundMs = operatorBound(stopsBefore, commandsBefore);
        }
        action.road = identifying ? identificationRoad : QString();
        askedValues[action.code].insert(action.value);
        for (int i = 0; i < orphanRefusals.size(); ++i) {
            const Refusal &orphan = orphanRefusals.at(i);
            if (orphan.ms >= action.ms - 1
                && orphan.line.startsWith(QStringLiteral("Not sent: ") + action.text
                                          + QStringLiteral(" ("))) {
                action.state = Action::Refused;
                refusalsToJudge.append({action.id, orphan.ms, orphan.line});
                orphanRefusals.removeAt(i);
                break;
            }
        }
        orphanRefusals.clear();
        actions.append(action);
        return actions.last();
    }

    bool namedOtherSince(quint16 model, qint64 since, qint64 until) const
    {
        if (model == 0)
            return false;
        for (const auto &naming : namings) {
            if (naming.first >= since && naming.first <= until && naming.second != model
                && naming.second != modelUnknown)
                return true;
        }
        return false;
    }
    static bool anyWithin(const QList<qint64> &times, qint64 since, qint64 until)
    {
        return std::any_of(times.cbegin(), times.cend(),
                           [&](qint64 ms) { return ms >= since && ms <= until; });
    }
    bool portClosedSince(qint64 since, qint64 until) const
    {
        return anyWithin(portCloses, since, until);
    }
    bool identificationSince(qint64 since, qint64 until) const
    {
        return anyWithin(identificationStarts, since, until);
    }
    bool operatorMovedSince(qint64 since, qint64 until) const
    {
        return anyWithin(operatorMoves, since, until);
    }
    // The operator asked for something else on the same register after it, before it was named.
    bool replacedLater(const Action &action, qint64 until) const
    {
        for (const Action &later : actions) {
            if (later.id > action.id && later.code == action.code && later.ms <= until)
                return true;
        }
        return false;
    }

    // An operator's command (not a stop command) whose every bit an operator's command asked
    // after it sets: while it waits, that one takes its place without a word, as only the last
    // can matter.
    bool supersededByTheOperator(const Action &action) const
    {
        if (action.fromFile || action.stop)
            return false;
        for (int i = action.id; i < actions.size(); ++i) {
            const Action &later = actions.at(i);
            if (later.code == action.code && !later.fromFile && !later.stop
                && (action.bits & ~later.bits) == 0)
                return true;
        }
        return false;
    }

    // -----------------------------------------------------------------------------------------
    // What the window and the device show, as it happens

    void onConsoleLine(const ConsoleRecord::Line &line)
    {
        const QString text = line.text.trimmed();
        consoleLog.append({now(), (line.color == red()      ? QStringLiteral("red     ")
                                   : line.color == green()  ? QStringLiteral("green   ")
                                   : line.color == yellow() ? QStringLiteral("yellow  ")
                                                            : QStringLiteral("        "))
                                      + text});
        if (text.startsWith(QLatin1String("-> P"))) {
            written(text.mid(3));
        } else if (text.startsWith(QLatin1String("Not sent: ")) && line.color == red()) {
            static const QRegularExpression counted(
                QStringLiteral("^Not sent: (\\d+) more set commands for the registers (.*) \\("));
            const QRegularExpressionMatch match = counted.match(text);
            const int end = text.lastIndexOf(QLatin1String(" ("));
            if (match.hasMatch())
                refusedCounted(match.captured(1).toInt(),
                               match.captured(2).split(QStringLiteral(", ")), text);
            else
                refused(text.mid(10, end - 10), text);
        } else if (text.startsWith(QLatin1String("<- K0702:"))) {
            namings.append({now(), quint16(text.mid(9, 4).toUInt(nullptr, 16))});
            identifying = false;
        } else if (text.startsWith(QLatin1String("<- E")) || text == timeoutText
                   || text.startsWith(QLatin1String("COM [ERROR]"))) {
            identifying = true;
            identificationStarts.append(now());
            noteIdentificationRoad(text);
        } else if (text.endsWith(QLatin1String(" is open!"))) {
            identifying = true;
            identificationStarts.append(now());
            noteIdentificationRoad(text);
            lastIdentificationMs = -1;
        } else if (text.endsWith(QLatin1String(" is close!"))) {
            identifying = false;
            portCloses.append(now());
        }
    }

    // Check 2: a set command goes on the line only as the operator asked it, once, and never
    // after the device named another model than the one it was made for.
    void written(const QString &command)
    {
        Action *ineligible = nullptr;
        // An earlier one of the same text that a later one took the place of never goes: the
        // line is the later one's.
        Action *taken = nullptr;
        for (Action &action : actions) {
            if (action.state == Action::Pending && action.text == command
                && !supersededByTheOperator(action)
                && !namedOtherSince(action.model, action.ms, now())) {
                taken = &action;
                break;
            }
        }
        if (taken) {
            taken->state = Action::Written;
            return;
        }
        for (Action &action : actions) {
            if (action.state != Action::Pending || action.text != command)
                continue;
            if (namedOtherSince(action.model, action.ms, now())) {
                ineligible = ineligible ? ineligible : &action;
                continue;
            }
            action.state = Action::Written;
            return;
        }
        if (ineligible) {
            violate(2, QStringLiteral("%1 (action #%2, asked at %3 ms for the model %4) went on "
                                      "the line after the device named another model")
                           .arg(command)
                           .arg(ineligible->id)
                           .arg(ineligible->ms)
                           .arg(modelName(ineligible->model)));
            ineligible->state = Action::Written;
            return;
        }
        violate(2, QStringLiteral("%1 went on the line, and no action asked for it (or it went "
                                  "twice, or after it was named as not sent)")
                       .arg(command));
    }

    void refused(const QString &command, const QString &line)
    {
        refusals.append({now(), command});
        // One line names a stop command however often it was asked while it waited: the
        // window keeps it once.
        if (sixStops.contains(command)) {
            for (Action &action : actions) {
                if (action.state == Action::Pending && !action.arrived && action.text == command) {
                    action.state = Action::Refused;
                    refusalsToJudge.append({action.id, now(), line});
                }
            }
            return;
        }
        Action *named = nullptr;
        // An earlier one of the same text that a later one took the place of is not the one
        // named: the line is the later one's.
        for (Action &action : actions) {
            if (action.state == Action::Pending && !action.arrived && action.text == command
                && !supersededByTheOperator(action)) {
                named = &action;
                break;
            }
        }
        for (Action &action : actions) {
            if (named)
                break;
            if (action.state != Action::Pending || action.text != command)
                continue;
            if (!action.arrived) {
                named = &action;
                break;
            }
            named = named ? named : &action;
        }
        if (!named) {
            // A control's command is named before this test hears of it (the window takes the
            // control's signal first), and so is a button's: the action comes a moment later.
            orphanRefusals.append({0, now(), line});
            return;
        }
        named->state = Action::Refused;
        refusalsToJudge.append({named->id, now(), line});
    }

    // The window names the first set commands that it does not send in one turn one by one,
    // and counts the rest on one line with their registers (never a stop command): those are
    // the oldest of the pending ones on these registers that no line named.
    void refusedCounted(int count, const QStringList &registers, const QString &line)
    {
        for (Action &action : actions) {
            if (count == 0)
                break;
            // Stop commands and the operator's own commands are always named on lines of
            // their own: a count stands for a file's lines only.
            if (action.state != Action::Pending || action.arrived || action.stop
                || !action.fromFile || !registers.contains(action.code))
                continue;
            --count;
            refusals.append({now(), action.text});
            action.state = Action::Refused;
            refusalsToJudge.append({action.id, now(), line});
        }
    }

    void judgeRefusals()
    {
        const QList<Refusal> pending = refusalsToJudge;
        refusalsToJudge.clear();
        for (const Refusal &entry : pending) {
            const Action &action = actions.at(entry.action - 1);
            const QString &line = entry.line;
            // A stop command takes the place of what was asked before it for its register; the
            // window names that before this test hears of the stop command, which it does a
            // moment later.
            static const QRegularExpression replacedBy(
                QStringLiteral("\\(replaced by the (?:stop|operator's) command "
                               "(P[0-9A-F]{4} [0-9A-F]{4})\\)$"));
            const QRegularExpressionMatch replacement = replacedBy.match(line);
            if (replacement.hasMatch()) {
                bool found = false;
                bool sharesBits = false;
                for (const Action &later : qAsConst(actions)) {
                    if (later.id > action.id && later.code == action.code
                        && later.text == replacement.captured(1)) {
                        found = true;
                        sharesBits = sharesBits || later.stop || (later.bits & action.bits) != 0;
                    }
                }
                // Check 11: a file's line gives way to the operator's command for its bits only.
                if (found && action.fromFile && !sharesBits)
                    violate(11,
                            QStringLiteral("\"%1\": the line of action #%2 (%3, asked at %4 ms) "
                                           "sets other bits of %5 than the command named")
                                .arg(line)
                                .arg(action.id)
                                .arg(action.origin)
                                .arg(action.ms)
                                .arg(action.code));
                if (found)
                    continue;
                if (now() - entry.ms < replacementHeardMs) {
                    refusalsToJudge.append(entry);
                    continue;
                }
            }
            judgeStopOutcome(action, line);
            const bool portClosed = portClosedSince(action.ms, now());
            const bool otherModel = namedOtherSince(action.model, action.ms, now());
            // Check 1: a stop command is named as not sent only when the port closed or the
            // device named another model after the operator asked for it.
            if (action.stop && !action.arrived && !portClosed && !otherModel)
                violate(1, QStringLiteral("\"%1\": the stop command of action #%2 (asked at %3 ms) "
                                          "is not sent, though the port stayed open and the "
                                          "device named no other model")
                               .arg(line)
                               .arg(action.id)
                               .arg(action.ms));
            // Check 6: what a panel that looked ready was asked for is not refused unless
            // something happened since: the port closed, the device named another model or is
            // being identified, the operator switched autosend or picked a model, or asked
            // for something else on the same register.
            if (action.fromPanel && !portClosed && !otherModel
                && !identificationSince(action.ms, now()) && !operatorMovedSince(action.ms, now())
                && !replacedLater(action, entry.ms))
                violate(6, QStringLiteral("\"%1\": action #%2 (%3, asked at %4 ms) of a panel that "
                                          "looked ready is refused with nothing happened since")
                               .arg(line)
                               .arg(action.id)
                               .arg(action.origin)
                               .arg(action.ms));
        }
    }

    // -----------------------------------------------------------------------------------------
    // Check 7: a stop command is made for the panel shown, whichever way the identification
    // under way began

    // What began the identification under way, for the record.
    QString identificationRoad;

    void noteIdentificationRoad(const QString &consoleLine)
    {
        if (consoleLine.endsWith(QLatin1String(" is open!")))
            identificationRoad = portCloses.isEmpty() ? QStringLiteral("the port's first opening")
                                                      : QStringLiteral("the port opened again");
        else if (consoleLine.startsWith(QLatin1String("<- E")))
            identificationRoad = QStringLiteral("an 'E' reply");
        else if (consoleLine == timeoutText)
            identificationRoad = QStringLiteral("a time-out");
        else
            identificationRoad = QStringLiteral("a port error");
    }

    void judgeStopOutcome(const Action &action, const QString &line)
    {
        if (!action.stop || !line.endsWith(QLatin1String("(the device named another model)")))
            return;
        const QString during = action.road.isEmpty()
                                   ? QStringLiteral("no identification under way")
                                   : QStringLiteral("the identification after %1").arg(action.road);
        if (action.model == 0)
            violate(8, QStringLiteral("\"%1\": the stop command of action #%2 (asked at %3 ms, %4) "
                                      "was asked with no panel shown, and goes to whatever "
                                      "device answers")
                           .arg(line)
                           .arg(action.id)
                           .arg(action.ms)
                           .arg(during));
        else if (!namedOtherSince(action.model, action.ms, now()))
            violate(8, QStringLiteral("\"%1\": the stop command of action #%2 (asked at %3 ms, %4) "
                                      "for the panel of %5, though the device named no other "
                                      "model since")
                           .arg(line)
                           .arg(action.id)
                           .arg(action.ms)
                           .arg(during, modelName(action.model)));
    }

    void onDeviceLine(const QByteArray &line)
    {
        lastLineMs = now();
        const QString text = QString::fromLatin1(line).toUpper();
        const bool stop = sixStops.contains(text);
        if (stop)
            checkStopOrder(text);
        for (Action &action : actions) {
            if (!action.stop || action.arrived || action.state == Action::Refused)
                continue;
            if (stop && action.text == text) {
                action.arrived = true;
            } else if (!stop && ++action.linesAhead > linesAheadOfAStop) {
                violate(1, QStringLiteral("the stop command %1 of action #%2 (asked at %3 ms) "
                                          "still waits after %4 other lines reached the device")
                               .arg(action.text)
                               .arg(action.id)
                               .arg(action.ms)
                               .arg(action.linesAhead));
            }
        }
        checkQueue();
    }

    // Check 10: the stop command that has just reached the device holds the place of the first
    // asked of those of its text that wait (the same stop command asked again while it waits is
    // one command); no other stop command that has reached the device before it holds a place
    // asked later.
    void checkStopOrder(const QString &text)
    {
        const Action *arriving = nullptr;
        for (const Action &action : qAsConst(actions)) {
            if (action.stop && !action.arrived && action.state != Action::Refused
                && action.text == text) {
                arriving = &action;
                break;
            }
        }
        if (!arriving)
            return;
        for (const auto &before : qAsConst(stopArrivals)) {
            if (before.second != text && before.first > arriving->id) {
                const Action &other = actions.at(before.first - 1);
                violate(10, QStringLiteral("the stop command %1 of action #%2 (asked at %3 ms) "
                                           "reached the device after %4 of action #%5, asked "
                                           "later (at %6 ms)")
                                .arg(text)
                                .arg(arriving->id)
                                .arg(arriving->ms)
                                .arg(other.text)
                                .arg(other.id)
                                .arg(other.ms));
                return;
            }
        }
        stopArrivals.append({arriving->id, text});
    }

    // Check 4, on the link: a bounded queue, one identification request at a time.
    void checkQueue()
    {
        if (!portOpen())
            return;
        ComPortInspector inspector(link());
        const QList<QString> queue = inspector.queue();
        int reads = 0;
        int identifications = 0;
        for (const QString &command : queue) {
            if (!command.startsWith(QLatin1Char('P')))
                ++reads;
            if (command == QLatin1String("J0702\r"))
                ++identifications;
        }
        if (inspector.busy() && inspector.current() == QLatin1String("J0702\r"))
            ++identifications;
        if (reads > readsWaiting)
            violate(4, QStringLiteral("%1 read requests wait in the link's queue").arg(reads));
        if (identifications > 1)
            violate(4, QStringLiteral("%1 identification requests wait or are on the line")
                           .arg(identifications));
    }

    // The checks that time and the window's state make: 1 (the bound), 3 and 4.
    void checkTimes()
    {
        if (!bench.sim || !window())
            return;
        judgeRefusals();
        for (const Action &action : qAsConst(actions)) {
            if (action.stop && !action.arrived && action.state != Action::Refused
                && now() - action.ms > stopBoundMs)
                violate(1, QStringLiteral("the stop command %1 of action #%2 (asked at %3 ms) has "
                                          "not reached the device after %4 ms, nor is it named as "
                                          "not sent")
                               .arg(action.text)
                               .arg(action.id)
                               .arg(action.ms)
                               .arg(now() - action.ms));
        }
        checkOperatorCommands();
        // Check 3. The dialogue must go on while the port is open and an identification is
        // under way (whatever autosend says: its request must be on its way or coming), or
        // autosend is on with a description loaded. It may rest only when the operator
        // switched autosend off, when no description is loaded because the device named a
        // model without one, or cannot tell its model and the picker is open or was closed
        // without a pick: then nothing is under way and nothing is waited for.
        const bool active = portOpen() && (identifying || (autosendOn() && loadedModel() != 0));
        if (!active) {
            activeSince = -1;
        } else {
            if (activeSince < 0)
                activeSince = now();
            const qint64 quiet = now() - qMax(lastLineMs, activeSince);
            if (quiet > gapBoundMs)
                violate(3, QStringLiteral("nothing reached the device for %1 ms while the port is "
                                          "open and %2")
                               .arg(quiet)
                               .arg(identifying ? QStringLiteral("an identification is under way")
                                                : QStringLiteral("autosend is on with the "
                                                                 "description of %1 loaded")
                                                      .arg(modelName(loadedModel()))));
        }
        checkQueue();
    }

    // Check 7: what the operator asks goes ahead of a settings file's lines. While nothing is
    // being identified, an operator's command waits only for the line on the wire, the stop
    // commands and the operator's own commands asked before it (its bound, taken when it was
    // asked), however many of a file's lines wait. During an identification it may be kept for
    // the answer (and is named as waiting); its clock starts again when the identification ends.
    // A command named as not sent, or dropped with a closed port, is the other checks' matter.
    void checkOperatorCommands()
    {
        if (wasIdentifying && !identifying)
            identificationEndedMs = now();
        wasIdentifying = identifying;
        if (identifying || !portOpen())
            return;
        for (const Action &action : qAsConst(actions)) {
            if (action.stop || action.fromFile || action.state != Action::Pending)
                continue;
            if (portClosedSince(action.ms, now()) || supersededByTheOperator(action))
                continue;
            const qint64 since = qMax(action.ms, identificationEndedMs);
            if (now() - since <= action.boundMs)
                continue;
            int fileLinesWaiting = 0;
            for (const Action &line : qAsConst(actions))
                fileLinesWaiting += line.fromFile && line.state == Action::Pending ? 1 : 0;
            violate(7, QStringLiteral("the operator's command %1 of action #%2 (%3, asked at %4 "
                                      "ms) has not reached the device %5 ms after %6, beyond its "
                                      "bound of %7 ms, with %8 lines of a settings file waiting")
                           .arg(action.text)
                           .arg(action.id)
                           .arg(action.origin)
                           .arg(action.ms)
                           .arg(now() - since)
                           .arg(since == action.ms ? QStringLiteral("it was asked")
                                                   : QStringLiteral("the identification ended"))
                           .arg(action.boundMs)
                           .arg(fileLinesWaiting));
            return;
        }
    }

    // Check 5: every register holds, and every value label shows, "--" or a value the device
    // sent (a set-point may show the operator's own step before the device has told it).
    void checkShown()
    {
        if (!bench.sim || !window())
            return;
        const QMap<QString, Command *> registers = MainWindowInspector::registers(window());
        for (auto it = registers.cbegin(); it != registers.cend(); ++it) {
            Command *command = it.value();
            if (!command->hasValue())
                continue;
            const quint16 value = quint16(command->rawValue() & 0xFFFF);
            if (!bench.sim->sentValues(it.key()).contains(value))
                violate(5, QStringLiteral("register %1 holds %2, which the device never sent")
                               .arg(it.key(), hex4(value)));
        }
        const quint16 model = MainWindowInspector::panelModel(window());
        static const char *const valueLabels[] = {"minLabel",
                                                  "maxLabel",
                                                  "setValueLabel",
                                                  "currValueUnitLabel",
                                                  "minUnitProgressLabel",
                                                  "maxUnitProgressLabel",
                                                  "currValueLine",
                                                  "minCompactLabel",
                                                  "maxCompactLabel",
                                                  "realValueUnitCompactLabel",
                                                  "currValueCompactLine",
                                                  "valueLabel"};
        for (ParameterController *control : MainWindowInspector::controls(window())) {
            const QString title = titleOfControl(control);
            const QStringList codes = controlRegisters.value(model).value(title);
            for (QWidget *form :
                 {control->bigForm(), control->compactForm(), control->textForm()}) {
                if (!form)
                    continue;
                for (const char *name : valueLabels) {
                    // Without a measured value these two stand unseen, in the colour of the
                    // background.
                    if (!control->hasRealValue()
                        && (qstrcmp(name, "setValueLabel") == 0
                            || qstrcmp(name, "realValueUnitCompactLabel") == 0))
                        continue;
                    QWidget *widget = form->findChild<QWidget *>(QLatin1String(name));
                    if (!widget || !widget->isVisible())
                        continue;
                    QString text;
                    if (auto *label = qobject_cast<QLabel *>(widget))
                        text = label->text();
                    else if (auto *edit = qobject_cast<QLineEdit *>(widget))
                        text = edit->text();
                    else
                        continue;
                    if (!shownIsKnown(text, codes, registers))
                        violate(5, QStringLiteral("\"%1\" of the control %2 (%3) shows a value "
                                                  "that no one sent")
                                       .arg(text, title, QLatin1String(name)));
                }
            }
        }
    }

    bool shownIsKnown(QString text, const QStringList &codes,
                      const QMap<QString, Command *> &registers) const
    {
        for (const char *prefix : {"min=", "max=", "set=", "real="}) {
            if (text.startsWith(QLatin1String(prefix)))
                text = text.mid(int(qstrlen(prefix)));
        }
        text = text.trimmed();
        if (text.isEmpty() || text.startsWith(QLatin1String("--")))
            return true;
        static const QRegularExpression number(QStringLiteral("^[-+]?[0-9][0-9.,\\s]*"));
        const QString digits = number.match(text).captured(0).trimmed();
        bool ok = false;
        double shown = numberLocale.toDouble(digits, &ok);
        if (!ok)
            shown = QLocale::c().toDouble(digits, &ok);
        if (!ok)
            return false;
        const int separator = qMax(digits.lastIndexOf(numberLocale.decimalPoint()),
                                   digits.lastIndexOf(QLatin1Char('.')));
        const int decimals = separator < 0 ? 0 : digits.size() - separator - 1;
        const double tolerance = 1.01 * std::pow(10.0, -decimals) + 1e-9;
        for (const QString &code : codes) {
            Command *command = registers.value(code, nullptr);
            if (!command)
                continue;
            QSet<quint16> known = bench.sim->sentValues(code);
            known.unite(askedValues.value(code));
            for (quint16 raw : qAsConst(known)) {
                const int value = command->lowestRaw() < 0 ? int(qint16(raw)) : int(raw);
                double expected = value / command->divider();
                if (command->isTemperature() && command->temperatureSymbol() == QLatin1String("F"))
                    expected = expected * 9.0 / 5.0 + 32.0;
                if (std::fabs(expected - shown) <= tolerance)
                    return true;
            }
        }
        return false;
    }

    // Every command a parameter control makes is an action of the operator.
    void watchControls()
    {
        for (ParameterController *control : liveControls()) {
            bool known = false;
            for (const QPointer<ParameterController> &watched : qAsConst(watchedControls))
                known = known || watched == control;
            if (known)
                continue;
            watchedControls.append(control);
            connect(control, &ParameterController::changeValue, runContext.get(),
                    [this, control](const QString &command) {
                        ask(command, panelModel(),
                            QStringLiteral("control %1").arg(titleOfControl(control)), true);
                    });
        }
    }

    // -----------------------------------------------------------------------------------------
    // The operator's steps

    template<typename T>
    T *visibleIn(ParameterController *control, const char *name) const
    {
        for (QWidget *form : {control->bigForm(), control->compactForm()}) {
            auto *widget = form ? form->findChild<T *>(QLatin1String(name)) : nullptr;
            if (widget && widget->isVisible() && widget->isEnabled())
                return widget;
        }
        return nullptr;
    }

    QList<ParameterController *> settableControls() const
    {
        QList<ParameterController *> found;
        for (ParameterController *control : MainWindowInspector::controls(window())) {
            if (control->isReadOnly())
                continue;
            if (visibleIn<QPushButton>(control, "plusButton")
                || visibleIn<QPushButton>(control, "plusCompactButton"))
                found << control;
        }
        return found;
    }

    // One of the controls the operator can set now, drawn at random; none while a dialog is open.
    ParameterController *randomSettableControl()
    {
        if (modalOpen())
            return nullptr;
        const QList<ParameterController *> controls = settableControls();
        if (controls.isEmpty())
            return nullptr;
        return controls.at(between(0, controls.size() - 1));
    }

    bool clickStateButton(const QString &name, const QString &code)
    {
        QPushButton *button = bench.button(name);
        if (modalOpen() || !button->isVisible() || !button->isEnabled())
            return false;
        const quint16 model = panelModel();
        // A click asks for the other state than the button shows (a stop command that cannot go
        // out at once leaves it showing the state before, until it has gone out).
        const bool wasChecked = button->isChecked();
        QTest::mouseClick(button, Qt::LeftButton);
        // The button's entry in the sample descriptions: 0002 runs, 0010 stops.
        const QString command = QStringLiteral("P%1 %2").arg(
            code, wasChecked ? QStringLiteral("0010") : QStringLiteral("0002"));
        note(QStringLiteral("operator: clicks %1, asking for %2").arg(name, command));
        ask(command, model, name, true);
        checkStopShownDone(button, command);
        return true;
    }

    // Check 8: right after the click no command can have gone out (the port reports its writes
    // from the event loop), so a stop command asked with the button shows the button as it was,
    // unless the window named the stop command as not sent at once (the button then shows the
    // device's state).
    void checkStopShownDone(QPushButton *button, const QString &command)
    {
        if (!sixStops.contains(command) || button->isChecked())
            return;
        for (const Mark &refusal : qAsConst(refusals)) {
            if (refusal.text == command && refusal.ms >= now() - 1)
                return;
        }
        violate(9, QStringLiteral("%1 shows %2 as done before it went out")
                       .arg(button->objectName(), command));
    }

    // A click on one of the panel's option check boxes: it asks for the option's value that
    // sets its bit, or the one that clears it, as the box shows after the click.
    bool clickOption()
    {
        auto *box = window()->findChild<QGroupBox *>(QStringLiteral("specialParamBox"));
        if (modalOpen() || !box)
            return false;
        QList<QCheckBox *> options;
        for (QCheckBox *option : box->findChildren<QCheckBox *>()) {
            if (option->isVisible() && option->isEnabled())
                options << option;
        }
        if (options.isEmpty())
            return false;
        QCheckBox *option = options.at(between(0, options.size() - 1));
        const quint16 model = panelModel();
        QTest::mouseClick(option, Qt::LeftButton, Qt::NoModifier, QPoint(4, option->height() / 2));
        QString command;
        for (const Option &known : laserDriverOptions) {
            if (option->text() == QLatin1String(known.caption))
                command = QStringLiteral("P0700 %1")
                              .arg(QLatin1String(option->isChecked() ? known.on : known.off));
        }
        if (command.isEmpty())
            return false;
        note(QStringLiteral("operator: clicks \"%1\", asking for %2").arg(option->text(), command));
        ask(command, model, option->text(), true);
        return true;
    }

    bool typeCommand(bool stop)
    {
        if (modalOpen() || !portOpen())
            return false;
        QString command;
        if (stop) {
            command = sixStops.at(between(0, sixStops.size() - 1));
        } else {
            const QStringList registersOfModel
                = valueRegisters(loadedModel() ? loadedModel() : laserDriver);
            const QString code = registersOfModel.at(between(0, registersOfModel.size() - 1));
            command = QStringLiteral("P%1 %2").arg(code, hex4(uint(between(1, 1400))));
            if (chance(20))
                command = QStringLiteral("P0200 01F4");
            if (panelModel() == laserDriver && chance(15)) {
                const Option &option = laserDriverOptions[between(0, 1)];
                command = QStringLiteral("P0700 %1")
                              .arg(QLatin1String(chance(50) ? option.on : option.off));
            }
        }
        if (chance(30))
            command = command.toLower();
        note(QStringLiteral("operator: types \"%1\"").arg(command));
        ask(command, panelModel(), QStringLiteral("console"), false);
        bench.sendFromConsole(command);
        return true;
    }

    bool stepSetPoint()
    {
        ParameterController *control = randomSettableControl();
        if (!control)
            return false;
        const bool plus = chance(50);
        QPushButton *button = visibleIn<QPushButton>(control, plus ? "plusButton" : "minusButton");
        if (!button)
            button = visibleIn<QPushButton>(control,
                                            plus ? "plusCompactButton" : "minusCompactButton");
        if (!button)
            return false;
        note(QStringLiteral("operator: clicks %1 of %2")
                 .arg(plus ? "+" : "-", titleOfControl(control)));
        QTest::mouseClick(button, Qt::LeftButton);
        return true;
    }

    bool moveSlider()
    {
        ParameterController *control = randomSettableControl();
        if (!control)
            return false;
        QSlider *slider = visibleIn<QSlider>(control, "valueSlider");
        if (!slider)
            return false;
        const int span = slider->maximum() - slider->minimum();
        const int to = slider->minimum() + int(rng.bounded(uint(qMax(1, qMin(span, 1 << 20)))));
        note(QStringLiteral("operator: moves the slider of %1 to %2")
                 .arg(titleOfControl(control))
                 .arg(to));
        // Pressed, moved and released in one go: the handle never rests held between steps.
        slider->setSliderDown(true);
        slider->setSliderPosition(to);
        slider->setSliderDown(false);
        return true;
    }

    bool clickAutosend()
    {
        QPushButton *button = bench.button(QStringLiteral("consoleStartStopButton"));
        if (modalOpen() || !button->isEnabled())
            return false;
        note(QStringLiteral("operator: clicks \"%1\"").arg(button->text()));
        operatorMoves.append(now());
        QTest::mouseClick(button, Qt::LeftButton);
        return true;
    }

    bool answerPicker()
    {
        if (!pickerOpen())
            return false;
        if (chance(70)) {
            QComboBox *list = pickerList(window());
            const int index = between(0, list->count() - 1);
            list->setCurrentIndex(index);
            note(QStringLiteral("operator: picks \"%1\"").arg(list->currentText()));
            operatorMoves.append(now());
            pickerButton(window(), QDialogButtonBox::Ok)->click();
            // A picked model ends the identification, loaded or not.
            identifying = false;
        } else {
            note(QStringLiteral("operator: closes the picker"));
            pickerButton(window(), QDialogButtonBox::Cancel)->click();
        }
        return true;
    }

    bool openPicker()
    {
        QPushButton *button = bench.button(QStringLiteral("devSelectButton"));
        if (modalOpen() || !button->isVisible() || !button->isEnabled())
            return false;
        note(QStringLiteral("operator: opens the picker"));
        QTest::mouseClick(button, Qt::LeftButton);
        return true;
    }

    // Notes that `who` loads the settings file at the path (its lines, the DEVICE line first) for
    // the model, and asks each of its value lines as a line of that file. Returns the index of the
    // first of those actions.
    int askFileLines(const QString &who, const QString &path, const QStringList &lines,
                     quint16 model)
    {
        note(QStringLiteral("%1: loads a settings file of %2 lines for %3")
                 .arg(who, QString::number(lines.size()), modelName(model)));
        const int first = actions.size();
        for (int i = 1; i < lines.size(); ++i) {
            const QStringList parts = lines.at(i).split(QLatin1Char(':'));
            ask(QStringLiteral("P%1 %2").arg(parts.at(0), parts.at(1)), model,
                QStringLiteral("file %1 line %2").arg(path).arg(i + 1), false);
        }
        return first;
    }

    bool loadFile(bool rightModel, bool big)
    {
        if (modalOpen() || !portOpen())
            return false;
        if (big && bigFiles >= 2)
            return false;
        const quint16 shown = loadedModel() ? loadedModel() : laserDriver;
        const quint16 model
            = rightModel ? shown : (shown == laserDriver ? tecController : laserDriver);
        const QStringList codes = valueRegisters(model);
        QStringList lines{QStringLiteral("DEVICE:%1").arg(hex4(model))};
        if (big) {
            ++bigFiles;
            // The same line again and again, as a file that a script wrote.
            const QString line
                = QStringLiteral("%1:%2").arg(codes.first(), hex4(uint(between(1, 1400))));
            for (int i = 0; i < 1000; ++i)
                lines << line;
        } else {
            for (const QString &code : codes)
                lines << QStringLiteral("%1:%2").arg(code, hex4(uint(between(1, 1400))));
            // The laser driver's options, each set or cleared, as a saved file has them.
            if (model == laserDriver && chance(50)) {
                for (const Option &option : laserDriverOptions)
                    lines << QStringLiteral("0700:%1").arg(
                        QLatin1String(chance(50) ? option.on : option.off));
            }
        }
        const QString path = QStringLiteral("settings-%1.zvt").arg(steps.size());
        if (!writeFile(path, lines.join(QLatin1Char('\n')).toLatin1() + '\n'))
            return false;
        const int first = askFileLines(QStringLiteral("operator"), path, lines, model);
        boxes.arm(QStringLiteral("OK"));
        QMetaObject::invokeMethod(window(), "readSettingsFile", Qt::DirectConnection,
                                  Q_ARG(QString, path));
        const QStringList seen = boxes.disarm();
        for (const QString &text : seen)
            note(QStringLiteral("operator: answers \"%1\" with OK").arg(text));
        const QString said = seen.join(QString());
        if (said.contains(QLatin1String("another device"))
            || said.contains(QLatin1String(" is not loaded: "))) {
            // Refused whole (for another model, or with no model named to check it against):
            // none of its lines is a command.
            for (int i = first; i < actions.size(); ++i) {
                if (actions[i].state == Action::Pending) {
                    actions[i].state = Action::Refused;
                    actions[i].fileRefused = true;
                }
            }
        }
        return true;
    }

    bool clickConnect()
    {
        if (modalOpen())
            return false;
        const bool wasOpen = portOpen();
        const QString answer = chance(50) ? QStringLiteral("OK") : QStringLiteral("Cancel");
        note(wasOpen ? QStringLiteral("operator: clicks the connect button to close the port")
                     : QStringLiteral("operator: clicks the connect button to open the port"));
        boxes.arm(answer);
        bench.clickConnect();
        for (const QString &text : boxes.disarm())
            note(QStringLiteral("operator: answers \"%1\" with %2").arg(text, answer));
        return true;
    }

    bool changeView()
    {
        if (modalOpen())
            return false;
        switch (between(0, 2)) {
        case 0:
            note(QStringLiteral("operator: switches the compact view"));
            bench.action(QStringLiteral("actionCompact_view"))->trigger();
            break;
        case 1:
            if (!bench.button(QStringLiteral("controlsVisibleButton"))->isVisible())
                return false;
            note(QStringLiteral("operator: clicks \"%1\"")
                     .arg(bench.button(QStringLiteral("controlsVisibleButton"))->text()));
            QTest::mouseClick(bench.button(QStringLiteral("controlsVisibleButton")),
                              Qt::LeftButton);
            break;
        default: {
            const bool fahrenheit = chance(50);
            note(QStringLiteral("operator: shows temperatures in %1").arg(fahrenheit ? "F" : "C"));
            bench
                .action(fahrenheit ? QStringLiteral("actionTemperature_in_F")
                                   : QStringLiteral("actionTemperature_in_C"))
                ->trigger();
            break;
        }
        }
        return true;
    }

    // After a pulled cable the device is back on a new line; the operator points the port at
    // it and connects.
    bool reconnectToTheNewLine()
    {
        if (modalOpen() || portOpen() || !bench.sim->isOpen())
            return false;
        if (globalAppSettings.comPort() != bench.sim->slavePath()) {
            note(QStringLiteral("operator: chooses the port %1").arg(bench.sim->slavePath()));
            globalAppSettings.setComPort(bench.sim->slavePath());
        }
        return clickConnect();
    }

    // -----------------------------------------------------------------------------------------
    // The device's behaviour

    void deviceStep()
    {
        DeviceSimulator *sim = bench.sim.get();
        switch (between(0, 11)) {
        case 0:
        case 1:
            note(QStringLiteral("device: answers normally again"));
            sim->setSilent(false);
            sim->setReplyDelay(0);
            sim->setRejectedRegisters({});
            sim->setRejectingAll(false);
            break;
        case 2: {
            const QStringList codes
                = modelRegisters.value(loadedModel() ? loadedModel() : laserDriver);
            const QString code = codes.at(between(0, codes.size() - 1));
            note(QStringLiteral("device: answers every request of %1 with 'E'").arg(code));
            sim->setRejectedRegisters({code});
            break;
        }
        case 3:
            note(QStringLiteral("device: answers every request with 'E'"));
            sim->setRejectingAll(true);
            break;
        case 4: {
            const int ms = between(300, 3000);
            note(QStringLiteral("device: falls silent for %1 ms").arg(ms));
            sim->beSilentFor(ms);
            break;
        }
        case 5: {
            const int ms = between(100, 800);
            note(QStringLiteral("device: answers %1 ms late").arg(ms));
            sim->setReplyDelay(ms);
            break;
        }
        case 6: {
            const quint16 model = QList<quint16>{modelUnknown, modelUnknown, tecController,
                                                 undescribed,  laserDriver,  laserDriver}
                                      .at(between(0, 5));
            note(QStringLiteral("device: names itself %1 from now on").arg(modelName(model)));
            sim->setModelId(model);
            break;
        }
        case 7:
        case 8:
            note(QStringLiteral("device: sends a line unasked"));
            sim->send(DeviceSimulator::valueReply(QStringLiteral("0800"),
                                                  sim->registerValue(QStringLiteral("0800"))));
            break;
        case 9: {
            if (floodEndsMs >= 0)
                break;
            const int every = between(1, 4);
            const int ms = between(500, 3000);
            note(QStringLiteral("device: floods the line, a line every %1 ms for %2 ms")
                     .arg(every)
                     .arg(ms));
            sim->sendUnasked(every);
            floodEndsMs = now() + ms;
            break;
        }
        case 10:
            if (!sim->isOpen() || !chance(40))
                break;
            note(QStringLiteral("device: the cable is pulled"));
            sim->readWaitingLines();
            sim->hangUp();
            // The line's name is gone with it: another program's pseudo-terminal may take that
            // name now, and a click on the connect button must not reach it.
            globalAppSettings.setComPort(QStringLiteral("/dev/drivant-line-gone"));
            break;
        default:
            if (sim->isOpen())
                break;
            QVERIFY(sim->comeBack());
            note(QStringLiteral("device: is back on %1").arg(sim->slavePath()));
            break;
        }
    }

    void operatorStep()
    {
        if (pickerOpen()) {
            if (chance(60))
                answerPicker();
            return;
        }
        for (int tries = 0; tries < 10; ++tries) {
            bool done = false;
            switch (between(0, 21)) {
            case 0:
            case 1:
            case 2:
                done = clickStateButton(QStringLiteral("laserButton"), QStringLiteral("0700"));
                break;
            case 3:
            case 4:
                done = clickStateButton(QStringLiteral("tecButton"), QStringLiteral("0A1A"));
                break;
            case 5:
            case 6:
                done = typeCommand(true);
                break;
            case 7:
                done = typeCommand(false);
                break;
            case 8:
            case 9:
            case 10:
                done = stepSetPoint();
                break;
            case 11:
                done = moveSlider();
                break;
            case 12:
            case 13:
                done = clickAutosend();
                break;
            case 14:
                done = openPicker();
                break;
            case 15:
                done = loadFile(chance(60), chance(25));
                break;
            case 16:
            case 17:
                done = reconnectToTheNewLine();
                if (!done && chance(50))
                    done = clickConnect();
                break;
            case 18:
                done = changeView();
                break;
            case 19:
                done = clickOption();
                break;
            default:
                done = reconnectToTheNewLine();
                break;
            }
            if (done)
                return;
        }
    }

    // Lets the event loop run for a while, checking as it goes.
    void pause(int ms)
    {
        const qint64 until = now() + ms;
        waitUntil(
            [&]() {
                watchControls();
                return now() >= until || !failure.isEmpty();
            },
            ms + patienceMs);
        afterStep();
    }

    void afterStep()
    {
        if (floodEndsMs >= 0 && now() >= floodEndsMs) {
            note(QStringLiteral("device: stops flooding the line"));
            bench.sim->sendUnasked(0);
            floodEndsMs = -1;
        }
        watchControls();
        checkTimes();
        checkShown();
    }

    // -----------------------------------------------------------------------------------------
    // The end of a run: faults off, port open, autosend on; then the device holds what the
    // operator asked last.

    // Both models of this test have a laser or a TEC stage, whose button the window shows while
    // the panel is enabled and hides while it is disabled.
    bool panelReady() const
    {
        return bench.button(QStringLiteral("laserButton"))->isVisible()
               || bench.button(QStringLiteral("tecButton"))->isVisible();
    }

    bool settled(quint16 model)
    {
        if (!portOpen() || identifying || loadedModel() != model || !autosendOn() || modalOpen()
            || !panelReady())
            return false;
        // Every stop command asked has arrived or is named, nothing is waiting in the queue, and
        // since the last set command the device received a whole pass of polling.
        for (const Action &action : qAsConst(actions)) {
            if (action.stop && !action.arrived && action.state != Action::Refused)
                return false;
        }
        for (const QString &command : ComPortInspector(link()).queue()) {
            if (command.startsWith(QLatin1Char('P')))
                return false;
        }
        const QList<QByteArray> lines = bench.received();
        int reads = 0;
        for (int i = lines.size() - 1; i >= 0 && !lines.at(i).startsWith('P'); --i)
            reads += lines.at(i).startsWith('J') ? 1 : 0;
        return reads >= 2 * modelRegisters.value(model).size();
    }

    void settle()
    {
        note(QStringLiteral("settling: faults off, port open, autosend on"));
        DeviceSimulator *sim = bench.sim.get();
        sim->sendUnasked(0);
        floodEndsMs = -1;
        sim->setSilent(false);
        sim->setReplyDelay(0);
        sim->setRejectedRegisters({});
        sim->setRejectingAll(false);
        if (sim->modelId() != laserDriver && sim->modelId() != tecController)
            sim->setModelId(laserDriver);
        if (!sim->isOpen())
            QVERIFY(sim->comeBack());
        const quint16 model = sim->modelId();
        qint64 lastMove = now();
        int waiting = 0;
        for (const Action &action : qAsConst(actions))
            waiting += action.state == Action::Pending && !action.arrived ? 1 : 0;
        const qint64 boundMs = settleBaseMs + waiting * settlePerCommandMs;
        const bool done = waitUntil(
            [&]() {
                afterStep();
                if (!failure.isEmpty())
                    return true;
                if (settled(model))
                    return true;
                if (now() - lastMove < 3000)
                    return false;
                // The operator does what brings the dialogue back, one thing at a time.
                lastMove = now();
                if (pickerOpen()) {
                    const int index = pickerList(window())->findText(
                        model == laserDriver ? QStringLiteral("TLD-1500")
                                             : QStringLiteral("TEC-200"),
                        Qt::MatchStartsWith);
                    pickerList(window())->setCurrentIndex(index);
                    note(QStringLiteral("settling: picks %1")
                             .arg(pickerList(window())->currentText()));
                    operatorMoves.append(now());
                    pickerButton(window(), QDialogButtonBox::Ok)->click();
                    identifying = false;
                } else if (!portOpen()) {
                    globalAppSettings.setComPort(sim->slavePath());
                    note(QStringLiteral("settling: opens the port %1").arg(sim->slavePath()));
                    boxes.arm(QStringLiteral("OK"));
                    bench.clickConnect();
                    boxes.disarm();
                } else if (!identifying && loadedModel() == model && !panelReady()) {
                    // A device that could not tell its model, with the picker closed without
                    // a pick, leaves the panel disabled while it is polled; a new connection
                    // identifies the device, which answers normally now.
                    note(QStringLiteral("settling: closes the port to open it again, its panel "
                                        "being disabled"));
                    boxes.arm(QStringLiteral("OK"));
                    bench.clickConnect();
                    boxes.disarm();
                } else if (!identifying && loadedModel() == model && !autosendOn()) {
                    note(QStringLiteral("settling: switches autosend on"));
                    operatorMoves.append(now());
                    QTest::mouseClick(bench.button(QStringLiteral("consoleStartStopButton")),
                                      Qt::LeftButton);
                } else if (!identifying && loadedModel() != model) {
                    note(QStringLiteral("settling: closes the port to open it again"));
                    boxes.arm(QStringLiteral("OK"));
                    bench.clickConnect();
                    boxes.disarm();
                }
                return false;
            },
            int(boundMs));
        if (!done) {
            // A stop command that never came holds the settling up: that is the rule broken.
            for (const Action &action : qAsConst(actions)) {
                if (action.stop && !action.arrived && action.state != Action::Refused)
                    violate(1, QStringLiteral("the stop command %1 of action #%2 (asked at %3 ms) "
                                              "never reached the device, nor is it named as not "
                                              "sent")
                                   .arg(action.text)
                                   .arg(action.id)
                                   .arg(action.ms));
            }
            violate(3, QStringLiteral("the dialogue did not settle within %1 ms, its bound with %2 "
                                      "set commands waiting at its start (port %3, %4, "
                                      "description of %5, autosend %6)")
                           .arg(boundMs)
                           .arg(waiting)
                           .arg(portOpen() ? "open" : "closed")
                           .arg(identifying ? "identifying" : "not identifying")
                           .arg(modelName(loadedModel()))
                           .arg(autosendOn() ? "on" : "off"));
        }
        if (!failure.isEmpty())
            return;
        note(QStringLiteral("settled"));
        checkLastActions();
        if (failure.isEmpty())
            probeOperatorAheadOfAFile(model);
    }

    // Check 7 met in every run, whatever the walk did: with the dialogue settled, a settings file
    // whose lines take far longer than check 7's bound is being sent when the operator types a
    // set command; the command must reach the device within its bound. Autosend switched off and
    // on again then names the file's lines still waiting as not sent.
    void probeOperatorAheadOfAFile(quint16 model)
    {
        const QStringList codes = valueRegisters(model);
        // No device line: a device that cannot tell its model was picked as `model`, and the
        // window compares a device line with the id the device answered, so such a file would be
        // refused whole and the probe would wait out its bounds for nothing. A line without a
        // colon is passed over and keeps the lines' numbers.
        QStringList lines{QStringLiteral("probe")};
        for (int i = 0; i < 1000; ++i)
            lines << QStringLiteral("%1:%2").arg(codes.last(), hex4(uint(1 + i % 1000)));
        const QString path = QStringLiteral("settings-probe.zvt");
        if (!writeFile(path, lines.join(QLatin1Char('\n')).toLatin1() + '\n')) {
            failure = QStringLiteral("the probe's settings file cannot be written");
            return;
        }
        const int first = askFileLines(QStringLiteral("probe"), path, lines, model);
        QMetaObject::invokeMethod(window(), "readSettingsFile", Qt::DirectConnection,
                                  Q_ARG(QString, path));
        auto fileLinesWritten = [&]() {
            int written = 0;
            for (int i = first; i < actions.size(); ++i)
                written += actions.at(i).state == Action::Written ? 1 : 0;
            return written;
        };
        waitUntil(
            [&]() {
                afterStep();
                return fileLinesWritten() >= 5 || !failure.isEmpty();
            },
            int(settleBaseMs));
        if (!failure.isEmpty())
            return;
        const QString command = QStringLiteral("P%1 0123").arg(codes.first());
        note(QStringLiteral("probe: types \"%1\"").arg(command));
        const int typed = ask(command, model, QStringLiteral("console"), false).id;
        bench.sendFromConsole(command);
        const qint64 bound = actions.at(typed - 1).boundMs;
        waitUntil(
            [&]() {
                afterStep();
                return actions.at(typed - 1).state != Action::Pending || !failure.isEmpty();
            },
            int(2 * bound));
        if (!failure.isEmpty())
            return;
        if (actions.at(typed - 1).state != Action::Written)
            violate(7,
                    QStringLiteral("the probe's command %1 did not reach the device").arg(command));
        QPushButton *autosend = bench.button(QStringLiteral("consoleStartStopButton"));
        note(QStringLiteral("probe: switches autosend off and on"));
        operatorMoves.append(now());
        QTest::mouseClick(autosend, Qt::LeftButton);
        QTest::mouseClick(autosend, Qt::LeftButton);
        waitUntil(
            [&]() {
                afterStep();
                return !failure.isEmpty() || fileLinesWritten() + refusedSince(first) >= 1000;
            },
            int(settleBaseMs));
    }

    int refusedSince(int first) const
    {
        int refused = 0;
        for (int i = first; i < actions.size(); ++i)
            refused += actions.at(i).state == Action::Refused ? 1 : 0;
        return refused;
    }

    // Check 4, at the end: for every register the operator acted on (and for each bit of a state
    // register apart), the device holds the last action that was not named as not sent, or that
    // a later one of the operator's took the place of. Named commands are matched to the actions
    // they can stand for, the latest first.
    void checkLastActions()
    {
        QList<QPair<QString, quint16>> groups;
        for (const Action &action : qAsConst(actions)) {
            const QPair<QString, quint16> group{action.code, effectOn(action.code, action.value)};
            if (!groups.contains(group))
                groups << group;
        }
        for (const auto &group : qAsConst(groups)) {
            const QString &code = group.first;
            const quint16 effect = group.second;
            const quint16 held = bench.sim->registerValue(code);
            // A state register's value that the simulated device takes as something else than
            // a run, a stop or an option's bit is not followed.
            bool modelled = true;
            QList<const Action *> onGroup;
            for (const Action &action : qAsConst(actions)) {
                if (action.code != code)
                    continue;
                const quint16 of = effectOn(code, action.value);
                modelled = modelled && of != 0;
                if (of == effect)
                    onGroup << &action;
            }
            if (!modelled)
                continue;
            auto holds = [&](const Action *action) {
                if (!isStateRegister(code))
                    return action->value == held;
                if (effect == DeviceSimulator::runningBit)
                    return (action->value == 0x0002) == ((held & DeviceSimulator::runningBit) != 0);
                return ((action->value & 0x8000) != 0) == ((held & effect) != 0);
            };
            QVector<bool> used(refusals.size(), false);
            for (int i = onGroup.size() - 1; i >= 0; --i) {
                const Action *action = onGroup.at(i);
                if (action->fileRefused)
                    continue;
                if (holds(action))
                    break;
                if (action->state == Action::Pending && supersededByTheOperator(*action))
                    continue;
                int named = -1;
                for (int r = refusals.size() - 1; r >= 0 && named < 0; --r) {
                    if (!used.at(r) && refusals.at(r).text == action->text
                        && refusals.at(r).ms >= action->ms)
                        named = r;
                }
                // One line names a stop command however often it was asked while it waited.
                if (named < 0 && action->stop) {
                    for (int r = refusals.size() - 1; r >= 0 && named < 0; --r) {
                        if (refusals.at(r).text == action->text && refusals.at(r).ms >= action->ms)
                            named = r;
                    }
                }
                if (named < 0) {
                    violate(4, QStringLiteral("the device holds %1 in register %2, but the last "
                                              "action on it%3 that is not named as not sent is "
                                              "#%4, %5 (%6, asked at %7 ms)")
                                   .arg(hex4(held), code,
                                        isStateRegister(code)
                                            ? QStringLiteral(" for the bit %1").arg(hex4(effect))
                                            : QString())
                                   .arg(action->id)
                                   .arg(action->text, action->origin)
                                   .arg(action->ms));
                    return;
                }
                used[named] = true;
            }
        }
    }

    // -----------------------------------------------------------------------------------------

    // The record goes straight to the error output: the test library keeps only so many
    // messages of a test, and a run's record is longer.
    static void out(const char *format, ...) Q_ATTRIBUTE_FORMAT_PRINTF(1, 2)
    {
        va_list arguments;
        va_start(arguments, format);
        std::vfprintf(stderr, format, arguments);
        va_end(arguments);
        std::fputc('\n', stderr);
    }

    // The whole run on one time line: the steps, what went over the line and what the console
    // said, then the actions and what became of them.
    void printRecord()
    {
        out("seed %u: %s", seed, qPrintable(failure));
        out("replay: DRIVANT_DIALOGUE_SEED=%u DRIVANT_DIALOGUE_STEPS=%lld", seed,
            envNumber("DRIVANT_DIALOGUE_STEPS", defaultSteps));
        QList<Mark> record;
        for (const Mark &step : qAsConst(steps))
            record.append({step.ms, QStringLiteral("STEP     ") + step.text});
        if (bench.sim) {
            for (const auto &line : bench.sim->receivedLines())
                record.append(
                    {line.ms, QStringLiteral("device got   ") + QString::fromLatin1(line.text)});
            for (const auto &line : bench.sim->sentLines())
                record.append(
                    {line.ms, QStringLiteral("device sent  ") + QString::fromLatin1(line.text)});
        }
        for (const Mark &line : qAsConst(consoleLog))
            record.append({line.ms, QStringLiteral("console  ") + line.text});
        std::stable_sort(record.begin(), record.end(),
                         [](const Mark &a, const Mark &b) { return a.ms < b.ms; });
        for (const Mark &entry : qAsConst(record))
            out("%7lld ms  %s", entry.ms, qPrintable(entry.text));
        for (const Action &action : qAsConst(actions)) {
            static const char *const states[] = {"pending", "written", "named as not sent"};
            out("action #%d %7lld ms  %s for %s from %s: %s%s%s", action.id, action.ms,
                qPrintable(action.text), qPrintable(modelName(action.model)),
                qPrintable(action.origin), states[action.state],
                action.stop ? (action.arrived ? ", arrived" : ", not arrived") : "",
                action.road.isEmpty()
                    ? ""
                    : qPrintable(QStringLiteral(", asked in the identification after ")
                                 + action.road));
        }
    }

    static constexpr qint64 defaultSteps = 90;

    // One whole run; false when a check broke (the record is printed then).
    bool run(quint32 runSeed)
    {
        seed = runSeed;
        rng.seed(seed);
        steps.clear();
        actions.clear();
        refusals.clear();
        consoleLog.clear();
        refusalsToJudge.clear();
        orphanRefusals.clear();
        namings.clear();
        stopArrivals.clear();
        portCloses.clear();
        identificationStarts.clear();
        identificationRoad.clear();
        operatorMoves.clear();
        askedValues.clear();
        watchedControls.clear();
        failure.clear();
        identifying = false;
        activeSince = -1;
        lastLineMs = 0;
        lastIdentificationMs = -1;
        floodEndsMs = -1;
        wasIdentifying = false;
        identificationEndedMs = -1;
        bigFiles = 0;
        runContext = std::make_unique<QObject>();

        if (!installSampleConfig() || !bench.openDevice(laserDriver, delayMs)) {
            failure = QStringLiteral("the bench cannot be set up");
            return false;
        }
        globalAppSettings.setCompactModeFlag(false);
        globalAppSettings.setHideControlsFlag(false);
        globalAppSettings.setTemperatureSymbol(QStringLiteral("C"));
        globalAppSettings.setKeepCheckboxesFlag(false);
        globalAppSettings.setComAutoconnectFlag(false);
        DeviceSimulator *sim = bench.sim.get();
        // Both sample models' registers, with bounds around their set-points; the laser and the
        // TEC run.
        const QList<QPair<QString, quint16>> values
            = {{"0100", 1000}, {"0101", 0},    {"0102", 1500},  {"0103", 990},   {"0104", 1400},
               {"0200", 1000}, {"0201", 10},   {"0202", 20000}, {"0203", 20000}, {"0300", 100},
               {"0301", 1},    {"0302", 1000}, {"0400", 2500},  {"0401", 1000},  {"0402", 4000},
               {"0403", 2490}, {"0404", 3500}, {"0410", 120},   {"0500", 0},     {"0501", 0xFF38},
               {"0502", 200},  {"0600", 1000}, {"0601", 1000},  {"0701", 0},     {"0800", 1200},
               {"0801", 250},  {"0802", 60}};
        for (const auto &value : values)
            sim->setRegister(value.first, value.second);
        sim->setRegister(DeviceSimulator::laserStateCode, DeviceSimulator::runningBit);
        sim->setRegister(DeviceSimulator::tecStateCode, DeviceSimulator::runningBit);
        connect(sim, &DeviceSimulator::lineReceived, runContext.get(),
                [this](const QByteArray &line) { onDeviceLine(line); });
        start();
        console.onLine = [this](const ConsoleRecord::Line &line) { onConsoleLine(line); };
        // The spacing of identification requests is taken where the link writes them: the
        // device reads each a little later, by as much as a busy machine delays it, so two of
        // its reading times can lie closer together than the writes did.
        connect(MainWindowInspector::link(bench.window.get()), &ComPort::writeToConsoleSignal,
                runContext.get(), [this](const QString &echo, Qt::GlobalColor) {
                    if (echo != QLatin1String("-> J0702\r"))
                        return;
                    if (lastIdentificationMs >= 0
                        && now() - lastIdentificationMs < identificationSpacingMs)
                        violate(4, QStringLiteral("two identification requests written %1 ms apart")
                                       .arg(now() - lastIdentificationMs));
                    lastIdentificationMs = now();
                });
        connect(MainWindowInspector::link(bench.window.get()), &ComPort::portNewState,
                runContext.get(), [this](bool) { lastIdentificationMs = -1; });
        QTimer ticker;
        ticker.setInterval(50);
        int ticks = 0;
        connect(&ticker, &QTimer::timeout, runContext.get(), [this, &ticks]() {
            checkTimes();
            if (++ticks % 5 == 0)
                checkShown();
        });
        ticker.start();

        note(QStringLiteral("seed %1").arg(seed));
        note(QStringLiteral("operator: connects"));
        bench.clickConnect();
        const qint64 total = envNumber("DRIVANT_DIALOGUE_STEPS", defaultSteps);
        for (qint64 step = 0; step < total && failure.isEmpty(); ++step) {
            if (chance(30))
                deviceStep();
            else
                operatorStep();
            afterStep();
            if (!failure.isEmpty())
                break;
            const int kind = between(0, 9);
            pause(kind < 3 ? 0 : kind < 7 ? between(10, 250) : between(250, 1500));
        }
        if (failure.isEmpty())
            settle();
        ticker.stop();
        const bool passed = failure.isEmpty();
        if (!passed)
            printRecord();
        console.onLine = nullptr;
        runContext.reset();
        bench.reset();
        return passed;
    }

private slots:
    void initTestCase()
    {
        qApp->setQuitOnLastWindowClosed(false);
        controlRegisters = readControlRegisters();
        QVERIFY(installSampleConfig());
        for (quint16 model : {laserDriver, tecController}) {
            modelRegisters[model] = codesOf(model);
            QVERIFY(!modelRegisters.value(model).isEmpty());
        }
        QVERIFY(!controlRegisters.value(laserDriver).isEmpty());
        for (const QString &check : qEnvironmentVariable("DRIVANT_DIALOGUE_SKIP")
                                        .split(QLatin1Char(','), Qt::SkipEmptyParts))
            skipped.insert(check.trimmed().toInt());
    }

    void cleanup()
    {
        console.onLine = nullptr;
        runContext.reset();
        bench.reset();
    }

    void dialogue_data()
    {
        QTest::addColumn<quint32>("seed");
        QTest::addColumn<qint64>("seconds");
        const qint64 seconds = envNumber("DRIVANT_DIALOGUE_SECONDS", 0);
        const qint64 replay = envNumber("DRIVANT_DIALOGUE_SEED", -1);
        if (replay >= 0) {
            QTest::newRow("replayed seed") << quint32(replay) << qint64(0);
        } else if (seconds > 0) {
            QTest::newRow("random seeds") << quint32(0) << seconds;
        } else {
            for (quint32 fixed : {1u, 2u, 3u, 4u})
                QTest::newRow(qPrintable(QStringLiteral("seed %1").arg(fixed)))
                    << fixed << qint64(0);
        }
    }

    void dialogue()
    {
        QFETCH(quint32, seed);
        QFETCH(qint64, seconds);
        if (seconds <= 0) {
            QVERIFY2(run(seed), qPrintable(QStringLiteral("seed %1: %2").arg(seed).arg(failure)));
            return;
        }
        QDeadlineTimer deadline(seconds * 1000);
        int runs = 0;
        while (!deadline.hasExpired()) {
            const quint32 next = QRandomGenerator::system()->generate();
            ++runs;
            qInfo("run %d: seed %u", runs, next);
            QVERIFY2(run(next), qPrintable(QStringLiteral("seed %1: %2").arg(next).arg(failure)));
        }
        qInfo("%d runs passed", runs);
    }
};

// As QTEST_MAIN, and a long run of random seeds gets the time it was given and ten minutes more
// from the test library's watchdog, which otherwise ends a test function after five minutes.
int main(int argc, char **argv)
{
    const qint64 seconds = envNumber("DRIVANT_DIALOGUE_SECONDS", 0);
    if (seconds > 0 && !qEnvironmentVariableIsSet("QTEST_FUNCTION_TIMEOUT"))
        qputenv("QTEST_FUNCTION_TIMEOUT", QByteArray::number((seconds + 600) * 1000));
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    tst_RandomDialogue test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_randomdialogue.moc"
