#pragma once

#include <QString>
#include <QtGlobal>

// The program's own small files (check-box files, settings files, the configuration file) are
// read only when they are plain files of a sane size: a FIFO would stall the reading for good,
// a link to a device such as /dev/zero would never end it, and either could fill the memory.
namespace PlainFile {

// A file's name as a message shows it: in double quotes, whole, with a control character (a CR,
// a line break, a direction mark) written out, so that the message stays one line on the
// console, in the log and on the status bar, and no part of a name that someone else chose can
// pass for a line of the program's own.
QString quotedName(const QString &path);
// A file's name where a text shows it bare (a question about the file): as it is, or quoted as
// above when it holds such a character.
QString shownName(const QString &path);

// The most a check-box file or a settings file may hold.
constexpr qint64 smallFileLimit = qint64(1) << 20;
// The most the configuration file may hold.
constexpr qint64 configFileLimit = qint64(64) << 20;

// Why the file is not to be read, naming it; empty when it may be opened and read to its end: a
// plain file (or a link to one) of at most maxBytes bytes, or a path that names no file or a
// directory, which the opening itself refuses at once with its own reason.
QString whyNotReadable(const QString &path, qint64 maxBytes);

// Why a file of the program's own at the path is not to be replaced by a new one, naming it;
// empty when nothing is there yet or a plain file is. A link is refused whatever it names: the
// new file would take the place of the file it points to, or be made where it points, perhaps a
// system file. Anything else that is not a plain file (a directory, a named pipe, a device) is
// refused too, rather than replaced by a plain file.
QString whyNotReplaceable(const QString &path);

// Why a file that the operator picked is not to be written at the path, naming it; empty when
// the path leads, links followed, to a plain file or to nothing yet. Anything else (a directory,
// a named pipe, a device, or a link to one of them) is refused rather than replaced by a plain
// file: writing there would stall on a pipe or, through a link, put a file in place of a
// device node.
QString whyNotWritable(const QString &path);

} // namespace PlainFile
