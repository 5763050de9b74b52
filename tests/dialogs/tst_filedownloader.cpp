#include "dialogs/filedownloader.h"
#include "tests/support/httptestserver.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

class TestFileDownloader : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void answer_data();
    void answer();
    void connectionRefused();
    void nothingBeforeTheReply();
};

void TestFileDownloader::initTestCase()
{
    qRegisterMetaType<QNetworkReply *>();
    // The loopback server is reached directly, whatever proxy the environment names.
    QNetworkProxyFactory::setUseSystemConfiguration(false);
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
}

void TestFileDownloader::answer_data()
{
    QTest::addColumn<QByteArray>("response");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("update text") << HttpTestServer::answer(200, "OK", "1.0.12;x")
                                 << QByteArray("1.0.12;x");
    QTest::newRow("empty body") << HttpTestServer::answer(200, "OK", QByteArray()) << QByteArray();
    QTest::newRow("no content") << QByteArray(
        "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n")
                                << QByteArray();
    QTest::newRow("not found page")
        << HttpTestServer::answer(404, "Not Found", "<html>404: no such file</html>")
        << QByteArray();
    QTest::newRow("server error page")
        << HttpTestServer::answer(500, "Internal Server Error", "1.0.12;x") << QByteArray();
    QTest::newRow("redirect page")
        << HttpTestServer::answer(301, "Moved Permanently", "moved") << QByteArray();
    const QByteArray largest = "1.0.12;http://x/" + QByteArray(64 * 1024 - 16, 'a');
    QTest::newRow("body of 64 KiB") << HttpTestServer::answer(200, "OK", largest) << largest;
    QTest::newRow("body over 64 KiB")
        << HttpTestServer::answer(200, "OK", largest + 'a') << QByteArray();
    QTest::newRow("body of 8 MiB")
        << HttpTestServer::answer(200, "OK", QByteArray(8 << 20, 'a')) << QByteArray();
    QTest::newRow("transfer broken off")
        << HttpTestServer::answer(200, "OK", "1.0.12;x", 100) << QByteArray();
}

void TestFileDownloader::answer()
{
    QFETCH(QByteArray, response);
    QFETCH(QByteArray, expected);

    HttpTestServer server(response);
    QVERIFY(server.listen());
    FileDownloader downloader(server.url(), nullptr);
    auto *manager = downloader.findChild<QNetworkAccessManager *>();
    QVERIFY(manager);
    QSignalSpy finished(manager, &QNetworkAccessManager::finished);
    QSignalSpy downloaded(&downloader, &FileDownloader::downloaded);
    QVERIFY(finished.isValid() && downloaded.isValid());

    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 15000);
    QCOMPARE(server.requests, QList<QByteArray>({"GET /soft-upd.txt HTTP/1.1"}));
    QCOMPARE(downloaded.count(), expected.isEmpty() ? 0 : 1);
    QCOMPARE(downloader.downloadedData(), expected);
}

void TestFileDownloader::connectionRefused()
{
    QUrl url;
    {
        HttpTestServer closed(QByteArray{});
        QVERIFY(closed.listen());
        url = closed.url();
    }
    FileDownloader downloader(url, nullptr);
    auto *manager = downloader.findChild<QNetworkAccessManager *>();
    QVERIFY(manager);
    QSignalSpy finished(manager, &QNetworkAccessManager::finished);
    QSignalSpy downloaded(&downloader, &FileDownloader::downloaded);
    QVERIFY(finished.isValid() && downloaded.isValid());

    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 15000);
    QCOMPARE(downloaded.count(), 0);
    QVERIFY(downloader.downloadedData().isEmpty());
}

void TestFileDownloader::nothingBeforeTheReply()
{
    HttpTestServer server(HttpTestServer::answer(200, "OK", "1.0.12;x"));
    QVERIFY(server.listen());
    FileDownloader downloader(server.url(), nullptr);
    QVERIFY(downloader.downloadedData().isEmpty());
    QSignalSpy downloaded(&downloader, &FileDownloader::downloaded);
    QVERIFY(downloaded.isValid());
    QVERIFY(downloaded.wait(15000));
    QCOMPARE(downloader.downloadedData(), QByteArray("1.0.12;x"));
}

QTEST_MAIN(TestFileDownloader)
#include "tst_filedownloader.moc"
