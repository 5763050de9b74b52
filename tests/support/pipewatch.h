#pragma once

// A named pipe that tells whether anything opened it to read. Opening a pipe that no one writes
// waits for a writer for good, so the watch plays that writer at once, whenever a reader is
// there: the reader then meets an empty pipe and goes on, and the test learns of it without
// hanging.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <atomic>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

class PipeWatch
{
public:
    explicit PipeWatch(const QString &path)
        : name(QFile::encodeName(path))
    {
        QFile::remove(path);
        made = ::mkfifo(name.constData(), 0600) == 0;
        if (made)
            watcher = std::thread([this]() { watch(); });
    }
    ~PipeWatch()
    {
        stopping = true;
        if (watcher.joinable())
            watcher.join();
        ::unlink(name.constData());
    }
    PipeWatch(const PipeWatch &) = delete;
    PipeWatch &operator=(const PipeWatch &) = delete;

    bool isMade() const { return made; }
    // How many times something opened the pipe to read.
    int readers() const { return opened.load(); }

private:
    void watch()
    {
        while (!stopping) {
            // Without a reader this fails at once (ENXIO); with one it lets the reader go on.
            const int fd = ::open(name.constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) {
                ++opened;
                ::close(fd);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    QByteArray name;
    bool made = false;
    std::atomic<bool> stopping{false};
    std::atomic<int> opened{0};
    std::thread watcher;
};
