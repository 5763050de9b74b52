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
    // version; the link is taken from the text between the first and the second ';': after the
    // spaces and tabs it starts with, up to the first character that cannot stand in a web
    // address (isAddressCharacter).
    static UpdateInfo parse(const QByteArray &bytes);
    // The characters that a web address may hold as written: the printable ASCII characters
    // that a URL allows, that is letters, digits and - . _ ~ : / ? # [ ] @ ! $ & ' ( ) * + , ; =
    // and %. Not: a space, a control character (CR, LF, a tab, a vertical tab, a form feed,
    // DEL), any character outside ASCII (U+0085, U+00A0, U+2028, ...), nor " < > \ ^ ` { | }.
    static bool isAddressCharacter(QChar c);
    // major * 65025 + minor * 255 (+ patch with exactly three numbers); a piece that is not a
    // number reads 0; a single number is the major number alone.
    static uint versionNumber(const QString &versionText);
    // A version as the console may show it: decimal numbers (ASCII digits) with single dots
    // between them, at most 32 characters.
    static bool isVersionText(const QString &text);
    // The version text as the console and the log show it: a version as it stands; any other
    // text (a line break, a control character, markup, a long text from the server) in double
    // quotes with its control characters written out and cut short, named as no version, so
    // that nothing of it starts a line of its own.
    static QString shownVersion(const QString &text);

    bool isNewer() const { return versionNumber(versionText) >= updateThreshold; }
};
