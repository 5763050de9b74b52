/*
 * Reads a small line-based text profile into one Model per device model: its register start
 * values, the bounds set commands are held in, and the rules for values that move by themselves.
 * Words splits one line into words, reads them one at a time and keeps the first fault it meets.
 * read() takes the file line by line and sends each line to readLine(), and from there to
 * readFollow(), which fill the model named by the latest model line. The models are stored only
 * when every line has been read without a fault, and otherwise the message names the source and
 * the line.
 */
#include "registerprofile.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringList>

#include <cmath>

namespace {

// The words of one line, taken one after another; the first fault is kept.
class Words
{
public:
    explicit Words(const QStringList &words)
        : words(words)
    {
    }

    bool atEnd() const { return at >= words.size(); }
    QString peek() const { return atEnd() ? QString() : words.at(at); }
    QString next() { return atEnd() ? QString() : words.at(at++); }
    bool failed() const { return !fault.isEmpty(); }
    QString problem() const { return fault; }

    // Keeps only the first message, so a later fault cannot hide the cause. It always returns
    // false, so callers can write return fail(...).
    bool fail(const QString &what)
    {
        if (fault.isEmpty())
            fault = what;
        return false;
    }

    // The word after `after`, or a fault when the line ends there.
    QString needed(const QString &what, const QString &after)
    {
        if (atEnd()) {
            fail(QStringLiteral("%1 expected after \"%2\"").arg(what, after));
            return QString();
        }
        return next();
    }

    // Takes exactly a bracket, four hex digits and a bracket: "[01aB]" gives "01AB". Upper-casing
    // lets a register written in either case match in signedCodes and in the duplicate-rule check.
    bool code(const QString &after, QString *code)
    {
        const QString word = needed(QStringLiteral("a register"), after);
        if (failed())
            return false;
        static const QRegularExpression pattern(QStringLiteral("^\\[([0-9A-Fa-f]{4})\\]$"));
        const QRegularExpressionMatch match = pattern.match(word);
        if (!match.hasMatch())
            return fail(QStringLiteral("\"%1\" is not a register; a register is four hexadecimal "
                                       "digits in brackets, such as [0100]")
                            .arg(word));
        *code = match.captured(1).toUpper();
        return true;
    }

    bool whole(const QString &what, const QString &after, int *number)
    {
        const QString word = needed(what, after);
        if (failed())
            return false;
        bool ok = false;
        int value = 0;
        // With a 0x prefix the word is hex up to 0xFFFF ("0x8000" gives 32768), and otherwise it
        // is decimal. The range -32768 to 65535 allows both signed and unsigned registers, and
        // fitsRegister() narrows it later for each register.
        if (word.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
            const uint hexValue = word.mid(2).toUInt(&ok, 16);
            ok = ok && hexValue <= 0xFFFF;
            value = int(hexValue);
        } else {
            value = word.toInt(&ok, 10);
        }
        if (!ok || value < -0x8000 || value > 0xFFFF)
            return fail(
                QStringLiteral("\"%1\" is not a whole number from -32768 to 65535").arg(word));
        *number = value;
        return true;
    }

    bool real(const QString &after, double *number)
    {
        const QString word = needed(QStringLiteral("a number"), after);
        if (failed())
            return false;
        bool ok = false;
        const double value = word.toDouble(&ok);
        if (!ok || !std::isfinite(value))
            return fail(QStringLiteral("\"%1\" is not a number").arg(word));
        *number = value;
        return true;
    }

    bool hex(const QString &after, quint16 *number)
    {
        const QString word = needed(QStringLiteral("a hexadecimal number"), after);
        if (failed())
            return false;
        bool ok = false;
        // Without the 0x prefix ok stays false, so a plain "2" is refused.
        const uint value = word.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)
                               ? word.mid(2).toUInt(&ok, 16)
                               : 0;
        if (!ok || value > 0xFFFF)
            return fail(QStringLiteral("\"%1\" is not a hexadecimal number of 16 bits written "
                                       "with 0x, such as 0x0002")
                            .arg(word));
        *number = quint16(value);
        return true;
    }

    // A register in brackets or a whole number.
    bool operand(const QString &after, RegisterProfile::Operand *operand)
    {
        // At the end of the line peek() is empty, so the number branch runs and needed() reports
        // the missing word.
        if (peek().startsWith(QLatin1Char('[')))
            return code(after, &operand->code);
        operand->code.clear();
        return whole(QStringLiteral("a register or a number"), after, &operand->number);
    }

private:
    QStringList words;
    int at = 0;
    QString fault;
};

// signedCodes holds only the registers named so far. A value line for a register is therefore
// checked as signed only if its signed line came earlier in the file: [0100] = -5 before "signed
// [0100]" fails.
bool fitsRegister(const RegisterProfile::Model &model, const QString &code, int value)
{
    return model.signedCodes.contains(code) ? value >= -0x8000 && value <= 0x7FFF
                                            : value >= 0 && value <= 0xFFFF;
}

QString rangeText(const RegisterProfile::Model &model, const QString &code)
{
    return model.signedCodes.contains(code) ? QStringLiteral("-32768 to 32767 (it is signed)")
                                            : QStringLiteral("0 to 65535 (it is not signed)");
}

bool readFollow(Words &words, RegisterProfile::Model *model)
{
    RegisterProfile::Rule rule;
    if (!words.code(QStringLiteral("follow"), &rule.code))
        return false;
    // Each register may follow only one rule in a model.
    for (const RegisterProfile::Rule &other : qAsConst(model->rules)) {
        if (other.code == rule.code)
            return words.fail(QStringLiteral("[%1] follows something already").arg(rule.code));
    }
    if (words.needed(QStringLiteral("\"to\""), QStringLiteral("[") + rule.code + "]")
        != QLatin1String("to"))
        return words.fail(QStringLiteral("\"to\" expected after [%1]").arg(rule.code));
    if (!words.operand(QStringLiteral("to"), &rule.target))
        return false;
    // Options may come in any order and may repeat, and a repeat overwrites the earlier value:
    // "times 2 times 3" leaves gain at 3.
    while (!words.atEnd()) {
        const QString option = words.next();
        if (option == QLatin1String("minus")) {
            // On a failed operand the flag stays false, and the failure check after the option
            // returns anyway.
            rule.hasSubtrahend = words.operand(option, &rule.subtrahend);
        } else if (option == QLatin1String("times")) {
            words.real(option, &rule.gain);
        } else if (option == QLatin1String("within")) {
            // An option that is left out keeps magnitude at 0. A value of 0 or below given here is
            // a fault.
            if (words.whole(QStringLiteral("a number"), option, &rule.magnitude)
                && rule.magnitude <= 0)
                words.fail(QStringLiteral("within wants a number above 0"));
        } else if (option == QLatin1String("cap")) {
            rule.hasCap = words.operand(option, &rule.cap);
        } else if (option == QLatin1String("while")) {
            // The && skips the "has" check when the register itself failed. The failed() test
            // keeps hex() from reading further after any fault.
            if (words.code(option, &rule.whileCode)
                && words.needed(QStringLiteral("\"has\""),
                                QStringLiteral("[") + rule.whileCode + "]")
                       != QLatin1String("has"))
                words.fail(QStringLiteral("\"has\" expected after [%1]").arg(rule.whileCode));
            if (!words.failed())
                words.hex(QStringLiteral("has"), &rule.mask);
        } else if (option == QLatin1String("else")) {
            rule.hasRest = words.operand(option, &rule.rest);
        } else if (option == QLatin1String("rate")) {
            // Rate 1 is allowed, while 0 or 1.5 is refused.
            if (words.real(option, &rule.rate) && !(rule.rate > 0 && rule.rate <= 1))
                words.fail(QStringLiteral("rate wants a number above 0 and at most 1"));
        } else if (option == QLatin1String("noise")) {
            if (words.whole(QStringLiteral("a number"), option, &rule.noise) && rule.noise < 0)
                words.fail(QStringLiteral("noise wants a number of 0 or more"));
        } else {
            words.fail(QStringLiteral("unknown word \"%1\" in a follow line").arg(option));
        }
        if (words.failed())
            return false;
    }
    // The rule is appended only after every option has been read without a fault, so a bad line
    // adds nothing.
    model->rules.append(rule);
    return true;
}

// One line of a model's profile (not its model line).
bool readLine(Words &words, RegisterProfile::Model *model)
{
    const QString first = words.peek();
    // Takes one or more registers. A register named twice stays in the set once.
    if (first == QLatin1String("signed")) {
        words.next();
        if (words.atEnd())
            return words.fail(QStringLiteral("a register expected after \"signed\""));
        // This loop uses up the whole line, so no words are left over when it returns.
        while (!words.atEnd()) {
            QString code;
            if (!words.code(QStringLiteral("signed"), &code))
                return false;
            model->signedCodes.insert(code);
        }
        return true;
    }
    if (first == QLatin1String("keep")) {
        words.next();
        RegisterProfile::Bounds bounds;
        if (!words.code(first, &bounds.code))
            return false;
        if (words.needed(QStringLiteral("\"within\""), QStringLiteral("[") + bounds.code + "]")
            != QLatin1String("within"))
            return words.fail(QStringLiteral("\"within\" expected after [%1]").arg(bounds.code));
        // Low and high are not compared with each other here.
        if (!words.operand(QStringLiteral("within"), &bounds.low)
            || !words.operand(QStringLiteral("within"), &bounds.high))
            return false;
        model->bounds.append(bounds);
    } else if (first == QLatin1String("follow")) {
        words.next();
        if (!readFollow(words, model))
            return false;
    } else if (first.startsWith(QLatin1Char('['))) {
        QString code;
        int value = 0;
        if (!words.code(QStringLiteral("the line's start"), &code))
            return false;
        // next() gives an empty string at the end of the line, so a missing "=" gets this same
        // message.
        if (words.next() != QLatin1String("="))
            return words.fail(QStringLiteral("\"=\" expected after [%1]").arg(code));
        if (!words.whole(QStringLiteral("a value"), QStringLiteral("="), &value))
            return false;
        // For example, [0100] = 40000 fails when [0100] was named signed, whose range is -32768 to
        // 32767.
        if (!fitsRegister(*model, code, value))
            return words.fail(QStringLiteral("the value of [%1] must lie from %2")
                                  .arg(code, rangeText(*model, code)));
        // Start values are kept in file order, and a register given twice appears twice.
        model->values.append({code, value});
    } else {
        return words.fail(QStringLiteral("unknown word \"%1\"").arg(first));
    }
    // Each branch that read its words without a fault ends here, so trailing words such as "[0100]
    // = 5 6" are a fault.
    if (!words.atEnd())
        return words.fail(QStringLiteral("\"%1\" left over at the end").arg(words.peek()));
    return true;
}

} // namespace

bool RegisterProfile::read(const QByteArray &text, const QString &source)
{
    // Cleared first, so after a failed read no models from an earlier call remain.
    modelList.clear();
    error.clear();
    QList<Model> read;
    // The text is split on '\n' only. The trimmed() on the next line removes a '\r' left at a
    // line's end.
    const QStringList lines = QString::fromUtf8(text).split(QLatin1Char('\n'));
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    for (int i = 0; i < lines.size(); ++i) {
        // Everything from the first '#' on is dropped, also inside a model name.
        const QString line = lines.at(i).section(QLatin1Char('#'), 0, 0).trimmed();
        if (line.isEmpty())
            continue;
        Words words(line.split(blanks, Qt::SkipEmptyParts));
        // The words after the id are joined with single spaces: "model 0x0016 Pump   A" gives the
        // name "Pump A".
        if (words.peek() == QLatin1String("model")) {
            words.next();
            Model model;
            if (words.hex(QStringLiteral("model"), &model.id)) {
                QStringList name;
                while (!words.atEnd())
                    name << words.next();
                model.name = name.join(QLatin1Char(' '));
                // The id is checked against the models read so far. A duplicate marks a fault, and
                // the check after the branch stops the read.
                for (const Model &other : qAsConst(read)) {
                    if (other.id == model.id)
                        words.fail(QStringLiteral("model 0x%1 has a profile already")
                                       .arg(model.id, 4, 16, QLatin1Char('0')));
                }
            }
            if (!words.failed())
                read.append(model);
        } else if (read.isEmpty()) {
            words.fail(QStringLiteral("a model line (model 0x0016 NAME) must come first"));
        } else {
            // Fills the model whose model line came most recently.
            readLine(words, &read.last());
        }
        if (words.failed()) {
            error = QStringLiteral("%1 line %2: %3").arg(source).arg(i + 1).arg(words.problem());
            return false;
        }
    }
    // The models are stored only here, after every line has passed.
    modelList = read;
    return true;
}

bool RegisterProfile::readFile(const QString &fileName)
{
    QFile file(fileName);
    // When the file cannot be opened, the list is emptied and the message names the file, so the
    // state matches a failed read().
    if (!file.open(QIODevice::ReadOnly)) {
        modelList.clear();
        error = QStringLiteral("cannot open %1: %2").arg(fileName, file.errorString());
        return false;
    }
    return read(file.readAll(), fileName);
}

QString RegisterProfile::errorString() const
{
    return error;
}

QList<RegisterProfile::Model> RegisterProfile::models() const
{
    return modelList;
}

// The pointer points into the stored list and holds only until the next read() or readFile()
// replaces that list.
const RegisterProfile::Model *RegisterProfile::model(quint16 id) const
{
    for (const Model &model : modelList) {
        if (model.id == id)
            return &model;
    }
    return nullptr;
}
