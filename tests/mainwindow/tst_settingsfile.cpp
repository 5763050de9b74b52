#include "app/appsettings.h"
#include "app/sharedconstants.h"
#include "device/command.h"
#include "device/devicedescription.h"
#include "mainwindow/settingsfile.h"

#include <QCheckBox>
#include <QtTest>

namespace {
Command *addRegister(device_t &d, const QString &code, int raw, bool isSigned = false)
{
    Command *c
        = isSigned ? new SignedCommand(code, "", 1, 1, false) : new Command(code, "", 1, 1, false);
    c->setRawValue(ushort(raw));
    insertCommand(d, c);
    return c;
}

void addOption(device_t &d, const QString &code, const QString &on, const QString &off,
               bool checked)
{
    binaryOption_t option;
    option.code = code;
    option.onCommand = on;
    option.offCommand = off;
    option.checkBox = new QCheckBox();
    option.checkBox->setChecked(checked);
    d.binaryOptions << option;
}
} // namespace

class tst_SettingsFile : public QObject
{
    Q_OBJECT
private slots:
    void registersInCodeOrderWithTheSpecialRules()
    {
        device_t d;
        addRegister(d, "0A1A", 0x0002);
        addRegister(d, "0700", 0x0006);
        addRegister(d, "0200", 0x00ff);
        addRegister(d, "0150", 0x1234);
        addRegister(d, "0100", 0x03e8);
        addOption(d, "0700", "8004", "4004", true);
        addOption(d, "0710", "8008", "4008", false); // the key is always 0700
        QCOMPARE(SettingsFile::lines(d, 0x1a),
                 QStringList({"DEVICE:001A", "0100:03E8", "0150:1234", "0200:00FF", "0A1A:0002",
                              "0700:8004", "0700:4008"}));
        clearDeviceDescription(d);
    }

    void noSecondRegisterWithoutTheFirst()
    {
        device_t d;
        addRegister(d, "0200", 5);
        addRegister(d, "0300", 6);
        QCOMPARE(SettingsFile::lines(d, 0x16), QStringList({"DEVICE:0016", "0300:0006"}));
        clearDeviceDescription(d);
    }

    void noOptionLinesWithoutTheLaserRegister()
    {
        device_t d;
        addRegister(d, "0100", 1);
        addOption(d, "0A1A", "1", "0", true);
        QCOMPARE(SettingsFile::lines(d, 0x16), QStringList({"DEVICE:0016", "0100:0001"}));
        clearDeviceDescription(d);
    }

    void negativeValuesAreFourDigits()
    {
        device_t d;
        addRegister(d, "0b00", -5, true);
        addRegister(d, "0b01", 0x8000, true);
        const QStringList lines = SettingsFile::lines(d, 0);
        QCOMPARE(lines, QStringList({"DEVICE:0000", "0B00:FFFB", "0B01:8000"}));
        clearDeviceDescription(d);
    }

    void registerNotReadYet()
    {
        device_t d;
        insertCommand(d, new Command("0100", "", 1, 1, false));
        insertCommand(d, new SignedCommand("0101", "", 1, 1, false));
        QCOMPARE(SettingsFile::lines(d, 1), QStringList({"DEVICE:0001", "0100:FFFF", "0101:FFFF"}));
        clearDeviceDescription(d);
    }

    void readingRules_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        const int ignored = SettingsFile::Line::Ignored;
        const int device = SettingsFile::Line::Device;
        const int value = SettingsFile::Line::Value;
        QTest::newRow("value") << "0100:03E8" << value << "0100"
                               << "03E8";
        QTest::newRow("device") << "DEVICE:001A" << device << "DEVICE"
                                << "001A";
        QTest::newRow("device in lower case") << "device:001a" << device << "device"
                                              << "001a";
        // A device line stays one, whatever it holds: the model check is never passed over.
        QTest::newRow("device line with a tab") << "DEVICE:0021\t" << device << "DEVICE"
                                                << "0021\t";
        QTest::newRow("device key with blanks") << " Device\t:0021" << device << " Device\t"
                                                << "0021";
        QTest::newRow("device line with a third piece") << "DEVICE:0016:x" << device << "DEVICE"
                                                        << "0016:x";
        QTest::newRow("device line without id") << "DEVICE:" << device << "DEVICE"
                                                << "";
        QTest::newRow("device line outside ASCII")
            << QString::fromUtf8("DEVICE:0021\xc3\xa9") << device << "DEVICE"
            << QString::fromUtf8("0021\xc3\xa9");
        QTest::newRow("no value") << "0100:" << ignored << ""
                                  << "";
        QTest::newRow("no key") << ":0100" << ignored << ""
                                << "";
        QTest::newRow("three pieces") << "0100:12:34" << ignored << ""
                                      << "";
        QTest::newRow("empty piece dropped") << "0100::12" << value << "0100"
                                             << "12";
        QTest::newRow("blanks kept") << "0100: 12 " << value << "0100"
                                     << " 12 ";
        // Key and value fit the four characters of a command's code and value, blanks included.
        QTest::newRow("blanks beyond a code") << " 0100 : 12 " << ignored << ""
                                              << "";
        QTest::newRow("key of five characters") << "01000:0001" << ignored << ""
                                                << "";
        QTest::newRow("value of five characters") << "0100:00001" << ignored << ""
                                                  << "";
        QTest::newRow("a megabyte of value") << "0100:" + QString(1000000, 'A') << ignored << ""
                                             << "";
        QTest::newRow("short key and value") << "A:1" << value << "A"
                                             << "1";
        QTest::newRow("empty line") << "" << ignored << ""
                                    << "";
        QTest::newRow("line break inside") << "0100:12\rJ0702" << ignored << ""
                                           << "";
        QTest::newRow("tab inside") << "0100:1\t2" << ignored << ""
                                    << "";
        QTest::newRow("accented letters")
            << QString::fromUtf8("0300:\xc3\x89\xc3\x89") << ignored << ""
            << "";
        QTest::newRow("replacement character")
            << QString::fromUtf8("03\xef\xbf\xbd:0064") << ignored << ""
            << "";
        QTest::newRow("delete character") << "0100:12\x7f" << ignored << ""
                                          << "";
    }

    void readingRules()
    {
        QFETCH(QString, text);
        QFETCH(int, kind);
        QFETCH(QString, key);
        QFETCH(QString, value);
        const SettingsFile::Line line = SettingsFile::parse(text);
        QCOMPARE(int(line.kind), kind);
        QCOMPARE(line.key, key);
        QCOMPARE(line.value, value);
    }

    void deviceIds_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<int>("id");
        QTest::newRow("four digits") << "DEVICE:001a" << true << 0x1a;
        QTest::newRow("zero") << "DEVICE:0000" << true << 0;
        QTest::newRow("blanks and tabs around it") << " DEVICE\t: 0021 \t" << true << 0x21;
        QTest::newRow("not hexadecimal") << "DEVICE:zz" << false << 0;
        QTest::newRow("above 16 bits") << "DEVICE:10016" << false << 0;
        QTest::newRow("a third piece") << "DEVICE:0016:x" << false << 0;
        QTest::newRow("no id") << "DEVICE" << false << 0;
        QTest::newRow("control character inside") << "DEVICE:00\x01"
                                                     "16"
                                                  << false << 0;
        QTest::newRow("letter outside ASCII")
            << QString::fromUtf8("DEVICE:0016\xc3\xa9") << false << 0;
    }

    void deviceIds()
    {
        QFETCH(QString, text);
        QFETCH(bool, readable);
        QFETCH(int, id);
        const std::optional<ushort> read = SettingsFile::deviceId(SettingsFile::parse(text));
        QCOMPARE(read.has_value(), readable);
        if (readable)
            QCOMPARE(int(*read), id);
    }
};

QTEST_MAIN(tst_SettingsFile)
#include "tst_settingsfile.moc"
