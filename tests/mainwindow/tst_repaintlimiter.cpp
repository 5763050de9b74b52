/*
 * Checks that a RepaintLimiter attached to a window delays repaints without losing any. Each test
 * builds a fresh PaintCounter through showWindow, waits for its first paint, and then counts the
 * paints that follow its updates.
 */
#include "mainwindow/repaintlimiter.h"

#include <QPainter>
#include <QtTest>

namespace {
// A window that counts how often it is painted.
class PaintCounter : public QWidget
{
public:
    int paints = 0;

protected:
    void paintEvent(QPaintEvent *) override
    {
        ++paints;
        QPainter(this).fillRect(rect(), Qt::darkGray);
    }
};
} // namespace

// The repaint limiter may delay a repaint, never lose one.
class tst_RepaintLimiter : public QObject
{
    Q_OBJECT

    std::unique_ptr<PaintCounter> window;

    void showWindow(int intervalMs, int gatherMs)
    {
        window = std::make_unique<PaintCounter>();
        window->resize(200, 100);
        // No pointer is kept; repaintNowPaintsAtOnce finds the limiter again with findChild.
        new RepaintLimiter(window.get(), intervalMs, gatherMs);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // Waiting for the first paint makes the later counts start from a window that has already
        // been drawn.
        QTRY_VERIFY(window->paints > 0);
    }

private slots:
    void cleanup() { window.reset(); }

    void aChangeIsPainted()
    {
        showWindow(16, 8);
        const int before = window->paints;
        window->update();
        QTRY_VERIFY(window->paints > before);
    }

    void changesCloseTogetherArePaintedOnce()
    {
        // A long interval and gather time keep all ten updates inside one wait, so none is painted
        // at once.
        showWindow(800, 300);
        window->paints = 0;
        for (int i = 0; i < 10; ++i) {
            window->update(QRect(i * 10, 0, 10, 10));
            // Each update is handled before the next one is made.
            QCoreApplication::processEvents();
        }
        QCOMPARE(window->paints, 0);
        QTRY_COMPARE_WITH_TIMEOUT(window->paints, 1, 20000);
        // The next change waits for the interval, and is painted too.
        window->update();
        QTRY_COMPARE_WITH_TIMEOUT(window->paints, 2, 20000);
    }

    void repaintNowPaintsAtOnce()
    {
        showWindow(800, 300);
        window->paints = 0;
        window->update();
        QCoreApplication::processEvents();
        auto *limiter = window->findChild<RepaintLimiter *>();
        QVERIFY(limiter);
        limiter->repaintNow();
        // No wait here: repaintNow must paint before it returns.
        QCOMPARE(window->paints, 1);
    }
};

QTEST_MAIN(tst_RepaintLimiter)
#include "tst_repaintlimiter.moc"
