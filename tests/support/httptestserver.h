#pragma once

// A small HTTP server on the loopback interface for the update tests: every request is answered
// with the next prepared body (status 200), or else with the fixed raw answer, and the connection
// is closed. With holdUntil set, no request is answered before that many have arrived; they are
// then answered in the order they came.
//
// With streamBodies() every answer is instead a body of the given size that is made as it goes
// out, a piece at a time while the connection takes it, so that a body of any size costs the
// server no memory: with its length stated, in chunks without a length, or without either and
// ended by closing the connection. A client that breaks the transfer off stops it. Served from a
// thread of its own (listenInOwnThread), the server writes as fast as the connection takes the
// data, as a server in another process does, whatever the test's thread is busy with.
//
// With trickle() every answer goes out one byte at a time at a slow pace instead, and the
// connection stays open as long as there is something left to send. With closeAfterAnswer off,
// the server leaves an answered connection open for the next request (keep-alive), as web
// servers do. openConnections counts the connections that the client has not closed.

#include <QCoreApplication>
#include <QHash>
#include <QList>
#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <atomic>

class HttpTestServer : public QObject
{
public:
    // How a streamed body is framed.
    enum class Framing { StatedLength, Chunked, ClosedConnection };

    explicit HttpTestServer(const QByteArray &rawAnswer = QByteArray())
        : fixedAnswer(rawAnswer)
    {
        // A child, so that it goes along to the server's own thread.
        server.setParent(this);
        connect(&server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = server.nextPendingConnection()) {
                socket->setParent(this);
                ++openConnections;
                connect(socket, &QTcpSocket::disconnected, socket, [this] { --openConnections; });
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    pending[socket] += socket->readAll();
                    if (!pending[socket].contains("\r\n\r\n") || answered.contains(socket))
                        return;
                    answered << socket;
                    requests << pending[socket].left(pending[socket].indexOf("\r\n"));
                    heads << pending[socket].left(pending[socket].indexOf("\r\n\r\n"));
                    waiting << socket;
                    if (requests.size() >= holdUntil)
                        answerWaiting();
                });
            }
        });
    }

    ~HttpTestServer() override
    {
        auto stop = [this] {
            // The connections go while the state they use is still there.
            for (QTcpSocket *socket : findChildren<QTcpSocket *>()) {
                socket->disconnect();
                delete socket;
            }
            server.close();
            moveToThread(QCoreApplication::instance()->thread());
        };
        if (ownThread.isRunning()) {
            QMetaObject::invokeMethod(this, stop, Qt::BlockingQueuedConnection);
            ownThread.quit();
            ownThread.wait();
        } else {
            stop();
        }
    }

    // A whole HTTP answer; the announced length may differ from the body's (a broken transfer).
    // `headers` are the header lines after the length, each ended by CR LF.
    static QByteArray answer(int status, const QByteArray &reason, const QByteArray &body,
                             int announcedLength = -1,
                             const QByteArray &headers = "Connection: close\r\n")
    {
        const int length = announcedLength < 0 ? body.size() : announcedLength;
        return "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason
               + "\r\nContent-Type: text/plain\r\nContent-Length: " + QByteArray::number(length)
               + "\r\n" + headers + "\r\n" + body;
    }

    // The body that streamBodies() sends: `start`, then 'a' up to the size.
    static QByteArray streamedBody(const QByteArray &start, int size)
    {
        return start + QByteArray(size - start.size(), 'a');
    }

    // From now on every request is answered with a streamed body of `size` bytes. Call it
    // before listening.
    void streamBodies(qint64 size, Framing framing, const QByteArray &start = QByteArray())
    {
        streamSize = size;
        streamFraming = framing;
        streamStart = start;
    }
    // The same with a prepared body, sent with the given header lines (each ended by CR LF).
    void streamBody(const QByteArray &body, Framing framing, const QByteArray &headers)
    {
        streamBodies(body.size(), framing, body);
        streamHeaders = headers;
    }

    // From now on every request is answered with `rawAnswer`, one byte every `intervalMs`.
    void trickle(const QByteArray &rawAnswer, int intervalMs)
    {
        trickleAnswer = rawAnswer;
        trickleInterval = intervalMs;
    }

    bool listen() { return server.listen(QHostAddress::LocalHost, 0); }
    // Listens and serves from a thread of its own; only the stream counts below may then be
    // read while it runs.
    bool listenInOwnThread()
    {
        ownThread.start();
        moveToThread(&ownThread);
        bool listening = false;
        QMetaObject::invokeMethod(
            this, [this, &listening] { listening = listen(); }, Qt::BlockingQueuedConnection);
        port = server.serverPort();
        return listening;
    }
    QString host() const
    {
        return QStringLiteral("127.0.0.1:%1").arg(port ? port : server.serverPort());
    }
    QUrl url() const { return QUrl(QStringLiteral("http://%1/soft-upd.txt").arg(host())); }

    QList<QByteArray> bodies;
    QList<QByteArray> requests;
    // The whole head of each request, without the empty line that ends it.
    QList<QByteArray> heads;
    int holdUntil = 1;
    bool closeAfterAnswer = true;
    std::atomic<int> openConnections{0};
    // Streamed bodies: body bytes handed to the connections, and how the streams ended.
    std::atomic<qint64> streamedBytes{0};
    std::atomic<int> streamsCompleted{0};
    std::atomic<int> streamsBrokenOff{0};

private:
    // A streamed connection is topped up with pieces of this size while it holds less than
    // queuedBytes.
    static constexpr int pieceSize = 64 * 1024;
    static constexpr qint64 queuedBytes = 256 * 1024;

    void answerWaiting()
    {
        while (!waiting.isEmpty()) {
            QTcpSocket *socket = waiting.takeFirst();
            if (streamSize >= 0) {
                startStream(socket);
                continue;
            }
            if (!trickleAnswer.isEmpty()) {
                startTrickle(socket);
                continue;
            }
            const QByteArray connection
                = closeAfterAnswer ? "Connection: close\r\n" : "Connection: keep-alive\r\n";
            if (!bodies.isEmpty())
                socket->write(answer(200, "OK", bodies.takeFirst(), -1, connection));
            else if (!fixedAnswer.isEmpty())
                socket->write(fixedAnswer);
            else
                socket->write(answer(200, "OK", QByteArray(), -1, connection));
            if (closeAfterAnswer) {
                socket->disconnectFromHost();
            } else {
                // Ready for the connection's next request.
                pending.remove(socket);
                answered.removeAll(socket);
            }
        }
    }

    void startTrickle(QTcpSocket *socket)
    {
        auto *timer = new QTimer(socket);
        connect(timer, &QTimer::timeout, socket, [this, socket, timer, sent = 0]() mutable {
            socket->write(trickleAnswer.mid(sent++, 1));
            if (sent >= trickleAnswer.size())
                timer->stop();
        });
        connect(socket, &QTcpSocket::disconnected, timer, &QTimer::stop);
        timer->start(trickleInterval);
    }

    void startStream(QTcpSocket *socket)
    {
        QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n";
        if (streamFraming == Framing::StatedLength)
            head += "Content-Length: " + QByteArray::number(streamSize) + "\r\n";
        else if (streamFraming == Framing::Chunked)
            head += "Transfer-Encoding: chunked\r\n";
        head += streamHeaders + "Connection: close\r\n\r\n";
        socket->write(head);
        streamed.insert(socket, 0);
        connect(socket, &QTcpSocket::bytesWritten, socket, [this, socket] { feed(socket); });
        // A client that goes away ends its stream; a stream that has ended ignores it.
        connect(socket, &QAbstractSocket::errorOccurred, socket,
                [this, socket] { endStream(socket, false); });
        connect(socket, &QTcpSocket::disconnected, socket,
                [this, socket] { endStream(socket, false); });
        feed(socket);
    }

    void feed(QTcpSocket *socket)
    {
        auto it = streamed.find(socket);
        if (it == streamed.end())
            return;
        while (socket->bytesToWrite() < queuedBytes && *it < streamSize) {
            QByteArray piece;
            if (*it < streamStart.size())
                piece = streamStart.mid(int(*it), pieceSize);
            else
                piece = QByteArray(int(qMin<qint64>(pieceSize, streamSize - *it)), 'a');
            *it += piece.size();
            streamedBytes += piece.size();
            if (streamFraming == Framing::Chunked)
                piece = QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
            socket->write(piece);
        }
        if (*it >= streamSize) {
            if (streamFraming == Framing::Chunked)
                socket->write("0\r\n\r\n");
            endStream(socket, true);
        }
    }

    void endStream(QTcpSocket *socket, bool completed)
    {
        if (!streamed.remove(socket))
            return;
        ++(completed ? streamsCompleted : streamsBrokenOff);
        socket->disconnectFromHost();
    }

    QTcpServer server;
    QThread ownThread;
    quint16 port = 0;
    QByteArray fixedAnswer;
    QHash<QTcpSocket *, QByteArray> pending;
    QList<QTcpSocket *> answered;
    QList<QTcpSocket *> waiting;
    QHash<QTcpSocket *, qint64> streamed;
    qint64 streamSize = -1;
    Framing streamFraming = Framing::StatedLength;
    QByteArray streamStart;
    QByteArray streamHeaders;
    QByteArray trickleAnswer;
    int trickleInterval = 0;
};
