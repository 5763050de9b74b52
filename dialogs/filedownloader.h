#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>

class QNetworkAccessManager;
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
    // A transfer that has not ended this long after it started is broken off and counts as
    // failed: a server that sends a byte now and then would otherwise hold it for good.
    static constexpr int defaultTimeLimitMs = 30000;

    int timeLimit() const { return deadline.interval(); }
    // Sets the time limit, counted from now, of a transfer still under way.
    void setTimeLimit(int ms);

signals:
    void downloaded();
    // The transfer was broken off at the time limit.
    void timedOut();

public slots:
    void fileDownloaded(QNetworkReply *pReply);

private:
    void takeArrived(QNetworkReply *reply);
    void checkHead(QNetworkReply *reply);

    // Made for the one transfer and let go as soon as it has ended, and with it the thread
    // that carried the transfer and the connection, which it would otherwise keep open for
    // more requests as long as the downloader lives.
    QNetworkAccessManager *networkManager = nullptr;
    QPointer<QNetworkReply> reply;
    QTimer deadline;
    QByteArray downloadedBytes;
    // The body as it arrives, until the reply has finished.
    QByteArray arriving;
    // Set when the transfer is broken off: the body is longer than the limit, or it is
    // compressed.
    bool refused = false;
    bool pastDeadline = false;
};
