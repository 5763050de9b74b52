/*
 * Runs LinkAddress::isAddress and isWebAddress over a table in which each row gives a link and
 * whether it counts as an address and as a web address. An address may have any scheme or none,
 * but only one with an http or https scheme, in any case, and a host counts as web. A blank, a
 * tab, a line break, a no-break space, a line separator or a direction override anywhere in the
 * link keeps it from being an address at all.
 */
#include "app/linkaddress.h"

#include <QtTest>

// What the program hands to the desktop to open: a product link of any scheme as written, and
// from the update server only a web address.
class tst_LinkAddress : public QObject
{
    Q_OBJECT

private slots:
    void addresses_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("address");
        QTest::addColumn<bool>("web");
        QTest::newRow("http") << "http://drivant.example/download" << true << true;
        QTest::newRow("https in capitals") << "HTTPS://drivant.example/download" << true << true;
        QTest::newRow("query and fragment")
            << "https://drivant.example/p?a=1&b=2#c" << true << true;
        QTest::newRow("address in Cyrillic")
            << QString::fromUtf8("https://\xd0\xbf\xd1\x80\xd0\xb8.example/\xd1\x8f") << true
            << true;
        QTest::newRow("local manual") << "file:///opt/drivant/manual.pdf" << true << false;
        QTest::newRow("mail address") << "mailto:service@drivant.example" << true << false;
        // A bare relative name counts as an address although it has no scheme.
        QTest::newRow("relative name") << "manual.pdf" << true << false;
        QTest::newRow("another scheme") << "smb://host/share" << true << false;
        QTest::newRow("script") << "javascript:alert(1)" << true << false;
        QTest::newRow("program") << "/usr/bin/xterm" << true << false;
        // A scheme without a host is still an address, but not a web address.
        QTest::newRow("no host") << "http://" << true << false;
        QTest::newRow("empty") << "" << false << false;
        // A blank anywhere, inside or leading, rules the link out completely rather than just
        // making it non-web.
        QTest::newRow("blank in the path") << "https://drivant.example/get it" << false << false;
        QTest::newRow("blank before") << " https://drivant.example/" << false << false;
        QTest::newRow("no-break space")
            << QString::fromUtf8("https://a.example/\xc2\xa0") << false << false;
        QTest::newRow("line break after it") << "https://drivant.example/get\n" << false << false;
        QTest::newRow("CR LF after it") << "https://drivant.example/get\r\n" << false << false;
        QTest::newRow("tab") << "https://drivant.example/\tx" << false << false;
        QTest::newRow("direction override")
            << QString::fromUtf8("https://drivant.example/\xe2\x80\xae") << false << false;
        QTest::newRow("line separator")
            << QString::fromUtf8("https://drivant.example/\xe2\x80\xa8") << false << false;
        // An unclosed IPv6 bracket does not parse, so the link is neither kind.
        QTest::newRow("no address at all") << "http://[::1" << false << false;
    }

    void addresses()
    {
        QFETCH(QString, link);
        QFETCH(bool, address);
        QFETCH(bool, web);
        QCOMPARE(LinkAddress::isAddress(link), address);
        QCOMPARE(LinkAddress::isWebAddress(link), web);
    }
};

QTEST_GUILESS_MAIN(tst_LinkAddress)
#include "tst_linkaddress.moc"
