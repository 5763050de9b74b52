#pragma once

#include <QByteArray>
#include <QString>

// The update text file: "version;link", and the version arithmetic that decides whether the
// version is newer than this program's.
class UpdateInfo
{
public:
    static constexpr uint updateThreshold = 65037;

    QString versionText;
    QString link;
    bool hasLink = false;

    // Reads the bytes as UTF-8 up to the first NUL; the text before the first ';' is the
    // version, the text between the first and the second ';' up to its first line end (CR or
    // LF) the link, without the blanks around it.
    static UpdateInfo parse(const QByteArray &bytes);
    // major * 65025 + minor * 255 (+ patch with exactly three numbers); a piece that is not a
    // number reads 0; a single number is the major number alone.
    static uint versionNumber(const QString &versionText);
    // Only an absolute http or https address may be handed to the browser.
    static bool isWebAddress(const QString &link);

    bool isNewer() const { return versionNumber(versionText) >= updateThreshold; }
};
