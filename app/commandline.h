#pragma once

#include <QStringList>

// Reads the program's one command-line option, -d or --debug, from the full argument list
// (program name first). Anything else on the line (unknown options, file names) is ignored
// without a message.
bool debugOptionGiven(const QStringList &arguments);
