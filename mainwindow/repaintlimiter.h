#pragma once

#include <QElapsedTimer>
#include <QObject>

class QTimer;
class QWidget;

// Paints a window at most about sixty times a second, and gathers the changes of a few
// milliseconds into one repaint. Widgets ask for a repaint of their window after every change;
// a fast device dialogue changes the console and the panel a thousand times a second, and even
// a slow one changes them twice per command (the echo, then the reply). Painting the window
// for each change would cost more than the dialogue itself. What is shown is the same: a
// deferred repaint shows the latest state of every widget.
class RepaintLimiter : public QObject
{
    Q_OBJECT
public:
    // Watches the window's repaint requests; a child of the window.
    explicit RepaintLimiter(QWidget *window, int minimumIntervalMs = 16, int gatherMs = 8);

    // Paints what is pending at once.
    void repaintNow();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *window;
    QTimer *deferred;
    QElapsedTimer sinceLastPaint;
    int minimumInterval;
    int gather;
    bool delivering = false;
};
