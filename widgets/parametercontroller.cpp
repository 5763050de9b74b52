#include "parametercontroller.h"

#include "app/sharedconstants.h"
#include "device/command.h"
#include "device/linegrammar.h"

#include <QCoreApplication>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QSlider>
#include <QTimer>
#include <QUiLoader>

#include <cmath>
#include <limits>
#include <memory>

namespace {
// One form loader for every control. The forms hold standard widgets only, so the loader is
// made without Designer's plugin folders: every loader made loads and scans those plugins,
// which pull in QtQuick and WebKit (tens of megabytes of memory and of milliseconds).
QUiLoader *makeFormLoader()
{
    const QStringList paths = QCoreApplication::libraryPaths();
    QCoreApplication::setLibraryPaths(QStringList());
    auto *loader = new QUiLoader;
    QCoreApplication::setLibraryPaths(paths);
    return loader;
}

QUiLoader &formLoader()
{
    static const std::unique_ptr<QUiLoader> loader(makeFormLoader());
    return *loader;
}

const QString bigFormPath = QStringLiteral(":/forms/parambigwidget.ui");
const QString compactFormPath = QStringLiteral(":/forms/paramcompactwidget.ui");
const QString textFormPath = QStringLiteral(":/forms/paramtextwidget.ui");

const QString defaultLineStyle = QStringLiteral(
    "QLineEdit {\n\tcolor: rgb(16, 33, 40);\n\tbackground: rgb(230, 230, 230);\n"
    "\tborder-radius: 5px;\n\tpadding: 5px 0;\n}\n\n"
    "QLineEdit::disabled {\n\tbackground: rgb(180, 180, 180);\n\tcolor: rgb(76, 93, 100);\n}");
const QString errorLineStyle = QStringLiteral(
    "QLineEdit {\n\tcolor: rgb(255, 255, 255);\n\tbackground: rgb(230, 0, 0);\n"
    "\tborder-radius: 5px;\n\tpadding: 5px 0;\n}\n\n"
    "QLineEdit::disabled {\n\tbackground: rgb(180, 180, 180);\n\tcolor: rgb(76, 93, 100);\n}");
const QString measuredBarStyle = QStringLiteral(
    "QProgressBar {border: 1px solid rgb(25,25,25);    background: rgb(25,25,25);    "
    "border-radius: 5px;    width: 3px;}    QProgressBar::chunk {background: rgb(254, 26, 6);}");
const QString bigSetButtonStyle = QStringLiteral(
    "QPushButton {color: rgb(255, 255, 255);    background-color: rgb(51, 51, 51);    "
    "border: 1px solid #999999;    border-radius: 4px;    padding: 4px;}");
const QString compactSetButtonStyle = QStringLiteral(
    "QPushButton {color: rgb(255, 255, 255);        background-color: rgb(51, 51, 51);        "
    "border: 1px solid #999999;        border-radius: 4px;        padding: 4px;}");
// The colour of the box behind the label, so that the label vanishes.
const QString hiddenLabelStyle = QStringLiteral("color: rgb(17, 17, 17);");
const QString shownLabelStyle = QStringLiteral("color: rgb(180, 180, 180);");

// What a label shows in place of a number the device has not told (yet): the same everywhere,
// followed by the unit where the label carries one.
const QString noValueMark = QStringLiteral("--");

const int bigStep = 10;
const int compactStep = 1;
const int errorDisplayMs = 1000;

QString numberText(double value, int decimals)
{
    return numberLocale.toString(value, 'f', decimals);
}

// Text that the number locale cannot read counts as 0.
double readNumber(const QLineEdit *line)
{
    bool ok = false;
    const double number = numberLocale.toDouble(line->text(), &ok);
    return (ok && !std::isnan(number)) ? number : 0.0;
}

// Truncation toward zero, held within the int range (a value that is not a number gives 0).
int truncateToInt(double value)
{
    if (std::isnan(value))
        return 0;
    if (value <= double(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    if (value >= double(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    return int(std::trunc(value));
}

void clearFocusOf(QLineEdit *line)
{
    if (line && line->hasFocus())
        line->clearFocus();
}

} // namespace

ParameterController::ParameterController(const QString &title, Command *minCmd, Command *maxCmd,
                                         Command *valueCmd, Command *realCmd, QWidget *parent)
    : QWidget(parent)
    , realCmd(realCmd)
    , valueCmd(valueCmd)
    , minCmd(minCmd)
    , maxCmd(maxCmd)
{
    loadBigForm();
    loadCompactForm();
    loadTextForm();

    if (this->realCmd)
        realDecimals = Command::decimalsForDivider(this->realCmd->divider());
    // Without a set-point the entry lines never send; their validator then follows the
    // measured value.
    setDecimals
        = this->valueCmd ? Command::decimalsForDivider(this->valueCmd->divider()) : realDecimals;

    // Typed numbers are read with the number locale, so the validator must accept its texts.
    valueValidator.setLocale(numberLocale);
    valueValidator.setDecimals(setDecimals);
    if (currValueLine)
        currValueLine->setValidator(&valueValidator);
    if (currValueCompactLine)
        currValueCompactLine->setValidator(&valueValidator);

    this->title = title;
    if (titleLabel)
        titleLabel->setText(title);
    if (titleCompactLabel)
        titleCompactLabel->setText(title);
    if (textTitleLabel)
        textTitleLabel->setText(title);

    updateUnitLabel();
    hideRealValue(!this->realCmd);
    showNoValues();
    setEditLineDefaultState();

    // After the default state, so that the slider value set there reaches no handler.
    QMetaObject::connectSlotsByName(this);

    if (this->minCmd)
        connect(this->minCmd.data(), &Command::valueChanged, this, &ParameterController::setMin);
    if (this->maxCmd)
        connect(this->maxCmd.data(), &Command::valueChanged, this, &ParameterController::setMax);
    if (this->valueCmd)
        connect(this->valueCmd.data(), &Command::valueChanged, this,
                &ParameterController::setSentValue);
    if (this->realCmd)
        connect(this->realCmd.data(), &Command::valueChanged, this,
                &ParameterController::setRealValue);

    pinned = false;
    sliderHeld = false;
}

ParameterController::~ParameterController()
{
    // The views may live in the main window's layouts by now; they are still ours.
    if (compactView)
        delete compactView.data();
    if (bigView)
        delete bigView.data();
    if (textView)
        delete textView.data();
}

bool ParameterController::isReadOnly() const
{
    return realCmd && !valueCmd;
}

bool ParameterController::hasRealValue() const
{
    return !realCmd.isNull();
}

QWidget *ParameterController::bigForm() const
{
    return bigView.data();
}

QWidget *ParameterController::compactForm() const
{
    return compactView.data();
}

QWidget *ParameterController::textForm() const
{
    return textView.data();
}

bool ParameterController::isPinned() const
{
    return pinned;
}

QWidget *ParameterController::loadForm(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning("ParameterController: cannot open the form %s: %s", qUtf8Printable(path),
                 qUtf8Printable(file.errorString()));
        return nullptr;
    }
    QWidget *form = formLoader().load(&file, this);
    file.close();
    if (!form) {
        qWarning("ParameterController: cannot build the form %s: %s", qUtf8Printable(path),
                 qUtf8Printable(formLoader().errorString()));
        return nullptr;
    }
    // Titles and units come from the description: shown as rich text, a tag in them would be
    // obeyed, an image tag would make the window read the file it names (a pipe stalls it).
    for (QLabel *label : form->findChildren<QLabel *>())
        label->setTextFormat(Qt::PlainText);
    return form;
}

QPushButton *ParameterController::makeSetButton(QLineEdit *line, const QString &styleSheet)
{
    auto *layout = new QHBoxLayout;
    auto *button = new QPushButton;
    button->setText(tr("set"));
    button->setCheckable(true);
    button->hide();
    button->setStyleSheet(styleSheet);
    button->setFont(appFont);
    layout->addWidget(button, 0, Qt::AlignRight);
    // The button sits inside the entry line, at its right end.
    line->setLayout(layout);
    return button;
}

void ParameterController::loadBigForm()
{
    bigView = loadForm(bigFormPath);
    if (!bigView)
        return;
    connect(bigView.data(), &QObject::destroyed, this, &ParameterController::forgetBigView);

    titleLabel = bigView->findChild<QLabel *>(QStringLiteral("titleLabel"));
    minLabel = bigView->findChild<QLabel *>(QStringLiteral("minLabel"));
    maxLabel = bigView->findChild<QLabel *>(QStringLiteral("maxLabel"));
    setValueLabel = bigView->findChild<QLabel *>(QStringLiteral("setValueLabel"));
    typeLabel = bigView->findChild<QLabel *>(QStringLiteral("typeLabel"));
    currValueUnitLabel = bigView->findChild<QLabel *>(QStringLiteral("currValueUnitLabel"));
    currValueLine = bigView->findChild<QLineEdit *>(QStringLiteral("currValueLine"));
    minUnitProgressLabel = bigView->findChild<QLabel *>(QStringLiteral("minUnitProgressLabel"));
    maxUnitProgressLabel = bigView->findChild<QLabel *>(QStringLiteral("maxUnitProgressLabel"));
    measuredValueBar = bigView->findChild<QProgressBar *>(QStringLiteral("measuredValueBar"));
    if (measuredValueBar) {
        barLow = measuredValueBar->minimum();
        barHigh = measuredValueBar->maximum();
    }
    valueSlider = bigView->findChild<QSlider *>(QStringLiteral("valueSlider"));
    minusButton = bigView->findChild<QPushButton *>(QStringLiteral("minusButton"));
    plusButton = bigView->findChild<QPushButton *>(QStringLiteral("plusButton"));
    pinButton = bigView->findChild<QPushButton *>(QStringLiteral("pinButton"));

    if (currValueLine) {
        bigSetButton = makeSetButton(currValueLine, bigSetButtonStyle);
        connect(bigSetButton, &QPushButton::clicked, this, &ParameterController::sendValueSlot);
    }

    bigView->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Expanding);
}

void ParameterController::loadCompactForm()
{
    compactView = loadForm(compactFormPath);
    if (!compactView)
        return;
    connect(compactView.data(), &QObject::destroyed, this, &ParameterController::forgetCompactView);

    currValueCompactLine
        = compactView->findChild<QLineEdit *>(QStringLiteral("currValueCompactLine"));
    minCompactLabel = compactView->findChild<QLabel *>(QStringLiteral("minCompactLabel"));
    maxCompactLabel = compactView->findChild<QLabel *>(QStringLiteral("maxCompactLabel"));
    realValueUnitCompactLabel
        = compactView->findChild<QLabel *>(QStringLiteral("realValueUnitCompactLabel"));
    titleCompactLabel = compactView->findChild<QLabel *>(QStringLiteral("titleCompactLabel"));
    minusCompactButton
        = compactView->findChild<QPushButton *>(QStringLiteral("minusCompactButton"));
    plusCompactButton = compactView->findChild<QPushButton *>(QStringLiteral("plusCompactButton"));

    if (currValueCompactLine) {
        compactSetButton = makeSetButton(currValueCompactLine, compactSetButtonStyle);
        connect(compactSetButton, &QPushButton::clicked, this,
                &ParameterController::sendValueCompactSlot);
    }

    compactView->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
}

void ParameterController::loadTextForm()
{
    textView = loadForm(textFormPath);
    if (!textView)
        return;
    connect(textView.data(), &QObject::destroyed, this, &ParameterController::forgetTextView);

    textTitleLabel = textView->findChild<QLabel *>(QStringLiteral("titleLabel"));
    valueLabel = textView->findChild<QLabel *>(QStringLiteral("valueLabel"));
    unitLabel = textView->findChild<QLabel *>(QStringLiteral("unitLabel"));
}

// A view can be deleted under the control (the main window owns its layouts); its widgets go
// with it and must not be touched afterwards.
void ParameterController::forgetBigView()
{
    titleLabel = nullptr;
    minLabel = nullptr;
    maxLabel = nullptr;
    setValueLabel = nullptr;
    typeLabel = nullptr;
    currValueUnitLabel = nullptr;
    currValueLine = nullptr;
    bigSetButton = nullptr;
    minUnitProgressLabel = nullptr;
    maxUnitProgressLabel = nullptr;
    measuredValueBar = nullptr;
    valueSlider = nullptr;
    minusButton = nullptr;
    plusButton = nullptr;
    pinButton = nullptr;
}

void ParameterController::forgetCompactView()
{
    currValueCompactLine = nullptr;
    minCompactLabel = nullptr;
    maxCompactLabel = nullptr;
    titleCompactLabel = nullptr;
    realValueUnitCompactLabel = nullptr;
    minusCompactButton = nullptr;
    plusCompactButton = nullptr;
    compactSetButton = nullptr;
}

void ParameterController::forgetTextView()
{
    textTitleLabel = nullptr;
    valueLabel = nullptr;
    unitLabel = nullptr;
}

void ParameterController::hideRealValue(bool state)
{
    realHidden = state;
    if (state) {
        if (setValueLabel)
            setValueLabel->setStyleSheet(hiddenLabelStyle);
        if (realValueUnitCompactLabel)
            realValueUnitCompactLabel->setStyleSheet(hiddenLabelStyle);
        if (typeLabel)
            typeLabel->setText(tr("Set"));
        if (measuredValueBar)
            measuredValueBar->setValue(measuredValueBar->minimum());
    } else {
        if (setValueLabel)
            setValueLabel->setStyleSheet(shownLabelStyle);
        if (realValueUnitCompactLabel)
            realValueUnitCompactLabel->setStyleSheet(shownLabelStyle);
        if (typeLabel)
            typeLabel->setText(tr("Real"));
        if (setValueLabel && valueSlider && realCmd)
            setValueLabel->setText(
                QStringLiteral("set=")
                + (knowsSetPoint() ? numberText(setPointPlace() / realCmd->divider(), realDecimals)
                                   : noValueMark)
                + realCmd->unitText());
        if (measuredValueBar)
            measuredValueBar->setStyleSheet(measuredBarStyle);
    }
    updateUnitLabel();
}

void ParameterController::hideRealValue()
{
    hideRealValue(false);
}

void ParameterController::setEnableState(bool state)
{
    // The "set" buttons follow their entry lines; the pin button and the labels stay as they are.
    const QList<QWidget *> controls
        = {valueSlider,        minusButton,       plusButton,          currValueLine,
           minusCompactButton, plusCompactButton, currValueCompactLine};
    for (QWidget *control : controls) {
        if (control)
            control->setEnabled(state);
    }
}

void ParameterController::on_pinButton_released()
{
    pinned = !pinned;
}

void ParameterController::updateUnitLabel()
{
    if (!unitLabel)
        return;
    if (valueCmd)
        unitLabel->setText(valueCmd->unitText());
    else if (realCmd)
        unitLabel->setText(realCmd->unitText());
}

QString ParameterController::setPointCode() const
{
    return valueCmd ? valueCmd->code() : QString();
}

void ParameterController::holdSetPoint(bool held)
{
    if (setPointHeld == held)
        return;
    setPointHeld = held;
    if (!held && valueCmd && valueCmd->hasValue() && !(sliderHeld && handleMovedByOperator))
        placeDeviceSetPoint();
}

void ParameterController::setEditLineDefaultState()
{
    if (!valueCmd)
        return;
    // The operator's value on its way stays on show; only the red goes.
    if (setPointHeld) {
        if (currValueLine)
            currValueLine->setStyleSheet(defaultLineStyle);
        if (currValueCompactLine)
            currValueCompactLine->setStyleSheet(defaultLineStyle);
        return;
    }
    const bool known = valueCmd->hasValue();
    const QString text = known ? numberText(valueCmd->value(), setDecimals) : noValueMark;
    if (currValueLine)
        currValueLine->setStyleSheet(defaultLineStyle);
    if (currValueCompactLine)
        currValueCompactLine->setStyleSheet(defaultLineStyle);
    if (currValueCompactLine)
        currValueCompactLine->setText(text);
    if (currValueLine)
        currValueLine->setText(text);
    // Without a value from the device the slider's place means nothing and stays as it is.
    if (known)
        placeDeviceSetPoint();
}

void ParameterController::setEditLineErrorState()
{
    if (currValueLine)
        currValueLine->setStyleSheet(errorLineStyle);
    if (currValueCompactLine)
        currValueCompactLine->setStyleSheet(errorLineStyle);
}

void ParameterController::startErrorDisplay()
{
    setEditLineErrorState();
    // With the control as context: a control deleted meanwhile cancels the reset.
    QTimer::singleShot(errorDisplayMs, this, &ParameterController::setEditLineDefaultState);
}

// A new bound changes the slider's range, which may have clamped the set-point shown before
// (a signed register does not announce an unchanged value again): the set-point is put in
// place anew.
void ParameterController::setMin()
{
    if (!valueCmd || !minCmd)
        return;
    showLowBound();
    setSentValue();
}

void ParameterController::setMax()
{
    if (!valueCmd || !maxCmd)
        return;
    showHighBound();
    setSentValue();
}

// The labels of a bound show the bound the control works to: the device's, what the set-point
// register can hold where the description names no register for it, or the no-value mark while
// its register has not answered. The bar spans the same, or what the register can hold.
void ParameterController::showLowBound()
{
    if (!valueCmd)
        return;
    const bool known = minCmd && minCmd->hasValue();
    const QString text = boundText(minCmd, lowestSliderValue());
    if (minLabel)
        minLabel->setText(QStringLiteral("min=") + text);
    if (minCompactLabel)
        minCompactLabel->setText(QStringLiteral("min=") + text);
    if (minUnitProgressLabel)
        minUnitProgressLabel->setText(text);
    if (measuredValueBar) {
        barLow = known ? truncateToInt(minCmd->value() * valueCmd->divider()) : lowestSliderValue();
        placeBarRange();
        // With no measured value the bar stays empty, whatever its range becomes.
        if (realHidden || !realCmd || !realCmd->hasValue())
            measuredValueBar->setValue(measuredValueBar->minimum());
    }
}

void ParameterController::showHighBound()
{
    if (!valueCmd)
        return;
    const bool known = maxCmd && maxCmd->hasValue();
    const QString text = boundText(maxCmd, highestSliderValue());
    if (maxLabel)
        maxLabel->setText(QStringLiteral("max=") + text);
    if (maxCompactLabel)
        maxCompactLabel->setText(QStringLiteral("max=") + text);
    if (maxUnitProgressLabel)
        maxUnitProgressLabel->setText(text);
    if (measuredValueBar) {
        barHigh
            = known ? truncateToInt(maxCmd->value() * valueCmd->divider()) : highestSliderValue();
        placeBarRange();
        if (realHidden || !realCmd || !realCmd->hasValue())
            measuredValueBar->setValue(measuredValueBar->minimum());
    }
}

// The bar spans the bounds. Bounds that meet (both registers at 0, a device that allows one
// value only) or cross would give the bar no range at all, which the toolkit draws as a busy
// indicator: moving all the time, and with it the window's drawing. Such a bar keeps a range of
// one step from the lower bound instead, and stands still.
void ParameterController::placeBarRange()
{
    int low = barLow;
    int high = barHigh;
    if (high <= low) {
        if (low == std::numeric_limits<int>::max())
            --low;
        high = low + 1;
    }
    measuredValueBar->setRange(low, high);
}

// registerEnd: that end of what the set-point register can hold, in slider units.
QString ParameterController::boundText(Command *bound, int registerEnd) const
{
    QString number;
    if (!bound)
        number = numberText(registerEnd / valueCmd->divider(), setDecimals);
    else if (bound->hasValue())
        number = numberText(bound->value(), setDecimals);
    else
        number = noValueMark;
    return number + valueCmd->unitText();
}

bool ParameterController::knowsSetPoint() const
{
    return valueCmd && valueCmd->hasValue();
}

// What the set-point register can hold, in slider units (these depend on the temperature unit).
int ParameterController::lowestSliderValue() const
{
    return qMin(valueCmd->rawShownValueOf(valueCmd->lowestRaw()),
                valueCmd->rawShownValueOf(valueCmd->highestRaw()));
}

int ParameterController::highestSliderValue() const
{
    return qMax(valueCmd->rawShownValueOf(valueCmd->lowestRaw()),
                valueCmd->rawShownValueOf(valueCmd->highestRaw()));
}

// A bound the device reported, in slider units: its shown value in the set-point's raw steps, as
// the bound labels show it (the bound register may have another divider than the set-point).
int ParameterController::boundInSliderUnits(Command *bound) const
{
    return Command::roundToInt(bound->value() * valueCmd->divider());
}

// One end of what the control may send, in slider units: the bound the device reported; where
// the description names no register for it, what the set-point register can hold; while its
// register has not answered, the device's set-point, so that the control goes no further on
// that side than the device already is. False when neither is known.
bool ParameterController::sideEnd(Command *bound, int registerEnd, int &end,
                                  bool &fromSetPoint) const
{
    fromSetPoint = false;
    if (!bound) {
        end = registerEnd;
        return true;
    }
    if (bound->hasValue()) {
        end = boundInSliderUnits(bound);
        return true;
    }
    if (knowsSetPoint()) {
        end = valueCmd->rawShownValue();
        fromSetPoint = true;
        return true;
    }
    return false;
}

// The values the slider and the step buttons may send, in slider units; false when there are
// none (a side not known, or nothing between the two sides).
bool ParameterController::sendableRange(int &low, int &high) const
{
    if (!valueCmd)
        return false;
    bool fromSetPoint = false;
    if (!sideEnd(minCmd, lowestSliderValue(), low, fromSetPoint)
        || !sideEnd(maxCmd, highestSliderValue(), high, fromSetPoint))
        return false;
    // A bound beyond what the register can hold (a description whose bound registers count in
    // other steps than the set-point) gives way to the register: beyond it a value would go out
    // cut to 16 bits.
    low = qMax(low, lowestSliderValue());
    high = qMin(high, highestSliderValue());
    return low <= high;
}

// The same for a typed number, in shown units.
bool ParameterController::typedRange(double &low, double &high) const
{
    if (!valueCmd)
        return false;
    const double divider = valueCmd->divider();
    const double lowest = qMin(lowestSliderValue() / divider, highestSliderValue() / divider);
    const double highest = qMax(lowestSliderValue() / divider, highestSliderValue() / divider);
    auto side = [this](Command *bound, double registerEnd, double &end) {
        if (!bound)
            end = registerEnd;
        else if (bound->hasValue())
            end = bound->value();
        else if (knowsSetPoint())
            end = valueCmd->value();
        else
            return false;
        return true;
    };
    return side(minCmd, lowest, low) && side(maxCmd, highest, high) && low <= high;
}

// The slider spans what the control may send. Before that is known (a bound register and the
// set-point have not answered), that side is what the register can hold, and the slider sends
// nothing meanwhile. When nothing lies between the sides, the slider shrinks onto the bound
// the device reported.
void ParameterController::updateSliderRange()
{
    if (!valueCmd || !valueSlider)
        return;
    int low = 0;
    int high = 0;
    bool lowFromSetPoint = false;
    bool highFromSetPoint = false;
    if (!sideEnd(minCmd, lowestSliderValue(), low, lowFromSetPoint))
        low = lowestSliderValue();
    if (!sideEnd(maxCmd, highestSliderValue(), high, highFromSetPoint))
        high = highestSliderValue();
    if (low > high) {
        if (lowFromSetPoint)
            low = high;
        else
            high = low;
    }
    // The slider never offers a place that the register cannot hold.
    low = qBound(lowestSliderValue(), low, highestSliderValue());
    high = qBound(lowestSliderValue(), high, highestSliderValue());
    QScopedValueRollback<bool> adjusting(adjustingSlider, true);
    valueSlider->setRange(low, high);
}

// The set-point on show, in slider units: the device's, also where the slider cannot reach it,
// or the place the slider was put at since (by the operator or by a value sent).
int ParameterController::setPointPlace() const
{
    if ((sliderShowsDevice || !valueSlider) && knowsSetPoint())
        return valueCmd->rawShownValue();
    return valueSlider ? valueSlider->value() : 0;
}

// Shows the device's set-point and puts the slider at it (at its end when the value lies beyond
// it); a handle the operator holds stays where it is held.
void ParameterController::placeDeviceSetPoint()
{
    if (!knowsSetPoint())
        return;
    const int place = valueCmd->rawShownValue();
    sliderShowsDevice = true;
    if (valueSlider && !sliderHeld) {
        const int before = valueSlider->value();
        QScopedValueRollback<bool> adjusting(adjustingSlider, true);
        valueSlider->setValue(place);
        // A slider that moved has shown the value already.
        if (valueSlider->value() != before)
            return;
    }
    // An unchanged set-point is not shown again: the text view shows whichever of set-point and
    // measured value changed last.
    if (numberText(place / valueCmd->divider(), setDecimals) + valueCmd->unitText()
        != shownSetPointText)
        showSetPoint(place);
}

// Before the device has told anything, every label that shows a value of it shows that there is
// none yet, and the measured-value bar is empty: the forms' own texts are no readings.
void ParameterController::showNoValues()
{
    if (valueCmd) {
        showLowBound();
        showHighBound();
        updateSliderRange();
        showSetPointUnknown();
    } else {
        // No set-point: the entry lines never get a value.
        if (currValueLine)
            currValueLine->setText(noValueMark);
        if (currValueCompactLine)
            currValueCompactLine->setText(noValueMark);
    }
    if (realCmd)
        showRealUnknown();
    if (valueLabel)
        valueLabel->setText(noValueMark);
    if (measuredValueBar)
        measuredValueBar->setValue(measuredValueBar->minimum());
}

void ParameterController::showSetPointUnknown()
{
    shownSetPointText.clear();
    if (currValueLine && !currValueLine->hasFocus())
        currValueLine->setText(noValueMark);
    if (currValueCompactLine && !currValueCompactLine->hasFocus())
        currValueCompactLine->setText(noValueMark);
    const QString text = noValueMark + valueCmd->unitText();
    if (realHidden) {
        if (currValueUnitLabel)
            currValueUnitLabel->setText(text);
    } else if (setValueLabel) {
        setValueLabel->setText(QStringLiteral("set=") + text);
    }
}

void ParameterController::showRealUnknown()
{
    const QString text = noValueMark + realCmd->unitText();
    if (currValueUnitLabel && !realHidden)
        currValueUnitLabel->setText(text);
    if (realValueUnitCompactLabel)
        realValueUnitCompactLabel->setText(QStringLiteral("real=") + text);
}

void ParameterController::setSentValue()
{
    if (!valueCmd)
        return;
    // The sides without a bound from the device follow the set-point and the temperature unit.
    if (!minCmd || !minCmd->hasValue())
        showLowBound();
    if (!maxCmd || !maxCmd->hasValue())
        showHighBound();
    updateSliderRange();
    if (!valueCmd->hasValue()) {
        showSetPointUnknown();
        return;
    }
    // A handle the operator has moved keeps showing where it is; one held but not moved shows
    // the device's value while it stays where it is held. A set-point of the operator's on its
    // way stays on show.
    if ((sliderHeld && handleMovedByOperator) || setPointHeld)
        return;
    placeDeviceSetPoint();
}

void ParameterController::setRealValue()
{
    if (!realCmd)
        return;
    // Announced without a value (a new temperature unit): only the unit changes.
    if (!realCmd->hasValue()) {
        showRealUnknown();
        updateUnitLabel();
        return;
    }
    const QString number = numberText(realCmd->value(), realDecimals);
    const QString text = number + realCmd->unitText();
    if (measuredValueBar) {
        measuredValueBar->setValue(valueCmd ? truncateToInt(realCmd->value() * valueCmd->divider())
                                            : realCmd->rawShownValue());
        // Setting a style sheet re-polishes the bar and lays the view out anew, even when it
        // is the sheet the bar has: every reply of the register would pay for it.
        if (measuredValueBar->styleSheet() != measuredBarStyle)
            measuredValueBar->setStyleSheet(measuredBarStyle);
    }
    if (valueCmd) {
        if (currValueUnitLabel)
            currValueUnitLabel->setText(text);
        if (realValueUnitCompactLabel)
            realValueUnitCompactLabel->setText(QStringLiteral("real=") + text);
    }
    if (valueLabel)
        valueLabel->setText(number);
    updateUnitLabel();
}

// The part of a slider change that the big and compact views show; returns the number text.
QString ParameterController::showSliderValue(int value)
{
    if (bigSetButton)
        bigSetButton->hide();
    if (compactSetButton)
        compactSetButton->hide();
    const QString number = numberText(value / valueCmd->divider(), setDecimals);
    const QString text = number + valueCmd->unitText();
    shownSetPointText = text;
    // A line the operator is typing into keeps the typed text.
    if (currValueLine && !currValueLine->hasFocus())
        currValueLine->setText(number);
    if (currValueCompactLine && !currValueCompactLine->hasFocus())
        currValueCompactLine->setText(number);
    if (realHidden) {
        if (currValueUnitLabel)
            currValueUnitLabel->setText(text);
    } else if (setValueLabel) {
        setValueLabel->setText(QStringLiteral("set=") + text);
    }
    return number;
}

// A set-point in slider units in every view.
void ParameterController::showSetPoint(int place)
{
    const QString number = showSliderValue(place);
    if (valueLabel)
        valueLabel->setText(number);
    if (unitLabel && valueCmd->isTemperature())
        unitLabel->setText(valueCmd->unitText());
    updateUnitLabel();
}

void ParameterController::on_valueSlider_valueChanged(int value)
{
    if (!valueCmd)
        return;
    // Whatever else moves the slider, it no longer stands for the device's value.
    if (!adjustingSlider)
        sliderShowsDevice = false;
    // Before the device has told the set-point the slider's place is no value.
    if (!knowsSetPoint()) {
        if (bigSetButton)
            bigSetButton->hide();
        if (compactSetButton)
            compactSetButton->hide();
        return;
    }
    showSetPoint(sliderShowsDevice ? valueCmd->rawShownValue() : value);
}

void ParameterController::on_valueSlider_sliderPressed()
{
    sliderHeld = true;
    handleMovedByOperator = false;
}

void ParameterController::on_valueSlider_sliderMoved(int value)
{
    // The control moved the held handle itself (a new range): the place is no longer one the
    // operator chose.
    if (adjustingSlider) {
        handleMovedByOperator = false;
        return;
    }
    if (!valueCmd)
        return;
    sliderShowsDevice = false;
    // A place picked before the device's value was on show is no value to send.
    if (!knowsSetPoint())
        return;
    handleMovedByOperator = true;
    showSliderValue(value);
    updateUnitLabel();
}

// A release sends only a place the operator moved the handle to while the device's value was
// on show; otherwise the slider goes back to the device's value.
void ParameterController::on_valueSlider_sliderReleased()
{
    const bool moved = handleMovedByOperator;
    sliderHeld = false;
    handleMovedByOperator = false;
    if (!valueSlider || !knowsSetPoint())
        return;
    int low = 0;
    int high = 0;
    const int place = valueSlider->value();
    if (moved && sendableRange(low, high) && place >= low && place <= high) {
        clearFocusOf(currValueLine);
        sendRawValue(rawFromSliderValue(place));
        return;
    }
    placeDeviceSetPoint();
}

bool ParameterController::showsFahrenheit() const
{
    return valueCmd && valueCmd->isTemperature()
           && valueCmd->temperatureSymbol() == QStringLiteral("F");
}

// The device takes the register's own units: a value shown in Fahrenheit goes back to Celsius.
int ParameterController::rawFromSliderValue(int sliderValue) const
{
    if (!showsFahrenheit())
        return sliderValue;
    const double divider = valueCmd->divider();
    return Command::roundToInt(Command::fahrenheitToCelsius(sliderValue / divider) * divider);
}

int ParameterController::rawFromShownValue(double shown) const
{
    const double divider = valueCmd->divider();
    if (showsFahrenheit())
        return Command::roundToInt(Command::fahrenheitToCelsius(shown) * divider);
    return Command::roundToInt(shown * divider);
}

// Every computed value goes out as four hexadecimal digits of its low 16 bits, a negative one
// as its two's complement, which is the only value form the device reads. A value that the
// register cannot hold would arrive as another value: it is refused, and the lines turn red.
bool ParameterController::sendRawValue(int raw)
{
    if (!valueCmd->holdsRawValue(raw)) {
        startErrorDisplay();
        return false;
    }
    lastCommand = LineGrammar::setCommand(valueCmd->code(), raw);
    emit changeValue(lastCommand);
    return true;
}

// One press of a step button: from the set-point on show (the device's, also when it lies
// beyond a bound) by `step` when `stepAllowed`, kept within what the control may send. A step
// that cannot go its way within that (the value lies beyond that end already) sends nothing.
// True when a value was sent.
bool ParameterController::stepSetPoint(int step, bool stepAllowed)
{
    int low = 0;
    int high = 0;
    if (!sendableRange(low, high))
        return false;
    const qint64 from = setPointPlace();
    const qint64 target = qBound<qint64>(low, stepAllowed ? from + step : from, high);
    if ((step > 0 && target < from) || (step < 0 && target > from))
        return false;
    valueSlider->setValue(int(target));
    return sendRawValue(rawFromSliderValue(int(target)));
}

// A step needs the set-point from the device to step from.
void ParameterController::on_minusButton_released()
{
    if (!knowsSetPoint() || !valueSlider)
        return;
    clearFocusOf(currValueLine);
    if (stepSetPoint(-bigStep, true) && bigSetButton)
        bigSetButton->hide();
}

void ParameterController::on_plusButton_released()
{
    if (!knowsSetPoint() || !valueSlider)
        return;
    clearFocusOf(currValueLine);
    if (stepSetPoint(bigStep, true) && bigSetButton)
        bigSetButton->hide();
}

// The line may hold a number typed and not sent: it decides whether to step, and the command
// carries the set-point stepped.
void ParameterController::on_minusCompactButton_released()
{
    if (!knowsSetPoint() || !valueSlider || !currValueCompactLine)
        return;
    clearFocusOf(currValueCompactLine);
    double low = 0;
    double high = 0;
    const bool bounded = typedRange(low, high);
    if (stepSetPoint(-compactStep, bounded && readNumber(currValueCompactLine) > low)
        && compactSetButton)
        compactSetButton->hide();
}

void ParameterController::on_plusCompactButton_released()
{
    if (!knowsSetPoint() || !valueSlider || !currValueCompactLine)
        return;
    clearFocusOf(currValueCompactLine);
    double low = 0;
    double high = 0;
    const bool bounded = typedRange(low, high);
    if (stepSetPoint(compactStep, bounded && readNumber(currValueCompactLine) < high)
        && compactSetButton)
        compactSetButton->hide();
}

void ParameterController::on_currValueLine_textEdited()
{
    if (!bigSetButton)
        return;
    bigSetButton->setChecked(false);
    bigSetButton->show();
}

void ParameterController::on_currValueCompactLine_textEdited()
{
    if (!compactSetButton)
        return;
    compactSetButton->setChecked(false);
    compactSetButton->show();
}

// A typed number beyond what the control may send is named: the lines turn red for a while and
// the end it went past is sent. While an end is not known at all (a bound register and the
// set-point have not answered), the control takes no typed number: the lines turn red and
// nothing is sent.
void ParameterController::sendTypedValue(QLineEdit *line, QPushButton *setButton,
                                         bool sendSliderValue)
{
    if (!valueCmd || !line)
        return;
    double typed = readNumber(line);
    double low = 0;
    double high = 0;
    auto refuse = [&]() {
        startErrorDisplay();
        clearFocusOf(line);
        if (setButton)
            setButton->hide();
    };
    if (!typedRange(low, high)) {
        refuse();
        return;
    }
    if (typed > high) {
        startErrorDisplay();
        typed = high;
    } else if (typed < low) {
        startErrorDisplay();
        typed = low;
    }
    // A number (or the bound it was held at) that the register cannot hold is refused: cut to
    // 16 bits it would reach the device as another value.
    if (!valueCmd->holdsRawValue(rawFromShownValue(typed))) {
        refuse();
        return;
    }
    clearFocusOf(line);
    if (valueSlider)
        valueSlider->setValue(Command::roundToInt(typed * valueCmd->divider()));
    if (setButton)
        setButton->hide();
    if (!sendSliderValue)
        sendRawValue(rawFromShownValue(typed));
    else if (valueSlider)
        sendRawValue(rawFromSliderValue(valueSlider->value()));
}

void ParameterController::on_currValueLine_returnPressed()
{
    sendTypedValue(currValueLine, bigSetButton, false);
}

void ParameterController::sendValueSlot()
{
    if (!bigSetButton || bigSetButton->isHidden())
        return;
    sendTypedValue(currValueLine, bigSetButton, false);
}

void ParameterController::on_currValueCompactLine_returnPressed()
{
    sendTypedValue(currValueCompactLine, compactSetButton, false);
}

void ParameterController::sendValueCompactSlot()
{
    if (!compactSetButton || compactSetButton->isHidden())
        return;
    sendTypedValue(currValueCompactLine, compactSetButton, true);
}
