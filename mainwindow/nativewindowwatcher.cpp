#include "nativewindowwatcher.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QWidget>

#include <cstdint>

namespace {
// The parts of an X11 event as the xcb library delivers them that the watch reads: every event
// begins with its type, and a DestroyNotify event goes on with the window that selected the
// event and the window destroyed (the X11 protocol's own layout of the event).
struct GenericEvent
{
    std::uint8_t responseType;
};

struct DestroyNotifyEvent
{
    std::uint8_t responseType;
    std::uint8_t pad0;
    std::uint16_t sequence;
    std::uint32_t event;
    std::uint32_t window;
};

const std::uint8_t destroyNotify = 17;
// Set in the type of an event that another client sent.
const std::uint8_t sentEventFlag = 0x80;
} // namespace

NativeWindowWatcher::NativeWindowWatcher(QWidget *window)
    : QObject(window)
    , window(window)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    QCoreApplication::instance()->installNativeEventFilter(this);
    watching = true;
}

NativeWindowWatcher::~NativeWindowWatcher()
{
    if (watching)
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool NativeWindowWatcher::nativeEventFilter(const QByteArray &eventType, void *message, long *)
{
    if (!watching || !message || eventType != "xcb_generic_event_t")
        return false;
    const auto *generic = static_cast<const GenericEvent *>(message);
    if ((generic->responseType & ~sentEventFlag) != destroyNotify)
        return false;
    const auto *destroyed = static_cast<const DestroyNotifyEvent *>(message);
    // The window's id as it stands: the toolkit makes a new native window at times (and then
    // destroys the old one itself), and the widget has none before it is first shown.
    const WId id = window ? window->internalWinId() : 0;
    if (id == 0 || destroyed->window != id)
        return false;
    // Not from in here: the toolkit is in the middle of its event handling.
    QMetaObject::invokeMethod(this, &NativeWindowWatcher::windowDestroyed, Qt::QueuedConnection);
    return false;
}
