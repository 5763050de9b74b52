#include "filedownloader.h"

#include <QNetworkReply>
#include <QNetworkRequest>

FileDownloader::FileDownloader(QUrl url, QObject *parent)
    : QObject(parent)
    // Held by value and also parented, so that it is found among the downloader's children;
    // it goes with the downloader either way, ending a request still under way.
    , networkManager(this)
{
    connect(&networkManager, &QNetworkAccessManager::finished, this,
            &FileDownloader::fileDownloaded);
    QNetworkReply *reply = networkManager.get(QNetworkRequest(url));
    // The transfer runs in a thread of the network manager, which without a limit reads as fast
    // as the server sends and queues all of it for this thread, whatever the body's length, so a
    // long body was taken in whole before it could be refused (and what that thread took in was
    // not given back to the system). With the limit that thread waits until the bytes already
    // handed over have been read here, so the transfer ends within one buffer of the limit,
    // however the server frames the body: with a stated length, in chunks, or up to the close.
    reply->setReadBufferSize(maximumBytes + 1);
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] { takeArrived(reply); });
    // A stated length tells before the body comes.
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > maximumBytes) {
            tooLong = true;
            reply->abort();
        }
    });
}

QByteArray FileDownloader::downloadedData() const
{
    return downloadedBytes;
}

void FileDownloader::takeArrived(QNetworkReply *reply)
{
    if (tooLong || !reply->isOpen())
        return;
    arriving += reply->read(maximumBytes + 1 - arriving.size());
    if (arriving.size() > maximumBytes) {
        tooLong = true;
        arriving.clear();
        reply->abort();
    }
}

// Only a successful HTTP answer counts: an error page (404, 500, ...) or a transfer broken off
// is not the file, and is treated like a server that cannot be reached.
void FileDownloader::fileDownloaded(QNetworkReply *pReply)
{
    takeArrived(pReply);
    QByteArray body;
    body.swap(arriving);
    const QVariant status = pReply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const bool success = pReply->error() == QNetworkReply::NoError && status.isValid()
                         && status.toInt() >= 200 && status.toInt() < 300 && !tooLong;
    pReply->deleteLater();
    if (!success)
        return;
    downloadedBytes = body;
    if (!downloadedBytes.isEmpty())
        emit downloaded();
}
