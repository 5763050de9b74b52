#pragma once

// A real MainWindow against the device simulator on a pseudo-terminal, with the sample
// configuration in the test's working directory; and helpers that answer the window's modal
// dialogs the way an operator would.

#include "app/appsettings.h"
#include "app/sharedconstants.h"
#include "mainwindow/consolebuffer.h"
#include "mainwindow/mainwindow.h"

#include "devicesimulator.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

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

// Puts a configuration of the test's own where the program looks for it; the window reads the
// model list when it is built and a description at every load.
inline bool installConfig(const QByteArray &xml)
{
    QFile file(commonConfigPath);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(xml) == xml.size();
}

// The whole content of a file, or a marker text when it cannot be read.
inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(cannot be read)");
}

inline bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
           && file.write(bytes) == bytes.size();
}

// While it lives, no file of this process can grow: every write that would extend one fails,
// as on a full disk (the tests run as root, so permissions cannot make a write fail). The
// process must ignore SIGXFSZ, or the first such write ends it.
class NoRoomForFiles
{
public:
    NoRoomForFiles()
    {
        getrlimit(RLIMIT_FSIZE, &saved);
        rlimit none = saved;
        none.rlim_cur = 0;
        setrlimit(RLIMIT_FSIZE, &none);
    }
    ~NoRoomForFiles() { setrlimit(RLIMIT_FSIZE, &saved); }
    NoRoomForFiles(const NoRoomForFiles &) = delete;
    NoRoomForFiles &operator=(const NoRoomForFiles &) = delete;

private:
    rlimit saved{};
};

// While it lives, a test running as root works as the user "nobody" (its effective ids), so that
// permissions count as they do for an operator; root ignores them. Does nothing for a test that
// does not run as root.
class AsNobody
{
public:
    AsNobody()
    {
        const passwd *nobody = ::getpwnam("nobody");
        if (::geteuid() == 0 && nobody)
            switched = ::setegid(nobody->pw_gid) == 0 && ::seteuid(nobody->pw_uid) == 0;
    }
    ~AsNobody()
    {
        if (switched && (::seteuid(0) != 0 || ::setegid(0) != 0))
            qFatal("cannot become root again");
    }
    // Whether there is such a user for a test that runs as root.
    static bool available() { return ::geteuid() != 0 || ::getpwnam("nobody"); }
    // False when the process runs as root and could not take the user's ids.
    bool holds() const { return switched || ::geteuid() != 0; }
    AsNobody(const AsNobody &) = delete;
    AsNobody &operator=(const AsNobody &) = delete;

private:
    bool switched = false;
};

// While it lives, nothing new can be made in `folder`: it is read-only, and a test running as
// root works as the user "nobody" (its effective id; the folders above it are opened for
// passing through), since root ignores permissions. Files already there stay writable if their
// own mode says so.
class NoNewFilesIn
{
public:
    explicit NoNewFilesIn(const QString &folder)
        : folder(QFile::encodeName(folder))
        , root(qgetenv("DRIVANT_TEST_ROOT"))
    {
        chmod(this->folder.constData(), 0555);
        if (geteuid() == 0) {
            if (!root.isEmpty())
                chmod(root.constData(), 0711);
            asNobody = setegid(65534) == 0 && seteuid(65534) == 0;
        }
    }
    ~NoNewFilesIn()
    {
        if (asNobody && (seteuid(0) != 0 || setegid(0) != 0))
            qFatal("cannot become root again");
        if (asNobody && !root.isEmpty())
            chmod(root.constData(), 0700);
        chmod(folder.constData(), 0755);
    }
    // False when the process runs as root and cannot take another user's id.
    bool holds() const { return asNobody || geteuid() != 0; }
    NoNewFilesIn(const NoNewFilesIn &) = delete;
    NoNewFilesIn &operator=(const NoNewFilesIn &) = delete;

private:
    QByteArray folder;
    QByteArray root;
    bool asNobody = false;
};

// How long the waits for the program wait by default. The suite must pass on a machine whose
// every core is busy, where the dialogue with the device can run many times slower than on an
// idle one; a bound costs nothing when the test passes.
const int patienceMs = 20000;

// Waits until the predicate holds, turning the event loop; false after the time-out.
inline bool waitUntil(const std::function<bool()> &condition, int timeoutMs = patienceMs)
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

// The window's console as it would show now. The lines on their way to it (every line while it
// is hidden, those of the current turn of the event loop while it shows) are put in first, as
// showing it does.
inline QPlainTextEdit *consoleView(const QWidget *window)
{
    auto *view
        = window ? window->findChild<QPlainTextEdit *>(QStringLiteral("comPortConsole")) : nullptr;
    if (auto *buffer = view ? view->findChild<ConsoleBuffer *>() : nullptr)
        buffer->flush();
    return view;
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

// What answerNextDialogSeen saw of the dialog it answered.
struct SeenDialog
{
    bool seen = false;
    QString title;
    QString text;
    Qt::TextFormat textFormat = Qt::AutoText;
};

// As answerNextDialog, and records the title and (for a message box) the text of the dialog.
inline std::shared_ptr<SeenDialog> answerNextDialogSeen(const QString &buttonText,
                                                        int timeoutMs = 10000)
{
    auto seen = std::make_shared<SeenDialog>();
    auto *timer = new QTimer(qApp);
    auto deadline = std::make_shared<QDeadlineTimer>(timeoutMs);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, deadline, buttonText, seen]() {
        if (QWidget *modal = QApplication::activeModalWidget()) {
            for (QAbstractButton *button : modal->findChildren<QAbstractButton *>()) {
                if (button->text().remove('&') == buttonText && button->isVisible()) {
                    timer->stop();
                    seen->seen = true;
                    seen->title = modal->windowTitle();
                    if (auto *box = qobject_cast<QMessageBox *>(modal)) {
                        seen->text = box->text();
                        seen->textFormat = box->textFormat();
                    }
                    button->click();
                    timer->deleteLater();
                    return;
                }
            }
        }
        if (deadline->hasExpired()) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start();
    return seen;
}

// Chooses the path in the next file dialog that opens, or cancels it when the path is empty. The
// name is typed into the dialog's file-name line: QFileDialog::selectFile leaves that line alone
// once it has the keyboard focus, which the dialog may give it before the answer comes.
inline void chooseInNextFileDialog(const QString &path, int timeoutMs = 10000)
{
    auto *timer = new QTimer(qApp);
    auto deadline = std::make_shared<QDeadlineTimer>(timeoutMs);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, deadline, path]() {
        if (auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            if (path.isEmpty()) {
                dialog->reject();
                return;
            }
            const QFileInfo info(path);
            if (QFileInfo(info.absolutePath()).isDir())
                dialog->setDirectory(info.absolutePath());
            if (auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
                edit->setText(info.absoluteFilePath());
            else
                dialog->selectFile(path);
            QMetaObject::invokeMethod(dialog, "accept");
            return;
        }
        if (deadline->hasExpired()) {
            timer->stop();
            timer->deleteLater();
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

    // The console's text and HTML as it would show them now, hidden or not.
    QString console() const
    {
        auto *edit = consoleView(window.get());
        return edit ? edit->toPlainText() : QString();
    }
    QString consoleHtml() const
    {
        auto *edit = consoleView(window.get());
        return edit ? edit->document()->toHtml() : QString();
    }
    bool waitForConsole(const QString &text, int timeoutMs = patienceMs) const
    {
        return waitUntil([this, &text]() { return console().contains(text); }, timeoutMs);
    }

    // Clicks the connect button (opens the port when closed, closes it when open).
    void clickConnect() const
    {
        QTest::mouseClick(button(QStringLiteral("comPortConnectButton")), Qt::LeftButton);
    }

    // Connects and waits until the description is loaded and the first registers are polled.
    bool connectAndLoad(int timeoutMs = patienceMs)
    {
        clickConnect();
        return waitForConsole(QStringLiteral("Config is loaded successful!"), timeoutMs);
    }

    // Types a command into the console's input line and sends it with Return.
    void sendFromConsole(const QString &text) const
    {
        auto *edit = child<QLineEdit>(QStringLiteral("comPortConsoleTextEdit"));
        edit->setText(text);
        QTest::keyClick(edit, Qt::Key_Return);
    }

    // Console text written after a mark taken with console().size().
    QString consoleSince(int mark) const { return console().mid(mark); }
    bool waitForConsoleSince(int mark, const QString &text, int timeoutMs = patienceMs) const
    {
        return waitUntil([this, mark, &text]() { return consoleSince(mark).contains(text); },
                         timeoutMs);
    }

    // Switches the polling chain off, as the console's stop button does, so that the test
    // decides which register is read next.
    void stopAutosend() const
    {
        QMetaObject::invokeMethod(window.get(), "comSetDataTransfer", Q_ARG(bool, false));
    }

    // Asks the device for one register from the console and waits until the window has
    // handled the reply.
    bool request(const QString &code, int timeoutMs = patienceMs) const
    {
        const int mark = console().size();
        sendFromConsole(QStringLiteral("J") + code);
        return waitForConsoleSince(mark, QStringLiteral("<- K") + code.toUpper(), timeoutMs);
    }

    // The LED row: labels in order, and the colour of each one's bar.
    QList<QLabel *> ledLabels() const
    {
        QList<QLabel *> labels;
        auto *box = child<QGroupBox>(QStringLiteral("bitMaskBox"));
        QLayout *layout = box ? box->layout() : nullptr;
        for (int i = 0; layout && i < layout->count(); ++i) {
            if (auto *label = qobject_cast<QLabel *>(layout->itemAt(i)->widget()))
                labels << label;
        }
        return labels;
    }
    QString ledColor(int index) const
    {
        const QList<QLabel *> labels = ledLabels();
        if (index < 0 || index >= labels.size())
            return QString();
        static const QRegularExpression bar(QStringLiteral("border-top: 2px solid (#[0-9a-f]{6})"));
        return bar.match(labels.at(index)->styleSheet()).captured(1);
    }
    QString ledColor(const QString &label) const
    {
        const QList<QLabel *> labels = ledLabels();
        for (int i = 0; i < labels.size(); ++i) {
            if (labels.at(i)->text() == label)
                return ledColor(i);
        }
        return QString();
    }

    // The option check box with this caption.
    QCheckBox *optionBox(const QString &caption) const
    {
        if (!window)
            return nullptr;
        for (QCheckBox *box : window->findChildren<QCheckBox *>()) {
            if (box->text() == caption)
                return box;
        }
        return nullptr;
    }

    // Clicks a check box on its indicator, as the operator does (the box is wider than the
    // part that takes clicks).
    static void clickOption(QCheckBox *box)
    {
        QStyleOptionButton option;
        option.initFrom(box);
        const QRect indicator
            = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
        QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, indicator.center());
    }

    // The lines the device received, without their CR.
    QList<QByteArray> received() const { return sim->receivedTexts(); }
    bool waitForReceived(const QByteArray &line, int timeoutMs = patienceMs) const
    {
        return waitUntil([this, &line]() { return received().contains(line); }, timeoutMs);
    }
    bool waitForReceivedCount(int count, int timeoutMs = patienceMs) const
    {
        return waitUntil([this, count]() { return received().size() >= count; }, timeoutMs);
    }
};

} // namespace Harness

// QTRY_VERIFY and QTRY_COMPARE without a time-out of their own wait as long as the harness.
#undef QTRY_VERIFY
#undef QTRY_VERIFY2
#undef QTRY_COMPARE
#define QTRY_VERIFY(expr) QTRY_VERIFY_WITH_TIMEOUT((expr), Harness::patienceMs)
#define QTRY_VERIFY2(expr, messageExpression)                                                      \
    QTRY_VERIFY2_WITH_TIMEOUT((expr), (messageExpression), Harness::patienceMs)
#define QTRY_COMPARE(expr, expected)                                                               \
    QTRY_COMPARE_WITH_TIMEOUT((expr), expected, Harness::patienceMs)
