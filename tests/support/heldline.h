#pragma once

// A pseudo-terminal of a test's own, for what the device simulator does not do: holding the
// line.

#include "lockablepty.h"

#include <QString>
#include <QtGlobal>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

// A pseudo-terminal whose far end can hold the line, as a device or adapter does with its flow
// control: after hold(), nothing written on the near end gets out.
class HeldLine
{
public:
    HeldLine()
    {
        QString error;
        master = LockablePty::open(0, slave, error);
        if (master < 0)
            qWarning("HeldLine: %s", qPrintable(error));
    }
    HeldLine(const HeldLine &) = delete;
    HeldLine &operator=(const HeldLine &) = delete;
    ~HeldLine()
    {
        if (master >= 0)
            ::close(master);
    }
    QString slavePath() const { return slave; }
    // The near end obeys the start and stop characters from now on, and gets the stop one.
    bool hold()
    {
        termios attributes;
        if (::tcgetattr(master, &attributes) != 0)
            return false;
        attributes.c_iflag |= IXON;
        const char stop = 0x13;
        return ::tcsetattr(master, TCSANOW, &attributes) == 0 && ::write(master, &stop, 1) == 1;
    }

private:
    int master = -1;
    QString slave;
};
