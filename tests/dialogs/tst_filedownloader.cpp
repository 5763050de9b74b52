/*
 * Checks FileDownloader against a local HttpTestServer: a downloader starts its GET when
 * constructed, keeps a body only when the transfer ends well, and then emits downloaded. Here only
 * status 200 answers are taken, with a body of at most FileDownloader::maximumBytes and no coding
 * but identity. Error pages, redirects, empty or oversized bodies, compressed bodies, and broken
 * or timed-out transfers leave no data and no signal. Several tests also measure resident memory,
 * thread count and open connections after a transfer, to check that both refused and finished
 * downloads give those back.
 */
#include "dialogs/filedownloader.h"
#include "tests/support/compressedbody.h"
#include "tests/support/httptestserver.h"
#include "tests/support/residentmemory.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

// Lets the framing enum serve as a QTest data column and be held in a QVariant.
Q_DECLARE_METATYPE(HttpTestServer::Framing)

namespace {
// A check's downloader, with spies on the end of its transfer and on its signal.
struct Fetch
{
    // The downloader is built first and its manager already exists, so the finished spy can attach
    // to the QNetworkAccessManager it owns as a child. If none is found, the spy is invalid, which
    // isValid reports.
    explicit Fetch(const QUrl &url)
        : downloader(url, nullptr)
        , finished(downloader.findChild<QNetworkAccessManager *>(),
                   &QNetworkAccessManager::finished)
        , downloaded(&downloader, &FileDownloader::downloaded)
    {
    }
    bool isValid() const { return finished.isValid() && downloaded.isValid(); }

    // Declaration order matters here, because the spies' initializers use this member.
    FileDownloader downloader;
    QSignalSpy finished;
    QSignalSpy downloaded;
};
} // namespace

class TestFileDownloader : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void answer_data();
    void answer();
    void streamedAnswer_data();
    void streamedAnswer();
    void hugeBodyIsBrokenOffNearTheLimit_data();
    void hugeBodyIsBrokenOffNearTheLimit();
    void requestAsksForTheBodyAsItIs();
    void compressedBombIsRefused_data();
    void compressedBombIsRefused();
    void finishedDownloaderHoldsNoThreadOrConnection();
    void tricklingServerIsBrokenOffAtTheTimeLimit();
    void connectionRefused();
    void nothingBeforeTheReply();
};

void TestFileDownloader::initTestCase()
{
    // A QSignalSpy on QNetworkAccessManager::finished stores its QNetworkReply* argument, and that
    // needs the type registered.
    qRegisterMetaType<QNetworkReply *>();
    // The loopback server is reached directly, whatever proxy the environment names.
    QNetworkProxyFactory::setUseSystemConfiguration(false);
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    // A first fetch sets up what every later one shares (the toolkit's own threads among it),
    // so that the counts of threads below see only what one download leaves.
    HttpTestServer server(HttpTestServer::answer(200, "OK", "1.0.12;x"));
    QVERIFY(server.listen());
    Fetch fetch(server.url());
    QVERIFY(fetch.isValid());
    // Waits up to 15 s for this first transfer to end before any test counts threads.
    QTRY_COMPARE_WITH_TIMEOUT(fetch.finished.count(), 1, 15000);
}

void TestFileDownloader::answer_data()
{
    QTest::addColumn<QByteArray>("response");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("update text") << HttpTestServer::answer(200, "OK", "1.0.12;x")
                                 << QByteArray("1.0.12;x");
    QTest::newRow("empty body") << HttpTestServer::answer(200, "OK", QByteArray()) << QByteArray();
    // A 204 answer has no body, so nothing is taken.
    QTest::newRow("no content") << QByteArray(
        "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n")
                                << QByteArray();
    // Error and redirect answers are refused even when their body would otherwise pass.
    QTest::newRow("not found page")
        << HttpTestServer::answer(404, "Not Found", "<html>404: no such file</html>")
        << QByteArray();
    QTest::newRow("server error page")
        << HttpTestServer::answer(500, "Internal Server Error", "1.0.12;x") << QByteArray();
    QTest::newRow("redirect page")
        << HttpTestServer::answer(301, "Moved Permanently", "moved") << QByteArray();
    // A 16-byte start plus 65520 letters makes exactly 65536 bytes, which is taken; one letter
    // more is refused.
    const QByteArray largest = "1.0.12;http://x/" + QByteArray(64 * 1024 - 16, 'a');
    QTest::newRow("body of 64 KiB") << HttpTestServer::answer(200, "OK", largest) << largest;
    QTest::newRow("body over 64 KiB")
        << HttpTestServer::answer(200, "OK", largest + 'a') << QByteArray();
    QTest::newRow("body of 8 MiB")
        << HttpTestServer::answer(200, "OK", QByteArray(8 << 20, 'a')) << QByteArray();
    QTest::newRow("transfer broken off")
        << HttpTestServer::answer(200, "OK", "1.0.12;x", 100) << QByteArray();
    // The download asks for the body as it is; a compressed one is no file of ours.
    const QByteArray gzip = CompressedBody::gzipped("1.0.12;x");
    QTest::newRow("gzip body") << HttpTestServer::answer(200, "OK", gzip, -1,
                                                         "Content-Encoding: gzip\r\n"
                                                         "Connection: close\r\n")
                               << QByteArray();
    QTest::newRow("deflate body") << HttpTestServer::answer(
        200, "OK", CompressedBody::deflated("1.0.12;x"), -1,
        "Content-Encoding: deflate\r\nConnection: close\r\n")
                                  << QByteArray();
    QTest::newRow("gzip body, coding in capitals") << HttpTestServer::answer(
        200, "OK", gzip, -1, "Content-Encoding: GZIP\r\nConnection: close\r\n")
                                                   << QByteArray();
    // Identity is the one named coding whose body is taken; gzip, deflate and GZIP in capitals are
    // all refused.
    QTest::newRow("coding named identity") << HttpTestServer::answer(
        200, "OK", "1.0.12;x", -1, "Content-Encoding: identity\r\nConnection: close\r\n")
                                           << QByteArray("1.0.12;x");
}

void TestFileDownloader::answer()
{
    QFETCH(QByteArray, response);
    QFETCH(QByteArray, expected);

    HttpTestServer server(response);
    QVERIFY(server.listen());
    Fetch fetch(server.url());
    QVERIFY(fetch.isValid());
    FileDownloader &downloader = fetch.downloader;
    QSignalSpy &finished = fetch.finished;
    QSignalSpy &downloaded = fetch.downloaded;

    // The manager's finished signal marks the end of the transfer, whatever its outcome.
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 15000);
    // There is exactly one request, so the 301 row is not followed anywhere else.
    QCOMPARE(server.requests, QList<QByteArray>({"GET /soft-upd.txt HTTP/1.1"}));
    // downloaded fires only when data is kept, so an empty expectation means no signal.
    QCOMPARE(downloaded.count(), expected.isEmpty() ? 0 : 1);
    QCOMPARE(downloader.downloadedData(), expected);
}

using Framing = HttpTestServer::Framing;

void TestFileDownloader::streamedAnswer_data()
{
    QTest::addColumn<Framing>("framing");
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("taken");

    // Under each of three ways of marking the body's end, the rows cover the limit itself, one
    // byte past it and 1 MiB.
    const int limit = int(FileDownloader::maximumBytes);
    const struct
    {
        const char *name;
        Framing framing;
    } framings[] = {{"stated length", Framing::StatedLength},
                    {"chunked", Framing::Chunked},
                    {"ended by closing", Framing::ClosedConnection}};
    for (const auto &f : framings) {
        QTest::addRow("%s, update text", f.name) << f.framing << 40 << true;
        QTest::addRow("%s, 64 KiB", f.name) << f.framing << limit << true;
        QTest::addRow("%s, 64 KiB and one byte", f.name) << f.framing << limit + 1 << false;
        QTest::addRow("%s, 1 MiB", f.name) << f.framing << (1 << 20) << false;
    }
}

// However the server frames the body, up to 64 KiB are the file and one byte more is not.
void TestFileDownloader::streamedAnswer()
{
    QFETCH(Framing, framing);
    QFETCH(int, size);
    QFETCH(bool, taken);

    const QByteArray start = "1.0.12;http://x/";
    HttpTestServer server;
    // The server generates the body from start up to size bytes; streamedBody rebuilds the same
    // bytes for the comparison.
    server.streamBodies(size, framing, start);
    QVERIFY(server.listen());
    Fetch fetch(server.url());
    QVERIFY(fetch.isValid());
    FileDownloader &downloader = fetch.downloader;
    QSignalSpy &finished = fetch.finished;
    QSignalSpy &downloaded = fetch.downloaded;

    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 15000);
    QCOMPARE(downloaded.count(), taken ? 1 : 0);
    if (taken)
        QCOMPARE(downloader.downloadedData(), HttpTestServer::streamedBody(start, size));
    else
        QVERIFY(downloader.downloadedData().isEmpty());
}

void TestFileDownloader::hugeBodyIsBrokenOffNearTheLimit_data()
{
    QTest::addColumn<Framing>("framing");
    QTest::newRow("stated length") << Framing::StatedLength;
    QTest::newRow("chunked") << Framing::Chunked;
    QTest::newRow("ended by closing") << Framing::ClosedConnection;
}

// A body of 100 MB: the transfer ends soon after the first 64 KiB have arrived, counts as failed,
// and the memory it took is given back.
void TestFileDownloader::hugeBodyIsBrokenOffNearTheLimit()
{
    QFETCH(Framing, framing);
    const qint64 huge = 100 * 1000 * 1000;

    HttpTestServer server;
    server.streamBodies(huge, framing, "1.0.12;http://x/");
    // Serves from a thread of its own, whose atomic counters are read below with load().
    QVERIFY(server.listenInOwnThread());
    // Resident size before the download, the baseline for the growth check at the end.
    const qint64 before = residentBytes();
    QVERIFY(before > 0);
    qint64 received = 0;
    {
        // Scoped, so the downloader and its network objects are gone before the server's counters
        // and the memory are read.
        FileDownloader downloader(server.url(), nullptr);
        auto *manager = downloader.findChild<QNetworkAccessManager *>();
        QVERIFY(manager);
        // The reply exists right after construction, so progress can be followed from the first
        // byte; received keeps the largest count reported.
        auto *reply = manager->findChild<QNetworkReply *>();
        QVERIFY(reply);
        connect(reply, &QNetworkReply::downloadProgress, this,
                [&received](qint64 bytes, qint64) { received = qMax(received, bytes); });
        QSignalSpy finished(manager, &QNetworkAccessManager::finished);
        QSignalSpy downloaded(&downloader, &FileDownloader::downloaded);
        QVERIFY(finished.isValid() && downloaded.isValid());
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 15000);
        QCOMPARE(downloaded.count(), 0);
        QVERIFY(downloader.downloadedData().isEmpty());
        // Runs pending deleteLater deletions now, so objects queued for deletion are freed inside
        // the scope.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // The server learns of the end once the connection closes.
    QTRY_VERIFY_WITH_TIMEOUT(server.streamsBrokenOff + server.streamsCompleted > 0, 15000);
    qInfo("received %lld bytes; the server handed over %lld; resident %+lld KiB", received,
          server.streamedBytes.load(), (residentBytes() - before) / 1024);
    // No stream may have reached its end.
    QCOMPARE(server.streamsCompleted.load(), 0);
    // At most four times the byte limit may have arrived before the transfer was broken off.
    QVERIFY2(received <= 4 * FileDownloader::maximumBytes, qPrintable(QString::number(received)));
    // The rest went no further than the buffers of the connection.
    QVERIFY2(server.streamedBytes < huge / 4,
             qPrintable(QString::number(server.streamedBytes.load())));
    const qint64 grown = residentBytes() - before;
    // Memory may grow by less than 16 MiB after 100 MB were offered.
    QVERIFY2(grown < 16 * 1024 * 1024, qPrintable(QString::number(grown)));
}

// The request names the body as it is as the only coding the program takes.
void TestFileDownloader::requestAsksForTheBodyAsItIs()
{
    HttpTestServer server(HttpTestServer::answer(200, "OK", "1.0.12;x"));
    QVERIFY(server.listen());
    Fetch fetch(server.url());
    QVERIFY(fetch.isValid());
    QTRY_COMPARE_WITH_TIMEOUT(fetch.finished.count(), 1, 15000);
    QCOMPARE(server.heads.size(), 1);
    QStringList codings;
    // Header lines are matched case-insensitively and every Accept-Encoding value is collected, so
    // a second such header would show up as a second entry.
    for (const QByteArray &line : server.heads.first().split('\n')) {
        const QString text = QString::fromLatin1(line).trimmed();
        if (text.startsWith(QLatin1String("accept-encoding:"), Qt::CaseInsensitive))
            codings << text.mid(text.indexOf(':') + 1).trimmed();
    }
    QCOMPARE(codings, QStringList({"identity"}));
}

void TestFileDownloader::compressedBombIsRefused_data()
{
    QTest::addColumn<Framing>("framing");
    QTest::addColumn<int>("unpacked");

    const int hundredMB = 100 * 1000 * 1000;
    QTest::newRow("100 MB, stated length") << Framing::StatedLength << hundredMB;
    QTest::newRow("100 MB, chunked") << Framing::Chunked << hundredMB;
    QTest::newRow("100 MB, ended by closing") << Framing::ClosedConnection << hundredMB;
    // Packed, it is shorter than the longest file taken.
    QTest::newRow("60 MB, stated length") << Framing::StatedLength << 60 * 1000 * 1000;
}

// A gzip body that unpacks to many megabytes, sent whatever the request asked for: it is not
// taken, and the download gives back the memory and the thread it used.
void TestFileDownloader::compressedBombIsRefused()
{
    QFETCH(Framing, framing);
    QFETCH(int, unpacked);

    const QByteArray body = CompressedBody::gzippedRun(unpacked);
    // For the smaller row, the packed body is under the byte limit, so its refusal can only come
    // from the coding.
    if (unpacked < 64 * 1000 * 1000)
        QVERIFY(body.size() < FileDownloader::maximumBytes);
    HttpTestServer server;
    server.streamBody(body, framing, "Content-Encoding: gzip\r\n");
    QVERIFY(server.listenInOwnThread());
    // Counted after the server thread has started, so that thread is part of the baseline.
    const int threadsBefore = threadCount();
    const qint64 before = residentBytes();
    QVERIFY(before > 0 && threadsBefore > 0);

    Fetch fetch(server.url());
    QVERIFY(fetch.isValid());
    QTRY_COMPARE_WITH_TIMEOUT(fetch.finished.count(), 1, 15000);
    // Runs deferred deletions so the reply's memory is released before it is measured.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(fetch.downloaded.count(), 0);
    QVERIFY(fetch.downloader.downloadedData().isEmpty());
    // The downloader is still there: what it holds after its transfer is what stays.
    const qint64 grown = residentBytes() - before;
    qInfo("%d bytes of gzip; resident %+lld KiB; threads %d, before %d", body.size(), grown / 1024,
          threadCount(), threadsBefore);
    QVERIFY2(grown < 8 * 1024 * 1024, qPrintable(QString::number(grown)));
    // Any threads the transfer started must end within 15 s.
    QTRY_VERIFY_WITH_TIMEOUT(threadCount() <= threadsBefore, 15000);
}

// Once the file has arrived, the downloader keeps its bytes and nothing of the network: the
// connection that the server would keep for more requests is closed, and the transfer's thread
// has ended.
void TestFileDownloader::finishedDownloaderHoldsNoThreadOrConnection()
{
    HttpTestServer server;
    // The server keeps the connection open for more requests, so the downloader must close it
    // itself.
    server.closeAfterAnswer = false;
    server.bodies << "1.0.12;x";
    QVERIFY(server.listen());
    const int threadsBefore = threadCount();
    QVERIFY(threadsBefore > 0);

    Fetch fetch(server.url());
    QVERIFY(fetch.isValid());
    // Waits on the downloaded signal itself, for up to 15 s.
    QVERIFY(fetch.downloaded.wait(15000));
    QCOMPARE(fetch.downloader.downloadedData(), QByteArray("1.0.12;x"));
    QTRY_COMPARE_WITH_TIMEOUT(server.openConnections.load(), 0, 15000);
    QTRY_VERIFY_WITH_TIMEOUT(threadCount() <= threadsBefore, 15000);
    // The bytes are still there after the connection and the thread are gone, and the signal came
    // only once.
    QCOMPARE(fetch.downloader.downloadedData(), QByteArray("1.0.12;x"));
    QCOMPARE(fetch.downloaded.count(), 1);
}

// A server that sends its answer a byte at a time never finishes it: the downloader breaks the
// transfer off at its time limit, says so, and keeps neither the connection nor a thread.
void TestFileDownloader::tricklingServerIsBrokenOffAtTheTimeLimit()
{
    HttpTestServer server;
    // An answer of a little over 4000 bytes, handed out slowly.
    server.trickle(HttpTestServer::answer(200, "OK", "1.0.12;" + QByteArray(4000, 'x')), 20);
    QVERIFY(server.listen());
    const int threadsBefore = threadCount();
    QVERIFY(threadsBefore > 0);

    Fetch fetch(server.url());
    QVERIFY(fetch.isValid());
    // The default limit applies until it is changed.
    QCOMPARE(fetch.downloader.timeLimit(), FileDownloader::defaultTimeLimitMs);
    QSignalSpy timedOut(&fetch.downloader, &FileDownloader::timedOut);
    QVERIFY(timedOut.isValid());
    // The limit is shortened only once the connection is open, so the change must reach a transfer
    // already under way.
    QTRY_COMPARE_WITH_TIMEOUT(server.openConnections.load(), 1, 15000);
    fetch.downloader.setTimeLimit(1000);
    QCOMPARE(fetch.downloader.timeLimit(), 1000);

    QTRY_COMPARE_WITH_TIMEOUT(timedOut.count(), 1, 20000);
    // A timeout still ends the transfer through the manager's finished signal, with no data kept.
    QCOMPARE(fetch.finished.count(), 1);
    QCOMPARE(fetch.downloaded.count(), 0);
    QVERIFY(fetch.downloader.downloadedData().isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(server.openConnections.load(), 0, 15000);
    QTRY_VERIFY_WITH_TIMEOUT(threadCount() <= threadsBefore, 15000);
    // Still only one timeout after the cleanup above, so the signal is not sent again.
    QCOMPARE(timedOut.count(), 1);
}

void TestFileDownloader::connectionRefused()
{
    QUrl url;
    {
        // The server listens and is then destroyed with its scope, leaving a URL whose port no
        // longer accepts connections.
        HttpTestServer closed(QByteArray{});
        QVERIFY(closed.listen());
        url = closed.url();
    }
    Fetch fetch(url);
    QVERIFY(fetch.isValid());
    FileDownloader &downloader = fetch.downloader;
    QSignalSpy &finished = fetch.finished;
    QSignalSpy &downloaded = fetch.downloaded;

    // A failed connection still ends with finished, and with no data and no downloaded signal.
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 15000);
    QCOMPARE(downloaded.count(), 0);
    QVERIFY(downloader.downloadedData().isEmpty());
}

void TestFileDownloader::nothingBeforeTheReply()
{
    HttpTestServer server(HttpTestServer::answer(200, "OK", "1.0.12;x"));
    QVERIFY(server.listen());
    FileDownloader downloader(server.url(), nullptr);
    // Right after construction nothing has arrived, so the data is empty.
    QVERIFY(downloader.downloadedData().isEmpty());
    QSignalSpy downloaded(&downloader, &FileDownloader::downloaded);
    QVERIFY(downloaded.isValid());
    // wait runs the event loop until downloaded fires or 15 s pass.
    QVERIFY(downloaded.wait(15000));
    QCOMPARE(downloader.downloadedData(), QByteArray("1.0.12;x"));
}

// Creates the application object and runs each private slot of TestFileDownloader in order.
QTEST_MAIN(TestFileDownloader)
#include "tst_filedownloader.moc"
