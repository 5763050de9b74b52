#pragma once

// What every fuzz target shares: the application object on the offscreen platform, and the
// working folder the program's files go to (the targets run through tests/isolated.sh, which
// gives them a private one).

#include "tests/support/consolelines.h"

#include <QApplication>
#include <QByteArray>
#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QPlainTextEdit>
#include <QWidget>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace Fuzz {

inline void makeApplication()
{
    if (QCoreApplication::instance())
        return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Reports of bad input are expected by the thousand.
    qputenv("QT_LOGGING_RULES", "*.debug=false;*.warning=false");
    static int argc = 1;
    static char name[] = "drivant-fuzz";
    static char *argv[] = {name, nullptr};
    new QApplication(argc, argv);
}

// Runs what the program left for the event loop, and deletes what it deleted later.
inline void settle()
{
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

inline bool writeFile(const QString &path, const uint8_t *data, size_t size)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    file.write(reinterpret_cast<const char *>(data), qint64(size));
    return true;
}

// Ends the run when the target cannot bring the program where the inputs need it, or a check of
// the target fails; libFuzzer then keeps the input as a finding.
[[noreturn]] inline void fail(const char *what)
{
    std::fprintf(stderr, "fuzz target: %s\n", what);
    std::abort();
}

// Calls the function with the text of every line the window writes to its console, as it writes
// it, so that a target can tell what the window did. False when the window has no console.
inline bool watchConsole(QWidget *window, const std::function<void(const QString &)> &onLine)
{
    auto *console = window->findChild<QPlainTextEdit *>(QStringLiteral("comPortConsole"));
    return ConsoleLines::follow(console, console,
                                [onLine](const ConsoleLines::Line &line) { onLine(line.text); });
}

// A count of the inputs that reached one of the things a target is there for. The counts are
// printed to stderr, in the order they were made, when the process ends: libFuzzer ends a run
// with exit(), which runs the handler that printCountsAtExit registers (a crash does not).
class Count
{
public:
    explicit Count(const char *meaning)
        : meaning(meaning)
    {
        all().push_back(this);
    }
    Count(const Count &) = delete;
    Count &operator=(const Count &) = delete;

    void add() { ++value; }

    // Called once, from LLVMFuzzerInitialize, when every count of the target exists.
    static void printCountsAtExit() { std::atexit(&Count::printAll); }

private:
    static std::vector<Count *> &all()
    {
        static std::vector<Count *> counts;
        return counts;
    }
    static void printAll()
    {
        for (const Count *count : all())
            std::fprintf(stderr, "count: %ld %s\n", count->value, count->meaning);
    }

    const char *meaning;
    long value = 0;
};

} // namespace Fuzz
