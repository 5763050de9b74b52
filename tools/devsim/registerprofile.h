#pragma once

#include <QList>
#include <QPair>
#include <QSet>
#include <QString>

// The registers of a plausible device, model by model, read from a small text file of the
// simulator's own: the values they start with, the bounds set commands are held in, and how
// measured values move (towards a set-point, with lag and noise, while a state bit is set).
class RegisterProfile
{
public:
    // A register's current value, or a fixed number when the code is empty.
    struct Operand
    {
        QString code;
        int number = 0;
    };

    // A measured value that moves by itself, a step at a time: towards `target` (minus
    // `subtrahend` when given, times `gain`, held within plus and minus `magnitude` when that is
    // above 0, never above `cap` when given) while every bit of `mask` is set in the register
    // `whileCode` (always when it is empty), and towards `rest` otherwise (it stays where it is
    // when there is none). A step covers `rate` of the distance; `noise` is how far a reading
    // wanders either way around that.
    struct Rule
    {
        QString code;
        Operand target;
        bool hasSubtrahend = false;
        Operand subtrahend;
        double gain = 1.0;
        int magnitude = 0;
        bool hasCap = false;
        Operand cap;
        QString whileCode;
        quint16 mask = 0;
        bool hasRest = false;
        Operand rest;
        double rate = 1.0;
        int noise = 0;
    };

    // Set commands for `code` are held between `low` and `high`.
    struct Bounds
    {
        QString code;
        Operand low;
        Operand high;
    };

    struct Model
    {
        quint16 id = 0;
        QString name;
        QSet<QString> signedCodes;
        QList<QPair<QString, int>> values; // starting values, in file order
        QList<Bounds> bounds;
        QList<Rule> rules;
    };

    // Reads a whole profile; `source` names it in messages. On a fault nothing is kept and
    // errorString() tells where and what.
    bool read(const QByteArray &text, const QString &source);
    bool readFile(const QString &fileName);
    QString errorString() const;

    QList<Model> models() const;
    // The profile of the model with this id, or null.
    const Model *model(quint16 id) const;

private:
    QList<Model> modelList;
    QString error;
};
