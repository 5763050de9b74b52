/*
 * Tests ParameterController, which ties up to four registers (lower bound, upper bound, set-point,
 * measured value) to three views: a big form with slider, step buttons and entry line, a compact
 * form with its own line and buttons, and a one-line text form. A Rig builds the registers for a
 * Kind, places the views in a host window, feeds replies with setRawValue and records each
 * changeValue command through a QSignalSpy. Tests act as an operator with mouse and key events,
 * then compare the commands sent ("P", register code, space, four hex digits), the slider, the
 * line texts and the style sheets. Bounds are fed before the set-point unless a test checks
 * another order, and the red display after a clamped or refused value is awaited with a timeout.
 * Rows cover dividers, Fahrenheit display, signed registers, missing or unanswered bounds, values
 * a 16-bit register cannot hold, locale, and missing forms.
 */
#include "app/sharedconstants.h"
#include "device/command.h"
#include "tests/support/markupprobe.h"
#include "widgets/parametercontroller.h"

#include <QDoubleValidator>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTemporaryDir>
#include <QUiLoader>
#include <QtTest>

#include <memory>

namespace {

// The exact sheet of an entry line in its normal state. The compact form's line carries it
// straight from its .ui file, as formsLoad checks, and both lines are compared against it after
// every action.
const QString defaultLineStyle = QStringLiteral(
    "QLineEdit {\n\tcolor: rgb(16, 33, 40);\n\tbackground: rgb(230, 230, 230);\n"
    "\tborder-radius: 5px;\n\tpadding: 5px 0;\n}\n\n"
    "QLineEdit::disabled {\n\tbackground: rgb(180, 180, 180);\n\tcolor: rgb(76, 93, 100);\n}");
// The same sheet with white text on red. Both lines carry it while a clamped or refused value is
// on show, until the reset that resetTimeoutMs waits for.
const QString errorLineStyle = QStringLiteral(
    "QLineEdit {\n\tcolor: rgb(255, 255, 255);\n\tbackground: rgb(230, 0, 0);\n"
    "\tborder-radius: 5px;\n\tpadding: 5px 0;\n}\n\n"
    "QLineEdit::disabled {\n\tbackground: rgb(180, 180, 180);\n\tcolor: rgb(76, 93, 100);\n}");
// The degree sign, U+00B0. Temperature units are expected as this sign followed by the symbol set
// on the register, e.g. degree + "C".
const QString degree = QString(QChar(0x00B0));
// What a label shows for a value the device has not told.
const QString noValue = QStringLiteral("--");
// Generous bound for the 1000 ms red display.
const int resetTimeoutMs = 5000;

// Bit flags choosing which of the four registers a Rig gets. AllParts is 1|2|4|8 = 15, and e.g.
// AllParts & ~RealPart = 7 gives a control without a measured register.
enum Part { MinPart = 1, MaxPart = 2, ValuePart = 4, RealPart = 8, AllParts = 15 };

// The kinds of set-point the tables use.
enum Kind {
    Plain,      // divider 100, Hz, bounds 1.00 to 50.00
    Fahrenheit, // temperature shown in F, divider 100, bounds 0 to 80 degrees Celsius
    Signed,     // signed register, divider 100, bounds -5.00 to 5.00
    Whole,      // divider 1, bounds 10 to 90
    // The sample's TEC controller: signed temperature registers, divider 100, bounds -10.00 to
    // 60.00 degrees Celsius, shown in C or in F (14.00 to 140.00).
    TecCelsius,
    TecFahrenheit
};

// Every way an operator can make the control send: a slider drag and release, the step buttons of
// each form, Return in a line, or the set button that appears inside a line once text is typed.
enum Action {
    SliderRelease,
    BigMinus,
    BigPlus,
    CompactMinus,
    CompactPlus,
    BigReturn,
    CompactReturn,
    BigSet,
    CompactSet
};

// The actions that move the set-point from where it stands, then those that send a typed value.
const Action moveActions[] = {SliderRelease, BigMinus, BigPlus, CompactMinus, CompactPlus};
const Action allActions[] = {SliderRelease, BigMinus,      BigPlus, CompactMinus, CompactPlus,
                             BigReturn,     CompactReturn, BigSet,  CompactSet};

// A name for a data row.
const char *actionName(Action action)
{
    // Used only to name data rows; the empty string after the switch is reached only by a value
    // outside the enum.
    switch (action) {
    case SliderRelease:
        return "slider release";
    case BigMinus:
        return "big minus";
    case BigPlus:
        return "big plus";
    case CompactMinus:
        return "compact minus";
    case CompactPlus:
        return "compact plus";
    case BigReturn:
        return "return";
    case CompactReturn:
        return "compact return";
    case BigSet:
        return "big set button";
    case CompactSet:
        return "compact set button";
    }
    return "";
}

QPoint sliderHandleCentre(QSlider *slider)
{
    // Rebuilds the option QSlider hands its style, then asks the style for the handle's rectangle,
    // so presses land on the handle whatever the style, size or value.
    QStyleOptionSlider option;
    option.initFrom(slider);
    option.subControls = QStyle::SC_None;
    option.activeSubControls = QStyle::SC_None;
    option.orientation = slider->orientation();
    option.maximum = slider->maximum();
    option.minimum = slider->minimum();
    option.tickPosition = slider->tickPosition();
    option.tickInterval = slider->tickInterval();
    // upsideDown reads option.direction, which initFrom took from the widget, so it must be
    // computed before direction is forced to LeftToRight below. A vertical slider gets the inverse
    // of invertedAppearance, since its minimum is drawn at the bottom.
    option.upsideDown
        = (slider->orientation() == Qt::Horizontal)
              ? (slider->invertedAppearance() != (option.direction == Qt::RightToLeft))
              : !slider->invertedAppearance();
    option.direction = Qt::LeftToRight;
    option.sliderPosition = slider->sliderPosition();
    option.sliderValue = slider->value();
    option.singleStep = slider->singleStep();
    option.pageStep = slider->pageStep();
    if (slider->orientation() == Qt::Horizontal)
        option.state |= QStyle::State_Horizontal;
    return slider->style()
        ->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider)
        .center();
}

// A control with its registers, its big, compact and text views shown in a window of their own
// as the main window would place them.
class Rig
{
public:
    // Members initialise in declaration order, so the registers exist before the controller and
    // the controller before the spy that connects to its changeValue signal. Destruction runs
    // backwards, so the controller goes before the registers it reads. The Rig owns every register
    // passed in.
    Rig(Command *minCmd, Command *maxCmd, Command *valueCmd, Command *realCmd,
        const QString &title = QStringLiteral("Frequency"))
        : minCmd(minCmd)
        , maxCmd(maxCmd)
        , valueCmd(valueCmd)
        , realCmd(realCmd)
        , control(new ParameterController(title, minCmd, maxCmd, valueCmd, realCmd))
        , spy(control.get(), &ParameterController::changeValue)
    {
        // A view the controller could not build is null and is skipped.
        auto *layout = new QHBoxLayout(&host);
        if (control->bigForm())
            layout->addWidget(control->bigForm());
        if (control->compactForm())
            layout->addWidget(control->compactForm());
        if (control->textForm())
            layout->addWidget(control->textForm(), 0, Qt::AlignTop);
        // Large enough for all three forms side by side; formsLoad expects the big form at 180 by
        // 461.
        host.resize(600, 500);
    }

    static Rig *make(Kind kind, int parts = AllParts)
    {
        // The third Command argument is the divider, as the Kind comments give it, and the
        // registers with the degree unit take true as the last argument.
        Command *lower = nullptr;
        Command *upper = nullptr;
        Command *setPoint = nullptr;
        Command *real = nullptr;
        switch (kind) {
        case Plain:
            lower = new Command("0101", "Hz", 100, 1, false);
            upper = new Command("0102", "Hz", 100, 1, false);
            setPoint = new Command("0100", "Hz", 100, 1, false);
            real = new Command("0103", "Hz", 100, 1, false);
            break;
        case Fahrenheit:
            lower = new Command("0301", degree, 100, 1, true);
            upper = new Command("0302", degree, 100, 1, true);
            setPoint = new Command("0300", degree, 100, 1, true);
            real = new Command("0303", degree, 100, 1, true);
            // The symbol chooses the display unit. In Fahrenheit the slider works in F units times
            // the divider, e.g. 80 C shows as 176.00 F, slider 17600.
            for (Command *reg : {lower, upper, setPoint, real})
                reg->setTemperatureSymbol(QStringLiteral("F"));
            break;
        case Signed:
            lower = new SignedCommand("0201", "A", 100, 1, false);
            upper = new SignedCommand("0202", "A", 100, 1, false);
            setPoint = new SignedCommand("0200", "A", 100, 1, false);
            real = new SignedCommand("0203", "A", 100, 1, false);
            break;
        case Whole:
            lower = new Command("0101", "V", 1, 1, false);
            upper = new Command("0102", "V", 1, 1, false);
            setPoint = new Command("0100", "V", 1, 1, false);
            real = new Command("0103", "V", 1, 1, false);
            break;
        case TecCelsius:
        case TecFahrenheit:
            lower = new SignedCommand("0401", degree, 100, 1, true);
            upper = new SignedCommand("0402", degree, 100, 1, true);
            setPoint = new SignedCommand("0400", degree, 100, 1, true);
            real = new SignedCommand("0403", degree, 100, 1, true);
            for (Command *reg : {lower, upper, setPoint, real})
                reg->setTemperatureSymbol(kind == TecFahrenheit ? QStringLiteral("F")
                                                                : QStringLiteral("C"));
            break;
        }
        // A register left out of parts is deleted here and null goes to the Rig in its place.
        // Without the delete it would leak, since only kept pointers reach the unique_ptr members.
        // E.g. parts = ValuePart|RealPart (12) deletes both bound registers.
        auto keep = [parts](int part, Command *reg) -> Command * {
            if (parts & part)
                return reg;
            delete reg;
            return nullptr;
        };
        return new Rig(keep(MinPart, lower), keep(MaxPart, upper), keep(ValuePart, setPoint),
                       keep(RealPart, real));
    }

    // Replies of the device: bounds first, as the polling order of a description gives them.
    void feed(Kind kind, int setPointRaw)
    {
        feedBounds(kind);
        if (valueCmd)
            valueCmd->setRawValue(ushort(setPointRaw));
        if (realCmd)
            realCmd->setRawValue(measured(kind));
    }

    void feedBounds(Kind kind)
    {
        // Raw register words per kind. Signed 0xFE0C is -500, which is -5.00 at divider 100, and
        // Plain 100 and 5000 are 1.00 and 50.00 Hz.
        ushort lower = 0, upper = 0;
        switch (kind) {
        case Plain:
            lower = 100, upper = 5000;
            break;
        case Fahrenheit:
            lower = 0, upper = 8000;
            break;
        case Signed:
            lower = 0xFE0C, upper = 500;
            break;
        case Whole:
            lower = 10, upper = 90;
            break;
        case TecCelsius:
        case TecFahrenheit:
            lower = 0xFC18, upper = 6000; // -10.00, 60.00
            break;
        }
        // A missing bound register is skipped, so the same feed serves every parts mask.
        if (minCmd)
            minCmd->setRawValue(lower);
        if (maxCmd)
            maxCmd->setRawValue(upper);
    }

    static ushort measured(Kind kind)
    {
        // Measured raw words per kind. Plain 2800 is 28.00 Hz, which labelsFollowRegisters
        // expects. Fahrenheit 2400 is 24.00 C, shown as 75.20 F, which puts the bar at 7520.
        switch (kind) {
        case Plain:
            return 2800;
        case Fahrenheit:
            return 2400;
        case Signed:
            return 100;
        case Whole:
            return 42;
        case TecCelsius:
        case TecFahrenheit:
            return 0xFF38; // -2.00
        }
        return 0;
    }

    bool show()
    {
        host.show();
        host.activateWindow();
        // Returns false if the window never becomes active. Key clicks and the focus checks need
        // an active window, so tests verify this first.
        return QTest::qWaitForWindowActive(&host);
    }

    template<typename T>
    T *big(const char *name) const
    {
        // Dereferences bigForm() unchecked, so it must not be used after the big form has been
        // deleted; compact() and textLabel() have the same rule for their forms.
        return control->bigForm()->findChild<T *>(QLatin1String(name));
    }
    template<typename T>
    T *compact(const char *name) const
    {
        return control->compactForm()->findChild<T *>(QLatin1String(name));
    }
    QLabel *textLabel(const char *name) const
    {
        return control->textForm()->findChild<QLabel *>(QLatin1String(name));
    }
    QSlider *slider() const { return big<QSlider>("valueSlider"); }
    QLineEdit *bigLine() const { return big<QLineEdit>("currValueLine"); }
    QLineEdit *compactLine() const { return compact<QLineEdit>("currValueCompactLine"); }
    // The set button is looked up as a QPushButton child of the line itself; the tests expect it
    // hidden until text is typed.
    QPushButton *bigSetButton() const { return bigLine()->findChild<QPushButton *>(); }
    QPushButton *compactSetButton() const { return compactLine()->findChild<QPushButton *>(); }

    QStringList sent() const
    {
        QStringList commands;
        // Each emission's first argument is the command string, kept in emission order.
        for (const QList<QVariant> &arguments : spy)
            commands << arguments.at(0).toString();
        return commands;
    }

    std::unique_ptr<Command> minCmd;
    std::unique_ptr<Command> maxCmd;
    std::unique_ptr<Command> valueCmd;
    std::unique_ptr<Command> realCmd;
    QWidget host;
    std::unique_ptr<ParameterController> control;
    QSignalSpy spy;
};

void typeInto(QLineEdit *line, const QString &text)
{
    // The click gives the line focus. Select-all makes the typed text replace what is shown rather
    // than add to it, so "60" typed over "12.34" reads "60".
    QTest::mouseClick(line, Qt::LeftButton);
    line->selectAll();
    QTest::keyClicks(line, text);
}

void pressHandle(QSlider *slider)
{
    // The handle's centre is computed at call time from the slider's current value.
    QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, sliderHandleCentre(slider));
}

void releaseHandle(QSlider *slider)
{
    // Computed again at release, so after a drag the release lands on the handle's new place.
    QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, sliderHandleCentre(slider));
}

// Drags the held handle by dy pixels (QTest::mouseMove carries no buttons on widgets).
void dragHandle(QSlider *slider, int dy)
{
    const QPoint to = sliderHandleCentre(slider) + QPoint(0, dy);
    // The buttons argument says the left button is held, which QSlider needs to treat the move as
    // a drag; the button argument is NoButton, as for any move.
    QMouseEvent move(QEvent::MouseMove, to, slider->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(slider, &move);
}

// Moves the held handle one step away and back, as a hand on it does: the operator has moved
// it, and it is where it was (QSlider itself does this on a drag).
void moveHeldHandleAndBack(QSlider *slider)
{
    // On failure QVERIFY returns from this helper only, and the calling test carries on to its own
    // next check.
    QVERIFY(slider->isSliderDown());
    const int start = slider->sliderPosition();
    // Steps up unless the handle is already at the maximum, then down, so a move is possible at
    // either end, e.g. 5000 with maximum 5000 goes to 4999 and back.
    slider->setSliderPosition(start < slider->maximum() ? start + 1 : start - 1);
    slider->setSliderPosition(start);
    // Confirms the handle is back on its start value.
    QCOMPARE(slider->value(), start);
}

// The operator takes the handle, moves it and brings it back, and lets go.
void dragAndRelease(QSlider *slider)
{
    pressHandle(slider);
    moveHeldHandleAndBack(slider);
    releaseHandle(slider);
    QVERIFY(!slider->isSliderDown());
}

struct LocaleGuard
{
    // numberLocale is a global the controller formats and parses numbers with. The destructor puts
    // back the C locale even when a check fails and the test returns early.
    ~LocaleGuard() { numberLocale = QLocale::c(); }
};

bool isCompact(Action action)
{
    return action == CompactMinus || action == CompactPlus || action == CompactReturn
           || action == CompactSet;
}

// Does what the operator does for the action, on a line that already holds the typed text.
void perform(Rig &rig, Action action)
{
    // Both line and set button are looked up for every action, though only Return and the set
    // buttons use them.
    QLineEdit *line = isCompact(action) ? rig.compactLine() : rig.bigLine();
    QPushButton *setButton = isCompact(action) ? rig.compactSetButton() : rig.bigSetButton();
    switch (action) {
    case SliderRelease:
        dragAndRelease(rig.slider());
        break;
    case BigMinus:
        QTest::mouseClick(rig.big<QPushButton>("minusButton"), Qt::LeftButton);
        break;
    case BigPlus:
        QTest::mouseClick(rig.big<QPushButton>("plusButton"), Qt::LeftButton);
        break;
    case CompactMinus:
        QTest::mouseClick(rig.compact<QPushButton>("minusCompactButton"), Qt::LeftButton);
        break;
    case CompactPlus:
        QTest::mouseClick(rig.compact<QPushButton>("plusCompactButton"), Qt::LeftButton);
        break;
    case BigReturn:
    case CompactReturn:
        QTest::keyClick(line, Qt::Key_Return);
        break;
    case BigSet:
    case CompactSet:
        QTest::mouseClick(setButton, Qt::LeftButton);
        break;
    }
}

// Descriptions whose bound registers count in other steps than their set-point, so that the
// bounds shown lie beyond what the set-point register can hold: a TEC set-point of divider 100
// (signed, -327.68 to 327.67) with bounds of divider 1 at -400 and 400, and a current set-point
// of divider 1000 (0 to 65.535) with bounds of divider 10 at 0 and 100.0.
Rig *makeWideBounds(const QString &which, int setPointRaw)
{
    // Any which other than "tec" builds the current fixture.
    Rig *rig = nullptr;
    if (which == QLatin1String("tec")) {
        rig = new Rig(new SignedCommand("0401", degree, 1, 1, true),
                      new SignedCommand("0402", degree, 1, 1, true),
                      new SignedCommand("0400", degree, 100, 1, true),
                      new SignedCommand("0403", degree, 100, 1, true), QStringLiteral("TEC"));
        for (Command *reg :
             {rig->minCmd.get(), rig->maxCmd.get(), rig->valueCmd.get(), rig->realCmd.get()})
            reg->setTemperatureSymbol(QStringLiteral("C"));
        // The bound is stored as the 16-bit two's complement of -400; at divider 1 it reads -400
        // degrees.
        rig->minCmd->setRawValue(ushort(-400));
        rig->maxCmd->setRawValue(400);
        // 2000 at divider 100 is a measured 20.00 C.
        rig->realCmd->setRawValue(2000);
    } else {
        rig = new Rig(new Command("0101", "mA", 10, 1, false),
                      new Command("0102", "mA", 10, 1, false),
                      new Command("0100", "mA", 1000, 1, false),
                      new Command("0103", "mA", 1000, 1, false), QStringLiteral("Current"));
        rig->minCmd->setRawValue(0);
        rig->maxCmd->setRawValue(1000);
        // 1000 at divider 10 is an upper bound of 100.0 mA, and 20000 at divider 1000 is a
        // measured 20.000 mA.
        rig->realCmd->setRawValue(20000);
    }
    // The set-point comes last, after both bounds, e.g. 2500 for the TEC is 25.00 C.
    rig->valueCmd->setRawValue(ushort(setPointRaw));
    return rig;
}

} // namespace

// Brings the bundle back however a test that swapped it ends (at global scope: the resource
// macros cannot be used inside a namespace).
struct BundleSwap
{
    ~BundleSwap()
    {
        Q_CLEANUP_RESOURCE(brokenforms);
        Q_INIT_RESOURCE(resources);
    }
};

// Lets QTest::addColumn and QFETCH carry Kind and Action values in data rows.
Q_DECLARE_METATYPE(Kind)
Q_DECLARE_METATYPE(Action)

class tst_ParameterController : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void formsLoad_data();
    void formsLoad();
    void edgeCases_data();
    void edgeCases();
    void labelsFollowRegisters();
    void negativeTemperatureInBothUnits_data();
    void negativeTemperatureInBothUnits();
    void firstReplyAtTheSliderStart_data();
    void firstReplyAtTheSliderStart();
    void setPointReadBeforeItsBounds_data();
    void setPointReadBeforeItsBounds();
    void barWithoutMeasuredValueStaysEmpty();
    void decimals_data();
    void decimals();
    void typedAboveMaximumTurnsRedForAWhile();
    void sliderHeldWhileRepliesArrive();
    void requiredRegisters_data();
    void requiredRegisters();
    void readOnlyControl();
    void setPointOnlyControl();
    void withoutBounds_data();
    void withoutBounds();
    void boundLabelsWithoutBoundRegisters_data();
    void boundLabelsWithoutBoundRegisters();
    void unitSwitchMovesTheSidesWithoutBound();
    void barSpansTheBounds_data();
    void barSpansTheBounds();
    void noValueBeforeTheFirstReply_data();
    void noValueBeforeTheFirstReply();
    void nothingFromTheSliderBeforeTheSetPoint();
    void releaseWithoutAMoveSendsNothing_data();
    void releaseWithoutAMoveSendsNothing();
    void sideOfAnUnansweredBound_data();
    void sideOfAnUnansweredBound();
    void boundAnsweringLateOpensItsSide();
    void setPointThatNeverAnswers_data();
    void setPointThatNeverAnswers();
    void setPointOutsideTheBounds_data();
    void setPointOutsideTheBounds();
    void valuesTheRegisterCannotHold_data();
    void valuesTheRegisterCannotHold();
    void descriptionTextsShownAsWritten();
    void decimalCommaLocale();
    void enableStateAndPin();
    void registersDeletedWhileResetPending();
    void deletedViewsAreSkipped();
    void missingForms();
};

void tst_ParameterController::initTestCase()
{
    QVERIFY(QFontDatabase::addApplicationFont(QStringLiteral(":/font/ShareTechMono.ttf")) >= 0);
    // The C locale formats with a decimal point, which the expected texts in every test assume;
    // decimalCommaLocale changes it and puts it back.
    numberLocale = QLocale::c();
    // The stand-in forms of missingForms must not shadow the bundle's.
    Q_CLEANUP_RESOURCE(brokenforms);
    // Fails at once if the bundle's forms are not reachable, rather than in every later test.
    QVERIFY(QFile::exists(QStringLiteral(":/forms/parambigwidget.ui")));
}

void tst_ParameterController::formsLoad_data()
{
    // Each row gives a form resource, its design size, and the names and classes of the widgets
    // the controller looks up, so a rename in a .ui file fails here with the widget's name.
    QTest::addColumn<QString>("path");
    QTest::addColumn<QSize>("size");
    // "object name:class" of every widget the control looks up.
    QTest::addColumn<QStringList>("widgets");

    QTest::newRow("big") << QStringLiteral(":/forms/parambigwidget.ui") << QSize(180, 461)
                         << QStringList{"titleLabel:QLabel",
                                        "minLabel:QLabel",
                                        "maxLabel:QLabel",
                                        "setValueLabel:QLabel",
                                        "typeLabel:QLabel",
                                        "currValueUnitLabel:QLabel",
                                        "currValueLine:QLineEdit",
                                        "minUnitProgressLabel:QLabel",
                                        "maxUnitProgressLabel:QLabel",
                                        "measuredValueBar:QProgressBar",
                                        "valueSlider:QSlider",
                                        "minusButton:QPushButton",
                                        "plusButton:QPushButton",
                                        "pinButton:QPushButton"};
    QTest::newRow("compact") << QStringLiteral(":/forms/paramcompactwidget.ui") << QSize(145, 150)
                             << QStringList{"currValueCompactLine:QLineEdit",
                                            "minCompactLabel:QLabel",
                                            "maxCompactLabel:QLabel",
                                            "realValueUnitCompactLabel:QLabel",
                                            "titleCompactLabel:QLabel",
                                            "minusCompactButton:QPushButton",
                                            "plusCompactButton:QPushButton"};
    QTest::newRow("text") << QStringLiteral(":/forms/paramtextwidget.ui") << QSize(179, 17)
                          << QStringList{"titleLabel:QLabel", "valueLabel:QLabel",
                                         "unitLabel:QLabel"};
}

void tst_ParameterController::formsLoad()
{
    QFETCH(QString, path);
    QFETCH(QSize, size);
    QFETCH(QStringList, widgets);

    // The form is loaded with QUiLoader directly, apart from the controller.
    QFile file(path);
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.errorString()));
    QUiLoader loader;
    std::unique_ptr<QWidget> form(loader.load(&file));
    QVERIFY2(form, qPrintable(loader.errorString()));
    QCOMPARE(form->objectName(), QStringLiteral("parameterForm"));
    QCOMPARE(form->windowTitle(), QStringLiteral("Form"));
    QCOMPARE(form->size(), size);
    QVERIFY(!form->autoFillBackground());

    QStringList names;
    for (const QString &entry : qAsConst(widgets)) {
        // Each entry is split at the colon into the object name and the class name.
        const QString name = entry.section(':', 0, 0);
        const QString className = entry.section(':', 1, 1);
        QWidget *widget = form->findChild<QWidget *>(name);
        QVERIFY2(widget, qPrintable(name));
        // inherits() takes a class name, so a subclass of the named class also passes.
        QVERIFY2(widget->inherits(qPrintable(className)), qPrintable(entry));
        names << name;
    }

    // The labels take the bundle's face once it is registered.
    const QString titleName
        = names.contains("titleCompactLabel") ? "titleCompactLabel" : "titleLabel";
    QLabel *title = form->findChild<QLabel *>(titleName);
    // QFontInfo reports the family actually resolved, which is only the bundle's face if
    // initTestCase registered it.
    QCOMPARE(QFontInfo(title->font()).family(), QStringLiteral("Share Tech Mono"));

    // Only the big form has a pin button.
    if (auto *pin = form->findChild<QPushButton *>("pinButton")) {
        QVERIFY(pin->isCheckable());
        QVERIFY(!pin->isChecked());
        QVERIFY(pin->text().isEmpty());
        const QSize iconSize(16, 16);
        // Loads a picture straight from the resources at the same size as the icon's pixmap, so
        // the two can be compared pixel for pixel.
        auto picture = [iconSize](const char *path) {
            return QIcon(QLatin1String(path)).pixmap(iconSize).toImage();
        };
        const QImage off = pin->icon().pixmap(iconSize, QIcon::Normal, QIcon::Off).toImage();
        const QImage on = pin->icon().pixmap(iconSize, QIcon::Normal, QIcon::On).toImage();
        QVERIFY(!off.isNull());
        QCOMPARE(off, picture(":/images/pinSymbol-disactivated.png"));
        QCOMPARE(on, picture(":/images/pinSymbol-activated.png"));
        // The off and on pictures must differ, so the pin's state can be seen.
        QVERIFY(on != off);
    }
    // The compact line carries the default sheet from its form file.
    if (auto *line = form->findChild<QLineEdit *>("currValueCompactLine"))
        QCOMPARE(line->styleSheet(), defaultLineStyle);
}

void tst_ParameterController::edgeCases_data()
{
    // Columns: the kind, the action, the set-point fed first as a raw word, the text typed before
    // the action (empty for none), the one command expected, the slider after, whether the lines
    // turn red, and the acted-on line's text after.
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<Action>("action");
    QTest::addColumn<int>("startRaw");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("slider");
    QTest::addColumn<bool>("red");
    QTest::addColumn<QString>("lineText");

    // Plain: bounds 1.00 (slider 100) to 50.00 (slider 5000), divider 100.
    QTest::newRow("slider release at 1234 sends 04d2") << Plain << SliderRelease << 1234 << ""
                                                       << "P0100 04d2" << 1234 << false << "12.34";
    // 105 - 10 = 95 lies below the minimum 100, so the step stops at 100, sent as 0x0064.
    QTest::newRow("big minus 5 above the minimum stops at it")
        << Plain << BigMinus << 105 << ""
        << "P0100 0064" << 100 << false << "1.00";
    QTest::newRow("big minus at the minimum sends it again")
        << Plain << BigMinus << 100 << ""
        << "P0100 0064" << 100 << false << "1.00";
    // A big step is 10 raw units, 0.10 Hz: 1234 - 10 = 1224 = 0x04c8.
    QTest::newRow("big minus steps by 10") << Plain << BigMinus << 1234 << ""
                                           << "P0100 04c8" << 1224 << false << "12.24";
    QTest::newRow("big plus 3 below the maximum stops at it")
        << Plain << BigPlus << 4997 << ""
        << "P0100 1388" << 5000 << false << "50.00";
    QTest::newRow("big plus at the maximum sends it again")
        << Plain << BigPlus << 5000 << ""
        << "P0100 1388" << 5000 << false << "50.00";
    // A compact step is 1 raw unit: 1234 - 1 = 1233 = 0x04d1.
    QTest::newRow("compact minus steps by 1") << Plain << CompactMinus << 1234 << ""
                                              << "P0100 04d1" << 1233 << false << "12.33";
    QTest::newRow("compact plus steps by 1") << Plain << CompactPlus << 1234 << ""
                                             << "P0100 04d3" << 1235 << false << "12.35";
    // With an unsent 60 in the line, above the maximum, plus sends the current 1234 unchanged and
    // the line keeps the typed text. In the in-range row below the step from 1234 is taken and the
    // line shows it.
    QTest::newRow("compact plus with an unsent number above the maximum")
        << Plain << CompactPlus << 1234 << "60"
        << "P0100 04d2" << 1234 << false << "60";
    QTest::newRow("compact minus with an unsent number below the minimum")
        << Plain << CompactMinus << 1234 << "0.5"
        << "P0100 04d2" << 1234 << false << "0.5";
    QTest::newRow("compact plus with an unsent number in range")
        << Plain << CompactPlus << 1234 << "20"
        << "P0100 04d3" << 1235 << false << "12.35";
    // 20.5 x 100 = 2050 = 0x0802, within the bounds, so not red.
    QTest::newRow("return within the bounds") << Plain << BigReturn << 1234 << "20.5"
                                              << "P0100 0802" << 2050 << false << "20.50";
    QTest::newRow("return with exactly the maximum") << Plain << BigReturn << 1234 << "50"
                                                     << "P0100 1388" << 5000 << false << "50.00";
    QTest::newRow("return with exactly the minimum") << Plain << BigReturn << 1234 << "1"
                                                     << "P0100 0064" << 100 << false << "1.00";
    // 60 is clamped to 5000, sent as 0x1388, and both lines turn red while showing 50.00.
    QTest::newRow("return above the maximum sends the maximum")
        << Plain << BigReturn << 1234 << "60"
        << "P0100 1388" << 5000 << true << "50.00";
    // The slider already stands at 5000, so the line keeps the typed 60 while red.
    QTest::newRow("return above the maximum with the slider there keeps the text")
        << Plain << BigReturn << 5000 << "60"
        << "P0100 1388" << 5000 << true << "60";
    QTest::newRow("return below the minimum sends the minimum")
        << Plain << BigReturn << 1234 << "0.5"
        << "P0100 0064" << 100 << true << "1.00";
    QTest::newRow("compact return within the bounds") << Plain << CompactReturn << 1234 << "7.5"
                                                      << "P0100 02ee" << 750 << false << "7.50";
    QTest::newRow("compact return above the maximum") << Plain << CompactReturn << 1234 << "60"
                                                      << "P0100 1388" << 5000 << true << "50.00";
    QTest::newRow("big set button") << Plain << BigSet << 1234 << "20"
                                    << "P0100 07d0" << 2000 << false << "20.00";
    QTest::newRow("big set button above the maximum") << Plain << BigSet << 1234 << "99"
                                                      << "P0100 1388" << 5000 << true << "50.00";
    // A lone "-" reads as 0, below the minimum, so 1.00 goes out and the lines turn red.
    QTest::newRow("big set button with unreadable text counts it as 0")
        << Plain << BigSet << 1234 << "-"
        << "P0100 0064" << 100 << true << "1.00";
    QTest::newRow("compact set button") << Plain << CompactSet << 1234 << "20"
                                        << "P0100 07d0" << 2000 << false << "20.00";
    QTest::newRow("compact set button below the minimum") << Plain << CompactSet << 1234 << "0"
                                                          << "P0100 0064" << 100 << true << "1.00";

    // Fahrenheit: 0 to 80 degrees Celsius are 32.00 (slider 3200) to 176.00 F (slider 17600).
    QTest::newRow("fahrenheit slider release at 77.00 F sends 25.00 C")
        << Fahrenheit << SliderRelease << 2500 << ""
        << "P0300 09c4" << 7700 << false << "77.00";
    QTest::newRow("fahrenheit return 77") << Fahrenheit << BigReturn << 1000 << "77"
                                          << "P0300 09c4" << 7700 << false << "77.00";
    // Big plus adds 0.10 F: 77.10 F is 25.0556 C, sent rounded as 2506 = 0x09ca.
    QTest::newRow("fahrenheit big plus") << Fahrenheit << BigPlus << 2500 << ""
                                         << "P0300 09ca" << 7710 << false << "77.10";
    QTest::newRow("fahrenheit compact set button") << Fahrenheit << CompactSet << 1000 << "77"
                                                   << "P0300 09c4" << 7700 << false << "77.00";
    // 200 F is clamped to 176.00 F, the 80 C maximum, sent as 8000 = 0x1f40.
    QTest::newRow("fahrenheit return above the maximum")
        << Fahrenheit << BigReturn << 2500 << "200"
        << "P0300 1f40" << 17600 << true << "176.00";

    // Signed: -5.00 to 5.00; negative values go out as the 16-bit two's complement.
    QTest::newRow("signed slider release below zero") << Signed << SliderRelease << 0xFF92 << ""
                                                      << "P0200 ff92" << -110 << false << "-1.10";
    QTest::newRow("signed return -1.10") << Signed << BigReturn << 0 << "-1.10"
                                         << "P0200 ff92" << -110 << false << "-1.10";
    QTest::newRow("signed compact return -1.10") << Signed << CompactReturn << 0 << "-1.10"
                                                 << "P0200 ff92" << -110 << false << "-1.10";
    QTest::newRow("signed compact set button -1.10") << Signed << CompactSet << 0 << "-1.10"
                                                     << "P0200 ff92" << -110 << false << "-1.10";
    // -110 - 1 = -111, sent as 0xFF91.
    QTest::newRow("signed compact minus below zero") << Signed << CompactMinus << 0xFF92 << ""
                                                     << "P0200 ff91" << -111 << false << "-1.11";
    QTest::newRow("signed compact plus below zero") << Signed << CompactPlus << 0xFF92 << ""
                                                    << "P0200 ff93" << -109 << false << "-1.09";
    QTest::newRow("signed big minus below zero") << Signed << BigMinus << 0xFF92 << ""
                                                 << "P0200 ff88" << -120 << false << "-1.20";
    // -9 lies below -5.00, so it is clamped to -500 and sent as 0xFE0C.
    QTest::newRow("signed return below the minimum") << Signed << BigReturn << 0 << "-9"
                                                     << "P0200 fe0c" << -500 << true << "-5.00";

    // The TEC controller below zero: -2.00 C is 28.40 F; -10.00 C, the minimum, is 14.00 F.
    QTest::newRow("tec celsius slider release at -2.00")
        << TecCelsius << SliderRelease << 0xFF38 << ""
        << "P0400 ff38" << -200 << false << "-2.00";
    QTest::newRow("tec celsius return -2.5") << TecCelsius << BigReturn << 0 << "-2.5"
                                             << "P0400 ff06" << -250 << false << "-2.50";
    // 0xFC1D is -995; -995 - 10 = -1005 lies below -1000, so the step stops at the minimum 0xFC18.
    QTest::newRow("tec celsius big minus stops at the minimum")
        << TecCelsius << BigMinus << 0xFC1D << ""
        << "P0400 fc18" << -1000 << false << "-10.00";
    QTest::newRow("tec celsius return below the minimum")
        << TecCelsius << BigReturn << 0 << "-12"
        << "P0400 fc18" << -1000 << true << "-10.00";
    // -2.00 C shows as 28.40 F, slider 2840; the command stays in Celsius.
    QTest::newRow("tec fahrenheit slider release at 28.40 F")
        << TecFahrenheit << SliderRelease << 0xFF38 << ""
        << "P0400 ff38" << 2840 << false << "28.40";
    // (23 - 32) x 5 / 9 = -5.00 C, sent as -500 = 0xFE0C.
    QTest::newRow("tec fahrenheit return 23 F sends -5.00 C")
        << TecFahrenheit << BigReturn << 0 << "23"
        << "P0400 fe0c" << 2300 << false << "23.00";
    QTest::newRow("tec fahrenheit compact set 14 F sends -10.00 C")
        << TecFahrenheit << CompactSet << 0 << "14"
        << "P0400 fc18" << 1400 << false << "14.00";
    // 0 F lies below the 14.00 F minimum, so -10.00 C goes out and the lines turn red.
    QTest::newRow("tec fahrenheit return below the minimum")
        << TecFahrenheit << BigReturn << 0 << "0"
        << "P0400 fc18" << 1400 << true << "14.00";
}

void tst_ParameterController::edgeCases()
{
    QFETCH(Kind, kind);
    QFETCH(Action, action);
    QFETCH(int, startRaw);
    QFETCH(QString, typed);
    QFETCH(QString, command);
    QFETCH(int, slider);
    QFETCH(bool, red);
    QFETCH(QString, lineText);

    std::unique_ptr<Rig> rig(Rig::make(kind));
    QVERIFY(rig->spy.isValid());
    QVERIFY(rig->show());
    rig->feed(kind, startRaw);
    // rawShownValue is the set-point in slider units, so the slider follows the fed register.
    // Feeding alone must send nothing.
    QCOMPARE(rig->slider()->value(), rig->valueCmd->rawShownValue());
    QVERIFY(rig->sent().isEmpty());

    QLineEdit *line = isCompact(action) ? rig->compactLine() : rig->bigLine();
    QPushButton *setButton = isCompact(action) ? rig->compactSetButton() : rig->bigSetButton();
    QVERIFY(setButton);
    // The set button shows only once the line holds typed text.
    QVERIFY(!setButton->isVisible());
    if (!typed.isEmpty()) {
        typeInto(line, typed);
        QCOMPARE(line->text(), typed);
        QVERIFY(setButton->isVisible());
    }

    perform(*rig, action);

    // Exactly one command: the action must not emit twice, e.g. once for the clamp and once for
    // the slider move.
    QCOMPARE(rig->sent(), QStringList{command});
    QCOMPARE(rig->slider()->value(), slider);
    QCOMPARE(line->text(), lineText);
    QVERIFY(!setButton->isVisible());
    // Both lines share the red state, whichever one was acted on.
    QCOMPARE(rig->bigLine()->styleSheet(), red ? errorLineStyle : defaultLineStyle);
    QCOMPARE(rig->compactLine()->styleSheet(), red ? errorLineStyle : defaultLineStyle);
}

void tst_ParameterController::labelsFollowRegisters()
{
    std::unique_ptr<Rig> rig(Rig::make(Plain));
    QVERIFY(rig->spy.isValid());
    QVERIFY(rig->show());
    rig->feed(Plain, 1234);

    QCOMPARE(rig->big<QLabel>("titleLabel")->text(), QStringLiteral("Frequency"));
    QCOMPARE(rig->compact<QLabel>("titleCompactLabel")->text(), QStringLiteral("Frequency"));
    QCOMPARE(rig->textLabel("titleLabel")->text(), QStringLiteral("Frequency"));

    // Bound labels read prefix, number and unit with no space between them.
    QCOMPARE(rig->big<QLabel>("minLabel")->text(), QStringLiteral("min=1.00Hz"));
    QCOMPARE(rig->big<QLabel>("maxLabel")->text(), QStringLiteral("max=50.00Hz"));
    QCOMPARE(rig->compact<QLabel>("minCompactLabel")->text(), QStringLiteral("min=1.00Hz"));
    QCOMPARE(rig->compact<QLabel>("maxCompactLabel")->text(), QStringLiteral("max=50.00Hz"));
    QCOMPARE(rig->big<QLabel>("minUnitProgressLabel")->text(), QStringLiteral("1.00Hz"));
    QCOMPARE(rig->big<QLabel>("maxUnitProgressLabel")->text(), QStringLiteral("50.00Hz"));
    QCOMPARE(rig->slider()->minimum(), 100);
    QCOMPARE(rig->slider()->maximum(), 5000);
    QCOMPARE(rig->slider()->value(), 1234);

    QCOMPARE(rig->bigLine()->text(), QStringLiteral("12.34"));
    QCOMPARE(rig->compactLine()->text(), QStringLiteral("12.34"));
    QCOMPARE(rig->big<QLabel>("setValueLabel")->text(), QStringLiteral("set=12.34Hz"));
    // A grey set label marks that the control also has a measured value; setPointOnlyControl
    // expects a dark one.
    QCOMPARE(rig->big<QLabel>("setValueLabel")->styleSheet(),
             QStringLiteral("color: rgb(180, 180, 180);"));
    // typeLabel reads Real when a measured register exists; setPointOnlyControl expects Set
    // without one.
    QCOMPARE(rig->big<QLabel>("typeLabel")->text(), QStringLiteral("Real"));
    QCOMPARE(rig->big<QLabel>("currValueUnitLabel")->text(), QStringLiteral("28.00Hz"));
    QCOMPARE(rig->compact<QLabel>("realValueUnitCompactLabel")->text(),
             QStringLiteral("real=28.00Hz"));

    auto *bar = rig->big<QProgressBar>("measuredValueBar");
    QCOMPARE(bar->minimum(), 100);
    QCOMPARE(bar->maximum(), 5000);
    QCOMPARE(bar->value(), 2800);
    // The bar's chunk colour is part of its style sheet.
    QVERIFY(bar->styleSheet().contains("QProgressBar::chunk {background: rgb(254, 26, 6);}"));

    // The text view shows whichever changed last, without unit; the unit beside it.
    QCOMPARE(rig->textLabel("valueLabel")->text(), QStringLiteral("28.00"));
    QCOMPARE(rig->textLabel("unitLabel")->text(), QStringLiteral("Hz"));
    // A set-point reply after the measured one makes the text view switch to the set-point, since
    // it shows whichever changed last.
    rig->valueCmd->setRawValue(1300);
    QCOMPARE(rig->textLabel("valueLabel")->text(), QStringLiteral("13.00"));
    QCOMPARE(rig->bigLine()->text(), QStringLiteral("13.00"));
    QCOMPARE(rig->big<QLabel>("setValueLabel")->text(), QStringLiteral("set=13.00Hz"));

    // A line the operator is typing into keeps the typed text while replies arrive.
    typeInto(rig->bigLine(), "4");
    QVERIFY(rig->bigLine()->hasFocus());
    rig->valueCmd->setRawValue(1400);
    // The focused big line keeps "4" while the compact line follows the reply.
    QCOMPARE(rig->bigLine()->text(), QStringLiteral("4"));
    QCOMPARE(rig->compactLine()->text(), QStringLiteral("14.00"));

    // Slider changes that come without the handle send nothing.
    rig->slider()->setFocus();
    QTest::keyClick(rig->slider(), Qt::Key_Up);
    // Key_Up moves the slider one step, 1400 to 1401, and the compact line follows, but nothing
    // goes out without the handle being taken.
    QCOMPARE(rig->slider()->value(), 1401);
    QCOMPARE(rig->compactLine()->text(), QStringLiteral("14.01"));
    QVERIFY(rig->sent().isEmpty());
    // The next reply puts the slider back.
    rig->valueCmd->setRawValue(1400);
    QCOMPARE(rig->slider()->value(), 1400);
    QVERIFY(rig->sent().isEmpty());
}

void tst_ParameterController::negativeTemperatureInBothUnits_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<QString>("lowest");
    QTest::addColumn<QString>("highest");
    QTest::addColumn<QString>("minusTwo");
    QTest::addColumn<int>("sliderMin");
    QTest::addColumn<int>("sliderMax");
    QTest::addColumn<int>("minusTwoSteps");
    // Celsius: -10.00 to 60.00 C are slider -1000 to 6000. Fahrenheit: -10 C = 14 F and 60 C = 140
    // F, slider 1400 to 14000, and -2.00 C = 28.40 F, slider 2840.
    QTest::newRow("Celsius") << TecCelsius << degree + "C"
                             << "-10.00"
                             << "60.00"
                             << "-2.00" << -1000 << 6000 << -200;
    QTest::newRow("Fahrenheit") << TecFahrenheit << degree + "F"
                                << "14.00"
                                << "140.00"
                                << "28.40" << 1400 << 14000 << 2840;
}

// Set-point, bounds and measured value of signed temperature registers below zero: shown in
// the unit chosen, the slider spanning the whole range and standing at the set-point.
void tst_ParameterController::negativeTemperatureInBothUnits()
{
    QFETCH(Kind, kind);
    QFETCH(QString, unit);
    QFETCH(QString, lowest);
    QFETCH(QString, highest);
    QFETCH(QString, minusTwo);
    QFETCH(int, sliderMin);
    QFETCH(int, sliderMax);
    QFETCH(int, minusTwoSteps);
    std::unique_ptr<Rig> rig(Rig::make(kind));
    QVERIFY(rig->show());
    // 0xFF38 is the set-point -200, -2.00 C; measured() gives the same word.
    rig->feed(kind, 0xFF38);

    QCOMPARE(rig->big<QLabel>("minLabel")->text(), "min=" + lowest + unit);
    QCOMPARE(rig->big<QLabel>("maxLabel")->text(), "max=" + highest + unit);
    QCOMPARE(rig->compact<QLabel>("minCompactLabel")->text(), "min=" + lowest + unit);
    QCOMPARE(rig->compact<QLabel>("maxCompactLabel")->text(), "max=" + highest + unit);
    QCOMPARE(rig->slider()->minimum(), sliderMin);
    QCOMPARE(rig->slider()->maximum(), sliderMax);
    QCOMPARE(rig->slider()->value(), minusTwoSteps);
    QCOMPARE(rig->bigLine()->text(), minusTwo);
    QCOMPARE(rig->compactLine()->text(), minusTwo);
    QCOMPARE(rig->big<QLabel>("setValueLabel")->text(), "set=" + minusTwo + unit);
    QCOMPARE(rig->big<QLabel>("currValueUnitLabel")->text(), minusTwo + unit);
    QCOMPARE(rig->compact<QLabel>("realValueUnitCompactLabel")->text(), "real=" + minusTwo + unit);
    auto *bar = rig->big<QProgressBar>("measuredValueBar");
    QCOMPARE(bar->minimum(), sliderMin);
    QCOMPARE(bar->maximum(), sliderMax);
    QCOMPARE(bar->value(), minusTwoSteps);
    QCOMPARE(rig->textLabel("valueLabel")->text(), minusTwo);
    // Showing values, however many views change, sends nothing.
    QVERIFY(rig->sent().isEmpty());
}

void tst_ParameterController::firstReplyAtTheSliderStart_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<int>("raw");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("unit");

    // Before the set-point's first reply the slider keeps the form's place 50, which lies within
    // the signed kind's bounds -5.00 to 5.00 and is held at the plain kind's minimum 1.00.
    QTest::newRow("unsigned at its minimum") << Plain << 100 << "1.00"
                                             << "Hz";
    QTest::newRow("signed at the form's place") << Signed << 50 << "0.50"
                                                << "A";
}

void tst_ParameterController::firstReplyAtTheSliderStart()
{
    QFETCH(Kind, kind);
    QFETCH(int, raw);
    QFETCH(QString, text);
    QFETCH(QString, unit);

    std::unique_ptr<Rig> rig(Rig::make(kind));
    // Only the bounds answer: the slider is already at raw but the lines still show the no-value
    // mark.
    rig->feedBounds(kind);
    QCOMPARE(rig->slider()->value(), raw);
    QCOMPARE(rig->bigLine()->text(), noValue);
    // The set-point reply equals the slider's place, so the slider does not move; the lines must
    // fill in all the same.
    rig->feed(kind, raw);
    QCOMPARE(rig->slider()->value(), raw);
    QCOMPARE(rig->bigLine()->text(), text);
    QCOMPARE(rig->compactLine()->text(), text);
    QCOMPARE(rig->big<QLabel>("setValueLabel")->text(), "set=" + text + unit);
}

void tst_ParameterController::setPointReadBeforeItsBounds_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<int>("raw");
    QTest::addColumn<QString>("text");

    // Polled in code order, a set-point comes before its bounds: until they come the slider
    // spans what the register can hold, and a signed register never announces the unchanged
    // value again when they do.
    QTest::newRow("signed above the form's range") << Signed << 300 << "3.00";
    QTest::newRow("signed below zero") << Signed << -110 << "-1.10";
    QTest::newRow("unsigned above the form's range") << Plain << 2500 << "25.00";
}

void tst_ParameterController::setPointReadBeforeItsBounds()
{
    QFETCH(Kind, kind);
    QFETCH(int, raw);
    QFETCH(QString, text);

    std::unique_ptr<Rig> rig(Rig::make(kind));
    // The set-point answers before any bound.
    rig->valueCmd->setRawValue(ushort(raw));
    QCOMPARE(rig->slider()->value(), raw);
    QCOMPARE(rig->bigLine()->text(), text);
    // feed sends the bounds, then the same set-point again, which must change neither slider nor
    // lines.
    rig->feed(kind, raw);
    QCOMPARE(rig->slider()->value(), raw);
    QCOMPARE(rig->bigLine()->text(), text);
    QCOMPARE(rig->compactLine()->text(), text);
    QVERIFY(rig->big<QLabel>("setValueLabel")->text().startsWith("set=" + text));
}

void tst_ParameterController::barWithoutMeasuredValueStaysEmpty()
{
    // The bounds reach below the bar's start value 0: the bar must not show a value.
    std::unique_ptr<Rig> rig(Rig::make(Signed, AllParts & ~RealPart));
    // Bounds -500 to 500 with no measured register.
    rig->feed(Signed, 100);
    auto *bar = rig->big<QProgressBar>("measuredValueBar");
    QCOMPARE(bar->minimum(), -500);
    QCOMPARE(bar->value(), bar->minimum());
}

void tst_ParameterController::decimals_data()
{
    // Expected text of 1234 per divider: /1000 is 1.234 with 3 decimals, /100 is 12.34, /10 is
    // 123.4, /1 is 1234. A divider of 0 acts as 1, 0.1 gives 12340 with no decimals, and -10 gives
    // -123.4 shown as -123.
    QTest::addColumn<double>("divider");
    QTest::addColumn<int>("parts");
    QTest::addColumn<int>("raw");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("validatorDecimals");

    QTest::newRow("divider 1000") << 1000.0 << int(AllParts) << 1234 << "1.234" << 3;
    QTest::newRow("divider 100") << 100.0 << int(AllParts) << 1234 << "12.34" << 2;
    QTest::newRow("divider 10") << 10.0 << int(AllParts) << 1234 << "123.4" << 1;
    QTest::newRow("divider 1") << 1.0 << int(AllParts) << 1234 << "1234" << 0;
    QTest::newRow("divider 0 counts as 1") << 0.0 << int(AllParts) << 1234 << "1234" << 0;
    QTest::newRow("divider below 1") << 0.1 << int(AllParts) << 1234 << "12340" << 0;
    QTest::newRow("negative divider") << -10.0 << int(AllParts) << 1234 << "-123" << 0;
    // Without a set-point the shared validator takes its decimals from the measured register.
    QTest::newRow("no set-point, validator follows the measured value")
        << 100.0 << int(RealPart) << 1234 << "12.34" << 2;
}

void tst_ParameterController::decimals()
{
    QFETCH(double, divider);
    QFETCH(int, parts);
    QFETCH(int, raw);
    QFETCH(QString, text);
    QFETCH(int, validatorDecimals);

    auto part = [parts, divider](int which, const char *code) -> Command * {
        // Every register gets an empty unit and the row's divider, so the texts hold only the
        // number.
        return (parts & which) ? new Command(code, "", divider, 1, false) : nullptr;
    };
    Rig rig(part(MinPart, "0101"), part(MaxPart, "0102"), part(ValuePart, "0100"),
            part(RealPart, "0103"));
    if (rig.minCmd)
        rig.minCmd->setRawValue(0);
    // Bounds 0 to 60000 raw are wide enough for 1234 at every divider.
    if (rig.maxCmd)
        rig.maxCmd->setRawValue(60000);
    if (rig.valueCmd)
        rig.valueCmd->setRawValue(ushort(raw));
    if (rig.realCmd)
        rig.realCmd->setRawValue(ushort(raw));

    auto *validator = qobject_cast<const QDoubleValidator *>(rig.bigLine()->validator());
    QVERIFY(validator);
    QCOMPARE(validator->decimals(), validatorDecimals);
    // Both lines share one validator object.
    QCOMPARE(rig.compactLine()->validator(), rig.bigLine()->validator());

    if (rig.valueCmd) {
        // Called before reading the lines, which must then hold the set-point text.
        rig.control->setEditLineDefaultState();
        QCOMPARE(rig.bigLine()->text(), text);
        QCOMPARE(rig.compactLine()->text(), text);
    }
    // The text view shows the last register to change, the measured one when it exists.
    QCOMPARE(rig.textLabel("valueLabel")->text(), text);
}

void tst_ParameterController::typedAboveMaximumTurnsRedForAWhile()
{
    std::unique_ptr<Rig> rig(Rig::make(Plain));
    QVERIFY(rig->spy.isValid());
    QVERIFY(rig->show());
    rig->feed(Plain, 1234);

    typeInto(rig->bigLine(), "60");
    QTest::keyClick(rig->bigLine(), Qt::Key_Return);
    // 60 is clamped to the maximum 5000, 0x1388.
    QCOMPARE(rig->sent(), QStringList{"P0100 1388"});
    QCOMPARE(rig->bigLine()->styleSheet(), errorLineStyle);
    QCOMPARE(rig->compactLine()->styleSheet(), errorLineStyle);
    QCOMPARE(rig->slider()->value(), 5000);
    QCOMPARE(rig->bigLine()->text(), QStringLiteral("50.00"));
    QCOMPARE(rig->compactLine()->text(), QStringLiteral("50.00"));

    // A reply during the red display is shown at once.
    rig->valueCmd->setRawValue(1500);
    QCOMPARE(rig->slider()->value(), 1500);
    QCOMPARE(rig->bigLine()->text(), QStringLiteral("15.00"));
    QCOMPARE(rig->bigLine()->styleSheet(), errorLineStyle);

    // Polls until the red display ends; the lines then keep the latest reply, 15.00, and not the
    // clamped 50.00.
    QTRY_COMPARE_WITH_TIMEOUT(rig->bigLine()->styleSheet(), defaultLineStyle, resetTimeoutMs);
    QCOMPARE(rig->compactLine()->styleSheet(), defaultLineStyle);
    QCOMPARE(rig->bigLine()->text(), QStringLiteral("15.00"));
    QCOMPARE(rig->compactLine()->text(), QStringLiteral("15.00"));
    QCOMPARE(rig->slider()->value(), 1500);
    // The command already sent is not repeated.
    QCOMPARE(rig->sent().size(), 1);
}

void tst_ParameterController::sliderHeldWhileRepliesArrive()
{
    std::unique_ptr<Rig> rig(Rig::make(Plain));
    QVERIFY(rig->spy.isValid());
    QVERIFY(rig->show());
    rig->feed(Plain, 1234);
    QSlider *slider = rig->slider();

    pressHandle(slider);
    QVERIFY(slider->isSliderDown());
    // While the handle is held a reply leaves it in place.
    rig->valueCmd->setRawValue(3000);
    QCOMPARE(slider->value(), 1234);
    // Not moved yet: the lines show what the device holds.
    QCOMPARE(rig->bigLine()->text(), QStringLiteral("30.00"));

    // Dragging up by 60 pixels raises the value on this vertical slider.
    dragHandle(slider, -60);
    const int held = slider->value();
    QVERIFY(held > 1234);
    QVERIFY(held != 3000);
    // After the drag the lines show the handle's place, formatted with numberLocale and two
    // decimals, e.g. 2600 as 26.00.
    QCOMPARE(rig->bigLine()->text(), numberLocale.toString(held / 100.0, 'f', 2));
    rig->valueCmd->setRawValue(4000);
    // A reply during the drag still does not move the handle.
    QCOMPARE(slider->value(), held);
    QVERIFY(rig->sent().isEmpty());

    releaseHandle(slider);
    // The release sends held as four lower-case hex digits, e.g. 2600 as 0a28.
    QCOMPARE(rig->sent(), QStringList{QStringLiteral("P0100 %1").arg(held, 4, 16, QChar('0'))});
    // Released, the slider follows the register again.
    rig->valueCmd->setRawValue(4000);
    QCOMPARE(slider->value(), 4000);
}

void tst_ParameterController::requiredRegisters_data()
{
    QTest::addColumn<int>("parts");
    QTest::addColumn<Action>("action");
    QTest::addColumn<bool>("sends");

    // Every action needs the set-point register and no other: a bound the description does not
    // name is what the register can hold.
    const int bounds = MinPart | MaxPart;
    // Five rows per action; only the one lacking the set-point expects no command.
    for (Action action : allActions) {
        const char *name = actionName(action);
        QTest::addRow("%s with the set-point alone", name) << int(ValuePart) << action << true;
        QTest::addRow("%s with the minimum only", name)
            << int(ValuePart | MinPart) << action << true;
        QTest::addRow("%s with the maximum only", name)
            << int(ValuePart | MaxPart) << action << true;
        QTest::addRow("%s with both bounds", name) << int(ValuePart | bounds) << action << true;
        QTest::addRow("%s without set-point", name) << int(bounds | RealPart) << action << false;
    }
}

void tst_ParameterController::requiredRegisters()
{
    QFETCH(int, parts);
    QFETCH(Action, action);
    QFETCH(bool, sends);

    // Divider 1, bounds 10 to 90, set-point 50.
    std::unique_ptr<Rig> rig(Rig::make(Whole, parts));
    QVERIFY(rig->spy.isValid());
    QVERIFY(rig->show());
    rig->feed(Whole, 50);

    // Like perform(), but each typing action first enters 40, within the 10 to 90 bounds.
    switch (action) {
    case SliderRelease:
        dragAndRelease(rig->slider());
        break;
    case BigMinus:
        QTest::mouseClick(rig->big<QPushButton>("minusButton"), Qt::LeftButton);
        break;
    case BigPlus:
        QTest::mouseClick(rig->big<QPushButton>("plusButton"), Qt::LeftButton);
        break;
    case CompactMinus:
        QTest::mouseClick(rig->compact<QPushButton>("minusCompactButton"), Qt::LeftButton);
        break;
    case CompactPlus:
        QTest::mouseClick(rig->compact<QPushButton>("plusCompactButton"), Qt::LeftButton);
        break;
    case BigReturn:
        typeInto(rig->bigLine(), "40");
        QTest::keyClick(rig->bigLine(), Qt::Key_Return);
        break;
    case CompactReturn:
        typeInto(rig->compactLine(), "40");
        QTest::keyClick(rig->compactLine(), Qt::Key_Return);
        break;
    case BigSet:
        typeInto(rig->bigLine(), "40");
        QTest::mouseClick(rig->bigSetButton(), Qt::LeftButton);
        break;
    case CompactSet:
        typeInto(rig->compactLine(), "40");
        QTest::mouseClick(rig->compactSetButton(), Qt::LeftButton);
        break;
    }

    QCOMPARE(rig->sent().size(), sends ? 1 : 0);
    // The command always targets the set-point register 0100.
    if (sends)
        QVERIFY(rig->sent().first().startsWith("P0100 "));
}

void tst_ParameterController::readOnlyControl()
{
    // Only a measured register, divider 10.
    Rig rig(nullptr, nullptr, nullptr, new Command("0104", "mA", 10, 1, false));
    QVERIFY(rig.spy.isValid());
    QVERIFY(rig.show());
    QVERIFY(rig.control->isReadOnly());
    QVERIFY(rig.control->hasRealValue());

    QCOMPARE(rig.big<QLabel>("typeLabel")->text(), QStringLiteral("Real"));
    // No set-point: the set-point label and the entry lines have nothing to show, and neither
    // has the text view before the first reply.
    QCOMPARE(rig.big<QLabel>("setValueLabel")->text(), "set=" + noValue + "mA");
    QCOMPARE(rig.bigLine()->text(), noValue);
    QCOMPARE(rig.compactLine()->text(), noValue);
    QCOMPARE(rig.textLabel("valueLabel")->text(), noValue);
    QCOMPARE(rig.textLabel("unitLabel")->text(), QStringLiteral("mA"));
    auto *bar = rig.big<QProgressBar>("measuredValueBar");
    QCOMPARE(bar->value(), bar->minimum());

    // 123 / 10 = 12.3, one decimal for divider 10.
    rig.realCmd->setRawValue(123);
    QCOMPARE(bar->minimum(), 0);
    QCOMPARE(bar->maximum(), 1000);
    QCOMPARE(bar->value(), 123);
    QCOMPARE(rig.textLabel("valueLabel")->text(), QStringLiteral("12.3"));
    QCOMPARE(rig.textLabel("unitLabel")->text(), QStringLiteral("mA"));
    // The big and compact views (which the window does not show for a read-only control) do not
    // follow the measured value, and show no number of their own.
    QCOMPARE(rig.big<QLabel>("currValueUnitLabel")->text(), noValue + "mA");
    QCOMPARE(rig.compact<QLabel>("realValueUnitCompactLabel")->text(), "real=" + noValue + "mA");

    // Nothing the operator does sends anything.
    pressHandle(rig.slider());
    releaseHandle(rig.slider());
    QTest::mouseClick(rig.big<QPushButton>("plusButton"), Qt::LeftButton);
    QTest::mouseClick(rig.big<QPushButton>("minusButton"), Qt::LeftButton);
    QTest::mouseClick(rig.compact<QPushButton>("plusCompactButton"), Qt::LeftButton);
    QTest::mouseClick(rig.compact<QPushButton>("minusCompactButton"), Qt::LeftButton);
    typeInto(rig.bigLine(), "7");
    QTest::keyClick(rig.bigLine(), Qt::Key_Return);
    typeInto(rig.compactLine(), "7");
    QTest::mouseClick(rig.compactSetButton(), Qt::LeftButton);
    QVERIFY(rig.sent().isEmpty());
    // The slider stays at 50, the place it has before any set-point reply.
    QCOMPARE(rig.slider()->value(), 50);
}

void tst_ParameterController::setPointOnlyControl()
{
    std::unique_ptr<Rig> rig(Rig::make(Plain, MinPart | MaxPart | ValuePart));
    QVERIFY(rig->spy.isValid());
    QVERIFY(!rig->control->isReadOnly());
    QVERIFY(!rig->control->hasRealValue());
    // The bar goes to its minimum once.
    QCOMPARE(rig->big<QProgressBar>("measuredValueBar")->value(), 0);
    QVERIFY(rig->show());
    rig->feed(Plain, 1234);

    QCOMPARE(rig->big<QLabel>("typeLabel")->text(), QStringLiteral("Set"));
    // A dark set label marks a control without a measured value.
    QCOMPARE(rig->big<QLabel>("setValueLabel")->styleSheet(),
             QStringLiteral("color: rgb(17, 17, 17);"));
    QCOMPARE(rig->compact<QLabel>("realValueUnitCompactLabel")->styleSheet(),
             QStringLiteral("color: rgb(17, 17, 17);"));
    // Without a measured register, currValueUnitLabel and the text view show the set-point.
    QCOMPARE(rig->big<QLabel>("currValueUnitLabel")->text(), QStringLiteral("12.34Hz"));
    QCOMPARE(rig->textLabel("valueLabel")->text(), QStringLiteral("12.34"));
    QCOMPARE(rig->textLabel("unitLabel")->text(), QStringLiteral("Hz"));

    dragAndRelease(rig->slider());
    // A drag that comes back to its start still sends that place once the set-point is on show:
    // 1234 = 0x04d2.
    QCOMPARE(rig->sent(), QStringList{"P0100 04d2"});
}

void tst_ParameterController::withoutBounds_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<int>("parts");
    QTest::addColumn<Action>("action");
    QTest::addColumn<int>("startRaw");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("sliderMin");
    QTest::addColumn<int>("sliderMax");
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("red");

    // A side without a bound register is what the set-point register can hold: 0 to 65535, or
    // -32768 to 32767 for a signed one, in slider units (Fahrenheit times the divider).
    const int none = ValuePart | RealPart;
    const int minOnly = ValuePart | MinPart | RealPart;
    const int maxOnly = ValuePart | MaxPart | RealPart;
    // 50000 is 500.00 Hz, far above the 50.00 the form's bounds would give; big plus sends 50010 =
    // 0xc35a.
    QTest::newRow("device at 500.00: big plus steps from it")
        << Plain << none << BigPlus << 50000 << "" << 0 << 65535 << "P0100 c35a" << false;
    QTest::newRow("device at 500.00: big minus steps from it")
        << Plain << none << BigMinus << 50000 << "" << 0 << 65535 << "P0100 c346" << false;
    QTest::newRow("device at 500.00: compact plus steps from it")
        << Plain << none << CompactPlus << 50000 << "" << 0 << 65535 << "P0100 c351" << false;
    QTest::newRow("device at 500.00: compact minus steps from it")
        << Plain << none << CompactMinus << 50000 << "" << 0 << 65535 << "P0100 c34f" << false;
    QTest::newRow("device at 500.00: slider release sends it")
        << Plain << none << SliderRelease << 50000 << "" << 0 << 65535 << "P0100 c350" << false;
    // At 65535 plus can go no higher and sends 0xffff again.
    QTest::newRow("big plus at the top of the register")
        << Plain << none << BigPlus << 65535 << "" << 0 << 65535 << "P0100 ffff" << false;
    QTest::newRow("compact plus at the top of the register")
        << Plain << none << CompactPlus << 65535 << "" << 0 << 65535 << "P0100 ffff" << false;
    // 5 - 10 would be negative, so the step stops at 0.
    QTest::newRow("big minus near zero stops at zero")
        << Plain << none << BigMinus << 5 << "" << 0 << 65535 << "P0100 0000" << false;
    // 123.45 x 100 = 12345 = 0x3039.
    QTest::newRow("return within the register")
        << Plain << none << BigReturn << 50000 << "123.45" << 0 << 65535 << "P0100 3039" << false;
    // 700 x 100 = 70000 exceeds 65535, so 0xffff goes out and the lines turn red.
    QTest::newRow("return above what the register holds")
        << Plain << none << BigReturn << 50000 << "700" << 0 << 65535 << "P0100 ffff" << true;
    QTest::newRow("compact return below zero")
        << Plain << none << CompactReturn << 50000 << "-5" << 0 << 65535 << "P0100 0000" << true;
    QTest::newRow("compact set button within the register")
        << Plain << none << CompactSet << 50000 << "600" << 0 << 65535 << "P0100 ea60" << false;
    // 0xFF92 is -110; -110 - 10 = -120 = 0xff88.
    QTest::newRow("signed: big minus below zero")
        << Signed << none << BigMinus << 0xFF92 << "" << -32768 << 32767 << "P0200 ff88" << false;
    // -400 x 100 = -40000 lies below -32768, so 0x8000 goes out and red.
    QTest::newRow("signed: return below what the register holds")
        << Signed << none << BigReturn << 0 << "-400" << -32768 << 32767 << "P0200 8000" << true;
    QTest::newRow("signed: return above what the register holds")
        << Signed << none << BigReturn << 0 << "400" << -32768 << 32767 << "P0200 7fff" << true;
    // 0 to 655.35 degrees Celsius are 32.00 to 1211.63 F.
    QTest::newRow("fahrenheit: big plus from 77.00 F")
        << Fahrenheit << none << BigPlus << 2500 << "" << 3200 << 121163 << "P0300 09ca" << false;
    QTest::newRow("fahrenheit: return below what the register holds")
        << Fahrenheit << none << BigReturn << 2500 << "0" << 3200 << 121163 << "P0300 0000" << true;
    // -327.68 to 327.67 degrees Celsius are -557.82 to 621.81 F; -2.00 C is 28.40 F.
    QTest::newRow("tec fahrenheit: big minus below zero")
        << TecFahrenheit << none << BigMinus << 0xFF38 << "" << -55782 << 62181 << "P0400 ff32"
        << false;
    // With the minimum only, the low side is 100 and the high side the register's 65535.
    QTest::newRow("minimum only: big minus stops at the minimum")
        << Plain << minOnly << BigMinus << 105 << "" << 100 << 65535 << "P0100 0064" << false;
    QTest::newRow("minimum only: big plus far above the form's range")
        << Plain << minOnly << BigPlus << 50000 << "" << 100 << 65535 << "P0100 c35a" << false;
    QTest::newRow("minimum only: return below the minimum")
        << Plain << minOnly << BigReturn << 50000 << "0.5" << 100 << 65535 << "P0100 0064" << true;
    QTest::newRow("minimum only: return above what the register holds")
        << Plain << minOnly << BigReturn << 50000 << "700" << 100 << 65535 << "P0100 ffff" << true;
    // With the maximum only, the high side is 5000 and the low side 0.
    QTest::newRow("maximum only: big plus stops at the maximum")
        << Plain << maxOnly << BigPlus << 4997 << "" << 0 << 5000 << "P0100 1388" << false;
    QTest::newRow("maximum only: compact minus at zero stays there")
        << Plain << maxOnly << CompactMinus << 0 << "" << 0 << 5000 << "P0100 0000" << false;
    QTest::newRow("maximum only: compact return below zero")
        << Plain << maxOnly << CompactReturn << 1234 << "-1" << 0 << 5000 << "P0100 0000" << true;
}

// A control whose description names no register for a bound: it shows the device's set-point
// and its buttons and typed values work from it.
void tst_ParameterController::withoutBounds()
{
    QFETCH(Kind, kind);
    QFETCH(int, parts);
    QFETCH(Action, action);
    QFETCH(int, startRaw);
    QFETCH(QString, typed);
    QFETCH(int, sliderMin);
    QFETCH(int, sliderMax);
    QFETCH(QString, command);
    QFETCH(bool, red);

    std::unique_ptr<Rig> rig(Rig::make(kind, parts));
    QVERIFY(rig->spy.isValid());
    QVERIFY(rig->show());
    rig->feed(kind, startRaw);
    QCOMPARE(rig->slider()->minimum(), sliderMin);
    QCOMPARE(rig->slider()->maximum(), sliderMax);
    QCOMPARE(rig->slider()->value(), rig->valueCmd->rawShownValue());
    // value() is the set-point in display units; the kinds used here all have divider 100, hence
    // two decimals.
    const QString shown = numberLocale.toString(rig->valueCmd->value(), 'f', 2);
    QCOMPARE(rig->bigLine()->text(), shown);
    QCOMPARE(rig->compactLine()->text(), shown);
    QCOMPARE(rig->big<QLabel>("setValueLabel")->text(), "set=" + shown + rig->valueCmd->unitText());

    if (!typed.isEmpty())
        typeInto(isCompact(action) ? rig->compactLine() : rig->bigLine(), typed);
    perform(*rig, action);
    QCOMPARE(rig->sent(), QStringList{command});
    QCOMPARE(rig->bigLine()->styleSheet(), red ? errorLineStyle : defaultLineStyle);
}

void tst_ParameterController::boundLabelsWithoutBoundRegisters_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<int>("parts");
    QTest::addColumn<int>("setPoint");
    QTest::addColumn<QString>("low");
    QTest::addColumn<QString>("high");
    QTest::addColumn<int>("barMin");
    QTest::addColumn<int>("barMax");
    QTest::addColumn<int>("barValue");

    // A side without a bound register shows what the set-point register can hold, which is the
    // bound the control works to, and the bar spans it as the slider does; never the form's
    // texts ("min=0 Hz", "max=100.00 Hz", "6 552,5 ms").
    const int none = ValuePart | RealPart;
    // Without bounds an unsigned divider-100 register spans 0.00 to 655.35, the bar 0 to 65535,
    // showing measured 2800.
    QTest::newRow("no bounds") << Plain << none << 50000 << "0.00Hz"
                               << "655.35Hz" << 0 << 65535 << 2800;
    QTest::newRow("minimum only") << Plain << int(none | MinPart) << 50000 << "1.00Hz"
                                  << "655.35Hz" << 100 << 65535 << 2800;
    QTest::newRow("maximum only") << Plain << int(none | MaxPart) << 1234 << "0.00Hz"
                                  << "50.00Hz" << 0 << 5000 << 2800;
    QTest::newRow("signed") << Signed << none << 100 << "-327.68A"
                            << "327.67A" << -32768 << 32767 << 100;
    // Divider 1 gives whole numbers, 0 to 65535 V.
    QTest::newRow("whole numbers") << Whole << none << 50 << "0V"
                                   << "65535V" << 0 << 65535 << 42;
    // 0 C is 32.00 F and 655.35 C is 1211.63 F; the bar shows measured 24.00 C as 75.20 F, 7520.
    QTest::newRow("fahrenheit") << Fahrenheit << none << 2500 << "32.00" + degree + "F"
                                << "1211.63" + degree + "F" << 3200 << 121163 << 7520;
    // Only a set-point: the bar has no measured value and stays at 0.
    QTest::newRow("without a measured value") << Plain << int(ValuePart) << 1234 << "0.00Hz"
                                              << "655.35Hz" << 0 << 65535 << 0;
}

void tst_ParameterController::boundLabelsWithoutBoundRegisters()
{
    QFETCH(Kind, kind);
    QFETCH(int, parts);
    QFETCH(int, setPoint);
    QFETCH(QString, low);
    QFETCH(QString, high);
    QFETCH(int, barMin);
    QFETCH(int, barMax);
    QFETCH(int, barValue);

    std::unique_ptr<Rig> rig(Rig::make(kind, parts));
    // A QCOMPARE inside the lambda returns only from the lambda, so currentTestFailed is checked
    // after each call to stop the test.
    auto check = [&]() {
        QCOMPARE(rig->big<QLabel>("minLabel")->text(), "min=" + low);
        QCOMPARE(rig->big<QLabel>("maxLabel")->text(), "max=" + high);
        QCOMPARE(rig->compact<QLabel>("minCompactLabel")->text(), "min=" + low);
        QCOMPARE(rig->compact<QLabel>("maxCompactLabel")->text(), "max=" + high);
        QCOMPARE(rig->big<QLabel>("minUnitProgressLabel")->text(), low);
        QCOMPARE(rig->big<QLabel>("maxUnitProgressLabel")->text(), high);
    };
    // Known from the description alone, before any reply; the side of a bound register that
    // has not answered shows no value.
    if (!(parts & MinPart) && !(parts & MaxPart))
        check();
    if (QTest::currentTestFailed())
        return;
    // A bound register that has not yet answered shows the no-value mark with the set-point's
    // unit.
    if (parts & MaxPart)
        QCOMPARE(rig->big<QLabel>("maxLabel")->text(),
                 "max=" + noValue + rig->valueCmd->unitText());
    if (parts & MinPart)
        QCOMPARE(rig->big<QLabel>("minLabel")->text(),
                 "min=" + noValue + rig->valueCmd->unitText());

    rig->feed(kind, setPoint);
    check();
    if (QTest::currentTestFailed())
        return;
    auto *bar = rig->big<QProgressBar>("measuredValueBar");
    QCOMPARE(bar->minimum(), barMin);
    QCOMPARE(bar->maximum(), barMax);
    QCOMPARE(bar->value(), barValue);
    QCOMPARE(rig->slider()->minimum(), barMin);
    QCOMPARE(rig->slider()->maximum(), barMax);
}

// The bar spans the device's bounds. Bounds that meet or cross give it no range, which the
// toolkit draws as a busy indicator (moving, and redrawn, all the time): such a bar keeps one step
// from the lower bound and stands still. Bounds apart again give it their range exactly.
void tst_ParameterController::barSpansTheBounds_data()
{
    QTest::addColumn<int>("lower");
    QTest::addColumn<int>("upper");
    QTest::addColumn<int>("measured");
    QTest::addColumn<int>("barMin");
    QTest::addColumn<int>("barMax");
    QTest::addColumn<int>("barValue");
    QTest::newRow("apart") << 100 << 5000 << 2800 << 100 << 5000 << 2800;
    QTest::newRow("one step apart") << 0 << 1 << 1 << 0 << 1 << 1;
    QTest::newRow("measured at the lower bound") << 100 << 5000 << 100 << 100 << 5000 << 100;
    // Bounds 0 and 0 give the bar 0 to 1, one step past the lower bound.
    QTest::newRow("every register at 0") << 0 << 0 << 0 << 0 << 1 << 0;
    QTest::newRow("equal bounds") << 1200 << 1200 << 1200 << 1200 << 1201 << 1200;
    // Crossed bounds, lower 3000 and upper 1000: the bar runs 3000 to 3001.
    QTest::newRow("crossed bounds") << 3000 << 1000 << 3000 << 3000 << 3001 << 3000;
    // 65535 + 1 = 65536 lies past the 16-bit word, so the bar's range is kept in int.
    QTest::newRow("the register's top for both")
        << 65535 << 65535 << 65535 << 65535 << 65536 << 65535;
}

void tst_ParameterController::barSpansTheBounds()
{
    QFETCH(int, lower);
    QFETCH(int, upper);
    QFETCH(int, measured);
    QFETCH(int, barMin);
    QFETCH(int, barMax);
    QFETCH(int, barValue);
    std::unique_ptr<Rig> rig(Rig::make(Plain));
    QVERIFY(rig->show());
    rig->minCmd->setRawValue(ushort(lower));
    rig->maxCmd->setRawValue(ushort(upper));
    // The set-point is fed at the lower bound, so the slider is not what is tested here.
    rig->valueCmd->setRawValue(ushort(lower));
    rig->realCmd->setRawValue(ushort(measured));
    auto *bar = rig->big<QProgressBar>("measuredValueBar");
    QCOMPARE(bar->minimum(), barMin);
    QCOMPARE(bar->maximum(), barMax);
    QCOMPARE(bar->value(), barValue);
    // The other order of the replies gives the same.
    rig->maxCmd->setRawValue(ushort(upper));
    rig->minCmd->setRawValue(ushort(lower));
    QCOMPARE(bar->minimum(), barMin);
    QCOMPARE(bar->maximum(), barMax);

    // Bounds apart again give the bar exactly their range.
    rig->minCmd->setRawValue(100);
    rig->maxCmd->setRawValue(5000);
    rig->realCmd->setRawValue(2800);
    QCOMPARE(bar->minimum(), 100);
    QCOMPARE(bar->maximum(), 5000);
    QCOMPARE(bar->value(), 2800);
}

// What a register can hold in slider units depends on the temperature unit: a switch moves the
// sides that have no bound with it.
void tst_ParameterController::unitSwitchMovesTheSidesWithoutBound()
{
    // Only set-point and measured registers, so both sides are the signed register's limits.
    std::unique_ptr<Rig> rig(Rig::make(TecCelsius, ValuePart | RealPart));
    QVERIFY(rig->spy.isValid());
    QVERIFY(rig->show());
    rig->feed(TecCelsius, 0xFF38); // -2.00 C
    QCOMPARE(rig->slider()->minimum(), -32768);
    QCOMPARE(rig->slider()->maximum(), 32767);
    QCOMPARE(rig->slider()->value(), -200);

    // -327.68 to 327.67 C are -557.82 to 621.81 F; -2.00 C is 28.40 F.
    rig->valueCmd->setTemperatureSymbol(QStringLiteral("F"));
    rig->realCmd->setTemperatureSymbol(QStringLiteral("F"));
    QCOMPARE(rig->slider()->minimum(), -55782);
    QCOMPARE(rig->slider()->maximum(), 62181);
    QCOMPARE(rig->slider()->value(), 2840);
    QCOMPARE(rig->bigLine()->text(), QStringLiteral("28.40"));
    auto *bar = rig->big<QProgressBar>("measuredValueBar");
    QCOMPARE(bar->minimum(), -55782);
    QCOMPARE(bar->maximum(), 62181);
    QCOMPARE(bar->value(), 2840);
    // Big minus from 28.40 F goes to 28.30 F, -2.06 C, sent as -206 = 0xff32.
    perform(*rig, BigMinus);
    QCOMPARE(rig->sent(), QStringList{"P0400 ff32"});
}

void tst_ParameterController::noValueBeforeTheFirstReply_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<int>("parts");
    QTest::addColumn<QString>("symbol");
    QTest::addColumn<QString>("unit");

    // The symbol column, when not empty, switches every register to that symbol after show; the
    // unit column is the unit then expected.
    QTest::newRow("every register") << Plain << int(AllParts) << ""
                                    << "Hz";
    QTest::newRow("without a measured value") << Plain << int(AllParts & ~RealPart) << ""
                                              << "Hz";
    QTest::newRow("signed") << Signed << int(AllParts) << ""
                            << "A";
    // A new temperature unit announces every register anew, still without a value.
    QTest::newRow("temperature unit switched")
        << TecFahrenheit << int(AllParts) << "C" << degree + "C";
}

// Until its register has answered, a label shows that there is no value, with the register's
// unit where it carries one: the forms' own texts and a register's start value are no readings.
void tst_ParameterController::noValueBeforeTheFirstReply()
{
    QFETCH(Kind, kind);
    QFETCH(int, parts);
    QFETCH(QString, symbol);
    QFETCH(QString, unit);

    std::unique_ptr<Rig> rig(Rig::make(kind, parts));
    QVERIFY(rig->show());
    if (!symbol.isEmpty()) {
        // Every register exists in the rows that set a symbol, so the loop dereferences each one.
        for (Command *reg :
             {rig->minCmd.get(), rig->maxCmd.get(), rig->valueCmd.get(), rig->realCmd.get()})
            reg->setTemperatureSymbol(symbol);
    }
    // Which labels carry the measured value depends on this.
    const bool real = parts & RealPart;

    QCOMPARE(rig->bigLine()->text(), noValue);
    QCOMPARE(rig->compactLine()->text(), noValue);
    QCOMPARE(rig->big<QLabel>("minLabel")->text(), "min=" + noValue + unit);
    QCOMPARE(rig->big<QLabel>("maxLabel")->text(), "max=" + noValue + unit);
    QCOMPARE(rig->compact<QLabel>("minCompactLabel")->text(), "min=" + noValue + unit);
    QCOMPARE(rig->compact<QLabel>("maxCompactLabel")->text(), "max=" + noValue + unit);
    QCOMPARE(rig->big<QLabel>("minUnitProgressLabel")->text(), noValue + unit);
    QCOMPARE(rig->big<QLabel>("maxUnitProgressLabel")->text(), noValue + unit);
    // With a measured register, the set label and the compact real label show the mark.
    if (real) {
        QCOMPARE(rig->big<QLabel>("setValueLabel")->text(), "set=" + noValue + unit);
        QCOMPARE(rig->compact<QLabel>("realValueUnitCompactLabel")->text(),
                 "real=" + noValue + unit);
    }
    // The measured value, or without one the set-point.
    QCOMPARE(rig->big<QLabel>("currValueUnitLabel")->text(), noValue + unit);
    QCOMPARE(rig->textLabel("valueLabel")->text(), noValue);
    QCOMPARE(rig->textLabel("unitLabel")->text(), unit);
    auto *bar = rig->big<QProgressBar>("measuredValueBar");
    QCOMPARE(bar->value(), bar->minimum());
    QVERIFY(rig->sent().isEmpty());

    // Each reply replaces the mark of its own labels only.
    rig->valueCmd->setRawValue(1234);
    // Formatted as the controller formats, two decimals with numberLocale.
    const QString setPoint = numberLocale.toString(rig->valueCmd->value(), 'f', 2);
    QCOMPARE(rig->bigLine()->text(), setPoint);
    QCOMPARE(rig->big<QLabel>("maxLabel")->text(), "max=" + noValue + unit);
    // currValueUnitLabel shows the measured value when one exists, so the set-point reply leaves
    // it at the mark; otherwise it shows the set-point.
    if (real)
        QCOMPARE(rig->big<QLabel>("currValueUnitLabel")->text(), noValue + unit);
    else
        QCOMPARE(rig->big<QLabel>("currValueUnitLabel")->text(), setPoint + unit);
    QCOMPARE(rig->slider()->value(), rig->valueCmd->rawShownValue());
    // After a full feed no label may show the mark.
    rig->feed(kind, 1234);
    QVERIFY(!rig->big<QLabel>("maxLabel")->text().contains(noValue));
    QVERIFY(!rig->big<QLabel>("currValueUnitLabel")->text().contains(noValue));
    QVERIFY(!rig->textLabel("valueLabel")->text().contains(noValue));
}

// Before the device has told the set-point, the slider's place is no value: the step buttons
// and a release of the untouched handle send nothing; a value the operator picks does go out.
void tst_ParameterController::nothingFromTheSliderBeforeTheSetPoint()
{
    std::unique_ptr<Rig> rig(Rig::make(Plain));
    QVERIFY(rig->spy.isValid());
    QVERIFY(rig->show());
    // The bounds move the slider into their range; the lines still show no value.
    rig->feedBounds(Plain);
    // Measured 2800 lets the text view show 28.00 while the lines stay empty of a value.
    rig->realCmd->setRawValue(2800);
    // The bounds pulled the slider to their minimum, 100.
    QCOMPARE(rig->slider()->value(), 100);
    QCOMPARE(rig->bigLine()->text(), noValue);
    QCOMPARE(rig->compactLine()->text(), noValue);
    QCOMPARE(rig->big<QLabel>("setValueLabel")->text(), "set=" + noValue + "Hz");
    QCOMPARE(rig->textLabel("valueLabel")->text(), QStringLiteral("28.00"));

    for (Action action : {BigMinus, BigPlus, CompactMinus, CompactPlus, SliderRelease})
        perform(*rig, action);
    rig->slider()->setFocus();
    // Key_Up moves the slider one step without the handle, which must not send either.
    QTest::keyClick(rig->slider(), Qt::Key_Up);
    QVERIFY(rig->sent().isEmpty());
    QCOMPARE(rig->bigLine()->text(), noValue);

    // Nor does a drag: the handle moved from a place that is no value of the device's.
    pressHandle(rig->slider());
    dragHandle(rig->slider(), -60);
    // The drag went past the 101 that Key_Up left.
    QVERIFY(rig->slider()->value() > 101);
    QCOMPARE(rig->bigLine()->text(), noValue);
    QCOMPARE(rig->big<QLabel>("setValueLabel")->text(), "set=" + noValue + "Hz");
    releaseHandle(rig->slider());
    QVERIFY(rig->sent().isEmpty());

    // A typed value goes out, checked against the bounds.
    typeInto(rig->bigLine(), "20");
    QTest::keyClick(rig->bigLine(), Qt::Key_Return);
    // 20 is 2000 = 0x07d0, checked against the bounds that have answered.
    QCOMPARE(rig->sent(), QStringList{"P0100 07d0"});

    // Once the set-point has come, the buttons step from it.
    rig->valueCmd->setRawValue(1234);
    QCOMPARE(rig->bigLine()->text(), QStringLiteral("12.34"));
    perform(*rig, BigPlus);
    // 1234 + 10 = 1244 = 0x04dc.
    QCOMPARE(rig->sent().last(), QStringLiteral("P0100 04dc"));
}

void tst_ParameterController::releaseWithoutAMoveSendsNothing_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QString>("when");
    QTest::addColumn<int>("setPoint");
    QTest::addColumn<QString>("shown");

    // "shown": the set-point was on show when the handle was taken; "first reply": it came
    // while the handle was held; "dragged before": the handle was moved before it came;
    // "bound moves the handle": a new maximum pushed the held handle down, before or after the
    // operator moved it.
    for (const char *when : {"shown", "first reply", "dragged before", "bound moves the handle",
                             "bound moves the moved handle"}) {
        // The same five cases for each kind: plain 25.00, signed 0xFF92 (-1.10), and two
        // Fahrenheit kinds at 25.00 C shown as 77.00 F.
        QTest::addRow("%s, plain", when) << Plain << when << 2500 << "25.00";
        QTest::addRow("%s, signed below zero", when) << Signed << when << 0xFF92 << "-1.10";
        QTest::addRow("%s, fahrenheit", when) << Fahrenheit << when << 2500 << "77.00";
        QTest::addRow("%s, tec in fahrenheit", when) << TecFahrenheit << when << 2500 << "77.00";
    }
}

// A release sends only a place that the operator moved the handle to while the device's value
// was on show: the handle's start place, or a place the control itself put it at, is no value
// the operator chose.
void tst_ParameterController::releaseWithoutAMoveSendsNothing()
{
    QFETCH(Kind, kind);
    QFETCH(QString, when);
    QFETCH(int, setPoint);
    QFETCH(QString, shown);

    std::unique_ptr<Rig> rig(Rig::make(kind));
    QVERIFY(rig->spy.isValid());
    QVERIFY(rig->show());
    QSlider *slider = rig->slider();
    const bool boundMoves = when.startsWith("bound moves");
    // In "shown" and the bound cases the set-point is on show before the handle is taken;
    // otherwise only the bounds have answered.
    if (when == "shown" || boundMoves)
        rig->feed(kind, setPoint);
    else
        rig->feedBounds(kind);
    // The handle's place before it is taken, to check that it comes back there.
    const int start = slider->value();

    pressHandle(slider);
    QVERIFY(slider->isSliderDown());
    if (when == "dragged before") {
        // A drag while no set-point is on show; the line keeps the no-value mark.
        dragHandle(slider, -40);
        QVERIFY(slider->value() != start);
        QCOMPARE(rig->bigLine()->text(), noValue);
    }
    if (when == "first reply" || when == "dragged before") {
        rig->feed(kind, setPoint);
        // The device's value shows at once; the handle stays where it is held.
        QCOMPARE(rig->bigLine()->text(), shown);
        QCOMPARE(rig->compactLine()->text(), shown);
        QVERIFY(rig->big<QLabel>("setValueLabel")->text().startsWith("set=" + shown));
        QVERIFY(slider->isSliderDown());
    }
    if (when == "bound moves the moved handle") {
        moveHeldHandleAndBack(slider);
        QCOMPARE(slider->value(), start);
    }
    if (boundMoves) {
        const int held = slider->value();
        // A new maximum 10 raw units below the set-point pushes the held handle down; that move
        // comes from the control, not the operator.
        rig->maxCmd->setRawValue(ushort(rig->valueCmd->rawValue() - 10));
        QVERIFY(slider->value() < held);
    }
    releaseHandle(slider);
    QVERIFY(!slider->isSliderDown());

    QVERIFY(rig->sent().isEmpty());
    // Let go, the slider shows the device's value (within its range).
    QCOMPARE(slider->value(),
             qBound(slider->minimum(), rig->valueCmd->rawShownValue(), slider->maximum()));
    QCOMPARE(rig->bigLine()->text(), shown);

    // Taken again and moved, the handle's place goes out.
    dragAndRelease(slider);
    QCOMPARE(rig->sent().size(), 1);
}

void tst_ParameterController::sideOfAnUnansweredBound_data()
{
    QTest::addColumn<int>("unanswered");
    QTest::addColumn<Action>("action");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("red");

    // Plain, set-point 12.34 (04d2); the other bound answered (1.00 or 50.00). The side of the
    // bound that has not answered goes no further than the set-point.
    QTest::newRow("max: big plus stays at the set-point") << int(MaxPart) << BigPlus << ""
                                                          << "P0100 04d2" << false;
    QTest::newRow("max: compact plus stays at the set-point") << int(MaxPart) << CompactPlus << ""
                                                              << "P0100 04d2" << false;
    QTest::newRow("max: big minus steps down") << int(MaxPart) << BigMinus << ""
                                               << "P0100 04c8" << false;
    QTest::newRow("max: compact minus steps down") << int(MaxPart) << CompactMinus << ""
                                                   << "P0100 04d1" << false;
    // 20 lies above the set-point, the end of the unanswered side, so 1234 goes out and the lines
    // turn red.
    QTest::newRow("max: typed above the set-point") << int(MaxPart) << BigReturn << "20"
                                                    << "P0100 04d2" << true;
    QTest::newRow("max: typed far above the register") << int(MaxPart) << BigReturn << "1000"
                                                       << "P0100 04d2" << true;
    // 5 is 500 = 0x01f4, within 1.00 to 12.34.
    QTest::newRow("max: typed below the set-point") << int(MaxPart) << BigReturn << "5"
                                                    << "P0100 01f4" << false;
    QTest::newRow("max: compact set above the set-point") << int(MaxPart) << CompactSet << "20"
                                                          << "P0100 04d2" << true;
    // 0.5 lies below the answered minimum 1.00, which goes out as 0x0064.
    QTest::newRow("max: compact return below the minimum") << int(MaxPart) << CompactReturn << "0.5"
                                                           << "P0100 0064" << true;
    QTest::newRow("min: big minus stays at the set-point") << int(MinPart) << BigMinus << ""
                                                           << "P0100 04d2" << false;
    QTest::newRow("min: compact minus stays at the set-point") << int(MinPart) << CompactMinus << ""
                                                               << "P0100 04d2" << false;
    QTest::newRow("min: big plus steps up") << int(MinPart) << BigPlus << ""
                                            << "P0100 04dc" << false;
    QTest::newRow("min: typed below the set-point") << int(MinPart) << BigReturn << "1"
                                                    << "P0100 04d2" << true;
    // -5 lies below the set-point that ends the unanswered side.
    QTest::newRow("min: big set button below the set-point") << int(MinPart) << BigSet << "-5"
                                                             << "P0100 04d2" << true;
    // 30 is 3000 = 0x0bb8, within 12.34 to 50.00.
    QTest::newRow("min: typed above the set-point") << int(MinPart) << CompactReturn << "30"
                                                    << "P0100 0bb8" << false;
    // Both unanswered: the slider spans only the set-point.
    QTest::newRow("both: big plus") << int(MinPart | MaxPart) << BigPlus << ""
                                    << "P0100 04d2" << false;
    QTest::newRow("both: typed") << int(MinPart | MaxPart) << BigReturn << "20"
                                 << "P0100 04d2" << true;
}

void tst_ParameterController::sideOfAnUnansweredBound()
{
    QFETCH(int, unanswered);
    QFETCH(Action, action);
    QFETCH(QString, typed);
    QFETCH(QString, command);
    QFETCH(bool, red);

    std::unique_ptr<Rig> rig(Rig::make(Plain));
    QVERIFY(rig->spy.isValid());
    QVERIFY(rig->show());
    if (!(unanswered & MinPart))
        rig->minCmd->setRawValue(100);
    if (!(unanswered & MaxPart))
        rig->maxCmd->setRawValue(5000);
    rig->valueCmd->setRawValue(1234);
    rig->realCmd->setRawValue(2800);

    // The end of an unanswered side is the set-point itself.
    QCOMPARE(rig->slider()->minimum(), (unanswered & MinPart) ? 1234 : 100);
    QCOMPARE(rig->slider()->maximum(), (unanswered & MaxPart) ? 1234 : 5000);
    QCOMPARE(rig->slider()->value(), 1234);
    QCOMPARE(rig->bigLine()->text(), QStringLiteral("12.34"));
    if (unanswered & MaxPart) {
        QCOMPARE(rig->big<QLabel>("maxLabel")->text(), "max=" + noValue + "Hz");
        QCOMPARE(rig->compact<QLabel>("maxCompactLabel")->text(), "max=" + noValue + "Hz");
    }
    if (unanswered & MinPart)
        QCOMPARE(rig->big<QLabel>("minLabel")->text(), "min=" + noValue + "Hz");

    if (!typed.isEmpty())
        typeInto(isCompact(action) ? rig->compactLine() : rig->bigLine(), typed);
    perform(*rig, action);
    QCOMPARE(rig->sent(), QStringList{command});
    QCOMPARE(rig->bigLine()->styleSheet(), red ? errorLineStyle : defaultLineStyle);
    QCOMPARE(rig->compactLine()->styleSheet(), red ? errorLineStyle : defaultLineStyle);
}

// A bound that answers late (or once, after being rejected) opens its side from then on.
void tst_ParameterController::boundAnsweringLateOpensItsSide()
{
    std::unique_ptr<Rig> rig(Rig::make(Plain));
    QVERIFY(rig->spy.isValid());
    QVERIFY(rig->show());
    rig->minCmd->setRawValue(100);
    rig->valueCmd->setRawValue(1234);

    // Dragged to the top, the handle is at the set-point.
    pressHandle(rig->slider());
    // Down by 30 and then up by 2000 pixels pushes the handle to its top, which is the set-point
    // 1234 while the maximum has not answered.
    dragHandle(rig->slider(), 30);
    dragHandle(rig->slider(), -2000);
    QCOMPARE(rig->slider()->value(), 1234);
    releaseHandle(rig->slider());
    QCOMPARE(rig->sent(), QStringList{"P0100 04d2"});

    // The device takes a lower value; the top follows it down.
    rig->valueCmd->setRawValue(1000);
    // A lower set-point lowers that top with it.
    QCOMPARE(rig->slider()->maximum(), 1000);
    perform(*rig, BigPlus);
    // Plus stays at the top and sends 1000 = 0x03e8.
    QCOMPARE(rig->sent().last(), QStringLiteral("P0100 03e8"));

    rig->maxCmd->setRawValue(5000);
    QCOMPARE(rig->big<QLabel>("maxLabel")->text(), QStringLiteral("max=50.00Hz"));
    QCOMPARE(rig->slider()->maximum(), 5000);
    QCOMPARE(rig->slider()->value(), 1000);
    perform(*rig, BigPlus);
    // Once the maximum answered, plus steps freely: 1000 + 10 = 1010 = 0x03f2.
    QCOMPARE(rig->sent().last(), QStringLiteral("P0100 03f2"));
    typeInto(rig->bigLine(), "40");
    perform(*rig, BigReturn);
    // 40 is 4000 = 0x0fa0, within the bounds, so the line stays in its normal sheet.
    QCOMPARE(rig->sent().last(), QStringLiteral("P0100 0fa0"));
    QCOMPARE(rig->bigLine()->styleSheet(), defaultLineStyle);
}

void tst_ParameterController::setPointThatNeverAnswers_data()
{
    QTest::addColumn<int>("answered");
    QTest::addColumn<Action>("action");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("red");

    // The bounds 1.00 and 50.00, each answered or not; the set-point never.
    const int both = MinPart | MaxPart;
    // Every move action sends nothing without a set-point, whether or not the bounds answered.
    for (Action move : moveActions) {
        QTest::addRow("%s, bounds answered", actionName(move)) << both << move << ""
                                                               << "" << false;
        QTest::addRow("%s, no bound answered", actionName(move)) << 0 << move << ""
                                                                 << "" << false;
    }
    // A typed value within known bounds needs no set-point; with a bound unknown too, the
    // control cannot tell how far that side goes, and takes nothing.
    QTest::newRow("typed, bounds answered") << both << BigReturn << "20"
                                            << "P0100 07d0" << false;
    // 60 lies above the answered 50.00, which goes out as 0x1388 in red.
    QTest::newRow("typed above, bounds answered") << both << BigReturn << "60"
                                                  << "P0100 1388" << true;
    QTest::newRow("compact set, bounds answered") << both << CompactSet << "20"
                                                  << "P0100 07d0" << false;
    QTest::newRow("typed, maximum unanswered") << int(MinPart) << BigReturn << "20"
                                               << "" << true;
    QTest::newRow("typed, minimum unanswered") << int(MaxPart) << CompactReturn << "20"
                                               << "" << true;
    QTest::newRow("big set, no bound answered") << 0 << BigSet << "20"
                                                << "" << true;
    // 2 lies within the answered minimum, but the maximum is unknown, so nothing goes out and the
    // lines turn red.
    QTest::newRow("compact set, maximum unanswered") << int(MinPart) << CompactSet << "2"
                                                     << "" << true;
}

void tst_ParameterController::setPointThatNeverAnswers()
{
    QFETCH(int, answered);
    QFETCH(Action, action);
    QFETCH(QString, typed);
    QFETCH(QString, command);
    QFETCH(bool, red);

    std::unique_ptr<Rig> rig(Rig::make(Plain));
    QVERIFY(rig->spy.isValid());
    QVERIFY(rig->show());
    if (answered & MinPart)
        rig->minCmd->setRawValue(100);
    if (answered & MaxPart)
        rig->maxCmd->setRawValue(5000);
    // Measured 2800 gives the other views a value while the set-point stays silent.
    rig->realCmd->setRawValue(2800);

    QLineEdit *line = isCompact(action) ? rig->compactLine() : rig->bigLine();
    if (!typed.isEmpty())
        typeInto(line, typed);
    perform(*rig, action);
    QCOMPARE(rig->sent(), command.isEmpty() ? QStringList() : QStringList{command});
    QCOMPARE(rig->bigLine()->styleSheet(), red ? errorLineStyle : defaultLineStyle);
    // The lines hold the mark whenever nothing was typed.
    if (typed.isEmpty()) {
        QCOMPARE(rig->bigLine()->text(), noValue);
        QCOMPARE(rig->compactLine()->text(), noValue);
    }
    // The red display ends with the no-value mark: there is still nothing to show.
    if (red && command.isEmpty()) {
        QTRY_COMPARE_WITH_TIMEOUT(rig->bigLine()->styleSheet(), defaultLineStyle, resetTimeoutMs);
        QCOMPARE(rig->bigLine()->text(), noValue);
        QCOMPARE(rig->compactLine()->text(), noValue);
        QVERIFY(rig->sent().isEmpty());
    }
}

void tst_ParameterController::setPointOutsideTheBounds_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<int>("parts");
    QTest::addColumn<int>("low");
    QTest::addColumn<int>("high");
    QTest::addColumn<int>("setPoint");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("sliderEnd");
    QTest::addColumn<Action>("action");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("command");

    // The device holds a value beyond a bound (a bound just lowered, or a device that takes
    // more than it says): the control shows it, the slider stands at its end, and a step goes
    // from the device's value towards the bounds and stays within them. A step that cannot go
    // its way within the bounds sends nothing.
    const int all = AllParts;
    const int noReal = AllParts & ~RealPart;
    // Bounds 1.00 to 5.00 while the device holds 8.00: minus sends the maximum 500 = 0x01f4.
    QTest::newRow("above: big minus sends the maximum")
        << Plain << all << 100 << 500 << 800 << "8.00" << 500 << BigMinus << ""
        << "P0100 01f4";
    QTest::newRow("above: compact minus sends the maximum")
        << Plain << all << 100 << 500 << 800 << "8.00" << 500 << CompactMinus << ""
        << "P0100 01f4";
    // Plus cannot move up within the bounds, so nothing goes out.
    QTest::newRow("above: big plus sends nothing")
        << Plain << all << 100 << 500 << 800 << "8.00" << 500 << BigPlus << ""
        << "";
    QTest::newRow("above: compact plus sends nothing")
        << Plain << all << 100 << 500 << 800 << "8.00" << 500 << CompactPlus << ""
        << "";
    // 4 is 400 = 0x0190.
    QTest::newRow("above: typed within the bounds")
        << Plain << all << 100 << 500 << 800 << "8.00" << 500 << BigReturn << "4"
        << "P0100 0190";
    // 4.5 is 450 = 0x01c2.
    QTest::newRow("above: compact set within the bounds")
        << Plain << all << 100 << 500 << 800 << "8.00" << 500 << CompactSet << "4.5"
        << "P0100 01c2";
    // Bounds 0 to 10.00 and a device at 100.00, raw 10000; minus sends 1000 = 0x03e8.
    QTest::newRow("far above, without a measured value")
        << Plain << noReal << 0 << 1000 << 10000 << "100.00" << 1000 << BigMinus << ""
        << "P0100 03e8";
    // The device holds 0.50, below the minimum 1.00; plus sends the minimum 0x0064.
    QTest::newRow("below: big plus sends the minimum")
        << Plain << all << 100 << 500 << 50 << "0.50" << 100 << BigPlus << ""
        << "P0100 0064";
    QTest::newRow("below: compact plus sends the minimum")
        << Plain << all << 100 << 500 << 50 << "0.50" << 100 << CompactPlus << ""
        << "P0100 0064";
    QTest::newRow("below: big minus sends nothing")
        << Plain << all << 100 << 500 << 50 << "0.50" << 100 << BigMinus << ""
        << "";
    QTest::newRow("below: compact minus sends nothing")
        << Plain << all << 100 << 500 << 50 << "0.50" << 100 << CompactMinus << ""
        << "";
    // 0 to 20 degrees Celsius are 32.00 to 68.00 F; the device holds 30.00 C, 86.00 F.
    QTest::newRow("fahrenheit above: big minus sends the maximum")
        << Fahrenheit << all << 0 << 2000 << 3000 << "86.00" << 6800 << BigMinus << ""
        << "P0300 07d0";
    QTest::newRow("fahrenheit above: big plus sends nothing")
        << Fahrenheit << all << 0 << 2000 << 3000 << "86.00" << 6800 << BigPlus << ""
        << "";
    // -10.00 to 60.00 C; the device holds -20.00 C, -4.00 F.
    QTest::newRow("tec fahrenheit below: compact plus sends the minimum")
        << TecFahrenheit << all << 0xFC18 << 6000 << 0xF830 << "-4.00" << 1400 << CompactPlus << ""
        << "P0400 fc18";
}

void tst_ParameterController::setPointOutsideTheBounds()
{
    QFETCH(Kind, kind);
    QFETCH(int, parts);
    QFETCH(int, low);
    QFETCH(int, high);
    QFETCH(int, setPoint);
    QFETCH(QString, shown);
    QFETCH(int, sliderEnd);
    QFETCH(Action, action);
    QFETCH(QString, typed);
    QFETCH(QString, command);

    std::unique_ptr<Rig> rig(Rig::make(kind, parts));
    QVERIFY(rig->spy.isValid());
    QVERIFY(rig->show());
    // feed with 0 first makes every register answer once, so the row's values below arrive as
    // later replies.
    rig->feed(kind, 0);
    rig->minCmd->setRawValue(ushort(low));
    rig->maxCmd->setRawValue(ushort(high));
    rig->valueCmd->setRawValue(ushort(setPoint));
    const QString unit = rig->valueCmd->unitText();

    // The slider stands at the end nearest the device's value.
    QCOMPARE(rig->slider()->value(), sliderEnd);
    QCOMPARE(rig->bigLine()->text(), shown);
    QCOMPARE(rig->compactLine()->text(), shown);
    if (rig->realCmd)
        QCOMPARE(rig->big<QLabel>("setValueLabel")->text(), "set=" + shown + unit);
    else
        QCOMPARE(rig->big<QLabel>("currValueUnitLabel")->text(), shown + unit);
    QCOMPARE(rig->textLabel("valueLabel")->text(), shown);

    // The bounds move while the device's value stays: the labels keep showing it.
    rig->maxCmd->setRawValue(ushort(high));
    rig->minCmd->setRawValue(ushort(low));
    QCOMPARE(rig->bigLine()->text(), shown);
    QCOMPARE(rig->slider()->value(), sliderEnd);

    if (!typed.isEmpty())
        typeInto(isCompact(action) ? rig->compactLine() : rig->bigLine(), typed);
    perform(*rig, action);
    QCOMPARE(rig->sent(), command.isEmpty() ? QStringList() : QStringList{command});
    // No row expects red.
    QCOMPARE(rig->bigLine()->styleSheet(), defaultLineStyle);
    // The slider stays within its range after the action.
    QVERIFY(rig->slider()->value() >= rig->slider()->minimum());
    QVERIFY(rig->slider()->value() <= rig->slider()->maximum());
}

void tst_ParameterController::valuesTheRegisterCannotHold_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<int>("setPoint");
    QTest::addColumn<Action>("action");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("command");

    // A value past the register's 16 bits would go out cut to them, as another value (400.00
    // degrees as 9c40, read as -255.36): it is refused and the lines turn red. The slider and the
    // step buttons end at what the register holds.
    const QString refused;
    // The TEC set-point is signed at divider 100, so its top is 32767 = 327.67 and 400 is refused.
    QTest::newRow("tec: typed 400, the bound shown")
        << "tec" << 2500 << BigReturn << "400" << refused;
    QTest::newRow("tec: typed 350") << "tec" << 2500 << BigReturn << "350" << refused;
    QTest::newRow("tec: typed past the bound, held at it")
        << "tec" << 2500 << BigReturn << "500" << refused;
    // 327.67 is 32767 = 0x7fff, the last value the register holds.
    QTest::newRow("tec: typed the top of 16 bits") << "tec" << 2500 << BigReturn << "327.67"
                                                   << "P0400 7fff";
    QTest::newRow("tec: typed one step past the top")
        << "tec" << 2500 << BigReturn << "327.68" << refused;
    // -327.68 is -32768 = 0x8000.
    QTest::newRow("tec: typed the bottom of 16 bits") << "tec" << 2500 << BigReturn << "-327.68"
                                                      << "P0400 8000";
    QTest::newRow("tec: typed one step below the bottom")
        << "tec" << 2500 << BigReturn << "-327.69" << refused;
    QTest::newRow("tec: compact return 400") << "tec" << 2500 << CompactReturn << "400" << refused;
    QTest::newRow("tec: big set button 400") << "tec" << 2500 << BigSet << "400" << refused;
    QTest::newRow("tec: compact set button 400") << "tec" << 2500 << CompactSet << "400" << refused;
    // 32760 + 10 would pass 32767, so the step stops at 0x7fff.
    QTest::newRow("tec: big plus near the top") << "tec" << 32760 << BigPlus << ""
                                                << "P0400 7fff";
    QTest::newRow("tec: compact plus at the top") << "tec" << 32767 << CompactPlus << ""
                                                  << "P0400 7fff";
    QTest::newRow("tec: big minus near the bottom") << "tec" << -32760 << BigMinus << ""
                                                    << "P0400 8000";
    QTest::newRow("tec: slider to its top") << "tec" << 2500 << SliderRelease << ""
                                            << "P0400 7fff";
    // The current set-point is unsigned at divider 1000, so 65.535 is 0xffff and 100 would be
    // 100000.
    QTest::newRow("current: typed 100, the bound shown")
        << "current" << 50000 << BigReturn << "100" << refused;
    QTest::newRow("current: typed the top of 16 bits")
        << "current" << 50000 << BigReturn << "65.535"
        << "P0100 ffff";
    QTest::newRow("current: typed one step past the top")
        << "current" << 50000 << BigReturn << "65.536" << refused;
    QTest::newRow("current: compact set button 100")
        << "current" << 50000 << CompactSet << "100" << refused;
    // 65530 + 10 would pass 65535, so the step stops at 0xffff.
    QTest::newRow("current: big plus near the top") << "current" << 65530 << BigPlus << ""
                                                    << "P0100 ffff";
    QTest::newRow("current: slider to its top") << "current" << 50000 << SliderRelease << ""
                                                << "P0100 ffff";
}

void tst_ParameterController::valuesTheRegisterCannotHold()
{
    QFETCH(QString, fixture);
    QFETCH(int, setPoint);
    QFETCH(Action, action);
    QFETCH(QString, typed);
    QFETCH(QString, command);

    std::unique_ptr<Rig> rig(makeWideBounds(fixture, setPoint));
    QVERIFY(rig->spy.isValid());
    QVERIFY(rig->show());
    // The bounds are shown as the device reported them.
    QCOMPARE(rig->big<QLabel>("maxLabel")->text(),
             fixture == "tec" ? "max=400.00" + degree + "C" : QStringLiteral("max=100.000mA"));
    if (!typed.isEmpty())
        typeInto(isCompact(action) ? rig->compactLine() : rig->bigLine(), typed);
    if (action == SliderRelease) {
        // The drag is done by setting the held handle to its maximum directly; the release then
        // sends that place.
        pressHandle(rig->slider());
        rig->slider()->setSliderPosition(rig->slider()->maximum());
        releaseHandle(rig->slider());
    } else {
        perform(*rig, action);
    }
    QCOMPARE(rig->sent(), command.isEmpty() ? QStringList() : QStringList{command});
    // A refused value is red, a sent one is not.
    const QString style = command.isEmpty() ? errorLineStyle : defaultLineStyle;
    QCOMPARE(rig->bigLine()->styleSheet(), style);
    QCOMPARE(rig->compactLine()->styleSheet(), style);
    // The slider spans what the register holds.
    QCOMPARE(rig->slider()->minimum(), rig->valueCmd->lowestRaw());
    QCOMPARE(rig->slider()->maximum(), rig->valueCmd->highestRaw());
    if (command.isEmpty()) {
        // A refusal lasts as a typed value beyond the bounds does, and sends nothing later.
        QTRY_COMPARE_WITH_TIMEOUT(rig->bigLine()->styleSheet(), defaultLineStyle, resetTimeoutMs);
        QVERIFY(rig->sent().isEmpty());
    }
}

// The title and the units come from the description: every label shows them as written, and a
// picture they name is never read (a pipe there would stall the window).
void tst_ParameterController::descriptionTextsShownAsWritten()
{
    MarkupProbe probe;
    QVERIFY(probe.isMade());
    // The probe's image text is appended to both the title and the unit.
    const QString image = probe.image();
    const QString title = "<b>Current</b>" + image;
    const QString unit = "<i>mA</i>" + image;

    // Divider 10 on every register.
    Rig rig(new Command("0101", unit, 10, 1, false), new Command("0102", unit, 10, 1, false),
            new Command("0100", unit, 10, 1, false), new Command("0103", unit, 10, 1, false),
            title);
    QVERIFY(rig.show());
    // The Plain words are used, so the maximum 5000 at divider 10 is shown as 500.0.
    rig.feed(Plain, 1234);
    QVERIFY(probe.nothingReadBy(
        {rig.control->bigForm(), rig.control->compactForm(), rig.control->textForm()}));

    QVERIFY(showsAsWritten(rig.big<QLabel>("titleLabel"), title));
    QVERIFY(showsAsWritten(rig.compact<QLabel>("titleCompactLabel"), title));
    QVERIFY(showsAsWritten(rig.textLabel("titleLabel"), title));
    QVERIFY(showsAsWritten(rig.big<QLabel>("maxLabel"), "max=500.0" + unit));
    QVERIFY(showsAsWritten(rig.textLabel("unitLabel"), unit));
}

void tst_ParameterController::decimalCommaLocale()
{
    // Puts back the C locale however this test ends.
    LocaleGuard restore;
    numberLocale = QLocale(QLocale::German);
    std::unique_ptr<Rig> rig(Rig::make(Plain));
    QVERIFY(rig->spy.isValid());
    QVERIFY(rig->show());
    rig->feed(Plain, 1234);

    QCOMPARE(rig->bigLine()->text(), QStringLiteral("12,34"));
    QCOMPARE(rig->compactLine()->text(), QStringLiteral("12,34"));
    QCOMPARE(rig->big<QLabel>("minLabel")->text(), QStringLiteral("min=1,00Hz"));
    QCOMPARE(rig->big<QLabel>("setValueLabel")->text(), QStringLiteral("set=12,34Hz"));
    QCOMPARE(rig->big<QLabel>("currValueUnitLabel")->text(), QStringLiteral("28,00Hz"));
    QCOMPARE(rig->textLabel("valueLabel")->text(), QStringLiteral("28,00"));

    // Typed with a comma; 20,5 is 2050 = 0x0802.
    typeInto(rig->bigLine(), "20,5");
    QCOMPARE(rig->bigLine()->text(), QStringLiteral("20,5"));
    QTest::keyClick(rig->bigLine(), Qt::Key_Return);
    QCOMPARE(rig->sent(), QStringList{"P0100 0802"});
    // The compact line shows the sent value with two decimals in the same locale.
    QCOMPARE(rig->compactLine()->text(), QStringLiteral("20,50"));

    typeInto(rig->compactLine(), "7,5");
    QTest::keyClick(rig->compactLine(), Qt::Key_Return);
    QCOMPARE(rig->sent().last(), QStringLiteral("P0100 02ee"));

    // The compact step buttons read the line's number with the same locale.
    typeInto(rig->compactLine(), "49,99");
    QTest::mouseClick(rig->compact<QPushButton>("plusCompactButton"), Qt::LeftButton);
    // The step goes from the last sent 750 to 751 = 0x02ef, not from the typed 49,99.
    QCOMPARE(rig->sent().last(), QStringLiteral("P0100 02ef"));
}

void tst_ParameterController::enableStateAndPin()
{
    std::unique_ptr<Rig> rig(Rig::make(Plain));
    QVERIFY(rig->show());
    auto *pin = rig->big<QPushButton>("pinButton");

    // Disabling covers the slider, both lines and all four step buttons, but not the pin.
    rig->control->setEnableState(false);
    for (QWidget *widget :
         {static_cast<QWidget *>(rig->slider()), static_cast<QWidget *>(rig->bigLine()),
          static_cast<QWidget *>(rig->compactLine()),
          static_cast<QWidget *>(rig->big<QPushButton>("minusButton")),
          static_cast<QWidget *>(rig->big<QPushButton>("plusButton")),
          static_cast<QWidget *>(rig->compact<QPushButton>("minusCompactButton")),
          static_cast<QWidget *>(rig->compact<QPushButton>("plusCompactButton"))})
        QVERIFY2(!widget->isEnabled(), qPrintable(widget->objectName()));
    QVERIFY(pin->isEnabled());
    // The set button is disabled with its line.
    QVERIFY(!rig->bigSetButton()->isEnabled());
    rig->control->setEnableState(true);
    QVERIFY(rig->slider()->isEnabled());
    QVERIFY(rig->compactLine()->isEnabled());

    QVERIFY(!rig->control->isPinned());
    // Each click on the pin toggles both isPinned and the button's checked state.
    QTest::mouseClick(pin, Qt::LeftButton);
    QVERIFY(rig->control->isPinned());
    QVERIFY(pin->isChecked());
    QTest::mouseClick(pin, Qt::LeftButton);
    QVERIFY(!rig->control->isPinned());
    QVERIFY(!pin->isChecked());
}

void tst_ParameterController::registersDeletedWhileResetPending()
{
    std::unique_ptr<Rig> orphan(Rig::make(Plain));
    QVERIFY(orphan->spy.isValid());
    QVERIFY(orphan->show());
    orphan->feed(Plain, 1234);
    // 60 above the maximum turns the lines red and leaves a reset pending.
    typeInto(orphan->bigLine(), "60");
    QTest::keyClick(orphan->bigLine(), Qt::Key_Return);
    QCOMPARE(orphan->bigLine()->styleSheet(), errorLineStyle);
    QCOMPARE(orphan->sent().size(), 1);

    // The description is unloaded: its registers go first.
    orphan->minCmd.reset();
    orphan->maxCmd.reset();
    orphan->valueCmd.reset();
    orphan->realCmd.reset();

    // Every handler now does nothing.
    pressHandle(orphan->slider());
    releaseHandle(orphan->slider());
    QTest::mouseClick(orphan->big<QPushButton>("plusButton"), Qt::LeftButton);
    QTest::mouseClick(orphan->compact<QPushButton>("minusCompactButton"), Qt::LeftButton);
    typeInto(orphan->bigLine(), "20");
    QTest::keyClick(orphan->bigLine(), Qt::Key_Return);
    QTest::mouseClick(orphan->bigSetButton(), Qt::LeftButton);
    typeInto(orphan->compactLine(), "20");
    QTest::mouseClick(orphan->compactSetButton(), Qt::LeftButton);
    // hideRealValue in both directions must cope with the missing registers.
    orphan->control->hideRealValue(false);
    orphan->control->hideRealValue(true);
    QCOMPARE(orphan->sent().size(), 1);

    // A control with live registers whose red display starts later: once it has ended, the
    // orphan's reset has run too.
    std::unique_ptr<Rig> witness(Rig::make(Plain));
    QVERIFY(witness->show());
    witness->feed(Plain, 1234);
    typeInto(witness->bigLine(), "60");
    QTest::keyClick(witness->bigLine(), Qt::Key_Return);
    QCOMPARE(witness->bigLine()->styleSheet(), errorLineStyle);
    // The witness' reset was started later than the orphan's, so when this wait ends the orphan's
    // has run too.
    QTRY_COMPARE_WITH_TIMEOUT(witness->bigLine()->styleSheet(), defaultLineStyle, resetTimeoutMs);

    // Without a set-point register the reset had nothing to show.
    QCOMPARE(orphan->bigLine()->styleSheet(), errorLineStyle);
    QCOMPARE(orphan->sent().size(), 1);

    // A control deleted with its reset pending cancels it.
    typeInto(witness->bigLine(), "60");
    QTest::keyClick(witness->bigLine(), Qt::Key_Return);
    // Both controllers are deleted with a reset pending; the last rig then has to complete its own
    // red display.
    witness->control.reset();
    orphan->control.reset();
    std::unique_ptr<Rig> last(Rig::make(Plain));
    QVERIFY(last->show());
    last->feed(Plain, 1234);
    typeInto(last->bigLine(), "60");
    QTest::keyClick(last->bigLine(), Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(last->bigLine()->styleSheet(), defaultLineStyle, resetTimeoutMs);
}

void tst_ParameterController::deletedViewsAreSkipped()
{
    std::unique_ptr<Rig> rig(Rig::make(Plain));
    QVERIFY(rig->spy.isValid());
    QVERIFY(rig->show());
    // The compact line and label are kept before anything is deleted.
    QLineEdit *compactLine = rig->compactLine();
    auto *minCompact = rig->compact<QLabel>("minCompactLabel");

    // The main window may delete views it holds.
    delete rig->control->bigForm();
    delete rig->control->textForm();
    QVERIFY(!rig->control->bigForm());
    QVERIFY(!rig->control->textForm());
    QVERIFY(rig->control->compactForm());

    rig->feed(Plain, 1234);
    QCOMPARE(minCompact->text(), QStringLiteral("min=1.00Hz"));
    QCOMPARE(rig->compact<QLabel>("realValueUnitCompactLabel")->text(),
             QStringLiteral("real=28.00Hz"));
    rig->control->hideRealValue(true);
    rig->control->hideRealValue(false);
    rig->control->setEnableState(false);
    rig->control->setEnableState(true);

    typeInto(compactLine, "20");
    QTest::keyClick(compactLine, Qt::Key_Return);
    QCOMPARE(rig->sent(), QStringList{"P0100 07d0"});
    typeInto(compactLine, "99");
    QTest::keyClick(compactLine, Qt::Key_Return);
    QCOMPARE(compactLine->styleSheet(), errorLineStyle);
    QCOMPARE(rig->sent().last(), QStringLiteral("P0100 1388"));
    QTRY_COMPARE_WITH_TIMEOUT(compactLine->styleSheet(), defaultLineStyle, resetTimeoutMs);
    // After the red display the line shows the set-point 12.34, since no reply reported the 20
    // that was sent.
    QCOMPARE(compactLine->text(), QStringLiteral("12.34"));

    // The controller is destroyed before the rest of the rig.
    rig->control.reset();
}

void tst_ParameterController::missingForms()
{
    BundleSwap restore;
    // The registers live on the stack and outlive both controllers built below.
    Command lower("0101", "Hz", 100, 1, false);
    Command upper("0102", "Hz", 100, 1, false);
    Command setPoint("0100", "Hz", 100, 1, false);
    Command real("0103", "Hz", 100, 1, false);

    // The big form cut off, the text form missing, the compact one in place.
    Q_CLEANUP_RESOURCE(resources);
    Q_INIT_RESOURCE(brokenforms);
    // ignoreMessage must come before the warning is printed, so before the controller is built.
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("cannot build the form :/forms/parambigwidget.ui: .+"));
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("cannot open the form :/forms/paramtextwidget.ui"));
    {
        // This scope destroys the host, spy and control before the bundle is swapped again.
        ParameterController control("Frequency", &lower, &upper, &setPoint, &real);
        QSignalSpy spy(&control, &ParameterController::changeValue);
        QVERIFY(spy.isValid());
        QVERIFY(!control.bigForm());
        QVERIFY(!control.textForm());
        QVERIFY(control.compactForm());

        lower.setRawValue(100);
        upper.setRawValue(5000);
        setPoint.setRawValue(1234);
        real.setRawValue(2800);
        auto *line = control.compactForm()->findChild<QLineEdit *>("currValueCompactLine");
        QCOMPARE(control.compactForm()->findChild<QLabel *>("realValueUnitCompactLabel")->text(),
                 QStringLiteral("real=28.00Hz"));
        QCOMPARE(control.compactForm()->findChild<QLabel *>("maxCompactLabel")->text(),
                 QStringLiteral("max=50.00Hz"));

        QWidget host;
        auto *layout = new QHBoxLayout(&host);
        layout->addWidget(control.compactForm());
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        typeInto(line, "20");
        QTest::keyClick(line, Qt::Key_Return);
        // 20 is 2000 = 0x07d0, sent from the compact line alone.
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("P0100 07d0"));
        // The step buttons and the compact "set" button carry the slider's value, which is gone.
        QTest::mouseClick(control.compactForm()->findChild<QPushButton *>("plusCompactButton"),
                          Qt::LeftButton);
        QCOMPARE(spy.count(), 1);
    }

    // No form at all.
    Q_CLEANUP_RESOURCE(brokenforms);
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("cannot open the form :/forms/parambigwidget.ui"));
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("cannot open the form :/forms/paramcompactwidget.ui"));
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("cannot open the form :/forms/paramtextwidget.ui"));
    ParameterController bare("Frequency", &lower, &upper, &setPoint, &real);
    QSignalSpy spy(&bare, &ParameterController::changeValue);
    QVERIFY(!bare.bigForm());
    QVERIFY(!bare.compactForm());
    QVERIFY(!bare.textForm());
    // Every register answers, so each slot runs with values to show.
    setPoint.setRawValue(1000);
    real.setRawValue(1000);
    lower.setRawValue(10);
    upper.setRawValue(6000);
    // Every slot copes with the missing widgets.
    const QMetaObject *meta = bare.metaObject();
    // methodOffset skips the slots inherited from QObject, so only ParameterController's own are
    // called. A slot with no parameter is called bare, one whose first parameter is bool gets
    // false, and the others get the int 700.
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        if (method.methodType() != QMetaMethod::Slot)
            continue;
        if (method.parameterCount() == 0)
            QVERIFY(method.invoke(&bare, Qt::DirectConnection));
        else if (method.parameterType(0) == QMetaType::Bool)
            QVERIFY(method.invoke(&bare, Qt::DirectConnection, Q_ARG(bool, false)));
        else
            QVERIFY(method.invoke(&bare, Qt::DirectConnection, Q_ARG(int, 700)));
    }
    // None of those calls sends a command.
    QVERIFY(spy.isEmpty());
}

// Generates main(), which creates the application object and runs the private slots in declaration
// order.
QTEST_MAIN(tst_ParameterController)
#include "tst_parametercontroller.moc"
