#pragma once

// A small HTTP server on the loopback interface for the update tests: every request is answered
// with the next prepared body (status 200), or else with the fixed raw answer, and the connection
// is closed. With holdUntil set, no request is answered before that many have arrived; they are
// then answered in the order they came.

#include <QHash>
#include <QList>
#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

class HttpTestServer : public QObject
{
public:
    explicit HttpTestServer(const QByteArray &rawAnswer = QByteArray())
        : fixedAnswer(rawAnswer)
    {
        connect(&server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = server.nextPendingConnection()) {
                socket->setParent(this);
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    pending[socket] += socket->readAll();
                    if (!pending[socket].contains("\r\n\r\n"))
                        return;
                    requests << pending[socket].left(pending[socket].indexOf("\r\n"));
                    waiting << socket;
                    if (requests.size() >= holdUntil)
                        answerWaiting();
                });
            }
        });
    }

    // A whole HTTP answer; the announced length may differ from the body's (a broken transfer).
    static QByteArray answer(int status, const QByteArray &reason, const QByteArray &body,
                             int announcedLength = -1)
    {
        const int length = announcedLength < 0 ? body.size() : announcedLength;
        return "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason
               + "\r\nContent-Type: text/plain\r\nContent-Length: " + QByteArray::number(length)
               + "\r\nConnection: close\r\n\r\n" + body;
    }

    bool listen() { return server.listen(QHostAddress::LocalHost, 0); }
    QString host() const { return QStringLiteral("127.0.0.1:%1").arg(server.serverPort()); }
    QUrl url() const { return QUrl(QStringLiteral("http://%1/soft-upd.txt").arg(host())); }

    QList<QByteArray> bodies;
    QList<QByteArray> requests;
    int holdUntil = 1;

private:
    void answerWaiting()
    {
        while (!waiting.isEmpty()) {
            QTcpSocket *socket = waiting.takeFirst();
            if (!bodies.isEmpty())
                socket->write(answer(200, "OK", bodies.takeFirst()));
            else if (!fixedAnswer.isEmpty())
                socket->write(fixedAnswer);
            else
                socket->write(answer(200, "OK", QByteArray()));
            socket->disconnectFromHost();
        }
    }

    QTcpServer server;
    QByteArray fixedAnswer;
    QHash<QTcpSocket *, QByteArray> pending;
    QList<QTcpSocket *> waiting;
};
