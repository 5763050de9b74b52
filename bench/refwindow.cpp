// The bare Qt window that the whole-process benchmarks set beside Drivant: the same dialogue
// with the device simulator as the console (a read request, its reply, the commands delay on a
// single-shot timer, the next request) through QSerialPort, with each request and each reply
// shown in a label, as a minimal Qt program showing the traffic would do it.
//
//   refwindow PORT DELAY_MS CODE...

#include <QApplication>
#include <QLabel>
#include <QSerialPort>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4) {
        qWarning("usage: refwindow PORT DELAY_MS CODE...");
        return 2;
    }
    const int delayMs = args.at(2).toInt();
    const QStringList codes = args.mid(3);

    QWidget window;
    window.setWindowTitle(QStringLiteral("refwindow"));
    auto *layout = new QVBoxLayout(&window);
    auto *sent = new QLabel(&window);
    auto *received = new QLabel(&window);
    layout->addWidget(sent);
    layout->addWidget(received);
    window.resize(400, 100);
    window.show();

    QSerialPort port(args.at(1));
    port.setBaudRate(115200);
    if (!port.open(QIODevice::ReadWrite)) {
        qWarning("%s: %s", qPrintable(args.at(1)), qPrintable(port.errorString()));
        return 1;
    }
    int next = 0;
    QByteArray buffer;
    QTimer delay;
    delay.setSingleShot(true);
    delay.setInterval(delayMs);
    QTimer timeout;
    timeout.setSingleShot(true);
    timeout.setInterval(1000);
    auto sendNext = [&]() {
        const QByteArray request = "J" + codes.at(next).toLatin1();
        next = (next + 1) % codes.size();
        buffer.clear();
        port.write(request + '\r');
        sent->setText(QStringLiteral("-> ") + QString::fromLatin1(request));
        timeout.start();
    };
    QObject::connect(&delay, &QTimer::timeout, &window, sendNext);
    QObject::connect(&timeout, &QTimer::timeout, &window, sendNext);
    QObject::connect(&port, &QSerialPort::readyRead, &window, [&]() {
        buffer += port.readAll();
        const int end = buffer.indexOf('\r');
        if (end < 0)
            return;
        timeout.stop();
        received->setText(QStringLiteral("<- ") + QString::fromLatin1(buffer.left(end)));
        delay.start();
    });
    QTimer::singleShot(0, &window, sendNext);
    return app.exec();
}
