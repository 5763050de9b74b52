#include "consolelogger.h"

#include "sharedconstants.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QTextStream>

namespace {
const int maxPendingLines = 10;
}

consoleLogger::consoleLogger(QString fileName, QObject *parent)
    : QObject(parent)
    , logFolder(logsDirectory)
    , fileName(fileName)
    , file(new QFile())
{
    removeOldLogs();
    openLogFile();
}

consoleLogger::~consoleLogger()
{
    file->close();
    file->deleteLater();
}

bool consoleLogger::isOpen() const
{
    return file->isOpen();
}

QString consoleLogger::errorString() const
{
    return openError;
}

QList<QString> consoleLogger::pendingLines() const
{
    return pending;
}

bool consoleLogger::isExpired(const QDateTime &created, const QDateTime &now)
{
    return created.isValid() && created.daysTo(now) > 5;
}

void consoleLogger::removeOldLogs()
{
    const QDir dir(logFolder);
    if (!dir.exists())
        return;
    const QDateTime now = QDateTime::currentDateTime();
    const QFileInfoList entries = dir.entryInfoList(QDir::Files);
    for (const QFileInfo &entry : entries) {
        if (isExpired(entry.birthTime(), now))
            QFile::remove(entry.filePath());
    }
}

void consoleLogger::openLogFile()
{
    QDir dir(logFolder);
    if (!dir.exists())
        dir.mkpath(QStringLiteral("."));
    file->setFileName(logFolder + fileName);
    if (file->open(QIODevice::Append)) {
        writeToLog(QStringLiteral(" "));
        writeToLog(QStringLiteral(" "));
        writeToLog(QStringLiteral("=========================="));
        writeToLog(QStringLiteral("Program start."));
        return;
    }
    openError = tr("Cannot open the log file \"%1\": %2; the program runs without a log.")
                    .arg(QDir::toNativeSeparators(file->fileName()), file->errorString());
    // Nobody listens yet while the logger is being built: deliver the failure once the event
    // loop runs, when the owner has connected its receiver.
    QMetaObject::invokeMethod(
        this, [this]() { emit errorOccuredSignal(openError); }, Qt::QueuedConnection);
}

void consoleLogger::writeToLog(QString str)
{
    const QString line = QLatin1Char('[') + QDateTime::currentDateTime().toString(logDateTimeFormat)
                         + QStringLiteral("] ") + str + QStringLiteral("\r\n");
    if (file->isOpen()) {
        QTextStream stream(file);
        while (!pending.isEmpty())
            stream << pending.takeFirst();
        stream << line;
        stream.flush();
        return;
    }
    while (pending.size() >= maxPendingLines)
        pending.removeFirst();
    pending.append(line);
}
