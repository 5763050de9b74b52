#pragma once

#include <QByteArray>
#include <QString>

// The lines exchanged with the device: read requests, set commands and replies.
namespace LineGrammar {

// The register code and the value of a command are four characters each: a reply carries them
// in fixed places, and a value the program computes is four hexadecimal digits.
constexpr int codeLength = 4;
constexpr int valueLength = 4;

// "J" + register code.
QString readRequest(const QString &code);
// "P" + register code + " " + value text, the text taken as given (a description's on/off text,
// a settings file's value).
QString setCommand(const QString &code, const QString &valueText);
// "P" + register code + " " + the low 16 bits of a computed raw value as four hexadecimal
// digits (lower case; the window upper-cases every command before it is queued).
QString setCommand(const QString &code, int rawValue);
// Four hexadecimal digits, zero-padded, of the low 16 bits (a negative value in two's complement).
QString hex4(int rawValue);

// What a text from a file must be to stand in a command: a register code is four hexadecimal
// digits and a value one to four, either case (the window upper-cases every command). Nothing
// else can stand there, so a text from a file never puts a line break, and with it a second
// command, on the wire.
bool isRegisterCode(const QString &text);
bool isValueText(const QString &text);

// A text for a message about it, in double quotes: a control character (a CR, a line break, a
// direction mark) written out as \r, \n, \t, \xHH or \uHHHH so that the message stays one line,
// and a long text cut after its first 32 characters.
QString quoted(const QString &text);
// As quoted(), but never cut: a file's name must stay whole to tell which file it is.
QString quotedWhole(const QString &text);
// Whether quoted() writes out a character of the text rather than showing it.
bool holdsControlCharacters(const QString &text);

// One reply line split as the window reads it: byte 0 is the kind, bytes 1 to 4 the code text,
// bytes 6 to 9 the value text; a short line gives shorter texts and text that is not hexadecimal
// counts as 0.
struct Reply
{
    char kind = 0;
    QString codeText;
    QString valueText;
    quint16 code = 0;
    quint16 value = 0;
};

Reply parseReply(const QByteArray &line);

} // namespace LineGrammar
