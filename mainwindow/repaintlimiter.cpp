#include "repaintlimiter.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

RepaintLimiter::RepaintLimiter(QWidget *window, int minimumIntervalMs)
    : QObject(window)
    , window(window)
    , deferred(new QTimer(this))
    , minimumInterval(minimumIntervalMs)
{
    deferred->setSingleShot(true);
    connect(deferred, &QTimer::timeout, this, &RepaintLimiter::repaintNow);
    if (window)
        window->installEventFilter(this);
}

bool RepaintLimiter::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != window || event->type() != QEvent::UpdateRequest)
        return QObject::eventFilter(watched, event);
    if (!sinceLastPaint.isValid() || sinceLastPaint.elapsed() >= minimumInterval) {
        sinceLastPaint.start();
        return false;
    }
    // The window keeps its dirty regions and asks for no further repaint until this request
    // has been delivered: it is delivered again when the interval is over.
    if (!deferred->isActive())
        deferred->start(int(qMax<qint64>(1, minimumInterval - sinceLastPaint.elapsed())));
    return true;
}

void RepaintLimiter::repaintNow()
{
    if (!window)
        return;
    QEvent request(QEvent::UpdateRequest);
    QCoreApplication::sendEvent(window, &request);
}
