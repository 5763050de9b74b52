/*
 * Tests how xmlReader's parseCommonConfig fills a model list and a baud-rate list from a
 * configuration file, and which signals it sends while reading. Each case writes the XML to a file
 * with writeConfigFile, runs a fresh reader on it with a ReaderRecorder attached, and compares
 * both lists and the recorded events as text. The tables set out the rules one case at a time: ids
 * are read as hex and cut to 16 bits, values that do not convert become 0, entries missing their
 * attribute are skipped, and reading stops at the first CommonIDDevices end tag or at the Config
 * end tag. flushDeferredDeletes runs after every reading and again in cleanup.
 */
#include "readertestsupport.h"

#include <QtTest>

// Reading the list of known models and the baud rates.
class tst_XmlReaderCommon : public QObject
{
    Q_OBJECT

    struct Result
    {
        // The models in the order parseCommonConfig left them, so the tests can check both order
        // and repeats.
        QList<availableDev_t> models;
        QList<uint> bauds;
        // Signals recorded during the reading, as text lines; a normal run records only the end
        // signal.
        QStringList events;
    };

    // The lists are taken by value so a case can seed them with old entries; parseCommonConfig
    // writes into these copies, and the copies are returned.
    static Result read(const QByteArray &content, QList<availableDev_t> models = {},
                       QList<uint> bauds = {})
    {
        xmlReader reader;
        ReaderRecorder recorder(&reader);
        reader.parseCommonConfig(writeConfigFile(content), models, bauds);
        // Runs before the lists are returned, so nothing queued by this reading is still pending
        // when the next case starts.
        flushDeferredDeletes();
        return {models, bauds, recorder.events};
    }

    // Reduces the models to their names so that QCOMPARE shows a readable difference when a case
    // fails.
    static QStringList names(const QList<availableDev_t> &models)
    {
        QStringList result;
        for (const availableDev_t &m : models)
            result << m.name;
        return result;
    }

    // Reduces the models to their ids, the counterpart of names(), so the two can be checked one
    // at a time.
    static QList<int> ids(const QList<availableDev_t> &models)
    {
        QList<int> result;
        for (const availableDev_t &m : models)
            result << m.id;
        return result;
    }

private slots:
    void cleanup() { flushDeferredDeletes(); }

    void modelsAndRates_data()
    {
        QTest::addColumn<QByteArray>("list");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QList<int>>("ids");
        QTest::addColumn<QList<uint>>("bauds");
        // Three CIDD and three BaudRate entries: both lists keep file order and keep repeated
        // entries, and 0016 is read as hex 0x16, not as decimal 16.
        QTest::newRow("in document order, duplicates kept") << QByteArray(
            "<CIDD id=\"0016\">B</CIDD><CIDD id=\"0021\">A</CIDD><CIDD id=\"0016\">B</CIDD>"
            "<BaudRate value=\"19200\"/><BaudRate value=\"9600\"/><BaudRate value=\"9600\"/>")
                                                            << QStringList{"B", "A", "B"}
                                                            << QList<int>{0x16, 0x21, 0x16}
                                                            << QList<uint>{19200, 9600, 9600};
        // 10016 is read as hex 0x10016 and only its low 16 bits are kept: 0x10016 & 0xFFFF gives
        // 0x0016.
        QTest::newRow("id 10016 is 0016")
            << QByteArray("<CIDD id=\"10016\">M</CIDD><BaudRate value=\"1\"/>") << QStringList{"M"}
            << QList<int>{0x0016} << QList<uint>{1};
        // An id that does not convert, or an empty one, still lists the model, with id 0.
        QTest::newRow("id not converting is 0")
            << QByteArray("<CIDD id=\"xyz\">M</CIDD><CIDD id=\"\">N</CIDD><BaudRate value=\"1\"/>")
            << QStringList{"M", "N"} << QList<int>{0, 0} << QList<uint>{1};
        // A CIDD that has no id attribute is skipped entirely, while "a" reads as hex 0xA.
        QTest::newRow("CIDD without id ignored")
            << QByteArray("<CIDD name=\"x\">M</CIDD><CIDD id=\"a\">N</CIDD><BaudRate value=\"1\"/>")
            << QStringList{"N"} << QList<int>{0xA} << QList<uint>{1};
        // Only the value attribute counts: a BaudRate with another attribute is skipped, and
        // element text inside BaudRate is ignored.
        QTest::newRow("BaudRate without value ignored")
            << QByteArray("<BaudRate rate=\"9600\"/><BaudRate value=\"115200\">text</BaudRate>")
            << QStringList() << QList<int>() << QList<uint>{115200};
        // Unlike a missing attribute, a value that is present but does not convert still adds an
        // entry, read as 0.
        QTest::newRow("rate abc listed as 0")
            << QByteArray("<BaudRate value=\"abc\"/><BaudRate value=\"\"/>") << QStringList()
            << QList<int>() << QList<uint>{0, 0};
        // 4000000000 is too large for a signed 32-bit int but fits in uint, so rates are read as
        // unsigned 32-bit.
        QTest::newRow("rate 32-bit") << QByteArray("<BaudRate value=\"4000000000\"/>")
                                     << QStringList() << QList<int>() << QList<uint>{4000000000u};
        // Entity references are resolved in names, and an empty CIDD element still adds an entry
        // with an empty name.
        QTest::newRow("name with references, empty name")
            << QByteArray(
                   "<CIDD id=\"1\">TLD &amp; TEC</CIDD><CIDD id=\"2\"/><BaudRate value=\"1\"/>")
            << QStringList{"TLD & TEC", ""} << QList<int>{1, 2} << QList<uint>{1};
        // Entries are found at any depth below CommonIDDevices, not only as its direct children.
        QTest::newRow("entries in wrappers")
            << QByteArray("<Group><CIDD id=\"3\">W</CIDD><BaudRate value=\"7\"/></Group>")
            << QStringList{"W"} << QList<int>{3} << QList<uint>{7};
    }

    void modelsAndRates()
    {
        QFETCH(QByteArray, list);
        QFETCH(QStringList, names);
        QFETCH(QList<int>, ids);
        QFETCH(QList<uint>, bauds);
        // The Device placed after the list lies past the CommonIDDevices end tag, so it adds
        // nothing.
        const Result r = read("<Config><CommonIDDevices>" + list
                              + "</CommonIDDevices><Device id=\"0016\"/></Config>");
        // None of the rows logs anything or reports an error, so the end signal carrying true is
        // the only event.
        QCOMPARE(r.events, QStringList{"program end: true"});
        // this-> is needed because the local QStringList that QFETCH declares under the same name
        // hides the helper function.
        QCOMPARE(this->names(r.models), names);
        QCOMPARE(this->ids(r.models), ids);
        QCOMPARE(r.bauds, bauds);
    }

    void emptyModelListLogsThatBaudsAreEmpty()
    {
        // With no BaudRate in the file the rate list stays empty, and the reader logs that before
        // its end signal.
        const Result r = read("<Config><CommonIDDevices/></Config>");
        QVERIFY(r.models.isEmpty());
        QVERIFY(r.bauds.isEmpty());
        QCOMPARE(r.events,
                 (QStringList{"log: [INFO][xmlReader] Bauds is empty!", "program end: true"}));
    }

    void listsAreEmptiedFirst()
    {
        // Seeded with an old model and two rates, none of which survive: both lists are emptied
        // before reading, not appended to.
        const Result r
            = read("<Config><CommonIDDevices><BaudRate value=\"9600\"/></CommonIDDevices></Config>",
                   {availableDev_t{"old", 1}}, {1, 2});
        QVERIFY(r.models.isEmpty());
        QCOMPARE(r.bauds, QList<uint>{9600});
    }

    void listEndsAtTheFirstCommonIdDevicesEndTag()
    {
        // The CIDD before the list is collected, so entries count from the start of the file.
        // Everything after the first CommonIDDevices end tag is left unread, including the second
        // list and the mismatched tags.
        const Result r
            = read("<Config>\n"
                   "<CIDD id=\"1\">before</CIDD>\n"
                   "<CommonIDDevices><CIDD id=\"2\">inside</CIDD><BaudRate value=\"9600\"/>"
                   "</CommonIDDevices>\n"
                   "<CIDD id=\"3\">after</CIDD><BaudRate value=\"1\"/>\n"
                   "<CommonIDDevices><CIDD id=\"4\">second list</CIDD></CommonIDDevices>\n"
                   "<Broken></Mismatch>\n"
                   "</Config>");
        QCOMPARE(names(r.models), (QStringList{"before", "inside"}));
        QCOMPARE(r.bauds, QList<uint>{9600});
        // The rest of the file is never looked at, so its fault goes unreported.
        QCOMPARE(r.events, QStringList{"program end: true"});
    }

    void withoutEndTagTheWholeDocumentIsListed()
    {
        // With no CommonIDDevices element at all, entries are collected anywhere, even inside a
        // Device, until the Config end tag.
        const Result r
            = read("<Config>\n"
                   "<CIDD id=\"1\">one</CIDD>\n"
                   "<Device id=\"1\"><CIDD id=\"2\">two</CIDD><BaudRate value=\"9600\"/></Device>\n"
                   "<BaudRate value=\"19200\"/><CIDD id=\"3\">three</CIDD>\n"
                   "</Config>\n"
                   "this text is never reached");
        QCOMPARE(names(r.models), (QStringList{"one", "two", "three"}));
        QCOMPARE(r.bauds, (QList<uint>{9600, 19200}));
        // Reading ended at the Config end tag: the text after it raises no error.
        QCOMPARE(r.events, QStringList{"program end: true"});
    }

    void documentWithoutEitherEndTagIsReadToItsEnd()
    {
        // Neither end tag appears, so reading runs to the end of the document and still ends with
        // true.
        const Result r = read("<Models><CIDD id=\"1\">one</CIDD><BaudRate value=\"1\"/></Models>");
        QCOMPARE(names(r.models), QStringList{"one"});
        QCOMPARE(r.events, QStringList{"program end: true"});
    }

    void xmlErrors_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QList<uint>>("bauds");
        QTest::addColumn<QStringList>("events");
        // After an XML error the lists hold what was read before the fault, the error comes first,
        // and the end signal carries false.
        QTest::newRow("truncated after a rate")
            << QByteArray("<Config>\n<CommonIDDevices><CIDD id=\"1\">one</CIDD><BaudRate "
                          "value=\"9600\"/>\n<CIDD")
            << QStringList{"one"} << QList<uint>{9600}
            << QStringList{"error: Program CONFIG: Premature end of document.",
                           "program end: false"};
        // When the fault comes before any rate, the empty-bauds log still follows the error and
        // comes before the end signal with false.
        QTest::newRow("truncated before any rate")
            << QByteArray("<Config>\n<CommonIDDevices><CIDD id=\"1\">one</CIDD>\n")
            << QStringList{"one"} << QList<uint>()
            << QStringList{"error: Program CONFIG: Premature end of document.",
                           "log: [INFO][xmlReader] Bauds is empty!", "program end: false"};
        // A child element inside CIDD makes reading the name fail: the name keeps the text read up
        // to that child, and the rate after it is never read.
        QTest::newRow("child element inside CIDD keeps the text read so far")
            << QByteArray("<Config><CommonIDDevices><CIDD id=\"1\">TL<b>D</b></CIDD>"
                          "<BaudRate value=\"1\"/></CommonIDDevices></Config>")
            << QStringList{"TL"} << QList<uint>()
            << QStringList{"error: Program CONFIG: Expected character data.",
                           "log: [INFO][xmlReader] Bauds is empty!", "program end: false"};
        QTest::newRow("mismatched tags")
            << QByteArray("<Config><CommonIDDevices><BaudRate "
                          "value=\"1\"></Rate></CommonIDDevices></Config>")
            << QStringList() << QList<uint>{1}
            << QStringList{"error: Program CONFIG: Opening and ending tag mismatch.",
                           "program end: false"};
        // An empty file counts as a premature end, and the seeded lists are still emptied.
        QTest::newRow("empty file")
            << QByteArray() << QStringList() << QList<uint>()
            << QStringList{"error: Program CONFIG: Premature end of document.",
                           "log: [INFO][xmlReader] Bauds is empty!", "program end: false"};
    }

    void xmlErrors()
    {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, names);
        QFETCH(QList<uint>, bauds);
        QFETCH(QStringList, events);
        // The lists are seeded so that every row also shows they are emptied, even when the file
        // is faulty.
        const Result r = read(content, {availableDev_t{"old", 1}}, {1});
        QCOMPARE(r.events, events);
        QCOMPARE(this->names(r.models), names);
        QCOMPARE(r.bauds, bauds);
    }

    void missingFileLeavesTheListsAlone()
    {
        xmlReader reader;
        ReaderRecorder recorder(&reader);
        QList<availableDev_t> models{availableDev_t{"old", 7}};
        QList<uint> bauds{4800};
        // No file is written under this name, so the reader is given a path that does not exist.
        const QString path = QDir::current().absoluteFilePath("absent.xml");
        reader.parseCommonConfig(path, models, bauds);
        // A missing file gives only an error naming the path, with no end signal, and neither list
        // is emptied, unlike with a faulty file.
        QCOMPARE(recorder.events,
                 QStringList{"error: CONFIG: the file \"" + path + "\" does not exist"});
        QCOMPARE(names(models), QStringList{"old"});
        QCOMPARE(bauds, QList<uint>{4800});
    }

    void readerCanBeUsedAgain()
    {
        // Each reading starts from a clean reader state, also after an error.
        xmlReader reader;
        ReaderRecorder recorder(&reader);
        QList<availableDev_t> models;
        QList<uint> bauds;
        // The first file stops inside the list without closing it, an XML error, so this reading
        // ends with false.
        reader.parseCommonConfig(writeConfigFile("<Config><CommonIDDevices>", "a.xml"), models,
                                 bauds);
        QCOMPARE(recorder.programEnds, QList<bool>{false});
        // The second file is complete and reads normally, so the error in the first reading did
        // not carry over, and the rate list holds only the new rate.
        reader.parseCommonConfig(writeConfigFile("<Config><CommonIDDevices><BaudRate value=\"5\"/>"
                                                 "</CommonIDDevices></Config>",
                                                 "b.xml"),
                                 models, bauds);
        QCOMPARE(recorder.programEnds, (QList<bool>{false, true}));
        QCOMPARE(bauds, QList<uint>{5});
        // The reader here is created in the test itself rather than in read(), so its pending work
        // is flushed here.
        flushDeferredDeletes();
    }
};

// QTEST_MAIN creates the application object and runs each private slot as one test.
QTEST_MAIN(tst_XmlReaderCommon)
#include "tst_xmlreader_common.moc"
