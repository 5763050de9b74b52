// devsim: a simulated laser driver / TEC controller on a pseudo-terminal, for demonstrations
// and manual tests of the console. Prints the path to open as the serial port and runs until
// SIGINT or SIGTERM. A model with a register profile (profiles/sample.profile, built in) gets the
// registers of a plausible device, with readings that follow their set-points and wander a
// little; any other model gets registers made up from its description.

#include "devicesimulator.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSocketNotifier>
#include <QTextStream>
#include <QTimer>
#include <QXmlStreamReader>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A Qt resource path, so the profiles are read from the binary itself unless --profile names a
// file.
const QString builtInProfiles = QStringLiteral(":/devsim/sample.profile");
const int defaultDriftMs = 250;

// The part of a configuration file's model description that a simulated device needs.
struct Model
{
    QString name;
    // Kept when the Device element has no id attribute.
    quint16 id = 0x0001;
    QStringList codes;
    struct Param
    {
        QString value, min, max, real;
    };
    QList<Param> params;
};

QTextStream &err()
{
    static QTextStream stream(stderr);
    return stream;
}

void say(const QString &text)
{
    err() << "devsim: " << text << Qt::endl;
}

// Leaves *value untouched on failure; for example "1A2B" gives 0x1A2B, while "10000" and "xyz" are
// rejected.
bool parseHex16(const QString &text, quint16 *value)
{
    bool ok = false;
    const uint number = text.toUInt(&ok, 16);
    if (!ok || number > 0xFFFF)
        return false;
    *value = quint16(number);
    return true;
}

void readDevice(QXmlStreamReader &xml, Model *model)
{
    // Counts the elements opened below the Device; an end element at depth 0 is the Device's own
    // end, so reading stops there and the reader sits just after it.
    int depth = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isEndElement()) {
            if (depth == 0)
                return;
            --depth;
            continue;
        }
        if (!xml.isStartElement())
            continue;
        ++depth;
        const QXmlStreamAttributes attributes = xml.attributes();
        if (xml.name() == QLatin1String("Command")) {
            const QString code = attributes.value(QLatin1String("code")).toString();
            // Duplicate codes are skipped regardless of case, and codes are stored in upper case
            // so they match the upper-cased Param fields.
            if (!code.isEmpty() && !model->codes.contains(code, Qt::CaseInsensitive))
                model->codes.append(code.toUpper());
        } else if (xml.name() == QLatin1String("Param")) {
            Model::Param param;
            // A missing attribute gives an empty string, which fillRegisters treats as "no such
            // register".
            param.value = attributes.value(QLatin1String("value")).toString().toUpper();
            param.min = attributes.value(QLatin1String("min")).toString().toUpper();
            param.max = attributes.value(QLatin1String("max")).toString().toUpper();
            param.real = attributes.value(QLatin1String("real")).toString().toUpper();
            model->params.append(param);
        }
    }
}

// Finds the Device with the wanted id (any Device when wantedId is null) and reads it.
// Returns false when none was found; a broken file ends the search with a message.
bool findDevice(const QString &fileName, const quint16 *wantedId, Model *model, QString *problem)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        *problem = QStringLiteral("cannot open %1: %2").arg(fileName, file.errorString());
        return false;
    }
    QXmlStreamReader xml(&file);
    bool found = false;
    while (!found && !xml.atEnd()) {
        xml.readNext();
        // Only Device start elements matter; everything else in the file is passed over.
        if (!xml.isStartElement() || xml.name() != QLatin1String("Device"))
            continue;
        const QXmlStreamAttributes attributes = xml.attributes();
        const bool hasId = attributes.hasAttribute(QLatin1String("id"));
        // An id that is not hexadecimal reads as 0; hasId keeps a Device without an id from
        // matching a wanted id of 0.
        const quint16 id = quint16(attributes.value(QLatin1String("id")).toUInt(nullptr, 16));
        if (wantedId && (!hasId || id != *wantedId)) {
            // Skips the Device's children too, so Command or Param elements inside a skipped
            // Device are never read.
            xml.skipCurrentElement();
            continue;
        }
        model->name = attributes.value(QLatin1String("name")).toString();
        if (hasId)
            model->id = id;
        readDevice(xml, model);
        found = true;
    }
    // Set even when a Device was found: a fault in the middle of a Device leaves the codes and
    // params read before it in the model.
    if (xml.hasError())
        *problem = QStringLiteral("%1 is broken at line %2: %3")
                       .arg(fileName)
                       .arg(xml.lineNumber())
                       .arg(xml.errorString());
    return found;
}

// Each Param lists value, min, max and real in that order, so 0101 is the reading of set-point
// 0100 within the bounds 0102 and 0103.
Model builtInModel()
{
    Model model;
    model.name = QStringLiteral("simulated driver");
    model.codes
        = QStringList{QStringLiteral("0700"), QStringLiteral("0A1A"), QStringLiteral("0100"),
                      QStringLiteral("0101"), QStringLiteral("0102"), QStringLiteral("0103"),
                      QStringLiteral("0200"), QStringLiteral("0201"), QStringLiteral("0202"),
                      QStringLiteral("0203")};
    model.params = {{QStringLiteral("0100"), QStringLiteral("0102"), QStringLiteral("0103"),
                     QStringLiteral("0101")},
                    {QStringLiteral("0200"), QStringLiteral("0202"), QStringLiteral("0203"),
                     QStringLiteral("0201")}};
    return model;
}

// Lively starting values: bounds 0..1000, set-points in the middle, measured values at 0 that
// drift towards their set-points.
void fillRegisters(const Model &model, DeviceSimulator *sim)
{
    // Every code starts at 0 first, so the Param registers written below override these zeros.
    for (const QString &code : model.codes)
        sim->setRegister(code, 0);
    QHash<QString, QString> followers;
    for (const Model::Param &param : model.params) {
        if (!param.min.isEmpty())
            sim->setRegister(param.min, 0);
        if (!param.max.isEmpty())
            sim->setRegister(param.max, 1000);
        if (!param.value.isEmpty())
            sim->setRegister(param.value, 500);
        if (!param.real.isEmpty()) {
            // A reading without a set-point stays at 250; one with a set-point starts at 0 and is
            // made a follower of it, moving towards 500.
            sim->setRegister(param.real, param.value.isEmpty() ? 250 : 0);
            if (!param.value.isEmpty())
                followers.insert(param.real, param.value);
        }
    }
    // Set after the model's codes so the state registers exist and read 0 even when the model does
    // not list them.
    sim->setRegister(DeviceSimulator::laserStateCode, 0);
    sim->setRegister(DeviceSimulator::tecStateCode, 0);
    sim->setModelId(model.id);
    sim->setFollowers(followers);
}

// Makes bytes readable in the log: "0700\r" becomes "0700\\r" and byte 0x1B becomes "\\x1b".
QString printable(const QByteArray &bytes)
{
    QString text;
    for (const char c : bytes) {
        const uchar u = uchar(c);
        if (c == '\r')
            text += QStringLiteral("\\r");
        else if (c == '\n')
            text += QStringLiteral("\\n");
        else if (u < 0x20 || u >= 0x7F)
            text += QStringLiteral("\\x%1").arg(u, 2, 16, QLatin1Char('0'));
        else
            text += QLatin1Char(c);
    }
    return text;
}

// Points the link at the current slave; replaced in one step so readers never miss it.
bool updateLink(const QString &link, const QString &target)
{
    // The new link is made under a temporary name and renamed over the old one; rename replaces it
    // in one step, so the link always exists with either the old or the new target.
    const QByteArray temporary = QFile::encodeName(link + QStringLiteral(".new"));
    ::unlink(temporary.constData());
    if (::symlink(QFile::encodeName(target).constData(), temporary.constData()) != 0)
        return false;
    return ::rename(temporary.constData(), QFile::encodeName(link).constData()) == 0;
}

bool writePtyFile(const QString &fileName, const QString &slave)
{
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        return false;
    // The path followed by a newline; any bytes written count as success.
    return file.write(slave.toLocal8Bit() + '\n') > 0;
}

// A socket pair: the signal handler writes one byte to the second end, and a notifier on the first
// end quits the event loop outside the handler.
int signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char byte = 1;
    // Only write is called here, since the handler may interrupt any code; the result is
    // deliberately discarded.
    const ssize_t ignored = ::write(signalPipe[1], &byte, 1);
    (void)ignored;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("devsim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("A simulated laser driver / TEC controller on a pseudo-terminal."));
    parser.addHelpOption();
    const QCommandLineOption configOption(
        QStringLiteral("config"), QStringLiteral("Serve the registers of a TKRconfig.xml model."),
        QStringLiteral("file"));
    const QCommandLineOption idOption(QStringLiteral("id"),
                                      QStringLiteral("Model id (hexadecimal) answered for 0702."),
                                      QStringLiteral("hex"));
    const QCommandLineOption ptyFileOption(QStringLiteral("pty-file"),
                                           QStringLiteral("Write the slave's path to this file."),
                                           QStringLiteral("path"));
    const QCommandLineOption logOption(QStringLiteral("log"),
                                       QStringLiteral("Append every line received and sent."),
                                       QStringLiteral("path"));
    const QCommandLineOption setOption(QStringLiteral("set"),
                                       QStringLiteral("Initial register value (repeatable)."),
                                       QStringLiteral("code=hex"));
    const QCommandLineOption faultsOption(
        QStringLiteral("faults"), QStringLiteral("Inject a random fault every so many seconds."),
        QStringLiteral("seconds"));
    const QCommandLineOption linkOption(
        QStringLiteral("link"), QStringLiteral("Keep a symbolic link to the current slave here."),
        QStringLiteral("path"));
    const QCommandLineOption unknownErrorOption(
        QStringLiteral("unknown-error"),
        QStringLiteral("Answer unknown registers with an 'E' reply (error 0001) instead of 0000."));
    const QCommandLineOption rejectOption(
        QStringLiteral("reject"),
        QStringLiteral("Answer every read of this register with an 'E' reply (repeatable)."),
        QStringLiteral("code"));
    const QCommandLineOption profileOption(
        QStringLiteral("profile"),
        QStringLiteral("Read the register profiles from this file instead of the built-in ones."),
        QStringLiteral("file"));
    const QCommandLineOption noNoiseOption(
        QStringLiteral("no-noise"),
        QStringLiteral("Readings of a profile follow their set-points without wandering."));
    const QCommandLineOption driftOption(
        QStringLiteral("drift-interval"),
        QStringLiteral("Milliseconds between two steps of the readings (default %1).")
            .arg(defaultDriftMs),
        QStringLiteral("ms"));
    parser.addOptions({configOption, idOption, ptyFileOption, logOption, setOption, faultsOption,
                       linkOption, unknownErrorOption, rejectOption, profileOption, noNoiseOption,
                       driftOption});
    // Handles --help and rejects unknown options by ending the process before anything below runs.
    parser.process(app);

    quint16 wantedId = 0;
    const bool idGiven = parser.isSet(idOption);
    // Exit codes: 1 for a bad argument, 2 for an unreadable file, 3 when the pseudo-terminal or
    // signal handling cannot be set up.
    if (idGiven && !parseHex16(parser.value(idOption), &wantedId)) {
        say(QStringLiteral("--id wants a hexadecimal number of at most four digits, not \"%1\"")
                .arg(parser.value(idOption)));
        return 1;
    }

    // The built-in model is served unless a configuration file yields a Device.
    Model model = builtInModel();
    if (parser.isSet(configOption)) {
        const QString configFile = parser.value(configOption);
        if (!QFileInfo(configFile).isReadable()) {
            say(QStringLiteral("cannot read the configuration file %1").arg(configFile));
            return 2;
        }
        Model fromFile;
        QString problem;
        // With --id, only a Device of that id matches at first; if none is found and the file read
        // without fault, a second search takes its first Device.
        bool found = findDevice(configFile, idGiven ? &wantedId : nullptr, &fromFile, &problem);
        if (!found && idGiven && problem.isEmpty()) {
            say(QStringLiteral("no Device with id %1 in %2; serving its first Device")
                    .arg(parser.value(idOption), configFile));
            found = findDevice(configFile, nullptr, &fromFile, &problem);
        }
        if (!problem.isEmpty())
            say(problem
                + (found ? QStringLiteral("; serving what was read before the fault")
                         : QStringLiteral("; serving the built-in model")));
        else if (!found)
            say(QStringLiteral("no Device in %1; serving the built-in model").arg(configFile));
        if (found)
            model = fromFile;
    }
    // --id wins over the file's id, also when the first Device was taken instead of the wanted
    // one.
    if (idGiven)
        model.id = wantedId;

    int driftMs = defaultDriftMs;
    if (parser.isSet(driftOption)) {
        bool ok = false;
        driftMs = parser.value(driftOption).toInt(&ok);
        if (!ok || driftMs <= 0) {
            say(QStringLiteral("--drift-interval wants a positive number of milliseconds"));
            return 1;
        }
    }

    // Only an explicitly named profile is checked for readability; a failing built-in profile just
    // leads to made-up registers below.
    const QString profileFile
        = parser.isSet(profileOption) ? parser.value(profileOption) : builtInProfiles;
    if (parser.isSet(profileOption) && !QFileInfo(profileFile).isReadable()) {
        say(QStringLiteral("cannot read the register profile %1").arg(profileFile));
        return 2;
    }
    RegisterProfile profiles;
    const RegisterProfile::Model *profile = nullptr;
    // A file without a model of this id leaves profile null, and the made-up registers are served
    // without a message.
    if (profiles.readFile(profileFile))
        profile = profiles.model(model.id);
    else
        say(profiles.errorString() + QStringLiteral("; serving made-up registers"));

    DeviceSimulator sim;
    // Order matters: the made-up registers come first, then the profile replaces their values and
    // followers, and the --set values below override both.
    fillRegisters(model, &sim);
    if (profile) {
        sim.applyProfile(*profile);
        if (!parser.isSet(noNoiseOption))
            sim.enableNoise(QRandomGenerator::global()->generate());
    }
    sim.setDriftInterval(driftMs);
    if (parser.isSet(unknownErrorOption))
        sim.setUnknownRegisterReply(DeviceSimulator::UnknownRegisterReply::Error);
    // Without --reject this passes an empty list, which leaves no register rejected.
    sim.setRejectedRegisters(parser.values(rejectOption));

    for (const QString &assignment : parser.values(setOption)) {
        // The text before the first '='; for example "0100=1F4" sets 0100 to 500, while "0100" and
        // "0100=" are rejected. The code itself is not checked for hex digits.
        const QString code = assignment.section(QLatin1Char('='), 0, 0).trimmed();
        quint16 value = 0;
        if (code.isEmpty() || !assignment.contains(QLatin1Char('='))
            || !parseHex16(assignment.section(QLatin1Char('='), 1).trimmed(), &value)) {
            say(QStringLiteral("--set wants CODE=HEX, not \"%1\"").arg(assignment));
            return 1;
        }
        sim.setRegister(code, value);
    }

    int faultSeconds = 0;
    if (parser.isSet(faultsOption)) {
        bool ok = false;
        faultSeconds = parser.value(faultsOption).toInt(&ok);
        if (!ok || faultSeconds <= 0) {
            say(QStringLiteral("--faults wants a positive number of seconds"));
            return 1;
        }
    }

    // Appended to, each line timestamped and flushed at once, so the log can be followed while the
    // simulator runs.
    QFile log;
    if (parser.isSet(logOption)) {
        log.setFileName(parser.value(logOption));
        if (!log.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
            say(QStringLiteral("cannot open the log %1: %2")
                    .arg(log.fileName(), log.errorString()));
            return 1;
        }
    }
    auto writeLog = [&log](const QString &text) {
        if (!log.isOpen())
            return;
        log.write((QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"))
                   + QStringLiteral("  ") + text + QLatin1Char('\n'))
                      .toUtf8());
        log.flush();
    };
    // Connected before open() so the log misses no traffic.
    QObject::connect(&sim, &DeviceSimulator::lineReceived, &app, [&](const QByteArray &line) {
        writeLog(QStringLiteral("<- ") + printable(line));
    });
    QObject::connect(&sim, &DeviceSimulator::dataSent, &app, [&](const QByteArray &bytes) {
        writeLog(QStringLiteral("-> ") + printable(bytes));
    });

    if (!sim.open()) {
        say(QStringLiteral("cannot open a pseudo-terminal: %1").arg(sim.errorString()));
        return 3;
    }

    const QString ptyFile = parser.value(ptyFileOption);
    const QString link = parser.value(linkOption);
    QTextStream out(stdout);
    // Run for the first slave and again on each cameBack, because every come-back brings a new
    // slave path that the link, the pty file and stdout must report.
    auto announce = [&](const QString &slave) {
        if (!link.isEmpty() && !updateLink(link, slave))
            say(QStringLiteral("cannot point %1 at %2").arg(link, slave));
        if (!ptyFile.isEmpty() && !writePtyFile(ptyFile, slave))
            say(QStringLiteral("cannot write %1").arg(ptyFile));
        out << slave << Qt::endl;
        writeLog(QStringLiteral("== on ") + slave);
    };
    // Status goes to stderr; stdout carries only slave paths, one per line, for a script to read.
    say(QStringLiteral("model \"%1\", id %2, %3 registers")
            .arg(model.name)
            .arg(model.id, 4, 16, QLatin1Char('0'))
            .arg(sim.registerCodes().size()));
    if (profile)
        say(QStringLiteral("registers of a %1 from %2")
                .arg(profile->name.isEmpty() ? model.name : profile->name,
                     profileFile == builtInProfiles ? QStringLiteral("the built-in profile")
                                                    : profileFile));
    announce(sim.slavePath());
    QObject::connect(&sim, &DeviceSimulator::cameBack, &app, announce);

    QTimer faultTimer;
    if (faultSeconds > 0) {
        // While the simulator is hung up, a tick does nothing, so no fault is stacked on a closed
        // line.
        QObject::connect(&faultTimer, &QTimer::timeout, &app, [&] {
            if (!sim.isOpen())
                return;
            QRandomGenerator *random = QRandomGenerator::global();
            QString what;
            // Five cases, each with the same chance; bounded(n) gives 0 to n-1, so the silence
            // lasts 1500 to 3000 ms and the fragment gap 40 to 199 ms.
            switch (random->bounded(5)) {
            case 0: {
                const int ms = 1500 + random->bounded(1501);
                sim.beSilentFor(ms);
                what = QStringLiteral("silent for %1 ms").arg(ms);
                break;
            }
            case 1:
                sim.prefixNextReply(QByteArrayLiteral("\n#"));
                what = QStringLiteral("stray bytes before the next reply");
                break;
            case 2:
                sim.fragmentNextReply(3, 40 + random->bounded(160));
                what = QStringLiteral("next reply in three pieces");
                break;
            case 3:
                sim.errorOnNextRead(quint16(random->bounded(2)));
                what = QStringLiteral("'E' reply to the next read");
                break;
            default:
                what = QStringLiteral("hang-up, back in a second");
                sim.hangUp();
                // Captures by reference, which holds because sim and app live until main returns
                // after exec.
                QTimer::singleShot(1000, &app, [&] {
                    if (!sim.comeBack())
                        say(QStringLiteral("cannot come back: %1").arg(sim.errorString()));
                });
                break;
            }
            say(QStringLiteral("fault: ") + what);
            writeLog(QStringLiteral("== fault: ") + what);
        });
        faultTimer.start(faultSeconds * 1000);
    }

    // Created only now, so a signal before this point still ends the process the default way.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0) {
        say(QStringLiteral("cannot set up signal handling"));
        return 3;
    }
    QSocketNotifier signalNotifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, &app, [] {
        char byte;
        const ssize_t ignored = ::read(signalPipe[0], &byte, 1);
        (void)ignored;
        QCoreApplication::quit();
    });
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART makes system calls interrupted by the signal resume instead of failing.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);

    const int result = app.exec();

    // Closes the simulator's side, then removes the link and pty file so no path to a dead
    // terminal is left behind.
    sim.hangUp();
    writeLog(QStringLiteral("== stopped"));
    if (!link.isEmpty())
        QFile::remove(link);
    if (!ptyFile.isEmpty())
        QFile::remove(ptyFile);
    say(QStringLiteral("stopped"));
    return result;
}
