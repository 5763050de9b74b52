#pragma once

#include <QString>

// Opens pseudo-terminals that a serial port can use. The serial library locks a port with a file
// named after it in the system's lock folder ("LCK..pts_3"); another program on the machine may
// still hold such a file for a terminal number that has been freed and handed out again since,
// and every open of that terminal would then fail. Such a terminal is passed over for another.
class LockablePty
{
public:
    // The master of a new pseudo-terminal (O_RDWR | O_NOCTTY | extraFlags, granted and
    // unlocked) and the slave's path, or -1 with the reason in error.
    static int open(int extraFlags, QString &slavePath, QString &error);
    // Whether the serial library could lock the terminal now (true where it keeps no locks).
    static bool canLock(const QString &slavePath);
    // The lock file that the serial library uses for the terminal, or empty without a folder
    // for them.
    static QString lockFilePath(const QString &slavePath);
};
