#pragma once

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

class QFile;

// Copies every console line into the day's log file in the log folder.
class consoleLogger : public QObject
{
    Q_OBJECT
public:
    consoleLogger(QString fileName, QObject *parent = nullptr);
    ~consoleLogger() override;

    bool isOpen() const;
    // Why the file could not be opened; empty while it is open.
    QString errorString() const;
    // Lines held in memory while there is no file (the newest ten).
    QList<QString> pendingLines() const;
    // The purge rule: a file is old when more than five calendar days lie between its
    // creation and now. A file system without creation times gives no valid time: kept.
    static bool isExpired(const QDateTime &created, const QDateTime &now);

signals:
    void errorOccuredSignal(QString);

public slots:
    void writeToLog(QString str);

private:
    void removeOldLogs();
    void openLogFile();
    QString timeStamp();

    QString logFolder;
    QString fileName;
    QFile *file;
    QList<QString> pending;
    QString openError;
    // The time stamp of the last line and the second it stands for.
    qint64 stampSecond = -1;
    QString stamp;
};
