#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QPointer>

class QWidget;

// Tells when another program has destroyed a window's native window on an X11 display (a window
// manager, a tool that kills windows): the toolkit then goes on as if the window were still
// shown. On other platforms it watches nothing.
class NativeWindowWatcher : public QObject, public QAbstractNativeEventFilter
{
    Q_OBJECT
public:
    // Watches the top-level widget's native window; a child of the widget.
    explicit NativeWindowWatcher(QWidget *window);
    ~NativeWindowWatcher() override;

    bool nativeEventFilter(const QByteArray &eventType, void *message, long *result) override;

signals:
    // The native window is gone. Emitted from the event loop after the windowing system's event
    // has been dealt with, so that the receiver may close the window or open a dialog.
    void windowDestroyed();

private:
    QPointer<QWidget> window;
    bool watching = false;
};
