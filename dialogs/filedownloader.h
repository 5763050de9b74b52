#pragma once

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QObject>
#include <QUrl>

class QNetworkReply;

// Fetches one file by HTTP GET and hands on its body once it has arrived.
class FileDownloader : public QObject
{
    Q_OBJECT
public:
    explicit FileDownloader(QUrl url, QObject *parent = nullptr);

    // The body of a successful answer; empty before it has arrived and after any failure.
    QByteArray downloadedData() const;

    // A longer body is no file of ours: the transfer is broken off and counts as failed.
    static constexpr qint64 maximumBytes = 64 * 1024;

signals:
    void downloaded();

public slots:
    void fileDownloaded(QNetworkReply *pReply);

private:
    void takeArrived(QNetworkReply *reply);

    QNetworkAccessManager networkManager;
    QByteArray downloadedBytes;
    // The body as it arrives, until the reply has finished.
    QByteArray arriving;
    bool tooLong = false;
};
