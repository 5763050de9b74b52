#include "app/appsettings.h"
#include "app/commandline.h"
#include "app/endingsignals.h"
#include "app/sharedconstants.h"
#include "app/startupenvironment.h"
#include "mainwindow/mainwindow.h"

#include <QApplication>

int main(int argc, char **argv)
{
    // Every window draws with the raster engine. On X11, Qt would otherwise load its OpenGL
    // integration, and with it the whole GL driver stack, when the first window is made: a
    // good part of the start-up time, for nothing. The setting is for this program alone.
    StartupEnvironment startupEnvironment;
    startupEnvironment.setUnlessSet("QT_XCB_GL_INTEGRATION", "none");
    QApplication app(argc, argv);
    // Watched from before the window is made: with auto-connect the window opens the port while
    // it is built. A signal that comes meanwhile is taken up by the event loop.
    EndingSignals endingSignals;
    QCoreApplication::setApplicationVersion(QString::number(1) + QLatin1Char('.')
                                            + QString::number(0) + QLatin1Char('.')
                                            + QString::number(11));
    QApplication::setFont(appFont);

    if (debugOptionGiven(QCoreApplication::arguments()))
        debugMode = true;

    numberLocale = QLocale::system();
    updateDownloadUrl.clear();

    int exitCode = 0;
    {
        MainWindow window(&globalAppSettings, nullptr);
        window.setFont(appFont);
        const auto endBy = [&window](int number) {
            // The stop commands asked go out first; then every event loop ends, a modal
            // dialog's too, and the window's teardown follows.
            window.endBySignal(EndingSignals::name(number),
                               [number]() { QCoreApplication::exit(128 + number); });
        };
        QObject::connect(&endingSignals, &EndingSignals::received, &window, endBy);
        // A signal taken up while the window was being made (an event loop of its own there)
        // found no listener yet; it ends the program as soon as the main loop runs.
        if (const int early = endingSignals.receivedSignal())
            QMetaObject::invokeMethod(
                &window, [endBy, early]() { endBy(early); }, Qt::QueuedConnection);
        window.show();
        // The platform plugin picks its OpenGL integration when it makes the first native
        // window, not with the application object, and keeps it for every later window.
        // Programs opened from here on (browser, file manager) get the user's environment.
        startupEnvironment.restore();
        exitCode = app.exec();
    }
    // The window's services hand some of their parts over for deletion as they go (the serial
    // port, the log file); the event loop that would have deleted them has ended, so they are
    // deleted here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (endingSignals.receivedSignal()) {
        // Ended by a signal: what the settings hold goes to the disk now, since the program-wide
        // objects are not taken apart on this road, and the caller learns how the program ended.
        globalAppSettings.sync();
        endingSignals.endBySameSignal();
    }
    return exitCode;
}
