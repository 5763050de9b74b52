/*
 * Checks how UpdateInfo reads an update notice. parse splits the fetched bytes into a version text
 * and a link. versionNumber weighs the version's pieces into one number, which isNewer compares.
 * shownVersion and isVersionText decide how a version text is written out. QtTest calls each _data
 * slot before the test slot of the same name, and each QFETCH must match a column by name and
 * type.
 */
#include "mainwindow/updateinfo.h"

#include <QtTest>

class tst_UpdateInfo : public QObject
{
    Q_OBJECT
private slots:
    void versions_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<uint>("number");
        QTest::addColumn<bool>("newer");
        // The first three pieces weigh 65025, 255 and 1, so 1*65025 + 0*255 + 11 = 65036. In these
        // rows isNewer is true exactly when the number exceeds 65036, the number of this row.
        QTest::newRow("this version") << "1.0.11" << 65036u << false;
        QTest::newRow("next patch") << "1.0.12" << 65037u << true;
        QTest::newRow("two numbers") << "1.1" << 65280u << true;
        // With four pieces only the first two count here: 1*65025 + 0*255 = 65025, so this version
        // reads as older.
        QTest::newRow("four numbers count two") << "1.0.11.5" << 65025u << false;
        // A piece is not capped below 255, so 0*65025 + 255*255 + 11 meets 1.0.11 at 65036 and is
        // not newer.
        QTest::newRow("weights overlap") << "0.255.11" << 65036u << false;
        // A last piece above 255 is added whole: 65025 + 300 = 65325.
        QTest::newRow("patch above 255") << "1.0.300" << 65325u << true;
        QTest::newRow("single number") << "2" << 130050u << true;
        QTest::newRow("single number 1") << "1" << 65025u << false;
        // Pieces that are not numbers count as 0, as does an empty piece in the next row: 65025 +
        // 0 + 12 = 65037.
        QTest::newRow("not numbers") << "a.b.c" << 0u << false;
        QTest::newRow("empty pieces") << "1..12" << 65037u << true;
        QTest::newRow("empty") << "" << 0u << false;
    }

    void versions()
    {
        QFETCH(QString, version);
        QFETCH(uint, number);
        QFETCH(bool, newer);
        // versionNumber is checked on its own; isNewer is checked on a default UpdateInfo with
        // only versionText set.
        QCOMPARE(UpdateInfo::versionNumber(version), number);
        UpdateInfo info;
        info.versionText = version;
        QCOMPARE(info.isNewer(), newer);
    }

    // A version is shown as it stands; any other text quoted, its control characters written
    // out, cut short and named as no version, so that it never makes a line of its own.
    void shownVersion_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("three numbers") << "1.0.12"
                                       << "1.0.12";
        QTest::newRow("one number") << "2"
                                    << "2";
        // Thirty-two characters is the longest text shown as it stands. The too-long row keeps the
        // first 32 of 40 and adds "...".
        QTest::newRow("32 characters") << QString(30, '1') + ".2" << QString(30, '1') + ".2";
        // The cut falls on the raw text before escaping. The first 32 characters end in "FORGE",
        // and the CR and LF among them are written as \r and \n, so the quoted text stays on one
        // line.
        QTest::newRow("forged log line")
            << "2.0\r\n[17.12.2026 09:00:00] FORGED LOG LINE\r\n"
            << "\"2.0\\r\\n[17.12.2026 09:00:00] FORGE...\" (not a version)";
        QTest::newRow("lone CR") << "2.0\rX"
                                 << "\"2.0\\rX\" (not a version)";
        QTest::newRow("line separator")
            << QString::fromUtf8("2.0\u2028X") << "\"2.0\\u2028X\" (not a version)";
        QTest::newRow("next line")
            << QString::fromUtf8("2.0\u0085X") << "\"2.0\\x85X\" (not a version)";
        QTest::newRow("right-to-left override")
            << QString::fromUtf8("2.0\u202e1") << "\"2.0\\u202E1\" (not a version)";
        QTest::newRow("escape sequence") << "2.0\x1b[2J"
                                         << "\"2.0\\x1B[2J\" (not a version)";
        QTest::newRow("markup") << "<b>2.0</b>"
                                << "\"<b>2.0</b>\" (not a version)";
        QTest::newRow("blank after it") << "2.0 "
                                        << "\"2.0 \" (not a version)";
        QTest::newRow("empty piece") << "1..2"
                                     << "\"1..2\" (not a version)";
        QTest::newRow("dot at the end") << "2."
                                        << "\"2.\" (not a version)";
        QTest::newRow("dot first") << ".2"
                                   << "\".2\" (not a version)";
        // Only ASCII digits make a version, so a digit from another script is quoted as text.
        QTest::newRow("digits outside ASCII")
            << QString::fromUtf8("\u0662.0") << QString::fromUtf8("\"\u0662.0\" (not a version)");
        QTest::newRow("empty") << ""
                               << "\"\" (not a version)";
        QTest::newRow("too long") << QString(40, '1')
                                  << "\"" + QString(32, '1') + "...\" (not a version)";
    }

    void shownVersion()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(UpdateInfo::shownVersion(text), shown);
        // A text is a version exactly when shownVersion returns it unchanged, which ties
        // isVersionText to every row.
        QCOMPARE(UpdateInfo::isVersionText(text), shown == text);
    }

    void parsing_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("hasLink");
        QTest::newRow("plain") << QByteArray("1.0.12;http://drivant.example/get") << "1.0.12"
                               << "http://drivant.example/get" << true;
        QTest::newRow("third piece ignored")
            << QByteArray("1.0.12;http://a.example/;junk") << "1.0.12"
            << "http://a.example/" << true;
        QTest::newRow("empty link") << QByteArray("2.0;") << "2.0"
                                    << "" << false;
        // Without a ';' the whole text, markup and all, becomes the version text and there is no
        // link.
        QTest::newRow("no separator") << QByteArray("<html>error</html>") << "<html>error</html>"
                                      << "" << false;
        // The length 30 keeps the NUL and the tail in the array; built from the literal alone, the
        // array would stop at the NUL. The link ends at the NUL.
        QTest::newRow("up to NUL") << QByteArray("1.0.12;http://a.example/\0tail", 30) << "1.0.12"
                                   << "http://a.example/" << true;
        // The file's line end and the blanks around the link are not part of it; the version
        // text is taken as written.
        QTest::newRow("blanks around the link") << QByteArray(" 1.0.12 ; x \n") << " 1.0.12 "
                                                << "x" << true;
        QTest::newRow("line end after the link")
            << QByteArray("1.0.12;http://host/dl\n") << "1.0.12"
            << "http://host/dl" << true;
        QTest::newRow("CR LF after the link") << QByteArray("1.0.12;http://host/dl\r\n") << "1.0.12"
                                              << "http://host/dl" << true;
        QTest::newRow("only a line end after the separator") << QByteArray("2.0;\r\n") << "2.0"
                                                             << "" << false;
        // The link ends at its first line end, whatever follows on the next lines.
        QTest::newRow("second line after the link") << QByteArray("2.0;http://host/a\r\nb") << "2.0"
                                                    << "http://host/a" << true;
        QTest::newRow("LF and a second line") << QByteArray("2.0;http://host/a\nb\n") << "2.0"
                                              << "http://host/a" << true;
        QTest::newRow("CR alone and a second line") << QByteArray("2.0;http://host/a\rb") << "2.0"
                                                    << "http://host/a" << true;
        // Blanks and tabs before the line end are dropped along with it.
        QTest::newRow("blanks before the line end")
            << QByteArray("2.0; http://host/a \t\r\nb c") << "2.0"
            << "http://host/a" << true;
        // A link that stands only after the line end is not taken, so link is empty and hasLink is
        // false.
        QTest::newRow("link on the second line only")
            << QByteArray("2.0;\r\nhttp://host/a") << "2.0"
            << "" << false;
    }

    void parsing()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, version);
        QFETCH(QString, link);
        QFETCH(bool, hasLink);
        // hasLink is false in every row whose link is empty, and true in every other row.
        const UpdateInfo info = UpdateInfo::parse(bytes);
        QCOMPARE(info.versionText, version);
        QCOMPARE(info.link, link);
        QCOMPARE(info.hasLink, hasLink);
    }

    // The link ends at the first character that a web address cannot hold, whatever follows.
    void linkEndsAtTheFirstCharacterNoAddressHas_data()
    {
        QTest::addColumn<QString>("after");
        // Each row is named by name, and only the character itself goes into the data.
        const struct
        {
            const char *name;
            QString text;
        } ends[] = {
            {"CR", QStringLiteral("\r")},
            {"LF", QStringLiteral("\n")},
            {"U+2028 line separator", QString(QChar(0x2028))},
            {"U+2029 paragraph separator", QString(QChar(0x2029))},
            {"U+0085 next line", QString(QChar(0x85))},
            {"vertical tab", QStringLiteral("\v")},
            {"form feed", QStringLiteral("\f")},
            {"tab", QStringLiteral("\t")},
            {"space", QStringLiteral(" ")},
            {"escape", QStringLiteral("\x1b")},
            {"U+0001", QString(QChar(0x01))},
            {"DEL", QStringLiteral("\x7f")},
            {"U+00A0 no-break space", QString(QChar(0xA0))},
            {"U+200B zero width space", QString(QChar(0x200B))},
            {"U+FEFF byte order mark", QString(QChar(0xFEFF))},
            {"U+3000 ideographic space", QString(QChar(0x3000))},
            {"U+FF0F fullwidth solidus", QString(QChar(0xFF0F))},
            {"U+202E right-to-left override", QString(QChar(0x202E))},
            {"letter outside ASCII", QStringLiteral("\u00e9")},
            {"quotation mark", QStringLiteral("\"")},
            {"less-than", QStringLiteral("<")},
            {"greater-than", QStringLiteral(">")},
            {"backslash", QStringLiteral("\\")},
            {"caret", QStringLiteral("^")},
            {"grave accent", QStringLiteral("`")},
            {"left brace", QStringLiteral("{")},
            {"vertical bar", QStringLiteral("|")},
            {"right brace", QStringLiteral("}")},
        };
        for (const auto &end : ends)
            QTest::newRow(end.name) << end.text;
    }

    void linkEndsAtTheFirstCharacterNoAddressHas()
    {
        QFETCH(QString, after);
        const QString link = QStringLiteral("http://host/dl");
        // A second address follows the ending character, so a link that ran past that character
        // would not equal link.
        const QByteArray bytes = ("1.0.12;" + link + after + "http://other.example/x\n").toUtf8();
        const UpdateInfo info = UpdateInfo::parse(bytes);
        QCOMPARE(info.link, link);
        QVERIFY(info.hasLink);
        // isAddressCharacter on its own must reject the same character.
        QVERIFY(!UpdateInfo::isAddressCharacter(after.at(0)));
        // Nor does a link start with it, except for the blanks that may stand before it.
        const bool blank = after == QLatin1String(" ") || after == QLatin1String("\t");
        // Placed in front of the link, the character leaves the link empty; only a space or tab is
        // skipped there.
        QCOMPARE(UpdateInfo::parse(("1.0.12;" + after + link).toUtf8()).link,
                 blank ? link : QString());
    }

    // Every character that an address may hold stays in the link.
    void linkKeepsEveryAddressCharacter()
    {
        QString all = QStringLiteral("http://user@host.example:80/");
        // The loop covers all printable ASCII from '!' to '~' except ';', which ends the link, and
        // the nine characters rejected in the previous test.
        for (ushort u = 0x21; u < 0x7F; ++u) {
            if (u != ';' && !QByteArray("\"<>\\^`{|}").contains(char(u)))
                all += QChar(u);
        }
        // CR LF closes the line, so the whole run must come back as the link.
        QCOMPARE(UpdateInfo::parse(("1.0.12;" + all + "\r\n").toUtf8()).link, all);
        QCOMPARE(UpdateInfo::parse("1.0.12;http://h/a-b.c_d~e?f=g&h#i[j]!$'()*+,%20\n").link,
                 QStringLiteral("http://h/a-b.c_d~e?f=g&h#i[j]!$'()*+,%20"));
    }
};

// QTEST_GUILESS_MAIN runs the slots under a QCoreApplication, and the moc include supplies the
// meta-object that the Q_OBJECT class in this file needs.
QTEST_GUILESS_MAIN(tst_UpdateInfo)
#include "tst_updateinfo.moc"
