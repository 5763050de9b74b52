#include "mainwindow/consolebuffer.h"

#include <QPlainTextEdit>
#include <QRandomGenerator>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextDocument>
#include <QtTest>

#include <functional>

namespace {
const int kept = 1000;

// A console line as the window writes it.
QString htmlLine(const QString &text, Qt::GlobalColor color)
{
    return QStringLiteral("<span style=\"width: 100%; color: ") + QColor(color).name()
           + QStringLiteral(";\">") + text.toHtmlEscaped() + QStringLiteral("</span>");
}

// Texts of every kind the console gets: escaped characters, a trailing line break, an empty
// line, a line long enough to wrap; in the four colours.
QString lineNumber(int i)
{
    static const Qt::GlobalColor colors[] = {Qt::yellow, Qt::red, Qt::green, Qt::white};
    static const QString texts[] = {
        QStringLiteral("<- K0100:01F4 line %1"),
        QStringLiteral("-> J0100 <b>%1</b> & \"quoted\""),
        QStringLiteral("/dev/pts/3 is open! %1\n"),
        QString(),
        QStringLiteral("a long line %1 ") + QString(300, QLatin1Char('x')),
        QStringLiteral("&amp; %1 &lt;"),
        QStringLiteral("x</span><span style=\"color: #00ff00;\">%1"),
    };
    const QString &text = texts[i % 7];
    return htmlLine(text.isEmpty() ? text : text.arg(i), colors[i % 4]);
}

// A line of random text in a random colour, from pieces of the given alphabet.
QString randomLine(QRandomGenerator &random, const QStringList &alphabet)
{
    static const Qt::GlobalColor colors[] = {Qt::yellow, Qt::red, Qt::green, Qt::white};
    QString text;
    const int pieces = random.bounded(12);
    for (int i = 0; i < pieces; ++i)
        text += alphabet.at(random.bounded(alphabet.size()));
    return htmlLine(text, colors[random.bounded(4)]);
}

// A pane set up like the window's console.
std::unique_ptr<QPlainTextEdit> makeConsole()
{
    auto console = std::make_unique<QPlainTextEdit>();
    console->setFont(QFont(QStringLiteral("Share Tech Mono"), 10));
    console->setReadOnly(true);
    console->setUndoRedoEnabled(false);
    console->setPlainText(QString());
    console->document()->setMaximumBlockCount(kept);
    console->resize(500, 300);
    return console;
}

// Everything a block carries: its text, its formats and those of its pieces.
QStringList describe(const QTextDocument *document)
{
    QStringList blocks;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        QString text;
        QDebug(&text) << block.text() << block.blockFormat().properties()
                      << block.charFormat().properties();
        for (auto it = block.begin(); !it.atEnd(); ++it)
            QDebug(&text) << it.fragment().text() << it.fragment().charFormat().properties();
        blocks << text;
    }
    return blocks;
}

// The lines the console shows, from the top of its view to the bottom.
QStringList inView(QPlainTextEdit *console)
{
    QStringList lines;
    const int height = console->viewport()->height();
    for (int y = 0; y < height; y += 4) {
        const QString text = console->cursorForPosition(QPoint(0, y)).block().text();
        if (lines.isEmpty() || lines.last() != text)
            lines << text;
    }
    return lines;
}

// What the console shows of its text on the screen: the painted pixels of its viewport, not a
// fresh rendering.
QImage onScreen(QPlainTextEdit *console)
{
    const QRect text = console->viewport()->geometry();
    return console->screen()
        ->grabWindow(console->winId(), text.x(), text.y(), text.width(), text.height())
        .toImage();
}

bool newestLineInView(QPlainTextEdit *console)
{
    return inView(console).last() == console->document()->lastBlock().text();
}
} // namespace

// The console's lines reach it through the buffer, a turn of the event loop at a time, and it
// shows exactly what appending each line with QPlainTextEdit::appendHtml showed.
class tst_ConsoleBuffer : public QObject
{
    Q_OBJECT

    std::unique_ptr<QPlainTextEdit> expected;
    std::unique_ptr<QPlainTextEdit> console;
    ConsoleBuffer *buffer = nullptr;
    int written = 0;
    std::function<QString(int)> line = lineNumber;

    void showBoth()
    {
        expected->show();
        console->show();
        QVERIFY(QTest::qWaitForWindowExposed(expected.get()));
        QVERIFY(QTest::qWaitForWindowExposed(console.get()));
    }

    // Writes lines to both, the buffer's in one turn of the event loop.
    void write(int count)
    {
        for (int i = 0; i < count; ++i, ++written) {
            const QString html = line(written);
            expected->appendHtml(html);
            buffer->append(html);
        }
        QCoreApplication::processEvents();
    }

    void compareBoth()
    {
        QCOMPARE(console->document()->blockCount(), expected->document()->blockCount());
        QCOMPARE(console->toPlainText(), expected->toPlainText());
        QCOMPARE(console->document()->toHtml(), expected->document()->toHtml());
        QCOMPARE(describe(console->document()), describe(expected->document()));
        if (console->isVisible()) {
            QTRY_COMPARE(inView(console.get()), inView(expected.get()));
            // And so are the pixels of the text on the screen. (The scroll bars may differ by a
            // little where lines that wrap were never laid out: both count such a line as one.)
            QTRY_VERIFY(onScreen(console.get()) == onScreen(expected.get()));
        }
    }

    // Both scrolled so that the line with this number is the first in view.
    void scrollBothTo(int lineNumber)
    {
        for (QPlainTextEdit *pane : {expected.get(), console.get()}) {
            const QTextBlock line = pane->document()->findBlockByNumber(lineNumber);
            pane->verticalScrollBar()->setValue(line.firstLineNumber());
        }
        QTRY_COMPARE(inView(console.get()), inView(expected.get()));
    }

private slots:
    void init()
    {
        expected = makeConsole();
        console = makeConsole();
        // Every turn's lines at the end of that turn, to compare turn by turn.
        buffer = new ConsoleBuffer(console.get(), 0);
        written = 0;
        line = lineNumber;
    }

    void cleanup()
    {
        console.reset();
        expected.reset();
    }

    void showsWhatAppendingEachLineShowed_data()
    {
        QTest::addColumn<bool>("shown");
        QTest::addColumn<QList<int>>("turns");
        QTest::newRow("one line") << true << QList<int>{1};
        QTest::newRow("a few lines in one turn") << true << QList<int>{9};
        QTest::newRow("a line a turn") << true << QList<int>{1, 1, 1, 1, 1, 1, 1, 1};
        QTest::newRow("up to the cap") << true << QList<int>{400, 599, 1};
        QTest::newRow("a line a turn at the cap") << true << QList<int>{1000, 1, 1, 1, 1, 1, 1};
        QTest::newRow("past the cap in one turn") << true << QList<int>{1500};
        QTest::newRow("past the cap a few at a time")
            << true << QList<int>{990, 7, 7, 7, 1, 2, 300, 1};
        QTest::newRow("past the cap twice over in one turn") << true << QList<int>{10, 2500};
        QTest::newRow("hidden, a few lines") << false << QList<int>{3, 4};
        QTest::newRow("hidden, past the cap") << false << QList<int>{600, 600, 600};
    }
    void showsWhatAppendingEachLineShowed()
    {
        QFETCH(bool, shown);
        QFETCH(QList<int>, turns);
        if (shown)
            showBoth();
        for (int count : turns)
            write(count);
        if (!shown)
            showBoth();
        compareBoth();
    }

    // Texts of any characters, and lines that are not one plain coloured span.
    void anyLineShowsAsItsHtml_data()
    {
        QTest::addColumn<QStringList>("alphabet");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("printable ASCII and blanks")
            << QStringList{"a",    "Z",    "0",      "~",      " ", "  ", "\t", "\n",
                           "\r",   "\r\n", "<",      ">",      "&", "\"", "'",  "&amp;",
                           "&lt;", "&gt;", "&quot;", "&nbsp;", ":", "->", "<-"}
            << QStringList();
        QTest::newRow("any characters")
            << QStringList{"a",      " ",      "\t",         "\r",        "\n",
                           "&",      "&#65;",  "&#x263a;",   "\u00e9",    "\u00a0",
                           "\u00ad", "\u2028", "\u2029",     "\u0001",    "\u007f",
                           "\u00ff", "\u4e2d", "\U0001F600", "\u200b",    "\u3000",
                           "\u0085", "\f",     "\v",         "\u001b[0m", "\u0000"}
            << QStringList();
        QTest::newRow("other HTML")
            << QStringList()
            << QStringList{
                   "<span style=\"color: #123456;\">a  b </span>",
                   "<span style=\"white-space: pre; color: #ff0000;\">a  "
                   "b\tc </span>",
                   "<span style=\"font-weight: bold;\">bold</span>",
                   "<span>plain</span>",
                   "<b>not a span</b>",
                   "<span style=\"color: red\">a</span><span>b</span>",
                   "<span style=\"color: red\">a</span> b",
                   "<span style=\"a>b; color: #00ff00;\">x</span>",
                   "<span style=\"width: 100%; color: #ffff00;\"></span>",
                   "<span style=\"width: 100%; color: #ffff00;\">&amp</span>",
                   "no HTML at all",
                   "",
                   "<p>a paragraph</p>",
                   "<span style=\"width: 100%; color: #ffff00;\">a<br>b</span>",
               };
    }
    void anyLineShowsAsItsHtml()
    {
        QFETCH(QStringList, alphabet);
        QFETCH(QStringList, lines);
        QRandomGenerator random(7);
        line = [&](int i) {
            return lines.isEmpty() ? randomLine(random, alphabet) : lines.at(i % lines.size());
        };
        showBoth();
        write(1);
        for (int turn = 0; turn < 60; ++turn)
            write(random.bounded(1, 40));
        compareBoth();
    }

    void aHiddenConsoleKeepsItsLinesUntilShown()
    {
        QSignalSpy changes(console->document(), &QTextDocument::contentsChange);
        QVERIFY(changes.isValid());
        write(1200);
        write(300);
        QCOMPARE(changes.count(), 0);
        QVERIFY(console->toPlainText().isEmpty());

        showBoth();
        compareBoth();
        QCOMPARE(console->document()->blockCount(), kept);
        QVERIFY(newestLineInView(console.get()));

        // Hidden again, it keeps what it shows and gathers the new lines; shown, it shows the
        // newest, also when it was scrolled up before.
        scrollBothTo(kept / 2);
        QVERIFY(!newestLineInView(console.get()));
        console->hide();
        expected->hide();
        changes.clear();
        write(20);
        QCOMPARE(changes.count(), 0);
        showBoth();
        compareBoth();
        QVERIFY(newestLineInView(console.get()));
    }

    // A hidden console can be read as it would show: its lines are put in, still hidden.
    void aFlushWhileHiddenShowsTheNewestLinesLater()
    {
        write(1100);
        buffer->flush();
        QVERIFY(!console->isVisible());
        compareBoth();
        showBoth();
        compareBoth();
        QVERIFY(newestLineInView(console.get()));
    }

    void theLinesOfOneTurnGoInTogether()
    {
        showBoth();
        write(5);
        QSignalSpy changes(console->document(), &QTextDocument::contentsChange);
        QVERIFY(changes.isValid());
        const int before = console->document()->blockCount();
        for (int i = 0; i < 3; ++i)
            buffer->append(lineNumber(i));
        QCOMPARE(console->document()->blockCount(), before);
        QCOMPARE(changes.count(), 0);
        QCoreApplication::processEvents();
        QCOMPARE(console->document()->blockCount(), before + 3);
        QCOMPARE(changes.count(), 1);
    }

    // Lines that keep coming (a polling device) are gathered over a quarter of a second, and
    // every one of them arrives; a line after a quiet spell goes in at the end of its turn.
    void linesThatKeepComingAreGathered()
    {
        showBoth();
        delete buffer;
        buffer = new ConsoleBuffer(console.get());
        write(1);
        QCOMPARE(console->document()->toPlainText(), expected->document()->toPlainText());
        write(2);
        QTRY_COMPARE_WITH_TIMEOUT(console->document()->toPlainText(),
                                  expected->document()->toPlainText(), 20000);
        compareBoth();
    }

    void everyLineIsAnnouncedAsItIsAppended()
    {
        QSignalSpy announced(buffer, &ConsoleBuffer::lineAppended);
        QVERIFY(announced.isValid());
        for (int i = 0; i < kept + 5; ++i) {
            buffer->append(lineNumber(i));
            QCOMPARE(announced.count(), i + 1);
            QCOMPARE(announced.last().first().toString(), lineNumber(i));
        }
    }

    // At its end the console follows the new lines; scrolled up, it keeps showing the lines the
    // operator scrolled to while the oldest go.
    void aConsoleScrolledUpStaysWhereItWasPut_data()
    {
        QTest::addColumn<int>("before");
        QTest::addColumn<int>("after");
        QTest::newRow("below the cap") << 300 << 20;
        QTest::newRow("at the cap") << 1200 << 25;
        QTest::newRow("at the cap, past the lines in view") << 1200 << 900;
    }
    void aConsoleScrolledUpStaysWhereItWasPut()
    {
        QFETCH(int, before);
        QFETCH(int, after);
        showBoth();
        write(before);
        compareBoth();
        QVERIFY(newestLineInView(console.get()));
        scrollBothTo(expected->document()->blockCount() / 2);
        QVERIFY(!newestLineInView(console.get()));
        write(after);
        compareBoth();
    }
};

QTEST_MAIN(tst_ConsoleBuffer)
#include "tst_consolebuffer.moc"
