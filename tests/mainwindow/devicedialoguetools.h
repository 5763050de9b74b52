#pragma once

// Helpers for the tests of the dialogue with the device and of the device panel: a record of
// every console line, the read requests among the received lines, configurations of the tests'
// own, and the parameter controls and their views as the window shows them.

#include "mainwindowharness.h"

#include "tests/support/consolelines.h"

#include "config/xmlreader.h"
#include "device/command.h"
#include "dialogs/selectdevicedialog.h"
#include "widgets/parametercontroller.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLayoutItem>
#include <QTextBlock>
#include <QTextDocument>

#include <memory>

namespace DeviceDialogue {

// Every line the window's console showed, in order, with its colour; the console itself keeps
// only its last 1000 lines.
class ConsoleRecord
{
public:
    using Line = ConsoleLines::Line;

    // Records the lines as the window writes them, each as the console shows it: the text and
    // colour of its block.
    void attach(QPlainTextEdit *console)
    {
        context = std::make_unique<QObject>();
        lines.clear();
        const bool followed
            = ConsoleLines::follow(console, context.get(), [this](const Line &line) {
                  lines.append(line);
                  if (onLine)
                      onLine(lines.last());
              });
        QVERIFY(followed);
    }

    int count(const QString &part) const
    {
        int n = 0;
        for (const Line &line : lines) {
            if (line.text.contains(part))
                ++n;
        }
        return n;
    }

    // The first line that contains the text, or an empty line.
    Line find(const QString &part) const
    {
        for (const Line &line : lines) {
            if (line.text.contains(part))
                return line;
        }
        return {};
    }

    // The index of the first line at or after `from` that contains the text, or -1.
    int indexOf(const QString &part, int from = 0) const
    {
        for (int i = qMax(0, from); i < lines.size(); ++i) {
            if (lines.at(i).text.contains(part))
                return i;
        }
        return -1;
    }

    QList<Line> lines;
    // Called for every new line, from inside the window's code that writes it.
    std::function<void(const Line &)> onLine;

private:
    std::unique_ptr<QObject> context;
};

inline QString red()
{
    return QColor(Qt::red).name();
}
inline QString yellow()
{
    return QColor(Qt::yellow).name();
}
inline QString green()
{
    return QColor(Qt::green).name();
}

// The read requests among the lines.
inline QList<QByteArray> readsOf(const QList<QByteArray> &lines)
{
    QList<QByteArray> reads;
    for (const QByteArray &line : lines) {
        if (line.startsWith('J'))
            reads << line;
    }
    return reads;
}

// The registers of a model of the configuration file: code and polling interval, in code order.
inline QList<QPair<QString, int>> registersOf(quint16 id, const QString &path = commonConfigPath)
{
    xmlReader reader;
    device_t description;
    reader.parseDeviceConfig(path, description, id);
    QList<QPair<QString, int>> registers;
    for (Command *command : qAsConst(description.commands))
        registers << qMakePair(command->code(), int(command->pollInterval()));
    clearDeviceDescription(description);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return registers;
}

inline QByteArray readOf(const QString &code)
{
    return "J" + code.toUpper().toLatin1();
}

inline QString titleOf(const QWidget *form)
{
    if (!form)
        return QString();
    for (const char *name : {"titleLabel", "titleCompactLabel"}) {
        if (auto *label = form->findChild<QLabel *>(QLatin1String(name)))
            return label->text();
    }
    return QString();
}

// The parameter controls alive now, in no particular order (controls scheduled for deletion
// count until the event loop has deleted them).
inline QList<ParameterController *> liveControls()
{
    QList<ParameterController *> found;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *control = qobject_cast<ParameterController *>(widget))
            found << control;
    }
    return found;
}

inline ParameterController *controlTitled(const QString &title)
{
    for (ParameterController *control : liveControls()) {
        if (titleOf(control->bigForm()) == title)
            return control;
    }
    return nullptr;
}

inline QWidget *widgetAt(QLayout *layout, int row, int column)
{
    auto *grid = qobject_cast<QGridLayout *>(layout);
    if (!grid)
        return nullptr;
    QLayoutItem *item = grid->itemAtPosition(row, column);
    return item ? item->widget() : nullptr;
}

template<typename T>
T *in(QWidget *form, const char *name)
{
    return form ? form->findChild<T *>(QLatin1String(name)) : nullptr;
}

inline SelectDeviceDialog *picker(MainWindow *window)
{
    return window ? window->findChild<SelectDeviceDialog *>() : nullptr;
}

inline QComboBox *pickerList(MainWindow *window)
{
    SelectDeviceDialog *dialog = picker(window);
    return dialog ? dialog->findChild<QComboBox *>(QStringLiteral("comboBox")) : nullptr;
}

inline QAbstractButton *pickerButton(MainWindow *window, QDialogButtonBox::StandardButton which)
{
    SelectDeviceDialog *dialog = picker(window);
    auto *box = dialog ? dialog->findChild<QDialogButtonBox *>() : nullptr;
    return box ? box->button(which) : nullptr;
}

// What the device received and what the console showed, for the record of a failed test.
inline void printDialogue(const Harness::Bench &bench, const ConsoleRecord &console)
{
    if (bench.sim) {
        for (const DeviceSimulator::ReceivedLine &line : bench.sim->receivedLines())
            qInfo("device got  %6lld ms  %s", line.ms, line.text.constData());
    }
    for (const ConsoleRecord::Line &line : console.lines)
        qInfo("console     %s  %s", qPrintable(line.color), qPrintable(line.text.trimmed()));
}

const uint commandsDelayMs = 20;
const QString loadedText = QStringLiteral("Config is loaded successful!");
const QString timeoutText = QStringLiteral("The device didn't response. Com-port timeout: 1000ms");

// One test's window, its simulated device and the record of its console, with the questions the
// tests ask of them. Tests derive from it beside QObject.
class Session
{
public:
    Harness::Bench bench;
    ConsoleRecord console;

    void initSession()
    {
        QVERIFY(Harness::installSampleConfig());
        globalAppSettings.setCompactModeFlag(false);
        QVERIFY(bench.openDevice(Harness::sampleLaserDriverId, commandsDelayMs));
    }

    void cleanupSession()
    {
        if (QTest::currentTestFailed())
            printDialogue(bench, console);
        // A test that failed half-way may leave its handler behind, bound to what it had.
        console.onLine = nullptr;
        bench.reset();
    }

    MainWindow *start()
    {
        MainWindow *window = bench.makeWindow();
        console.attach(bench.child<QPlainTextEdit>(QStringLiteral("comPortConsole")));
        window->showConsoleSlot(true);
        return window;
    }

    // Connects a device that cannot tell its model (it answers 0x0115) and picks the first
    // listed model in the picker; returns once the description is loaded.
    MainWindow *startWithThePickedModel()
    {
        bench.sim->setModelId(0x0115);
        MainWindow *window = start();
        bench.clickConnect();
        if (!QTest::qWaitFor([&]() { return picker(window)->isVisible(); }, Harness::patienceMs))
            return window;
        pickerList(window)->setCurrentIndex(0);
        pickerButton(window, QDialogButtonBox::Ok)->click();
        bench.waitForConsole(loadedText);
        return window;
    }

    static QStringList codesOf(quint16 id)
    {
        QStringList codes;
        for (const auto &entry : registersOf(id))
            codes << entry.first;
        return codes;
    }

    QList<QByteArray> reads() const { return readsOf(bench.received()); }

    // Reads received after the n-th (counting from 1) identification request.
    QList<QByteArray> readsAfterIdentification(int n) const
    {
        const QList<QByteArray> all = reads();
        int seen = 0;
        for (int i = 0; i < all.size(); ++i) {
            if (all.at(i) == "J0702" && ++seen == n)
                return all.mid(i + 1);
        }
        return {};
    }

    bool waitForConsoleCount(const QString &text, int count, int timeoutMs = Harness::patienceMs)
    {
        return Harness::waitUntil([&]() { return console.count(text) >= count; }, timeoutMs);
    }

    // The link has no request under way: every read request the device got has its answer on
    // the console.
    bool waitUntilIdle(int timeoutMs = Harness::patienceMs)
    {
        return Harness::waitUntil(
            [&]() {
                return reads().size()
                       == console.count(QStringLiteral("<- K"))
                              + console.count(QStringLiteral("<- E"));
            },
            timeoutMs);
    }

    // Lets the event loop run for the given number of commands delays, measured on the
    // simulator's clock: long enough for a running polling chain to send several requests.
    void letTimePass(int delays)
    {
        const qint64 until = bench.sim->elapsedMs() + delays * qint64(commandsDelayMs);
        QVERIFY(Harness::waitUntil([&]() { return bench.sim->elapsedMs() >= until; }));
    }

    QLineEdit *currentEntryLine() const
    {
        ParameterController *control = controlTitled(QStringLiteral("Current"));
        return control ? in<QLineEdit>(control->bigForm(), "currValueLine") : nullptr;
    }

    // Every entry of the Limits menu is in that state (and there are entries).
    bool limitsEntries(bool enabled) const
    {
        const QList<QAction *> actions = bench.menu(QStringLiteral("menuLimits"))->actions();
        if (actions.isEmpty())
            return false;
        for (QAction *action : actions) {
            if (action->isEnabled() != enabled)
                return false;
        }
        return true;
    }

    // The panel as enabling leaves it: the entry line of the first control, the laser button
    // and the Limits entries; disabling turns all three off.
    bool panelEnabled() const
    {
        QLineEdit *line = currentEntryLine();
        return line && line->isEnabled() && bench.button(QStringLiteral("laserButton"))->isVisible()
               && limitsEntries(true);
    }
    bool panelDisabled() const
    {
        QLineEdit *line = currentEntryLine();
        return line && !line->isEnabled()
               && !bench.button(QStringLiteral("laserButton"))->isVisible() && limitsEntries(false);
    }
};

} // namespace DeviceDialogue
