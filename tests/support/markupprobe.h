#pragma once

// Texts of a description that name files for a widget to read: markup of every kind by which a
// rich text loads a resource (a picture, a background picture, a style sheet), each naming a
// named pipe of its own. A widget that shows such a text as written, or as a rich text without
// its resources, opens none of them; the probe tells whether anything did. Opening a pipe that
// no one writes would stall the window for good.

#include "pipewatch.h"

#include <QLabel>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QWidget>

#include <initializer_list>
#include <memory>
#include <vector>

class MarkupProbe
{
public:
    MarkupProbe()
    {
        for (int i = 0; i < kinds; ++i)
            pipes.push_back(std::make_unique<PipeWatch>(path(i)));
    }

    bool isMade() const
    {
        if (!dir.isValid())
            return false;
        for (const auto &pipe : pipes) {
            if (!pipe->isMade())
                return false;
        }
        return true;
    }

    // A picture that names a pipe: the markup a label would obey by reading the file.
    QString image() const { return QStringLiteral("<img src=\"%1\">").arg(path(0)); }

    // A rich text that names a pipe in every way it can load something.
    QString everyResource() const
    {
        return QStringLiteral("<style>@import url(\"%3\");</style>"
                              "<p style=\"background-image: url(%4)\">Laser <b>driver</b></p>"
                              "<table background=\"%5\"><tr><td background=\"%6\">cell</td>"
                              "</tr></table><p><span style=\"background: url(%7)\">one</span>"
                              "%1 two</p><link rel=\"stylesheet\" type=\"text/css\" "
                              "href=\"%2\">")
            .arg(image(), path(1), path(2), path(3), path(4), path(5), path(6));
    }

    // Paints the widgets, which lays out what they show and loads what it names, and tells
    // whether nothing opened a pipe.
    bool nothingReadBy(std::initializer_list<QWidget *> widgets) const
    {
        for (QWidget *widget : widgets)
            widget->grab();
        for (const auto &pipe : pipes) {
            if (pipe->readers() != 0)
                return false;
        }
        return true;
    }

private:
    static constexpr int kinds = 7;
    QString path(int i) const { return dir.filePath(QStringLiteral("pipe%1").arg(i)); }

    QTemporaryDir dir;
    std::vector<std::unique_ptr<PipeWatch>> pipes;
};

// The label shows the text as it is written, its tags as text.
inline bool showsAsWritten(const QLabel *label, const QString &text)
{
    return label && label->text() == text
           && (label->textFormat() == Qt::PlainText
               || (label->textFormat() == Qt::AutoText && !Qt::mightBeRichText(text)));
}
