#include "consolelogger.h"

#include "sharedconstants.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>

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

QString consoleLogger::timeStamp()
{
    // Formatting a date is costly next to writing a line, and a busy console writes thousands
    // of lines a second: the text is made once per second.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const qint64 second = now >= 0 ? now / 1000 : (now - 999) / 1000;
    if (second != stampSecond || stamp.isEmpty()) {
        stamp = QDateTime::fromMSecsSinceEpoch(now).toString(logDateTimeFormat);
        stampSecond = second;
    }
    return stamp;
}

void consoleLogger::writeToLog(QString str)
{
    const QString line
        = QLatin1Char('[') + timeStamp() + QStringLiteral("] ") + str + QStringLiteral("\r\n");
    if (file->isOpen()) {
        // In the local 8-bit encoding, as a text stream on the file would write it, and in the
        // file before this returns.
        QByteArray bytes;
        while (!pending.isEmpty())
            bytes += pending.takeFirst().toLocal8Bit();
        bytes += line.toLocal8Bit();
        file->write(bytes);
        file->flush();
        return;
    }
    while (pending.size() >= maxPendingLines)
        pending.removeFirst();
    pending.append(line);
}
