/*
 * Sets each variable only when absent and records its name, so restore unsets just those and
 * clears the record.
 */
#include "startupenvironment.h"

#include <QtGlobal>

void StartupEnvironment::setUnlessSet(const char *name, const QByteArray &value)
{
    if (qEnvironmentVariableIsSet(name))
        return;
    qputenv(name, value);
    setHere << QByteArray(name);
}

void StartupEnvironment::restore()
{
    for (const QByteArray &name : qAsConst(setHere))
        qunsetenv(name.constData());
    setHere.clear();
}
