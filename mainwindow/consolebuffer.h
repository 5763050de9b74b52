#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QStringList>
#include <QTextCharFormat>

#include <optional>

class QPlainTextEdit;
class QTextCursor;

// Holds the console's lines until the console shows them. A hidden console keeps its newest
// lines (as many as its document keeps) and lays out no text; a shown one takes the lines of one
// turn of the event loop in one edit at the end of that turn, and while lines keep coming, those
// of a quarter of a second. Appending each line to the view
// at once cost an HTML import, a layout and a scroll-bar update per line, hidden or not.
class ConsoleBuffer : public QObject
{
    Q_OBJECT
public:
    // Feeds the view; a child of the view. While lines keep coming, a shown view takes them at
    // most once in the given interval (0: at the end of every turn that wrote some).
    explicit ConsoleBuffer(QPlainTextEdit *view, int minimumInsertIntervalMs = 250);

    // One line of HTML, which becomes one block of the view's document.
    void append(const QString &htmlLine);
    // Puts the pending lines into the view now, whether it is shown or not.
    void flush();

signals:
    // For every line, as it is appended (before the view has it).
    void lineAppended(const QString &htmlLine);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void flushIfShown();
    void insertPending();
    int dropOldest(int count);
    void insertLine(QTextCursor &cursor, const QString &html);
    std::optional<QTextCharFormat> importedSpan(const QString &tag) const;

    QPlainTextEdit *view;
    QStringList pending;
    // Lines dropped here that the document has not seen, and whether it has dropped lines.
    int droppedUnseen = 0;
    bool documentDropped = false;
    // The character format of the view's cursor before the first line.
    QTextCharFormat firstCharFormat;
    // The format of a span's text by the span's opening tag (none: imported each time).
    QHash<QString, std::optional<QTextCharFormat>> spanFormats;
    bool flushPosted = false;
    int minimumInsertIntervalMs;
    QElapsedTimer sinceLastInsert;
    // Lines reached the view while it was hidden: it shows its cursor (at the end) when shown.
    bool revealOnShow = false;
};
