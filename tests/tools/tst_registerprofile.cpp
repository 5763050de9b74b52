/*
 * Tests the reader that turns register-profile text into per-model data. One text holding two
 * models is read, and every parsed field is checked against it. A table of broken texts checks
 * that each failure names the file, the line and the fault, and that a failed read leaves no
 * models behind. Two further tests cover an unopenable path and the sample profile shipped in the
 * source tree.
 */
#include "registerprofile.h"

#include <QtTest>

namespace {
// Covers each kind of line once: a comment, a model name with a trailing comment, signed, decimal,
// hex and negative assignments, keep with register and number bounds, and two follow lines using
// every option. The second model has a short id and a lower-case register code.
const char oneModel[] = R"(# a comment line
model 0x0016 Laser Driver One   # the name runs to the comment
signed [0400] [0403]
[0100] = 5000
[0700] = 0x0008
[0400] = -250
keep [0100] within [0101] 15000
keep [0400] within -1000 [0402]
follow [0103] to [0100] cap [0104] while [0700] has 0x0002 else 0 rate 0.35 noise 3
follow [0410] to [0400] minus [0403] times 0.4 within 400

model 0x21
[0a1a] = 2
)";
} // namespace

// The simulator's register profiles as text: what each line gives, and a clear message naming
// the file, the line and the fault for whatever cannot be read.
class tst_RegisterProfile : public QObject
{
    Q_OBJECT

private slots:
    void readsEveryKindOfLine()
    {
        RegisterProfile profile;
        // QVERIFY2 prints the reader's own message if the read fails.
        QVERIFY2(profile.read(oneModel, "one.profile"), qPrintable(profile.errorString()));
        QCOMPARE(profile.models().size(), 2);
        // An id that no model line declared gives a null pointer rather than an empty model.
        QVERIFY(!profile.model(0x0030));

        const RegisterProfile::Model *laser = profile.model(0x0016);
        QVERIFY(laser);
        // The name stops before the '#' and keeps no trailing spaces.
        QCOMPARE(laser->name, QStringLiteral("Laser Driver One"));
        QCOMPARE(laser->signedCodes, (QSet<QString>{"0400", "0403"}));
        // Values stay in file order. 0x0008 arrives as 8, and -250 is allowed only because [0400]
        // was declared signed.
        QCOMPARE(laser->values,
                 (QList<QPair<QString, int>>{{"0100", 5000}, {"0700", 8}, {"0400", -250}}));
        QCOMPARE(laser->bounds.size(), 2);
        QCOMPARE(laser->bounds.at(0).code, QStringLiteral("0100"));
        QCOMPARE(laser->bounds.at(0).low.code, QStringLiteral("0101"));
        // A bound holds either a register code or a number; an empty code means the number is the
        // bound, here 15000.
        QCOMPARE(laser->bounds.at(0).high.code, QString());
        QCOMPARE(laser->bounds.at(0).high.number, 15000);
        QCOMPARE(laser->bounds.at(1).low.number, -1000);
        QCOMPARE(laser->bounds.at(1).high.code, QStringLiteral("0402"));

        QCOMPARE(laser->rules.size(), 2);
        const RegisterProfile::Rule current = laser->rules.at(0);
        QCOMPARE(current.code, QStringLiteral("0103"));
        QCOMPARE(current.target.code, QStringLiteral("0100"));
        // This line has no minus clause, but its "else 0" gives a rest whose code is empty and
        // whose number is 0.
        QVERIFY(!current.hasSubtrahend);
        QVERIFY(current.hasCap);
        QCOMPARE(current.cap.code, QStringLiteral("0104"));
        QCOMPARE(current.whileCode, QStringLiteral("0700"));
        QCOMPARE(current.mask, quint16(0x0002));
        QVERIFY(current.hasRest);
        QCOMPARE(current.rest.code, QString());
        QCOMPARE(current.rest.number, 0);
        QCOMPARE(current.rate, 0.35);
        QCOMPARE(current.noise, 3);
        const RegisterProfile::Rule tecCurrent = laser->rules.at(1);
        QVERIFY(tecCurrent.hasSubtrahend);
        QCOMPARE(tecCurrent.subtrahend.code, QStringLiteral("0403"));
        QCOMPARE(tecCurrent.gain, 0.4);
        QCOMPARE(tecCurrent.magnitude, 400);
        QVERIFY(!tecCurrent.hasCap);
        QVERIFY(tecCurrent.whileCode.isEmpty());
        QVERIFY(!tecCurrent.hasRest);
        // When the options are left out, rate defaults to 1.0 and noise to 0, with no cap, no
        // while and no rest.
        QCOMPARE(tecCurrent.rate, 1.0);
        QCOMPARE(tecCurrent.noise, 0);

        // "model 0x21" is found under 0x0021, so ids are compared as numbers, not as text.
        const RegisterProfile::Model *tec = profile.model(0x0021);
        QVERIFY(tec);
        QVERIFY(tec->name.isEmpty());
        // The register written as [0a1a] is stored upper-cased.
        QCOMPARE(tec->values, (QList<QPair<QString, int>>{{"0A1A", 2}}));
    }

    void faultsAreNamed_data()
    {
        // Each row gives a text to read and a fragment that the error message must contain.
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("message");
        const QByteArray head = "model 0x0016 A\n";
        QTest::newRow("before any model") << QByteArray("[0100] = 1\n") << "line 1: a model line";
        // 0x16 and 0x0016 are the same id, so the second model line is a duplicate.
        QTest::newRow("model twice") << head + "model 0x16 B\n"
                                     << "line 2: model 0x0016 has a profile already";
        QTest::newRow("model id not hexadecimal")
            << QByteArray("\nmodel 16\n") << "line 2: \"16\" is not a hexadecimal number";
        QTest::newRow("unknown word") << head + "folow [0103] to [0100]\n"
                                      << "line 2: unknown word \"folow\"";
        QTest::newRow("register without brackets") << head + "0100 = 5\n"
                                                   << "line 2: unknown word \"0100\"";
        QTest::newRow("register of three digits") << head + "[100] = 5\n"
                                                  << "line 2: \"[100]\" is not a register";
        QTest::newRow("no equals sign") << head + "[0100] 5\n"
                                        << "line 2: \"=\" expected";
        QTest::newRow("no value") << head + "[0100] =\n"
                                  << "line 2: a value expected after \"=\"";
        QTest::newRow("value not a number") << head + "[0100] = five\n"
                                            << "line 2: \"five\" is not a whole number";
        // 65536 is one past 16 bits and fails as an unreadable number, not as a range fault.
        QTest::newRow("value beyond 16 bits") << head + "[0100] = 65536\n"
                                              << "line 2: \"65536\" is not a whole number";
        QTest::newRow("hexadecimal beyond 16 bits") << head + "[0100] = 0x10000\n"
                                                    << "line 2: \"0x10000\" is not a whole number";
        // An unsigned register takes 0 to 65535.
        QTest::newRow("negative, not signed")
            << head + "[0400] = -1\n"
            << "line 2: the value of [0400] must lie from 0 to 65535";
        // 40000 fits in 16 bits but not in the signed range of -32768 to 32767.
        QTest::newRow("beyond a signed register")
            << head + "signed [0400]\n[0400] = 40000\n"
            << "line 3: the value of [0400] must lie from -32768 to 32767";
        QTest::newRow("signed without a register")
            << head + "signed\n"
            << "line 2: a register expected after \"signed\"";
        QTest::newRow("keep without within") << head + "keep [0100] [0101] [0102]\n"
                                             << "line 2: \"within\" expected after [0100]";
        // keep needs two bounds after within; with only one, the second is reported missing.
        QTest::newRow("keep with one bound") << head + "keep [0100] within 0\n"
                                             << "line 2: a register or a number expected";
        QTest::newRow("follow without to") << head + "follow [0103] [0100]\n"
                                           << "line 2: \"to\" expected after [0103]";
        QTest::newRow("follow to nothing") << head + "follow [0103] to\n"
                                           << "line 2: a register or a number expected";
        QTest::newRow("follow twice") << head + "follow [0103] to 1\nfollow [0103] to 2\n"
                                      << "line 3: [0103] follows something already";
        QTest::newRow("while without has") << head + "follow [0103] to 1 while [0700] 0x0002\n"
                                           << "line 2: \"has\" expected after [0700]";
        QTest::newRow("mask without 0x") << head + "follow [0103] to 1 while [0700] has 2\n"
                                         << "line 2: \"2\" is not a hexadecimal number";
        QTest::newRow("rate of 0") << head + "follow [0103] to 1 rate 0\n"
                                   << "line 2: rate wants a number above 0 and at most 1";
        // Only the message's start is given here; contains() accepts it as a fragment of the full
        // text seen in the row above.
        QTest::newRow("rate above 1") << head + "follow [0103] to 1 rate 1.5\n"
                                      << "line 2: rate wants a number above 0";
        QTest::newRow("rate not a number") << head + "follow [0103] to 1 rate fast\n"
                                           << "line 2: \"fast\" is not a number";
        QTest::newRow("negative noise") << head + "follow [0103] to 1 noise -2\n"
                                        << "line 2: noise wants a number of 0 or more";
        QTest::newRow("within 0") << head + "follow [0103] to 1 within 0\n"
                                  << "line 2: within wants a number above 0";
        QTest::newRow("unknown option") << head + "follow [0103] to 1 slowly\n"
                                        << "line 2: unknown word \"slowly\" in a follow line";
        QTest::newRow("words left over") << head + "[0100] = 5 6\n"
                                         << "line 2: \"6\" left over at the end";
        // A binary header fails like any other text that lacks a model line. The explicit length
        // keeps all eight bytes.
        QTest::newRow("text that is no profile")
            << QByteArray("\x89PNG\r\n\x1a\n", 8) << "line 1: a model line";
    }

    void faultsAreNamed()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, message);
        RegisterProfile profile;
        // A good profile is read first so that the failed read can be seen to drop it.
        QVERIFY(profile.read(oneModel, "one.profile"));
        QVERIFY(!profile.read(text, "broken.profile"));
        const QString error = profile.errorString();
        // Every message starts with the file name given to read(), then "line ".
        QVERIFY2(error.startsWith("broken.profile line "), qPrintable(error));
        QVERIFY2(error.contains(message), qPrintable(error));
        // Nothing of a broken profile is kept, nor of the one read before it.
        QVERIFY(profile.models().isEmpty());
        // Neither the broken text's model nor the earlier 0x0016 survives the failure.
        QVERIFY(!profile.model(0x0016));
    }

    void missingFileIsNamed()
    {
        RegisterProfile profile;
        // A file that cannot be opened is reported by its path, not by a line.
        QVERIFY(!profile.readFile(QStringLiteral("/nonexistent/devices.profile")));
        QVERIFY2(profile.errorString().startsWith("cannot open /nonexistent/devices.profile"),
                 qPrintable(profile.errorString()));
    }

    // The profile built into devsim reads cleanly and serves both models that the sample
    // configuration describes.
    void builtInProfileCoversTheSample()
    {
        RegisterProfile profile;
        // DRIVANT_SOURCE_DIR must expand to a string literal so that it joins the path that
        // follows.
        QVERIFY2(profile.readFile(DRIVANT_SOURCE_DIR "/tools/devsim/profiles/sample.profile"),
                 qPrintable(profile.errorString()));
        QCOMPARE(profile.models().size(), 2);
        QVERIFY(profile.model(0x0016));
        QCOMPARE(profile.model(0x0016)->name, QStringLiteral("TLD-1500"));
        QVERIFY(profile.model(0x0021));
        QCOMPARE(profile.model(0x0021)->name, QStringLiteral("TEC-200"));
    }
};

// The tests need no application object; the moc include is required because this .cpp declares a
// Q_OBJECT class.
QTEST_APPLESS_MAIN(tst_RegisterProfile)
#include "tst_registerprofile.moc"
