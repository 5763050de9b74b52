#include "app/startupenvironment.h"

#include <QProcess>
#include <QtTest>

namespace {
const char variable[] = "DRIVANT_TEST_START_VARIABLE";

const QByteArray notSet = "(not set)";

// The variable as a program started now finds it.
QByteArray seenByProgram()
{
    QProcess env;
    env.start(QStringLiteral("env"), QStringList());
    if (!env.waitForFinished(10000))
        return QByteArray("(env did not run)");
    const QByteArray prefix = QByteArray(variable) + '=';
    for (const QByteArray &line : env.readAllStandardOutput().split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size());
    }
    return notSet;
}
} // namespace

// A variable set for the program's own start: only when the user has not set it, and taken out
// again afterwards, so that the programs it opens later get the user's environment.
class tst_StartupEnvironment : public QObject
{
    Q_OBJECT
private slots:
    void cleanup() { qunsetenv(variable); }

    void setForTheStartOnly_data()
    {
        QTest::addColumn<bool>("userSet");
        QTest::addColumn<QByteArray>("userValue");
        QTest::addColumn<QByteArray>("during");
        QTest::newRow("not set by the user") << false << QByteArray() << QByteArray("none");
        QTest::newRow("set by the user") << true << QByteArray("xcb_egl") << QByteArray("xcb_egl");
        QTest::newRow("set empty by the user") << true << QByteArray() << QByteArray();
    }

    void setForTheStartOnly()
    {
        QFETCH(bool, userSet);
        QFETCH(QByteArray, userValue);
        QFETCH(QByteArray, during);
        if (userSet)
            QVERIFY(qputenv(variable, userValue));

        StartupEnvironment environment;
        environment.setUnlessSet(variable, "none");
        QVERIFY(qEnvironmentVariableIsSet(variable));
        QCOMPARE(qgetenv(variable), during);

        environment.restore();
        QCOMPARE(qEnvironmentVariableIsSet(variable), userSet);
        QCOMPARE(qgetenv(variable), userValue);
        QCOMPARE(seenByProgram(), userSet ? userValue : notSet);

        // A second restore changes nothing.
        environment.restore();
        QCOMPARE(qEnvironmentVariableIsSet(variable), userSet);
    }
};

QTEST_GUILESS_MAIN(tst_StartupEnvironment)
#include "tst_startupenvironment.moc"
