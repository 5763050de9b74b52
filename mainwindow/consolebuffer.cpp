#include "consolebuffer.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTimer>

namespace {
const QLatin1String spanStart("<span ");
const QLatin1String spanEnd("</span>");

bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n')
           || c == QLatin1Char('\r');
}

// What the HTML between a span's tags shows, when that takes no HTML parser: printable ASCII,
// blanks and the four entities of QString::toHtmlEscaped. Every run of blanks shows as one
// space, and blanks at the start of the line do not show. A null string for anything else.
QString plainText(const QStringRef &html)
{
    static const struct
    {
        QLatin1String entity;
        char character;
    } entities[] = {{QLatin1String("&lt;"), '<'},
                    {QLatin1String("&gt;"), '>'},
                    {QLatin1String("&amp;"), '&'},
                    {QLatin1String("&quot;"), '"'}};
    QString text(html.size(), Qt::Uninitialized);
    int length = 0;
    bool afterBlank = true;
    for (int i = 0; i < html.size(); ++i) {
        QChar c = html.at(i);
        if (isBlank(c)) {
            if (!afterBlank)
                text[length++] = QLatin1Char(' ');
            afterBlank = true;
            continue;
        }
        if (c == QLatin1Char('&')) {
            bool known = false;
            for (const auto &e : entities) {
                if (html.mid(i, e.entity.size()) == e.entity) {
                    c = QLatin1Char(e.character);
                    i += e.entity.size() - 1;
                    known = true;
                    break;
                }
            }
            if (!known)
                return QString();
        } else if (c.unicode() < 0x20 || c.unicode() > 0x7e || c == QLatin1Char('<')
                   || c == QLatin1Char('>')) {
            return QString();
        }
        text[length++] = c;
        afterBlank = false;
    }
    text.truncate(length);
    // Not null, also when nothing shows.
    return length == 0 ? QStringLiteral("") : text;
}
} // namespace

ConsoleBuffer::ConsoleBuffer(QPlainTextEdit *view, int minimumInsertIntervalMs)
    : QObject(view)
    , view(view)
    , firstCharFormat(view->textCursor().charFormat())
    , minimumInsertIntervalMs(qMax(0, minimumInsertIntervalMs))
{
    view->installEventFilter(this);
}

void ConsoleBuffer::append(const QString &htmlLine)
{
    pending.append(htmlLine);
    // The document drops older lines as soon as these reach it. One more than it keeps stays
    // here: the line before the oldest that stays, whose end gives the next block its format.
    const int kept = view->document()->maximumBlockCount();
    if (kept > 0 && pending.size() > kept + 1) {
        pending.removeFirst();
        ++droppedUnseen;
    }
    emit lineAppended(htmlLine);
    if (!flushPosted && view->isVisible()) {
        flushPosted = true;
        // A line after a quiet spell goes in at the end of this turn; while lines keep coming
        // (a polling device: an echo and a reply several times a second) they are gathered
        // over a few turns, so the console is laid out and painted a few times a second
        // rather than for every command.
        const qint64 sinceLast = sinceLastInsert.isValid() ? sinceLastInsert.elapsed()
                                                           : qint64(minimumInsertIntervalMs);
        if (sinceLast >= minimumInsertIntervalMs)
            QMetaObject::invokeMethod(this, &ConsoleBuffer::flushIfShown, Qt::QueuedConnection);
        else
            QTimer::singleShot(int(minimumInsertIntervalMs - sinceLast), this,
                               &ConsoleBuffer::flushIfShown);
    }
}

void ConsoleBuffer::flush()
{
    if (pending.isEmpty())
        return;
    if (!view->isVisible())
        revealOnShow = true;
    insertPending();
}

void ConsoleBuffer::flushIfShown()
{
    flushPosted = false;
    if (view->isVisible())
        flush();
}

bool ConsoleBuffer::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == view && event->type() == QEvent::Show) {
        const bool reveal = revealOnShow || !pending.isEmpty();
        revealOnShow = false;
        flush();
        if (reveal)
            view->ensureCursorVisible();
    }
    return QObject::eventFilter(watched, event);
}

// The pending lines go in the way QPlainTextEdit::appendHtml put them in one by one, with the
// same formats, and the oldest lines beyond the document's maximum go the way appendHtml dropped
// them, leaving the first block its formats. They go first, unseen by the view: appendHtml hid
// that from the view with private means; seen, it moves the scroll bar's range down and up again
// and has the view repaint twice. Then all lines go in with one edit.
//
// appendHtml starts each new block with the character format of the view's cursor: the one it
// had before the first line until the document first dropped a line, and from then on that of
// the end of the previous line. Block formats show only in the HTML of an empty line.
void ConsoleBuffer::insertPending()
{
    sinceLastInsert.start();
    QTextDocument *document = view->document();
    const int kept = document->maximumBlockCount();
    QScrollBar *bar = view->verticalScrollBar();
    // A view at its end follows the new lines; one scrolled up keeps the lines it shows while
    // older ones go, as long as they are kept.
    const bool shown = view->isVisible();
    const bool atEnd = shown && bar->value() >= bar->maximum();
    int topBlock = 0;
    int topLineOffset = 0;
    if (shown && !atEnd) {
        const QTextBlock top = view->cursorForPosition(QPoint(0, 0)).block();
        topBlock = top.blockNumber();
        topLineOffset = bar->value() - top.firstLineNumber();
    }

    // The blocks the document would have now had the lines dropped here reached it.
    int blocks = document->isEmpty() && droppedUnseen > 0 ? droppedUnseen
                                                          : document->blockCount() + droppedUnseen;
    const bool hadLines = !document->isEmpty() || droppedUnseen > 0;
    droppedUnseen = 0;
    if (kept > 0)
        document->setMaximumBlockCount(0);
    int dropped = 0;
    if (kept > 0 && hadLines) {
        const QSignalBlocker unseen(document->documentLayout());
        dropped = dropOldest(
            qMin(document->blockCount(), document->blockCount() + pending.size() - kept));
    }

    QTextCursor cursor(document);
    cursor.beginEditBlock();
    cursor.movePosition(QTextCursor::End);
    for (const QString &line : qAsConst(pending)) {
        const int before = document->blockCount();
        if (!document->isEmpty() || hadLines) {
            const bool dropping = documentDropped || (kept > 0 && blocks > kept);
            cursor.insertBlock(cursor.blockFormat(),
                               dropping ? cursor.charFormat() : firstCharFormat);
        }
        insertLine(cursor, line);
        blocks += document->blockCount() - before;
    }
    pending.clear();
    cursor.endEditBlock();

    if (kept > 0) {
        // Lines of several blocks, or a document emptied above, leave a few more.
        dropped += dropOldest(document->blockCount() - kept);
        documentDropped = documentDropped || blocks > kept;
        document->setMaximumBlockCount(kept);
    }

    if (dropped > 0 && shown)
        view->viewport()->update();
    if (atEnd) {
        bar->setValue(bar->maximum());
    } else if (shown && dropped > 0) {
        const QTextBlock top = document->findBlockByNumber(qMax(0, topBlock - dropped));
        bar->setValue(top.firstLineNumber() + topLineOffset);
    }
}

// Removes the oldest lines (none for a count below 1), the first block keeping its formats.
int ConsoleBuffer::dropOldest(int count)
{
    if (count <= 0)
        return 0;
    QTextCursor oldest(view->document());
    if (count >= view->document()->blockCount())
        oldest.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    else
        oldest.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor, count);
    oldest.removeSelectedText();
    return count;
}

// As QTextCursor::insertHtml. A line that is one span around plain text (see plainText) goes in
// as text with the format that the span gives; what the span gives is found once per opening
// tag, by the HTML importer itself, and the text of such a span must show as plainText says.
void ConsoleBuffer::insertLine(QTextCursor &cursor, const QString &html)
{
    const int tagEnd = html.indexOf(QLatin1Char('>'));
    if (html.startsWith(spanStart) && tagEnd > 0 && html.endsWith(spanEnd)) {
        const QString tag = html.left(tagEnd + 1);
        auto span = spanFormats.constFind(tag);
        if (span == spanFormats.constEnd())
            span = spanFormats.insert(tag, importedSpan(tag));
        if (*span) {
            const int textLength = html.size() - tag.size() - spanEnd.size();
            const QString text = plainText(html.midRef(tag.size(), qMax(0, textLength)));
            if (!text.isNull()) {
                cursor.insertText(text, **span);
                return;
            }
        }
    }
    cursor.insertHtml(html);
}

// The format of the text of a span with this opening tag, imported as the view's document
// imports it; none when the span's text does not show as plainText says.
std::optional<QTextCharFormat> ConsoleBuffer::importedSpan(const QString &tag) const
{
    const QString html = tag + QStringLiteral(" &lt;a&amp; \t\r\n b&quot;&gt; ") + spanEnd;
    QTextDocument probe;
    QTextCursor(&probe).insertFragment(QTextDocumentFragment::fromHtml(html, view->document()));
    const QTextBlock block = probe.firstBlock();
    auto piece = block.begin();
    if (probe.blockCount() != 1 || piece.atEnd()
        || piece.fragment().text() != QLatin1String("<a& b\"> ") || !(++piece).atEnd())
        return std::nullopt;
    return block.begin().fragment().charFormat();
}
