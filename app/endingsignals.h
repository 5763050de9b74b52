#pragma once

#include <QObject>
#include <QString>

class QSocketNotifier;

// Turns the signals that end a program from outside (SIGINT from a terminal's Ctrl+C, SIGQUIT
// from its Ctrl+\, SIGTERM, SIGHUP at a logout) into a Qt signal on the event loop, so that the
// program can let its port go and say how it ended before it ends by the same signal. One instance
// per process.
class EndingSignals : public QObject
{
    Q_OBJECT
public:
    explicit EndingSignals(QObject *parent = nullptr);
    // Puts the dispositions back as they were.
    ~EndingSignals() override;

    // The signal that arrived first, or 0.
    int receivedSignal() const;
    // "SIGINT", "SIGTERM", "SIGHUP", "SIGQUIT".
    static QString name(int signalNumber);
    // Ends the process by the signal that arrived, with its default disposition, so that the
    // caller's wait reports that signal. Returns only when no signal arrived.
    void endBySameSignal();

signals:
    // Once, for the first of the signals; further ones change nothing.
    void received(int signalNumber);

private:
    void readPipe();

    QSocketNotifier *notifier = nullptr;
    int signalNumber = 0;
};
