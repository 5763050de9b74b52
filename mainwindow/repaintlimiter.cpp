#include "repaintlimiter.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

RepaintLimiter::RepaintLimiter(QWidget *window, int minimumIntervalMs, int gatherMs)
    : QObject(window)
    , window(window)
    , deferred(new QTimer(this))
    , minimumInterval(minimumIntervalMs)
    , gather(gatherMs)
{
    deferred->setSingleShot(true);
    connect(deferred, &QTimer::timeout, this, &RepaintLimiter::repaintNow);
    if (window)
        window->installEventFilter(this);
}

bool RepaintLimiter::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != window || event->type() != QEvent::UpdateRequest || delivering)
        return QObject::eventFilter(watched, event);
    // The window keeps its dirty regions and asks for no further repaint until this request
    // has been delivered: it is delivered when the changes of the next few milliseconds have
    // joined it, and not sooner than the interval after the last repaint.
    if (!deferred->isActive()) {
        qint64 wait = gather;
        if (sinceLastPaint.isValid())
            wait = qMax(wait, minimumInterval - sinceLastPaint.elapsed());
        deferred->start(int(wait));
    }
    return true;
}

void RepaintLimiter::repaintNow()
{
    if (!window)
        return;
    sinceLastPaint.start();
    delivering = true;
    QEvent request(QEvent::UpdateRequest);
    QCoreApplication::sendEvent(window, &request);
    delivering = false;
}
