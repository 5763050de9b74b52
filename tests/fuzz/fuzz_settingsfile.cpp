// Fuzz target: the lines of a settings file (".zvt") as the window reads them.

#include "fuzzsupport.h"

#include "device/linegrammar.h"
#include "mainwindow/settingsfile.h"

#include <QBuffer>
#include <QTextStream>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly | QIODevice::Text);
    QTextStream stream(&buffer);
    while (!stream.atEnd()) {
        const SettingsFile::Line line = SettingsFile::parse(stream.readLine());
        switch (line.kind) {
        case SettingsFile::Line::Device:
            (void)SettingsFile::deviceId(line);
            break;
        case SettingsFile::Line::Value:
            // What is sent is one line no longer than a command of the line grammar: no line
            // break may come through.
            if (line.key.size() > LineGrammar::codeLength
                || line.value.size() > LineGrammar::valueLength)
                std::abort();
            for (const QChar c : line.key + line.value) {
                if (c == QLatin1Char('\r') || c == QLatin1Char('\n'))
                    std::abort();
            }
            break;
        case SettingsFile::Line::Ignored:
            break;
        }
    }
    return 0;
}
