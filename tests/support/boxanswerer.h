#pragma once

// Answers every message box that opens while it lives with the given button (by its text,
// without the '&' of a shortcut; a box without that button is rejected), and notes each box's
// title and text.

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

class BoxAnswerer
{
public:
    explicit BoxAnswerer(const QString &button)
    {
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, &timer, [this, button]() {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            titles << box->windowTitle();
            texts << box->text();
            for (QAbstractButton *candidate : box->buttons()) {
                if (candidate->text().remove('&') == button) {
                    candidate->click();
                    return;
                }
            }
            box->reject();
        });
        timer.start();
    }

    QStringList titles;
    QStringList texts;

private:
    QTimer timer;
};
