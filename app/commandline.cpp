#include "commandline.h"

#include <QCommandLineOption>
#include <QCommandLineParser>

bool debugOptionGiven(const QStringList &arguments)
{
    QCommandLineParser parser;
    QCommandLineOption debugOption(QStringList{QStringLiteral("d"), QStringLiteral("debug")});
    parser.addOption(debugOption);
    // The outcome of the parse does not matter: an unknown option or a stray argument is no
    // reason to refuse the start.
    parser.parse(arguments);
    return parser.isSet(debugOption);
}
