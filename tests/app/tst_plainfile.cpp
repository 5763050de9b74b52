#include "app/plainfile.h"

#include "tests/support/oddfiles.h"

#include <QDir>
#include <QtTest>

namespace {
// A plain file of the given size (sparse: nothing is written).
bool sizedFile(const QString &path, qint64 size)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.resize(size);
}

// Removes what is at each path, and at the path of a link between: a file, a link or an empty
// folder.
void removeAt(std::initializer_list<QString> paths)
{
    for (const QString &path : paths) {
        for (const QString &at : {path, path + ".between"}) {
            QFile::remove(at);
            QDir().rmdir(at);
        }
    }
}

// Makes at the path what the kind names, a link naming the target: "plain" (a plain file of 10
// bytes), "link" (to a plain file), "dangling link", "folder link", "directory", "missing"
// (nothing), "device node" (one of the test's own), "fifo link" and "device link" (a link to a
// named pipe or a device node), "device link link" (a link to a link, beside the path, to a
// device node), or what OddFiles::make makes of the kind.
bool makeAt(const QString &kind, const QString &path, const QString &target)
{
    if (kind == "plain")
        return sizedFile(path, 10);
    if (kind == "link")
        return sizedFile(target, 10) && QFile::link(target, path);
    if (kind == "dangling link")
        return QFile::link(target, path);
    if (kind == "folder link")
        return QDir().mkdir(target) && QFile::link(target, path);
    if (kind == "directory")
        return QDir().mkdir(path);
    if (kind == "missing")
        return true;
    if (kind == "device node")
        return OddFiles::makeDeviceNode(path);
    if (kind == "fifo link")
        return OddFiles::make("fifo", target, QByteArray(), 0) && QFile::link(target, path);
    if (kind == "device link")
        return OddFiles::makeDeviceNode(target) && QFile::link(target, path);
    if (kind == "device link link")
        return OddFiles::makeDeviceNode(target) && QFile::link(target, path + ".between")
               && QFile::link(path + ".between", path);
    return OddFiles::make(kind, path, QByteArray(), 0);
}

// The kinds made with a device node of the test's own, which only root can make.
bool usesDeviceNode(const QString &kind)
{
    return kind == "device node" || kind.startsWith("device link");
}
} // namespace

// Which files the program reads: plain files up to a size. What it leaves to the opening
// (nothing there, a directory) passes, as the opening refuses it at once.
class tst_PlainFile : public QObject
{
    Q_OBJECT
private slots:
    void whatIsRead_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("refusal"); // empty, or the text after the quoted path
        const QString tooLarge = QStringLiteral(" is larger than 1 MiB; it is not read");
        const QString notPlain = QStringLiteral(" is not a plain file; it is not read");
        QTest::newRow("plain file at the limit") << "at the limit"
                                                 << "";
        QTest::newRow("link to a plain file") << "link"
                                              << "";
        QTest::newRow("nothing there") << "missing"
                                       << "";
        QTest::newRow("directory") << "directory"
                                   << "";
        QTest::newRow("one byte above the limit") << "too large" << tooLarge;
        QTest::newRow("named pipe") << "fifo" << notPlain;
        QTest::newRow("link to /dev/zero") << "endless device" << notPlain;
    }

    void whatIsRead()
    {
        QFETCH(QString, kind);
        QFETCH(QString, refusal);
        const qint64 limit = PlainFile::smallFileLimit;
        const QString path = QDir::current().absoluteFilePath("file.zvt");
        QFile::remove(path);
        QDir().rmdir(path);
        if (kind == "at the limit") {
            QVERIFY(sizedFile(path, limit));
        } else if (kind == "link") {
            QVERIFY(sizedFile("target.zvt", 100));
            QVERIFY(QFile::link(QDir::current().absoluteFilePath("target.zvt"), path));
        } else if (kind == "directory") {
            QVERIFY(QDir().mkdir(path));
        } else if (kind != "missing") {
            QVERIFY(OddFiles::make(kind, path, "DEVICE:0016\n", limit));
        }
        const QString expected = refusal.isEmpty() ? QString() : "\"" + path + "\"" + refusal;
        QCOMPARE(PlainFile::whyNotReadable(path, limit), expected);
        QFile::remove(path);
        QDir().rmdir(path);
    }

    // What the program's own files may replace: nothing, or a plain file. A link is refused
    // whatever it names, also one that names nothing.
    void whatIsReplaced_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("refusal"); // empty, or the text after the quoted path
        const QString link = QStringLiteral(" is a link; it is not written");
        const QString notPlain = QStringLiteral(" is not a plain file; it is not written");
        QTest::newRow("plain file") << "plain"
                                    << "";
        QTest::newRow("nothing there") << "missing"
                                       << "";
        QTest::newRow("link to a plain file") << "link" << link;
        QTest::newRow("link that names nothing") << "dangling link" << link;
        QTest::newRow("link to a folder") << "folder link" << link;
        QTest::newRow("link to /dev/zero") << "endless device" << link;
        QTest::newRow("link to a named pipe") << "fifo link" << link;
        QTest::newRow("link to a device node") << "device link" << link;
        QTest::newRow("directory") << "directory" << notPlain;
        QTest::newRow("named pipe") << "fifo" << notPlain;
        QTest::newRow("device node") << "device node" << notPlain;
    }

    void whatIsReplaced()
    {
        QFETCH(QString, kind);
        QFETCH(QString, refusal);
        const QString path = QDir::current().absoluteFilePath("file.cfg");
        const QString target = QDir::current().absoluteFilePath("target");
        removeAt({path, target});
        const bool made = makeAt(kind, path, target);
        if (!made && usesDeviceNode(kind))
            QSKIP("no device node can be made here");
        QVERIFY2(made, qPrintable("cannot make " + kind + " at " + path));
        const QString expected = refusal.isEmpty() ? QString() : "\"" + path + "\"" + refusal;
        QCOMPARE(PlainFile::whyNotReplaceable(path), expected);
        removeAt({path, target});
    }

    // What a file that the operator picked may be written to: nothing yet or a plain file,
    // links followed. Whatever else the links lead to is refused, naming the path and, for a
    // link, where it leads.
    void whatIsWritten_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("refusal"); // empty, or the text after the quoted path
        const QString notPlain = QStringLiteral(" is not a plain file; it is not written");
        const QString linkTo
            = QStringLiteral(" is a link to \"%1\", which is not a plain file; it is not written");
        QTest::newRow("plain file") << "plain"
                                    << "";
        QTest::newRow("nothing there") << "missing"
                                       << "";
        QTest::newRow("link to a plain file") << "link"
                                              << "";
        QTest::newRow("link that names nothing") << "dangling link"
                                                 << "";
        QTest::newRow("directory") << "directory" << notPlain;
        QTest::newRow("named pipe") << "fifo" << notPlain;
        QTest::newRow("device node") << "device node" << notPlain;
        QTest::newRow("link to a folder") << "folder link" << linkTo.arg("target");
        QTest::newRow("link to /dev/zero") << "endless device" << linkTo.arg("/dev/zero");
        QTest::newRow("link to a named pipe") << "fifo link" << linkTo.arg("target");
        QTest::newRow("link to a device node") << "device link" << linkTo.arg("target");
        // Named by where the links end.
        QTest::newRow("link to a link to a device node")
            << "device link link" << linkTo.arg("target");
    }

    void whatIsWritten()
    {
        QFETCH(QString, kind);
        QFETCH(QString, refusal);
        const QString path = QDir::current().absoluteFilePath("file.zvt");
        const QString target = QDir::current().absoluteFilePath("target");
        removeAt({path, target});
        const bool made = makeAt(kind, path, target);
        if (!made && usesDeviceNode(kind))
            QSKIP("no device node can be made here");
        QVERIFY2(made, qPrintable("cannot make " + kind + " at " + path));
        QString expected;
        if (!refusal.isEmpty())
            expected
                = "\"" + path + "\"" + QString(refusal).replace("\"target\"", "\"" + target + "\"");
        QCOMPARE(PlainFile::whyNotWritable(path), expected);
        removeAt({path, target});
    }

    // A name as the messages show it: whole, a control character written out; a bare name
    // stays bare unless it holds one.
    void namesInMessages_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("quoted");
        QTest::addColumn<QString>("shown");
        const QString longName = "/settings/" + QString(60, 'v') + ".zvt";
        QTest::newRow("plain") << longName << "\"" + longName + "\"" << longName;
        QTest::newRow("CR and LF") << "a\r\n[01.01.2030 00:00:00] b.zvt"
                                   << "\"a\\r\\n[01.01.2030 00:00:00] b.zvt\""
                                   << "\"a\\r\\n[01.01.2030 00:00:00] b.zvt\"";
        QTest::newRow("direction mark") << "a" + QString(QChar(0x202E)) + "b.zvt"
                                        << "\"a\\u202Eb.zvt\""
                                        << "\"a\\u202Eb.zvt\"";
    }

    void namesInMessages()
    {
        QFETCH(QString, name);
        QFETCH(QString, quoted);
        QFETCH(QString, shown);
        QCOMPARE(PlainFile::quotedName(name), quoted);
        QCOMPARE(PlainFile::shownName(name), shown);
    }

    void limitsInTheirMessages()
    {
        QVERIFY(sizedFile("big.xml", PlainFile::configFileLimit + 1));
        QVERIFY(PlainFile::whyNotReadable("big.xml", PlainFile::configFileLimit)
                    .endsWith(" is larger than 64 MiB; it is not read"));
        QVERIFY(PlainFile::whyNotReadable("big.xml", PlainFile::configFileLimit + 1).isEmpty());
    }
};

QTEST_GUILESS_MAIN(tst_PlainFile)
#include "tst_plainfile.moc"
