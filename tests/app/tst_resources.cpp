/*
 * Checks the program's embedded resources. Every listed entry must open with some content, the
 * pictures must decode at their own pixel size with transparency, the icon must hold a fixed
 * number of images, and the bundled font must register under its family name. QTEST_MAIN is used
 * here instead of the guiless main, because fonts and images need a GUI application object.
 */
#include "app/sharedconstants.h"

#include <QDirIterator>
#include <QFile>
#include <QFontDatabase>
#include <QIcon>
#include <QImageReader>
#include <QtTest>

class tst_Resources : public QObject
{
    Q_OBJECT
private slots:
    // The path also names the row, so a path absent from the resources fails only its own row.
    void everyEntryOpens_data()
    {
        QTest::addColumn<QString>("path");
        const QStringList paths = {":/font/ShareTechMono.ttf",
                                   ":/images/pinSymbol-disactivated.png",
                                   ":/images/pinSymbol-activated.png",
                                   ":/images/hidecontrols-icon.png",
                                   ":/images/showcontrols-icon.png",
                                   ":/images/logo-minimal.png",
                                   ":/images/logo.jpg",
                                   ":/images/play-symbol.png",
                                   ":/images/pause-symbol.png",
                                   ":/images/checkbox-checked.png",
                                   ":/images/checkbox-empty.png",
                                   ":/icon.ico",
                                   ":/forms/parambigwidget.ui",
                                   ":/forms/paramcompactwidget.ui",
                                   ":/forms/paramtextwidget.ui"};
        for (const QString &p : paths)
            QTest::newRow(qPrintable(p)) << p;
    }

    void everyEntryOpens()
    {
        QFETCH(QString, path);
        QFile f(path);
        QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(path));
        // An entry that is present but empty would still open, so its size is checked on its own.
        QVERIFY(f.size() > 0);
    }

    void picturesHaveTheirSizeAndAlpha_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QSize>("size");
        QTest::newRow("pin off") << ":/images/pinSymbol-disactivated.png" << QSize(130, 130);
        QTest::newRow("pin on") << ":/images/pinSymbol-activated.png" << QSize(131, 131);
        QTest::newRow("hide") << ":/images/hidecontrols-icon.png" << QSize(84, 105);
        QTest::newRow("show") << ":/images/showcontrols-icon.png" << QSize(84, 105);
        QTest::newRow("logo") << ":/images/logo-minimal.png" << QSize(150, 150);
    }

    void picturesHaveTheirSizeAndAlpha()
    {
        QFETCH(QString, path);
        QFETCH(QSize, size);
        // Reading through QImageReader keeps the reader's error text, which the failure message
        // prints.
        QImageReader reader(path);
        const QImage image = reader.read();
        QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
        QCOMPARE(image.size(), size);
        // A picture saved without transparency fails here even when its size still matches.
        QVERIFY(image.hasAlphaChannel());
    }

    void iconHoldsTwelveImages()
    {
        QImageReader reader(":/icon.ico");
        // Reading ICO needs an image format plugin; without one, the count cannot be taken, so the
        // test is skipped rather than failed.
        if (!reader.canRead())
            QSKIP("no ICO image plugin in this Qt installation");
        QCOMPARE(reader.imageCount(), 12);
    }

    void fontRegistersItsFamily()
    {
        // addApplicationFont returns -1 when the data does not load as a font.
        const int id = QFontDatabase::addApplicationFont(":/font/ShareTechMono.ttf");
        QVERIFY(id >= 0);
        QVERIFY(QFontDatabase::applicationFontFamilies(id).contains("Share Tech Mono"));
        QVERIFY(QFontDatabase().families().contains("Share Tech Mono"));
    }
};

QTEST_MAIN(tst_Resources)
#include "tst_resources.moc"
