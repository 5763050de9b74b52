#pragma once

// A real MainWindow against the device simulator on a pseudo-terminal, with the sample
// configuration in the test's working directory; and helpers that answer the window's modal
// dialogs the way an operator would.

#include "app/appsettings.h"
#include "app/sharedconstants.h"
#include "mainwindow/mainwindow.h"

#include "devicesimulator.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

namespace Harness {

// The sample model with every element, and the one that is listed but not described.
const quint16 sampleLaserDriverId = 0x0016;
const quint16 sampleTecControllerId = 0x0021;
const quint16 listedButUndescribedId = 0x0030;

inline QString sampleConfigPath()
{
    return QStringLiteral(DRIVANT_SOURCE_DIR "/examples/TKRconfig.xml");
}

// Puts the sample configuration where the program looks for it (the working directory at start).
inline bool installSampleConfig()
{
    QFile::remove(commonConfigPath);
    return QFile::copy(sampleConfigPath(), commonConfigPath);
}

// Waits until the predicate holds, turning the event loop; false after the time-out.
inline bool waitUntil(const std::function<bool()> &condition, int timeoutMs = 5000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QTest::qWait(5);
    }
    return true;
}

// Clicks the button with the given text in the next modal dialog or message box that opens
// (within the time-out). Returns at once; the click happens from the event loop.
inline void answerNextDialog(const QString &buttonText, int timeoutMs = 10000)
{
    auto *timer = new QTimer(qApp);
    auto *deadline = new QDeadlineTimer(timeoutMs);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, deadline, buttonText]() {
        QWidget *modal = QApplication::activeModalWidget();
        if (modal) {
            for (QAbstractButton *button : modal->findChildren<QAbstractButton *>()) {
                if (button->text().remove('&') == buttonText && button->isVisible()) {
                    timer->stop();
                    button->click();
                    timer->deleteLater();
                    delete deadline;
                    return;
                }
            }
        }
        if (deadline->hasExpired()) {
            timer->stop();
            timer->deleteLater();
            delete deadline;
        }
    });
    timer->start();
}

// Chooses the path in the next file dialog that opens, or cancels it when the path is empty.
inline void answerNextFileDialog(const QString &path, int timeoutMs = 10000)
{
    auto *timer = new QTimer(qApp);
    auto *deadline = new QDeadlineTimer(timeoutMs);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, deadline, path]() {
        if (auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget())) {
            timer->stop();
            if (path.isEmpty()) {
                dialog->reject();
            } else {
                dialog->selectFile(path);
                QMetaObject::invokeMethod(dialog, "accept");
            }
            timer->deleteLater();
            delete deadline;
            return;
        }
        if (deadline->hasExpired()) {
            timer->stop();
            timer->deleteLater();
            delete deadline;
        }
    });
    timer->start();
}

// The window and its simulated device.
class Bench
{
public:
    std::unique_ptr<DeviceSimulator> sim;
    std::unique_ptr<MainWindow> window;

    // Opens the simulator (answering with the given model id) and points the settings at it.
    // Construct the window with makeWindow() afterwards.
    bool openDevice(quint16 modelId = sampleLaserDriverId, uint commandsDelayMs = 20)
    {
        sim = std::make_unique<DeviceSimulator>();
        if (!sim->open())
            return false;
        sim->setModelId(modelId);
        globalAppSettings.setComPort(sim->slavePath());
        globalAppSettings.setComCommandsDelay(commandsDelayMs);
        globalAppSettings.setComBaudrate(115200);
        globalAppSettings.setComStopBits(1);
        return true;
    }

    MainWindow *makeWindow()
    {
        window = std::make_unique<MainWindow>(&globalAppSettings, nullptr);
        window->show();
        return window.get();
    }

    // Destroys the window before the simulator, as the program's exit does.
    void reset()
    {
        window.reset();
        sim.reset();
    }

    template<typename T>
    T *child(const QString &name) const
    {
        return window ? window->findChild<T *>(name) : nullptr;
    }

    QPushButton *button(const QString &name) const { return child<QPushButton>(name); }
    QAction *action(const QString &name) const { return child<QAction>(name); }
    QMenu *menu(const QString &name) const { return child<QMenu>(name); }

    QString console() const
    {
        auto *edit = child<QPlainTextEdit>(QStringLiteral("comPortConsole"));
        return edit ? edit->toPlainText() : QString();
    }
    QString consoleHtml() const
    {
        auto *edit = child<QPlainTextEdit>(QStringLiteral("comPortConsole"));
        return edit ? edit->document()->toHtml() : QString();
    }
    bool waitForConsole(const QString &text, int timeoutMs = 5000) const
    {
        return waitUntil([this, &text]() { return console().contains(text); }, timeoutMs);
    }

    // Clicks the connect button (opens the port when closed, closes it when open).
    void clickConnect() const
    {
        QTest::mouseClick(button(QStringLiteral("comPortConnectButton")), Qt::LeftButton);
    }

    // Connects and waits until the description is loaded and the first registers are polled.
    bool connectAndLoad(int timeoutMs = 5000)
    {
        clickConnect();
        return waitForConsole(QStringLiteral("Config is loaded successful!"), timeoutMs);
    }

    // The lines the device received, without their CR.
    QList<QByteArray> received() const { return sim->receivedTexts(); }
    bool waitForReceived(const QByteArray &line, int timeoutMs = 5000) const
    {
        return waitUntil([this, &line]() { return received().contains(line); }, timeoutMs);
    }
    bool waitForReceivedCount(int count, int timeoutMs = 5000) const
    {
        return waitUntil([this, count]() { return received().size() >= count; }, timeoutMs);
    }
};

} // namespace Harness
