/*
 * Runs the main window's update check end to end against a local HTTP test server and checks what
 * reaches the console, the status bar, the log, the message boxes and the desktop. Each test
 * points the update host at a server, fires the check action and waits on console text. A
 * BoxAnswerer answers the question box, and UrlCatcher records every URL the desktop would have
 * opened, because initTestCase routes the http, https and file schemes to it. init resets the
 * caught URLs and the global updateDownloadUrl to a sentinel, so a test can tell whether any check
 * stored a link. Tests that measure memory or threads first run firstCheck, so one-time setup is
 * not counted as growth.
 */
#include "mainwindowharness.h"

#include "dialogs/filedownloader.h"
#include "tests/support/boxanswerer.h"
#include "tests/support/compressedbody.h"
#include "tests/support/httptestserver.h"
#include "tests/support/residentmemory.h"

#include <QDesktopServices>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QStatusBar>
#include <QTcpServer>
#include <QTcpSocket>

using namespace Harness;

// What the desktop would have opened.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    // Filled in call order; init clears it before each test.
    QList<QUrl> urls;
public slots:
    // Its name and its single QUrl parameter must match the slot name handed to
    // QDesktopServices::setUrlHandler, which invokes it by name.
    void open(const QUrl &url) { urls << url; }
};

// The update check: the update file fetched from the update server, the version compared
// with 1.0.11, the question and the link handed to the desktop.
class tst_UpdateCheck : public QObject
{
    Q_OBJECT

    Bench bench;
    // Registered as the handler for three schemes for the whole test case, so it must outlive
    // every test until cleanupTestCase unsets it.
    UrlCatcher catcher;
    // Sentinel written to updateDownloadUrl before each test; a test that still reads it back
    // knows that no check stored a link.
    const QString untouched = QStringLiteral("(link of no check)");

    // Empty when no message is showing; tests compare it directly with console text.
    QString statusText() const { return bench.child<QStatusBar>("statusBar")->currentMessage(); }

    // Returns false only when the server cannot listen, before any setting is changed; otherwise
    // the check runs asynchronously after trigger, so callers must wait on console text.
    bool startCheck(HttpTestServer &server)
    {
        if (!server.listen())
            return false;
        // Must come before the trigger, because the check uses the host when it starts.
        globalAppSettings.setUpdateHost(server.host());
        bench.action("actionCheck4updates")->trigger();
        return true;
    }

    // A first check sets up what every later one shares (the toolkit's own threads among it).
    bool firstCheck()
    {
        // Local, so the server is gone after this call; it serves only its one body.
        HttpTestServer warmUp;
        warmUp.bodies << "1.0.11;http://first.example/";
        // The version equals 1.0.11, so the check ends with the no-update message and stores the
        // warm-up link; later tests compare against that link to prove their own check stored
        // nothing.
        return startCheck(warmUp) && bench.waitForConsole("There is no updates available.");
    }

    // The downloader of the check just started: the one not among the earlier ones.
    FileDownloader *latestDownloader(const QList<FileDownloader *> &earlier) const
    {
        // Stays nullptr when no downloader is new; if several are new, the last one found wins.
        FileDownloader *latest = nullptr;
        for (FileDownloader *candidate : bench.window->findChildren<FileDownloader *>()) {
            if (!earlier.contains(candidate))
                latest = candidate;
        }
        return latest;
    }

private slots:
    void initTestCase()
    {
        // Lets QSignalSpy record QNetworkAccessManager::finished, whose argument is a
        // QNetworkReply pointer.
        qRegisterMetaType<QNetworkReply *>();
        // Together with the next line, keeps requests to the local test server away from any
        // system proxy.
        QNetworkProxyFactory::setUseSystemConfiguration(false);
        QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
        // Any URL of these schemes that the program hands to QDesktopServices lands in catcher
        // instead of a browser; a scheme not listed here would still reach the desktop.
        for (const char *scheme : {"http", "https", "file"})
            QDesktopServices::setUrlHandler(scheme, &catcher, "open");
    }

    void cleanupTestCase()
    {
        // Removes the handlers before catcher is destroyed with the test object.
        for (const char *scheme : {"http", "https", "file"})
            QDesktopServices::unsetUrlHandler(scheme);
    }

    void init()
    {
        catcher.urls.clear();
        // updateDownloadUrl is global and survives from one test and window to the next, hence the
        // reset.
        updateDownloadUrl = untouched;
        // Fails the test before a window exists if the sample configuration cannot be installed.
        QVERIFY(installSampleConfig());
        // Each test gets its own window.
        bench.makeWindow();
    }

    void cleanup() { bench.reset(); }

    void versions_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("newer");
        QTest::newRow("1.0.11, this version") << QByteArray("1.0.11;http://get.example/") << false;
        QTest::newRow("1.0.12") << QByteArray("1.0.12;http://get.example/") << true;
        QTest::newRow("1.1, two numbers") << QByteArray("1.1;http://get.example/") << true;
        QTest::newRow("1.0.11.5, first two count")
            << QByteArray("1.0.11.5;http://get.example/") << false;
        QTest::newRow("0.255.11, weights overlap")
            << QByteArray("0.255.11;http://get.example/") << false;
        QTest::newRow("1.0.300, patch in full")
            << QByteArray("1.0.300;http://get.example/") << true;
        QTest::newRow("2, single number") << QByteArray("2;http://get.example/") << true;
        QTest::newRow("1, single number") << QByteArray("1;http://get.example/") << false;
        // Only the first two semicolon pieces matter: the third link is neither stored nor opened.
        QTest::newRow("third piece ignored")
            << QByteArray("1.0.12;http://get.example/;https://other.example/") << true;
    }

    void versions()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, newer);
        HttpTestServer server;
        server.bodies << body;
        // Answers any question box with Yes and records its title and text.
        BoxAnswerer answerer("Yes");
        QVERIFY(startCheck(server));
        QVERIFY(bench.waitForConsole("Checking for updates..."));
        // Exactly one request, for the update file, over HTTP/1.1.
        QCOMPARE(server.requests, QList<QByteArray>({"GET /soft-upd.txt HTTP/1.1"}));
        // The link of the latest completed check, whatever the comparison.
        QCOMPARE(updateDownloadUrl, QStringLiteral("http://get.example/"));
        // The version text is everything before the first semicolon, e.g. "1.0.12" from the row
        // "1.0.12;…".
        const QString version = QString::fromLatin1(body.left(body.indexOf(';')));
        if (newer) {
            // The message quotes the version text as the server sent it.
            QVERIFY(bench.waitForConsole("Update is available. Version " + version
                                         + ". Update is starting!"));
            QCOMPARE(answerer.titles, QStringList({"Update is available"}));
            QCOMPARE(answerer.texts,
                     QStringList({"Software update is available. Do you want to update now?"}));
            QCOMPARE(catcher.urls, QList<QUrl>({QUrl("http://get.example/")}));
            // The two outcomes exclude each other on the console.
            QVERIFY(!bench.console().contains("There is no updates available."));
        } else {
            QVERIFY(bench.console().contains("There is no updates available."));
            // The same message also reaches the status bar.
            QCOMPARE(statusText(), QStringLiteral("There is no updates available."));
            QVERIFY(answerer.titles.isEmpty());
            QVERIFY(catcher.urls.isEmpty());
        }
    }

    void answeringNoOpensNothing()
    {
        HttpTestServer server;
        server.bodies << "1.0.12;https://get.example/";
        BoxAnswerer answerer("No");
        QVERIFY(startCheck(server));
        QVERIFY(bench.waitForConsole("Checking for updates..."));
        // QTRY polls, because the box may appear only after the console line was written.
        QTRY_COMPARE(answerer.titles, QStringList({"Update is available"}));
        QVERIFY(catcher.urls.isEmpty());
        QVERIFY(!bench.console().contains("Update is starting!"));
        // The link stays for the About dialog's update button.
        QCOMPARE(updateDownloadUrl, QStringLiteral("https://get.example/"));
    }

    void withoutLinkOnlyTheCheckIsNoted_data()
    {
        QTest::addColumn<QByteArray>("body");
        // An empty link, a link that is only a line end, and a body with no semicolon at all: in
        // each case no link counts.
        QTest::newRow("2.0; with an empty link") << QByteArray("2.0;");
        QTest::newRow("2.0; and a line end") << QByteArray("2.0;\r\n");
        QTest::newRow("no separator") << QByteArray("<html>maintenance</html>");
    }

    void withoutLinkOnlyTheCheckIsNoted()
    {
        QFETCH(QByteArray, body);
        HttpTestServer server;
        server.bodies << body;
        BoxAnswerer answerer("Yes");
        QVERIFY(startCheck(server));
        QVERIFY(bench.waitForConsole("Checking for updates..."));
        // Only the "Checking" line appears: the check stores no link and reports neither outcome.
        QCOMPARE(updateDownloadUrl, untouched);
        QVERIFY(!bench.console().contains("There is no updates available."));
        QVERIFY(statusText().isEmpty());
        QVERIFY(answerer.titles.isEmpty());
        QVERIFY(catcher.urls.isEmpty());
    }

    // An update file saved by an editor ends in a line break: the browser gets exactly the
    // link, without it and without the blanks around it, from the question and from the About
    // dialog's update button alike. Every character that an address cannot hold ends the link
    // as a line end does.
    void linkIsOpenedUpToItsEnd_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("LF") << QByteArray("1.0.12;http://host/dl\n");
        QTest::newRow("CR LF") << QByteArray("1.0.12;http://host/dl\r\n");
        QTest::newRow("blanks and a tab") << QByteArray("1.0.12; http://host/dl \t\r\n");
        QTest::newRow("line end before a third piece")
            << QByteArray("1.0.12;http://host/dl\r\n;ignored\r\n");
        QTest::newRow("a second line") << QByteArray("1.0.12;http://host/dl\r\nb");
        QTest::newRow("more lines after LF")
            << QByteArray("1.0.12;http://host/dl\nsee the notes\nat the site\n");
        // Each character is placed right after the link and followed by more text; the expected
        // link still ends just before that character.
        const struct
        {
            const char *name;
            const char *end;
        } ends[] = {
            {"U+2028 line separator", "\u2028"},
            {"U+2029 paragraph separator", "\u2029"},
            {"U+0085 next line", "\u0085"},
            {"vertical tab", "\v"},
            {"form feed", "\f"},
            {"U+00A0 no-break space", "\u00a0"},
            {"U+200B zero width space", "\u200b"},
            {"escape", "\x1b"},
            {"DEL", "\x7f"},
            {"space", " "},
            {"vertical bar", "|"},
            {"less-than", "<"},
            {"quotation mark", "\""},
            {"backslash", "\\"},
        };
        for (const auto &e : ends) {
            // Passing through QString::fromUtf8 and back makes the bytes the UTF-8 form of each
            // character, e.g. U+2028 becomes three bytes, while ASCII ends pass unchanged.
            QTest::addRow("%s", e.name) << QByteArray("1.0.12;http://host/dl")
                                               + QString::fromUtf8(e.end).toUtf8()
                                               + "@evil.example/x\n";
        }
    }

    void linkIsOpenedUpToItsEnd()
    {
        QFETCH(QByteArray, body);
        HttpTestServer server;
        server.bodies << body;
        BoxAnswerer answerer("Yes");
        QVERIFY(startCheck(server));
        // Every row carries 1.0.12, which is newer, so the Yes answer opens the link.
        QVERIFY(bench.waitForConsole("Update is available. Version 1.0.12. Update is starting!"));
        QCOMPARE(answerer.titles, QStringList({"Update is available"}));
        QCOMPARE(updateDownloadUrl, QStringLiteral("http://host/dl"));
        QCOMPARE(catcher.urls.size(), 1);
        // Comparing the fully encoded form catches any kept trailing character, which would show
        // up as a percent escape such as %0A or %20.
        QCOMPARE(catcher.urls.first().toString(QUrl::FullyEncoded),
                 QStringLiteral("http://host/dl"));

        // Calls the slot by name, as the About dialog's button does; with the window in this
        // thread it runs directly and opens the stored link again without a new check.
        QMetaObject::invokeMethod(bench.window.get(), "startUpdateSlot");
        QCOMPARE(catcher.urls.size(), 2);
        QCOMPARE(catcher.urls.last().toString(QUrl::FullyEncoded),
                 QStringLiteral("http://host/dl"));
        // No row may be judged as something other than a web address.
        QVERIFY(!bench.console().contains("not a web address"));
    }

    // A long link that is not a web address is named by its beginning only: the console, the
    // status bar and the log do not take it whole.
    void aLongLinkIsShortenedOnTheConsole()
    {
        // 30008 characters in all; the file scheme keeps it from being opened.
        const QByteArray link = "file:///" + QByteArray(30000, 'a');
        HttpTestServer server;
        server.bodies << "1.0.12;" + link;
        BoxAnswerer answerer("Yes");
        QVERIFY(startCheck(server));
        QVERIFY(bench.waitForConsole("Checking for updates..."));
        // The expected form is the first 200 characters followed by three dots.
        const QString shown = QString::fromLatin1(link.left(200)) + QStringLiteral("...");
        QVERIFY(bench.waitForConsole(shown));
        // The missing 201st character proves that the cut falls at exactly 200.
        QVERIFY(!bench.console().contains(QString::fromLatin1(link.left(201))));
        // The status bar is only bounded loosely, not compared exactly.
        QVERIFY(statusText().size() < 400);
        QVERIFY(answerer.titles.isEmpty());
        QVERIFY(catcher.urls.isEmpty());
    }

    // The link comes from the network: only an http or https address goes to the desktop.
    void onlyWebAddressesAreOpened_data()
    {
        QTest::addColumn<QByteArray>("link");
        QTest::newRow("file") << QByteArray("file:///etc/passwd");
        QTest::newRow("local program") << QByteArray("/usr/bin/xterm");
        QTest::newRow("other scheme") << QByteArray("smb://host/share");
    }

    void onlyWebAddressesAreOpened()
    {
        QFETCH(QByteArray, link);
        HttpTestServer server;
        server.bodies << "1.0.12;" + link;
        BoxAnswerer answerer("Yes");
        QVERIFY(startCheck(server));
        QVERIFY(bench.waitForConsole("Checking for updates..."));
        // A short rejected link is named on the console in full.
        QVERIFY(bench.console().contains(QString::fromLatin1(link)));
        // The rejection also puts some message in the status bar.
        QVERIFY(!statusText().isEmpty());
        QVERIFY(answerer.titles.isEmpty());
        QVERIFY(catcher.urls.isEmpty());
        // Nor through the About dialog's update button.
        QMetaObject::invokeMethod(bench.window.get(), "startUpdateSlot");
        QVERIFY(catcher.urls.isEmpty());
    }

    // Nothing of the update body starts a line of its own on the console or in the log: a
    // version text that is no version is quoted, its line breaks and control characters
    // written out, and named as no version; the link ends at the first character that no
    // address holds.
    void theBodyWritesNoLineOfItsOwn_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("shown");
        // The expected text has CR and LF written out as backslash escapes and the whole quoted
        // and marked as no version; this long row is also cut and ends in three dots, while the
        // shorter rows are quoted whole.
        QTest::newRow("forged line in the version")
            << QByteArray("2.0\r\n[17.12.2026 09:00:00] FORGED LOG LINE\r\n;http://get.example/")
            << "\"2.0\\r\\n[17.12.2026 09:00:00] FORGE...\" (not a version)";
        QTest::newRow("lone CR") << QByteArray(
            "2.0\r[17.12.2026 09:00:00] FORGED;http://get.example/")
                                 << "\"2.0\\r[17.12.2026 09:00:00] FORGED\" (not a version)";
        QTest::newRow("line separator") << QByteArray("2.0\xe2\x80\xa8"
                                                      "FORGED;http://get.example/")
                                        << "\"2.0\\u2028FORGED\" (not a version)";
        // Here the version is valid and the forged text follows the line end that ends the link,
        // so it is dropped and the plain version is shown.
        QTest::newRow("forged line after the link")
            << QByteArray("1.0.12;http://get.example/\r\n[17.12.2026 09:00:00] FORGED\r\n")
            << "1.0.12";
    }

    void theBodyWritesNoLineOfItsOwn()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, shown);
        // The log's size before the check; reading from that offset limits the scan to lines this
        // test wrote.
        const QString logPath = logsDirectory + consoleLogFileName;
        const qint64 logStart = QFileInfo(logPath).size();
        HttpTestServer server;
        server.bodies << body;
        BoxAnswerer answerer("Yes");
        QVERIFY(startCheck(server));
        const QString line = "Update is available. Version " + shown + ". Update is starting!";
        // On failure the whole console is printed.
        QVERIFY2(bench.waitForConsole(line), qPrintable(bench.console()));
        QCOMPARE(catcher.urls, QList<QUrl>({QUrl("http://get.example/")}));
        // On the console, and in the log with its time stamp, the body's text stands only
        // inside the program's own line.
        for (const QString &text : bench.console().split('\n')) {
            // Any console line that carries the marker must be exactly the program's line.
            if (text.contains("FORGE"))
                QCOMPARE(text, line);
        }
        QFile log(logPath);
        QVERIFY(log.open(QIODevice::ReadOnly));
        QVERIFY(log.seek(logStart));
        // Log lines end in CR LF and are decoded with the local 8-bit encoding.
        const QStringList logLines = QString::fromLocal8Bit(log.readAll()).split("\r\n");
        // A bracketed day, month, four-digit year and time, then a space.
        const QRegularExpression stamp("^\\[\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d\\] ");
        int found = 0;
        for (const QString &text : logLines) {
            if (!text.contains("FORGE"))
                continue;
            ++found;
            QVERIFY2(stamp.match(text).hasMatch(), qPrintable(text));
            // With the stamp removed, the rest must be the program's line.
            QCOMPARE(text.mid(stamp.match(text).capturedLength()), line);
        }
        // One log line carries the marker when the shown text has it; in the last row it has none,
        // so no line may carry it.
        QCOMPARE(found, shown.contains("FORGE") ? 1 : 0);
        // After splitting on CR LF, any CR or LF that is left means a break from the body got
        // through.
        for (const QString &text : logLines)
            QVERIFY2(!text.contains('\r') && !text.contains('\n'), qPrintable(text));
    }

    // Two checks in quick succession: the first answer comes first but only the second
    // downloader's reply is evaluated.
    void onlyTheLatestCheckIsEvaluated()
    {
        HttpTestServer server;
        // The second check is fired only after the first request has reached the server, so both
        // downloaders are in flight at once; the bodies are served in order, a newer answer first
        // and an equal one second.
        server.holdUntil = 2;
        server.bodies << "1.0.12;http://first.example/"
                      << "1.0.11;http://second.example/";
        BoxAnswerer answerer("Yes");
        QVERIFY(startCheck(server));
        QVERIFY(waitUntil([&]() { return server.requests.size() == 1; }));
        bench.action("actionCheck4updates")->trigger();
        auto downloadersWithData = [this]() {
            int count = 0;
            for (FileDownloader *downloader : bench.window->findChildren<FileDownloader *>())
                count += downloader->downloadedData().isEmpty() ? 0 : 1;
            return count;
        };
        // Waits until both downloaders hold data, so the first reply has arrived too and a wrongly
        // evaluated one would already have shown.
        QVERIFY(waitUntil([&]() { return downloadersWithData() == 2; }));
        QVERIFY(bench.waitForConsole("There is no updates available."));
        // The "Checking" line is written when a reply is evaluated, not when a check starts: one
        // line for two checks, and none for the given-up check in aTricklingServerIsGivenUp.
        QCOMPARE(bench.console().count("Checking for updates..."), 1);
        QCOMPARE(bench.console().count("There is no updates available."), 1);
        // The second body's link is stored, and the first body's newer version raised no box.
        QCOMPARE(updateDownloadUrl, QStringLiteral("http://second.example/"));
        QVERIFY(answerer.titles.isEmpty());
        QVERIFY(catcher.urls.isEmpty());
    }

    // A server that sends 100 MB in chunks, without a length: the check breaks the transfer off
    // soon after the first 64 KiB, shows nothing, and the program's memory is where it was.
    void aHugeChunkedBodyIsBrokenOffAndItsMemoryGivenBack()
    {
        // Runs the warm-up first, so its one-time allocations and threads come before the memory
        // baseline.
        QVERIFY(firstCheck());
        const qint64 huge = 100 * 1000 * 1000;
        HttpTestServer server;
        // The text passed is a valid newer answer, so showing nothing proves that the oversized
        // reply is thrown away rather than read from its start.
        server.streamBodies(huge, HttpTestServer::Framing::Chunked, "1.0.12;http://huge.example/");
        // Its own thread lets the server keep writing while this thread waits in the event loop.
        QVERIFY(server.listenInOwnThread());
        globalAppSettings.setUpdateHost(server.host());
        // Snapshot taken before the trigger, so that the new downloader can be told apart.
        const QList<FileDownloader *> earlier = bench.window->findChildren<FileDownloader *>();
        const QString console = bench.console();
        const qint64 before = residentBytes();
        QVERIFY(before > 0);

        bench.action("actionCheck4updates")->trigger();
        FileDownloader *downloader = nullptr;
        for (FileDownloader *candidate : bench.window->findChildren<FileDownloader *>()) {
            if (!earlier.contains(candidate))
                downloader = candidate;
        }
        QVERIFY(downloader);
        auto *manager = downloader->findChild<QNetworkAccessManager *>();
        QVERIFY(manager);
        // The reply already exists right after the trigger, so the request is issued within the
        // trigger itself.
        auto *reply = manager->findChild<QNetworkReply *>();
        QVERIFY(reply);
        qint64 received = 0;
        // Keeps the largest byte count that downloadProgress reported.
        connect(reply, &QNetworkReply::downloadProgress, this,
                [&received](qint64 bytes, qint64) { received = qMax(received, bytes); });
        QSignalSpy finished(manager, &QNetworkAccessManager::finished);
        QVERIFY(finished.isValid());
        QVERIFY(finished.wait(15000));
        QVERIFY(waitUntil([&]() { return server.streamsBrokenOff + server.streamsCompleted > 0; },
                          15000));
        // Flushes deleteLater deletions, so replies free their buffers before memory is measured.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const qint64 grown = residentBytes() - before;
        qInfo("received %lld bytes; the server handed over %lld; resident %+lld KiB", received,
              server.streamedBytes.load(), grown / 1024);

        // The server never finished a stream, so the client broke it off.
        QCOMPARE(server.streamsCompleted.load(), 0);
        // Four times the limit leaves room for bytes already buffered when the transfer was broken
        // off.
        QVERIFY2(received <= 4 * FileDownloader::maximumBytes,
                 qPrintable(QString::number(received)));
        // The server handed over less than a quarter of the 100 MB.
        QVERIFY2(server.streamedBytes < huge / 4,
                 qPrintable(QString::number(server.streamedBytes.load())));
        // Resident memory grew by less than 16 MiB.
        QVERIFY2(grown < 16 * 1024 * 1024, qPrintable(QString::number(grown)));
        QVERIFY(downloader->downloadedData().isEmpty());
        QCoreApplication::processEvents();
        // The console is unchanged since before the trigger.
        QCOMPARE(bench.console(), console);
        // The link is still the warm-up's.
        QCOMPARE(updateDownloadUrl, QStringLiteral("http://first.example/"));
    }

    // A gzip body that unpacks to 100 MB, sent whatever the request asked for, five times: each
    // check refuses it and shows nothing, and afterwards the program holds no more memory and
    // no more threads than before.
    void compressedBodiesLeaveNothingBehind()
    {
        QVERIFY(firstCheck());
        // Sent with a stated length and a gzip Content-Encoding header.
        const QByteArray body = CompressedBody::gzippedRun(100 * 1000 * 1000);
        HttpTestServer server;
        server.streamBody(body, HttpTestServer::Framing::StatedLength,
                          "Content-Encoding: gzip\r\n");
        QVERIFY(server.listenInOwnThread());
        globalAppSettings.setUpdateHost(server.host());
        const QString console = bench.console();
        // Flushes deferred deletions before threads and memory are counted.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const int threadsBefore = threadCount();
        const qint64 before = residentBytes();
        QVERIFY(before > 0 && threadsBefore > 0);

        // Five rounds, so that anything left behind by each check adds up.
        for (int check = 1; check <= 5; ++check) {
            const QList<FileDownloader *> earlier = bench.window->findChildren<FileDownloader *>();
            bench.action("actionCheck4updates")->trigger();
            FileDownloader *downloader = latestDownloader(earlier);
            QVERIFY(downloader);
            auto *manager = downloader->findChild<QNetworkAccessManager *>();
            QVERIFY(manager);
            QSignalSpy finished(manager, &QNetworkAccessManager::finished);
            QVERIFY(finished.isValid());
            QVERIFY(finished.wait(patienceMs));
            QVERIFY(downloader->downloadedData().isEmpty());
        }
        // Waits until every connection is closed and the thread count is back at its baseline.
        QVERIFY(waitUntil([&]() { return server.openConnections == 0; }));
        QVERIFY(waitUntil([&]() { return threadCount() <= threadsBefore; }));
        const qint64 grown = residentBytes() - before;
        qInfo("%d bytes of gzip, five checks: resident %+lld KiB; threads %d, before %d",
              body.size(), grown / 1024, threadCount(), threadsBefore);
        // The allowance is 8 MiB over all five checks together.
        QVERIFY2(grown < 8 * 1024 * 1024, qPrintable(QString::number(grown)));
        QCoreApplication::processEvents();
        QCOMPARE(bench.console(), console);
        QCOMPARE(updateDownloadUrl, QStringLiteral("http://first.example/"));
    }

    // A server that keeps the connection for more requests: once the check has its answer,
    // the connection is closed and the check's thread has ended.
    void aCheckLeavesNoConnectionOrThread()
    {
        QVERIFY(firstCheck());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const int threadsBefore = threadCount();
        QVERIFY(threadsBefore > 0);
        HttpTestServer server;
        // The server keeps the connection, so only the client closing it brings openConnections to
        // zero.
        server.closeAfterAnswer = false;
        server.bodies << "1.0.11;http://kept.example/";
        // The warm-up already wrote the same message, so only console text after this mark counts.
        const int mark = bench.console().size();
        QVERIFY(startCheck(server));
        QVERIFY(bench.waitForConsoleSince(mark, "There is no updates available."));
        QCOMPARE(updateDownloadUrl, QStringLiteral("http://kept.example/"));
        QVERIFY(waitUntil([&]() { return server.openConnections == 0; }));
        QVERIFY(waitUntil([&]() { return threadCount() <= threadsBefore; }));
    }

    // A server that sends its answer a byte at a time never finishes it: the check ends at
    // the downloader's time limit with a message, and leaves no connection and no thread.
    void aTricklingServerIsGivenUp()
    {
        QVERIFY(firstCheck());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const int threadsBefore = threadCount();
        QVERIFY(threadsBefore > 0);
        HttpTestServer server;
        // The body is padded with 4000 bytes, so the trickled answer cannot finish within the
        // shortened limit.
        server.trickle(HttpTestServer::answer(
                           200, "OK", "1.0.12;http://slow.example/" + QByteArray(4000, 'x')),
                       20);
        const QList<FileDownloader *> earlier = bench.window->findChildren<FileDownloader *>();
        BoxAnswerer answerer("Yes");
        const int mark = bench.console().size();
        QVERIFY(startCheck(server));
        FileDownloader *downloader = latestDownloader(earlier);
        QVERIFY(downloader);
        // The downloader starts with the default limit.
        QCOMPARE(downloader->timeLimit(), FileDownloader::defaultTimeLimitMs);
        // The test does not wait the whole limit.
        downloader->setTimeLimit(1000);
        // The message names the limit in whole seconds: 1000 ms shows as "1 s".
        const QString message
            = QStringLiteral("The update file did not arrive within 1 s; the update check is "
                             "given up.");
        QVERIFY(bench.waitForConsoleSince(mark, message));
        QCOMPARE(statusText(), message);
        QVERIFY(waitUntil([&]() { return server.openConnections == 0; }));
        QVERIFY(waitUntil([&]() { return threadCount() <= threadsBefore; }));
        // No reply was evaluated, so no "Checking" line follows the mark.
        QCOMPARE(bench.consoleSince(mark).count("Checking for updates..."), 0);
        QCOMPARE(updateDownloadUrl, QStringLiteral("http://first.example/"));
        QVERIFY(answerer.titles.isEmpty());
        QVERIFY(catcher.urls.isEmpty());
    }

    void unreachableServerShowsNothing()
    {
        // Listens on a free local port and then destroys the listener at the end of the block, so
        // the port is very likely closed and the connection refused.
        QString host;
        {
            QTcpServer closed;
            QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
            host = QStringLiteral("127.0.0.1:%1").arg(closed.serverPort());
        }
        globalAppSettings.setUpdateHost(host);
        const QString before = bench.console();
        bench.action("actionCheck4updates")->trigger();
        // No earlier check ran in this test, so the first downloader found is this check's.
        auto *downloader = bench.window->findChild<FileDownloader *>();
        QVERIFY(downloader);
        auto *manager = downloader->findChild<QNetworkAccessManager *>();
        QVERIFY(manager);
        QSignalSpy finished(manager, &QNetworkAccessManager::finished);
        QVERIFY(finished.isValid());
        QVERIFY(finished.wait(patienceMs));
        // Lets any queued reaction to the finished reply run before the console is compared.
        QCoreApplication::processEvents();
        QCOMPARE(bench.console(), before);
        // A failed connection stores no link.
        QCOMPARE(updateDownloadUrl, untouched);
    }
};

// The moc include is needed because both Q_OBJECT classes are declared in this file.
QTEST_MAIN(tst_UpdateCheck)
#include "tst_updatecheck.moc"
