#include "mainwindowharness.h"

#include "config/xmlreader.h"

using namespace Harness;

// The main road against the simulated device: connect, identify, load, poll.
class tst_DeviceRoad : public QObject
{
    Q_OBJECT

    Bench bench;

    // The registers of a model in the sample, in code order.
    static QStringList sampleCodes(quint16 id)
    {
        xmlReader reader;
        device_t d;
        reader.parseDeviceConfig(sampleConfigPath(), d, id);
        const QStringList codes = d.commands.keys();
        clearDeviceDescription(d);
        return codes;
    }

private slots:
    void initTestCase() { QVERIFY(installSampleConfig()); }

    void init() { QVERIFY(bench.openDevice()); }

    void cleanup() { bench.reset(); }

    void connectIdentifiesLoadsAndPollsEveryRegisterOnceInCodeOrder()
    {
        bench.makeWindow();
        bench.clickConnect();
        QVERIFY(bench.waitForConsole("Config is loaded successful!"));
        const QStringList codes = sampleCodes(sampleLaserDriverId);
        QVERIFY(!codes.isEmpty());
        // Read requests only: the option check boxes are put back with set commands meanwhile.
        auto reads = [this]() {
            QList<QByteArray> lines;
            for (const QByteArray &line : bench.received()) {
                if (line.startsWith('J'))
                    lines << line;
            }
            return lines;
        };
        QVERIFY(waitUntil([&]() { return reads().size() >= 1 + codes.size(); }));
        const QList<QByteArray> lines = reads();
        QCOMPARE(lines.first(), QByteArray("J0702"));
        for (int i = 0; i < codes.size(); ++i)
            QCOMPARE(lines.at(1 + i), "J" + codes.at(i).toUpper().toLatin1());
    }
};

QTEST_MAIN(tst_DeviceRoad)
#include "tst_deviceroad.moc"
