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
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > maximumBytes)
            reply->abort();
    });
}

QByteArray FileDownloader::downloadedData() const
{
    return downloadedBytes;
}

// Only a successful HTTP answer counts: an error page (404, 500, ...) or a transfer broken off
// is not the file, and is treated like a server that cannot be reached.
void FileDownloader::fileDownloaded(QNetworkReply *pReply)
{
    const QByteArray body = pReply->read(maximumBytes + 1);
    const QVariant status = pReply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const bool success = pReply->error() == QNetworkReply::NoError && status.isValid()
                         && status.toInt() >= 200 && status.toInt() < 300
                         && body.size() <= maximumBytes;
    pReply->deleteLater();
    if (!success)
        return;
    downloadedBytes = body;
    if (!downloadedBytes.isEmpty())
        emit downloaded();
}
