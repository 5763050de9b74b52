#pragma once

// The window's console line by line, as the window writes the lines: for the tests and fuzz
// targets that follow what the window did.

#include "mainwindow/consolebuffer.h"

#include <QObject>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <functional>

namespace ConsoleLines {

// One line as the console shows it: the text of its block and the colour of its first piece.
struct Line
{
    QString text;
    QString color;
};

inline Line shown(const QString &html)
{
    QTextDocument document;
    QTextCursor(&document).insertHtml(html);
    const QTextBlock block = document.lastBlock();
    Line line{block.text(), QString()};
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        if (it.fragment().isValid()) {
            line.color = it.fragment().charFormat().foreground().color().name();
            break;
        }
    }
    return line;
}

// Calls the function for every line the window writes to the console, shown or hidden, from
// inside the window's code that writes it, while the context lives. False without a console.
inline bool follow(QPlainTextEdit *console, QObject *context,
                   const std::function<void(const Line &)> &onLine)
{
    auto *buffer = console ? console->findChild<ConsoleBuffer *>() : nullptr;
    if (!buffer)
        return false;
    QObject::connect(buffer, &ConsoleBuffer::lineAppended, context,
                     [onLine](const QString &html) { onLine(shown(html)); });
    return true;
}

} // namespace ConsoleLines
