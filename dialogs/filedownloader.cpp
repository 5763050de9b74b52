#include "filedownloader.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

FileDownloader::FileDownloader(QUrl url, QObject *parent)
    : QObject(parent)
    // Parented, so that it is found among the downloader's children and goes with the
    // downloader at the latest, ending a request still under way.
    , networkManager(new QNetworkAccessManager(this))
    , deadline(this)
{
    connect(networkManager, &QNetworkAccessManager::finished, this,
            &FileDownloader::fileDownloaded);
    QNetworkRequest request(url);
    // Without a coding of its own the toolkit asks for a compressed body and unpacks it as it
    // comes, so that a short body could unpack to any size before the limit below sees it. Asked
    // for the body as it is, the bytes that arrive are the bytes taken in.
    request.setRawHeader("Accept-Encoding", "identity");
    QNetworkReply *started = networkManager->get(request);
    reply = started;
    // The transfer runs in a thread of the network manager, which without a limit reads as fast
    // as the server sends and queues all of it for this thread, whatever the body's length, so a
    // long body was taken in whole before it could be refused (and what that thread took in was
    // not given back to the system). With the limit that thread waits until the bytes already
    // handed over have been read here, so the transfer ends within one buffer of the limit,
    // however the server frames the body: with a stated length, in chunks, or up to the close.
    started->setReadBufferSize(maximumBytes + 1);
    connect(started, &QNetworkReply::readyRead, this, [this, started] { takeArrived(started); });
    connect(started, &QNetworkReply::metaDataChanged, this,
            [this, started] { checkHead(started); });

    // However slowly the server sends, the transfer ends.
    deadline.setSingleShot(true);
    connect(&deadline, &QTimer::timeout, this, [this] {
        if (!reply || reply->isFinished())
            return;
        pastDeadline = true;
        reply->abort();
    });
    deadline.start(defaultTimeLimitMs);
}

QByteArray FileDownloader::downloadedData() const
{
    return downloadedBytes;
}

void FileDownloader::setTimeLimit(int ms)
{
    if (deadline.isActive())
        deadline.start(ms);
    else
        deadline.setInterval(ms);
}

// The head tells before the body comes: a stated length over the limit, or a body compressed
// although the request asked for it as it is.
void FileDownloader::checkHead(QNetworkReply *reply)
{
    if (refused)
        return;
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    const QByteArray coding = reply->rawHeader("Content-Encoding").trimmed().toLower();
    if ((length.isValid() && length.toLongLong() > maximumBytes)
        || !(coding.isEmpty() || coding == "identity")) {
        refused = true;
        arriving.clear();
        reply->abort();
    }
}

void FileDownloader::takeArrived(QNetworkReply *reply)
{
    if (refused || !reply->isOpen())
        return;
    arriving += reply->read(maximumBytes + 1 - arriving.size());
    if (arriving.size() > maximumBytes) {
        refused = true;
        arriving.clear();
        reply->abort();
    }
}

// Only a successful HTTP answer counts: an error page (404, 500, ...) or a transfer broken off
// is not the file, and is treated like a server that cannot be reached.
void FileDownloader::fileDownloaded(QNetworkReply *pReply)
{
    deadline.stop();
    checkHead(pReply);
    takeArrived(pReply);
    QByteArray body;
    body.swap(arriving);
    const QVariant status = pReply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const bool success = pReply->error() == QNetworkReply::NoError && status.isValid()
                         && status.toInt() >= 200 && status.toInt() < 300 && !refused
                         && !pastDeadline;
    pReply->deleteLater();
    // This slot runs inside the manager's signal: it goes once control is back in the event
    // loop.
    if (networkManager) {
        networkManager->deleteLater();
        networkManager = nullptr;
    }
    if (pastDeadline) {
        emit timedOut();
        return;
    }
    if (!success)
        return;
    downloadedBytes = body;
    if (!downloadedBytes.isEmpty())
        emit downloaded();
}
