#pragma once

#include <QByteArray>
#include <QList>

// Environment variables the program sets for its own start on the windowing system and takes
// out again once that start is done, so that the programs it opens later (the browser, the file
// manager) do not inherit them. A variable the user set is left as it is.
class StartupEnvironment
{
public:
    // Sets the variable unless it is set already (also when set to an empty value).
    void setUnlessSet(const char *name, const QByteArray &value);
    // Removes every variable that setUnlessSet set; the user's own stay.
    void restore();

private:
    QList<QByteArray> setHere;
};
