/*
 * Drives a real main window against the bench's simulated device and checks what the panel built
 * from a description shows and what it puts on the wire. Each test sets the simulator's model and
 * registers, and installs a description when it needs its own, before start() builds the window;
 * connectAndLoad then brings it to a loaded description. After that, operator actions are played
 * on the widgets. The results are read back in three places: lines the device received ("P<code>
 * <hex>" sets, "J<code>" reads), the simulator's register values, and console lines such as "<-
 * K<code>:<hex>". The bench and console come from Session and are set up and torn down around
 * every test. The slider helpers, setCommandsFor and Question only read or answer what the window
 * does, and never reach into it.
 */
#include "devicedialoguetools.h"

#include "dialogs/aboutdevicedialog.h"
#include "dialogs/calibratedialog.h"
#include "dialogs/changelimitsdialog.h"
#include "tests/support/markupprobe.h"
#include "tests/support/pipewatch.h"

#include <QProgressBar>
#include <QSlider>
#include <QStyleOptionSlider>

using namespace Harness;
using namespace DeviceDialogue;

namespace {
// The id every description below gives its CIDD and Device; a test passes it to setModelId so the
// simulator identifies as the model that description covers.
const quint16 abcId = 0x0042;

// A adjustable with a measured value, B read-only, C adjustable without a measured value.
const QByteArray abcConfig = R"(<?xml version="1.0" encoding="UTF-8"?>
<Config>
    <CommonIDDevices>
        <CIDD id="0042">ABC test device</CIDD>
        <BaudRate value="115200"/>
    </CommonIDDevices>
    <Device id="0042" name="ABC">
        <Commands>
            <Command code="0100"/>
            <Command code="0101"/>
            <Command code="0102"/>
            <Command code="0103"/>
            <Command code="0200"/>
            <Command code="0300"/>
            <Command code="0301"/>
            <Command code="0302"/>
        </Commands>
        <ParamControls>
            <Param min="0101" max="0102" value="0100" real="0103">A</Param>
            <Param real="0200">B</Param>
            <Param min="0301" max="0302" value="0300">C</Param>
        </ParamControls>
    </Device>
</Config>
)";

// A set-point with a measured value and no register for either bound.
const QByteArray unboundedConfig = R"(<?xml version="1.0" encoding="UTF-8"?>
<Config>
    <CommonIDDevices>
        <CIDD id="0042">Unbounded test device</CIDD>
        <BaudRate value="115200"/>
    </CommonIDDevices>
    <Device id="0042" name="Unbounded">
        <Commands>
            <Command code="0100" divider="100" unit="mA"/>
            <Command code="0103" divider="100" unit="mA"/>
        </Commands>
        <ParamControls>
            <Param value="0100" real="0103">Current</Param>
        </ParamControls>
    </Device>
</Config>
)";

// Every text the window shows from a description carries the marker MARK, replaced by a tag
// (escaped in the file); the picture is PICTURE in the folder "devices".
const QByteArray markupConfig = R"(<?xml version="1.0" encoding="UTF-8"?>
<Config>
    <CommonIDDevices>
        <CIDD id="0042">Markup test device</CIDD>
        <BaudRate value="115200"/>
    </CommonIDDevices>
    <Device id="0042" name="ABC MARK">
        <Content>
            <Image>PICTURE</Image>
            <Description>Driver MARK</Description>
        </Content>
        <Commands>
            <Command code="0100" divider="10" unit="mA MARK"/>
            <Command code="0101" divider="10" unit="mA MARK"/>
            <Command code="0102" divider="10" unit="mA MARK"/>
            <Command code="0103" divider="10" unit="mA MARK"/>
            <Command code="0701"/>
        </Commands>
        <ParamControls>
            <Param min="0101" max="0102" value="0100" real="0103">Current MARK</Param>
        </ParamControls>
        <Leds>
            <Led label="Error MARK">
                <LedMask code="0701" mask="0001" maskColor="red"/>
            </Led>
        </Leds>
    </Device>
</Config>
)";

// What a label shows for a value the device has not told.
const QString noValue = QStringLiteral("--");

// Expected texts go through the same numberLocale with fixed decimals, so the comparisons hold
// whatever decimal separator that locale uses; number(1234.5, 1) is the text the tests expect for
// 1234.5 mA.
QString number(double value, int decimals)
{
    return numberLocale.toString(value, 'f', decimals);
}

// Where the slider draws its handle now.
QPoint handleCentre(QSlider *slider)
{
    // The option is filled from the slider's own state so that the style returns the handle's
    // rectangle where it is painted now; sliderPosition rather than value places the handle while
    // it is held and dragged.
    QStyleOptionSlider option;
    option.initFrom(slider);
    option.orientation = slider->orientation();
    option.minimum = slider->minimum();
    option.maximum = slider->maximum();
    option.sliderPosition = slider->sliderPosition();
    option.sliderValue = slider->value();
    // A vertical slider draws its minimum at the bottom, which the style treats as upside down, so
    // the flag is negated for that orientation only.
    option.upsideDown = slider->orientation() == Qt::Vertical ? !slider->invertedAppearance()
                                                              : slider->invertedAppearance();
    // The option carries the same orientation flags the slider paints with, so the rectangle
    // matches the drawn handle.
    if (slider->orientation() == Qt::Horizontal)
        option.state |= QStyle::State_Horizontal;
    return slider->style()
        ->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider)
        .center();
}

// The operator's hand on the slider: presses the handle, drags it by dy pixels (each drag from
// where the handle was pressed) and lets go.
void pressHandle(QSlider *slider)
{
    // Pressing exactly on the handle puts the slider into the held state (isSliderDown) instead of
    // paging it one step towards the click.
    QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, handleCentre(slider));
}

// The offset is measured from pressedAt and does not add up: dy 40 and then -2000 puts the pointer
// 40 pixels below the press point, then 2000 above it. A positive dy moves the pointer down the
// screen.
void dragHandle(QSlider *slider, const QPoint &pressedAt, int dy)
{
    const QPoint to = pressedAt + QPoint(0, dy);
    // Built by hand so that buttons() reports the held left button; the slider follows a move only
    // while the handle is down.
    QMouseEvent move(QEvent::MouseMove, to, slider->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(slider, &move);
}

void releaseHandle(QSlider *slider)
{
    // Released where the handle is drawn at that moment, after any drag, so the release only ends
    // the hold.
    QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, handleCentre(slider));
}

// The set commands for the register that the device received.
QList<QByteArray> setCommandsFor(const QList<QByteArray> &received, const QByteArray &code)
{
    // Matches on "P" plus the code, so with four-digit codes "0100" never picks up a set of
    // "0101"; an empty result means the device received no set command for that register.
    QList<QByteArray> commands;
    for (const QByteArray &line : received) {
        if (line.startsWith("P" + code))
            commands << line;
    }
    return commands;
}

// Answers the next message box with the button of that text and keeps its texts. Stops
// looking when it goes out of scope.
struct Question
{
    // The message box's main text, taken just before the matching button is clicked.
    QString text;
    QString informative;
    // Stays false if no box with that button showed up before the deadline; tests use it both
    // ways, to prove a question was asked and to prove none was.
    bool asked = false;
    // Parented to qApp and watched through QPointer, so the destructor deletes it only if it still
    // exists.
    QPointer<QTimer> timer;

    // Deleting the timer here stops the polling when the Question leaves scope, so an unanswered
    // one cannot click a box shown later in the same test.
    ~Question() { delete timer.data(); }

    // A box asked by the window is usually shown by a blocking call inside the very click the test
    // makes, so the test cannot answer it afterwards. This timer fires inside that nested event
    // loop, finds the modal box and clicks the button. It has to be armed before the click.
    void answer(const QString &buttonText, int timeoutMs = 10000)
    {
        // A second answer() drops the earlier polling, so only one answer is pending at a time.
        delete timer.data();
        timer = new QTimer(qApp);
        // The deadline runs from the moment answer() is called, not from when a box appears.
        const QDeadlineTimer deadline(timeoutMs);
        timer->setInterval(10);
        // The timer is the connection's context, so the lambda goes away with it; the captured
        // this is why the timer must not outlive the Question, which the destructor ensures.
        QObject::connect(timer, &QTimer::timeout, timer, [this, deadline, buttonText]() {
            // Only the active modal widget is checked, and only if it is a QMessageBox; other
            // dialogs are left alone and polling goes on.
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                for (QAbstractButton *button : box->buttons()) {
                    if (button->text() == buttonText) {
                        text = box->text();
                        informative = box->informativeText();
                        asked = true;
                        // Stopped before the click, because the click ends the nested loop and a
                        // later box must not be answered by this same Question.
                        timer->stop();
                        button->click();
                        return;
                    }
                }
            }
            // Past the deadline with no matching box, polling ends and asked stays false.
            if (deadline.hasExpired())
                timer->stop();
        });
        timer->start();
    }
};
} // namespace

// The device panel the window builds from a description, and what its controls send.
class tst_DevicePanel : public QObject, public Session
{
    Q_OBJECT

    bool loadAbc()
    {
        // The description has to be installed before start() so the window finds it when the
        // device identifies as abcId.
        if (!installConfig(abcConfig))
            return false;
        bench.sim->setModelId(abcId);
        // start() builds the window for the model set just before; connectAndLoad then opens the
        // port and waits for the load.
        start();
        if (!bench.connectAndLoad())
            return false;
        // A form put into a layout of a shown widget is shown from the event loop; the read-only
        // control's text form is the last one placed.
        return waitUntil([]() {
            // Null until the description has built the control, so the wait also covers the time
            // before the panel exists.
            ParameterController *b = controlTitled(QStringLiteral("B"));
            return b && b->textForm() && b->textForm()->isVisible();
        });
    }

    QPushButton *hideButton() const
    {
        // Checked means controls are hidden; its text flips between "Hide controls" and "Show
        // controls" as the tests below expect.
        return bench.button(QStringLiteral("controlsVisibleButton"));
    }

    // Puts the text into the entry line as an operator types it, and presses Return.
    void typeAndReturn(QLineEdit *line, const QString &text)
    {
        // The window is made active and the line focused first, as an operator's keyboard would
        // find it; selectAll makes the typed text replace what the device's value put in the line.
        bench.window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(bench.window.get()));
        line->setFocus();
        line->selectAll();
        QTest::keyClicks(line, text);
        // Checked before Return: a line that refused or altered a character would otherwise send a
        // different number from the one the test goes on to expect.
        QCOMPARE(line->text(), text);
        QTest::keyClick(line, Qt::Key_Return);
    }

private slots:
    // Closing the window while a device runs, as closingTheWindowWhileRunningAsks does, would
    // otherwise quit the application and end the remaining tests.
    void initTestCase() { qApp->setQuitOnLastWindowClosed(false); }

    void init()
    {
        // Reset for every test because tecControllerBelowZero switches to Fahrenheit, and the
        // other tests expect labels in degrees Celsius.
        globalAppSettings.setTemperatureSymbol(QStringLiteral("C"));
        initSession();
    }

    void cleanup() { cleanupSession(); }

    // Each layout check runs once per view, since both views' forms are built and only their
    // visibility differs.
    void layoutOfAdjustableAndReadOnlyControls_data()
    {
        QTest::addColumn<bool>("compact");
        QTest::newRow("big view") << false;
        QTest::newRow("compact view") << true;
    }

    void layoutOfAdjustableAndReadOnlyControls()
    {
        QFETCH(bool, compact);
        globalAppSettings.setCompactModeFlag(compact);
        QVERIFY(loadAbc());
        ParameterController *a = controlTitled(QStringLiteral("A"));
        ParameterController *b = controlTitled(QStringLiteral("B"));
        ParameterController *c = controlTitled(QStringLiteral("C"));
        QVERIFY(a && b && c);
        QVERIFY(b->isReadOnly());

        // Only adjustable controls take cells in the parameter grid: their big forms side by side
        // in row 0, their compact forms stacked below in column 0. B takes none, so column 2 and
        // row 3 stay empty.
        QLayout *grid = bench.child<QGroupBox>(QStringLiteral("parametersGroupBox"))->layout();
        QCOMPARE(widgetAt(grid, 0, 0), a->bigForm());
        QCOMPARE(widgetAt(grid, 0, 1), c->bigForm());
        QCOMPARE(widgetAt(grid, 1, 0), a->compactForm());
        QCOMPARE(widgetAt(grid, 2, 0), c->compactForm());
        QCOMPARE(widgetAt(grid, 0, 2), nullptr);
        QCOMPARE(widgetAt(grid, 3, 0), nullptr);
        QLayout *texts = bench.child<QWidget>(QStringLiteral("actualParameters"))->layout();
        // Every control gets a text form, B included, in the order the description lists them.
        QCOMPARE(widgetAt(texts, 0, 0), a->textForm());
        QCOMPARE(widgetAt(texts, 1, 0), b->textForm());
        QCOMPARE(widgetAt(texts, 2, 0), c->textForm());

        // While controls are shown, only the read-only control shows its text form; A's and C's
        // show one view, chosen by the compact flag.
        QVERIFY(b->textForm()->isVisible());
        QVERIFY(!a->textForm()->isVisible());
        QVERIFY(!c->textForm()->isVisible());
        QVERIFY(!b->bigForm()->isVisible());
        QVERIFY(!b->compactForm()->isVisible());
        for (ParameterController *control : {a, c}) {
            QCOMPARE(control->compactForm()->isVisible(), compact);
            QCOMPARE(control->bigForm()->isVisible(), !compact);
        }
        // The measured value is shown only where there is one.
        QCOMPARE(in<QLabel>(a->bigForm(), "typeLabel")->text(), QStringLiteral("Real"));
        // C has no real register, so its big form labels its value as a set-point; A's, with 0103,
        // as a measured one.
        QCOMPARE(in<QLabel>(c->bigForm(), "typeLabel")->text(), QStringLiteral("Set"));
        // The panel starts with controls shown and the hide button unchecked.
        QCOMPARE(hideButton()->text(), QStringLiteral("Hide controls"));
        QVERIFY(!hideButton()->isChecked());
    }

    void hidingLeavesPinnedAndReadOnlyControlsAlone()
    {
        QVERIFY(loadAbc());
        ParameterController *a = controlTitled(QStringLiteral("A"));
        ParameterController *b = controlTitled(QStringLiteral("B"));
        ParameterController *c = controlTitled(QStringLiteral("C"));
        QVERIFY(a && b && c);

        // Hiding leaves A's measured value on screen through its text form; C has no measured
        // value, so nothing of it stays, and B is untouched.
        QTest::mouseClick(hideButton(), Qt::LeftButton);
        QVERIFY(hideButton()->isChecked());
        QCOMPARE(hideButton()->text(), QStringLiteral("Show controls"));
        QVERIFY(!a->bigForm()->isVisible());
        QVERIFY(a->textForm()->isVisible()); // it has a measured value
        QVERIFY(!c->bigForm()->isVisible());
        QVERIFY(!c->textForm()->isVisible());
        QVERIFY(b->textForm()->isVisible());

        // Showing again puts the big forms back and hides A's text form once more, so only one of
        // A's forms is ever shown.
        QTest::mouseClick(hideButton(), Qt::LeftButton);
        QCOMPARE(hideButton()->text(), QStringLiteral("Hide controls"));
        QVERIFY(a->bigForm()->isVisible());
        QVERIFY(!a->textForm()->isVisible());
        QVERIFY(c->bigForm()->isVisible());
        QVERIFY(b->textForm()->isVisible());

        // A pinned control keeps its form through hiding, and its text form stays hidden because
        // the big form already shows the measured value.
        QTest::mouseClick(in<QPushButton>(a->bigForm(), "pinButton"), Qt::LeftButton);
        QVERIFY(a->isPinned());
        QTest::mouseClick(hideButton(), Qt::LeftButton);
        QVERIFY(a->bigForm()->isVisible());
        QVERIFY(!a->textForm()->isVisible());
        QVERIFY(!c->bigForm()->isVisible());
        QVERIFY(b->textForm()->isVisible());
    }

    void compactSwitchWhileHiddenShowsTheNewViewAndKeepsTheTextForms()
    {
        QVERIFY(loadAbc());
        ParameterController *a = controlTitled(QStringLiteral("A"));
        ParameterController *b = controlTitled(QStringLiteral("B"));
        ParameterController *c = controlTitled(QStringLiteral("C"));
        QVERIFY(a && b && c);
        QTest::mouseClick(hideButton(), Qt::LeftButton);
        QVERIFY(a->textForm()->isVisible());

        // Switching views while hidden clears the hide state: the button comes back unchecked, and
        // the new view's forms are shown for both adjustable controls.
        QAction *compactView = bench.action(QStringLiteral("actionCompact_view"));
        compactView->trigger();
        QVERIFY(globalAppSettings.compactModeFlag());
        QCOMPARE(hideButton()->text(), QStringLiteral("Hide controls"));
        QVERIFY(!hideButton()->isChecked());
        for (ParameterController *control : {a, c}) {
            QVERIFY(control->compactForm()->isVisible());
            QVERIFY(!control->bigForm()->isVisible());
        }
        QVERIFY(a->textForm()->isVisible()); // shown by hiding, left as it was
        QVERIFY(!c->textForm()->isVisible());
        QVERIFY(b->textForm()->isVisible());

        // Switching back swaps the forms again without touching the hide state.
        compactView->trigger();
        QVERIFY(!globalAppSettings.compactModeFlag());
        for (ParameterController *control : {a, c}) {
            QVERIFY(!control->compactForm()->isVisible());
            QVERIFY(control->bigForm()->isVisible());
        }
    }

    void typedValueReachesTheDeviceAndTheNextReadShowsIt()
    {
        // No description is installed here: the registers are those of the description the session
        // provides, with Current bounded to 0..15000 and set to 100.
        bench.sim->setRegister(QStringLiteral("0101"), 0);
        bench.sim->setRegister(QStringLiteral("0102"), 15000);
        bench.sim->setRegister(QStringLiteral("0100"), 100);
        // The measured register 0103 follows the set-point 0100 at this drift interval; that is
        // what lets the measured label reach the typed value later, instead of staying at 10.0 mA.
        bench.sim->setFollowers({{QStringLiteral("0103"), QStringLiteral("0100")}});
        bench.sim->setDriftInterval(10);
        start();
        QVERIFY(bench.connectAndLoad());
        ParameterController *current = controlTitled(QStringLiteral("Current"));
        QVERIFY(current);
        QLineEdit *line = in<QLineEdit>(current->bigForm(), "currValueLine");
        QLabel *measured = in<QLabel>(current->bigForm(), "currValueUnitLabel");
        // The sample's current registers count tenths of a milliampere.
        QTRY_COMPARE(line->text(), number(10, 1));
        QTRY_COMPARE(measured->text(), number(10, 1) + "mA");

        // 1234.5 mA in tenths is 12345, hex 3039, which is exactly the set command expected next.
        typeAndReturn(line, number(1234.5, 1));
        QVERIFY(bench.waitForReceived("P0100 3039"));
        QCOMPARE(bench.sim->registerValue(QStringLiteral("0100")), quint16(12345));
        // The set label is compared with no retry once the device's K reply is on the console, so
        // it is already updated by then.
        QVERIFY(bench.waitForConsole(QStringLiteral("<- K0100:3039")));
        QCOMPARE(in<QLabel>(current->bigForm(), "setValueLabel")->text(),
                 "set=" + number(1234.5, 1) + "mA");
        // The measured value comes from the device, which moves it towards the new set-point.
        QTRY_COMPARE(measured->text(), number(1234.5, 1) + "mA");
        QTRY_COMPARE(in<QLabel>(current->compactForm(), "realValueUnitCompactLabel")->text(),
                     "real=" + number(1234.5, 1) + "mA");
    }

    // The sample's TEC controller below zero, in either unit: set-point, bounds and measured
    // value show as the device holds them, the slider spans -10 to 60 degrees Celsius, and a
    // typed set-point below zero reaches the device as its four-digit two's complement.
    void tecControllerBelowZero_data()
    {
        // Temperatures show in the chosen unit; the slider's range counts hundredths of that unit.
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<double>("minusTwo"); // -2.00 C
        QTest::addColumn<int>("sliderMin");
        QTest::addColumn<int>("sliderMax");
        QTest::addColumn<double>("minusFive"); // -5.00 C
        QTest::newRow("Celsius") << "C" << -2.0 << -1000 << 6000 << -5.0;
        // -2 C is 28.4 F; the slider's -10 C and 60 C become 14 F and 140 F, so 1400 and 14000; -5
        // C is 23 F.
        QTest::newRow("Fahrenheit") << "F" << 28.4 << 1400 << 14000 << 23.0;
    }

    void tecControllerBelowZero()
    {
        QFETCH(QString, symbol);
        QFETCH(double, minusTwo);
        QFETCH(int, sliderMin);
        QFETCH(int, sliderMax);
        QFETCH(double, minusFive);
        globalAppSettings.setTemperatureSymbol(symbol);
        bench.sim->setModelId(sampleTecControllerId);
        // 0xFC18 is 64536, read as a signed 16-bit value -1000, that is -10.00 at hundredths;
        // 0xFF38 is -200 and 0xFF9C is -100.
        bench.sim->setRegister(QStringLiteral("0401"), 0xFC18); // -10.00
        bench.sim->setRegister(QStringLiteral("0402"), 6000);   // 60.00
        bench.sim->setRegister(QStringLiteral("0400"), 0xFF38); // -2.00
        bench.sim->setRegister(QStringLiteral("0403"), 0xFF38);
        bench.sim->setRegister(QStringLiteral("0410"), 0xFF9C); // -1.00 A, heating
        start();
        QVERIFY(bench.connectAndLoad());
        ParameterController *temperature = controlTitled(QStringLiteral("Temperature"));
        ParameterController *current = controlTitled(QStringLiteral("TEC current"));
        QVERIFY(temperature && current);
        // U+00B0 is the degree sign, followed by the letter of the unit chosen.
        const QString unit = QString(QChar(0x00B0)) + symbol;
        QLineEdit *line = in<QLineEdit>(temperature->bigForm(), "currValueLine");
        QSlider *slider = in<QSlider>(temperature->bigForm(), "valueSlider");
        QLabel *measured = in<QLabel>(temperature->bigForm(), "currValueUnitLabel");
        QTRY_COMPARE(measured->text(), number(minusTwo, 2) + unit);
        QTRY_COMPARE(in<QLabel>(current->textForm(), "valueLabel")->text(), number(-1, 2));
        QCOMPARE(slider->minimum(), sliderMin);
        QCOMPARE(slider->maximum(), sliderMax);
        // The slider sits at the set-point in hundredths of the displayed unit: -200 in Celsius,
        // 2840 in Fahrenheit.
        QCOMPARE(slider->value(), qRound(minusTwo * 100));
        QCOMPARE(line->text(), number(minusTwo, 2));
        QCOMPARE(in<QLabel>(temperature->bigForm(), "minLabel")->text(),
                 "min=" + number(sliderMin / 100.0, 2) + unit);
        QCOMPARE(in<QLabel>(temperature->bigForm(), "maxLabel")->text(),
                 "max=" + number(sliderMax / 100.0, 2) + unit);

        // Typed in the displayed unit: 23.00 F is -5.00 C, so -500, written as 65536 - 500 =
        // 65036, hex FE0C, in both rows.
        typeAndReturn(line, number(minusFive, 2));
        QVERIFY(bench.waitForReceived("P0400 FE0C"));
        QCOMPARE(bench.sim->registerValue(QStringLiteral("0400")), quint16(0xFE0C));
        QVERIFY(bench.waitForConsole(QStringLiteral("<- K0400:FE0C")));
        QCOMPARE(in<QLabel>(temperature->bigForm(), "setValueLabel")->text(),
                 "set=" + number(minusFive, 2) + unit);
        QCOMPARE(slider->value(), qRound(minusFive * 100));
    }

    void stepButtonsReachTheDevice()
    {
        // Frequency is bounded to 0..1000 Hz and set to 100; its register counts whole hertz.
        bench.sim->setRegister(QStringLiteral("0201"), 0);
        bench.sim->setRegister(QStringLiteral("0202"), 1000);
        bench.sim->setRegister(QStringLiteral("0200"), 100);
        start();
        QVERIFY(bench.connectAndLoad());
        ParameterController *frequency = controlTitled(QStringLiteral("Frequency"));
        QVERIFY(frequency);
        QLabel *shown = in<QLabel>(frequency->bigForm(), "currValueUnitLabel");
        QSlider *slider = in<QSlider>(frequency->bigForm(), "valueSlider");
        QTRY_COMPARE(shown->text(), QStringLiteral("100Hz"));
        QTRY_COMPARE(slider->maximum(), 1000);

        // Plus steps 100 Hz to 110, hex 006E; the label and slider are compared with no retry once
        // the K reply is on the console.
        QTest::mouseClick(in<QPushButton>(frequency->bigForm(), "plusButton"), Qt::LeftButton);
        QVERIFY(bench.waitForReceived("P0200 006E"));
        QCOMPARE(bench.sim->registerValue(QStringLiteral("0200")), quint16(110));
        QVERIFY(bench.waitForConsole(QStringLiteral("<- K0200:006E")));
        QCOMPARE(shown->text(), QStringLiteral("110Hz"));
        QCOMPARE(slider->value(), 110);

        // Minus steps back to 100, hex 0064, the device's value.
        QTest::mouseClick(in<QPushButton>(frequency->bigForm(), "minusButton"), Qt::LeftButton);
        QVERIFY(bench.waitForReceived("P0200 0064"));
        QTRY_COMPARE(bench.sim->registerValue(QStringLiteral("0200")), quint16(100));
        QVERIFY(bench.waitForConsole(QStringLiteral("<- K0200:0064")));
        QCOMPARE(shown->text(), QStringLiteral("100Hz"));
    }

    void registersThatNeverAnswerShowNoValue_data()
    {
        // Registers the simulator answers with an error on every read.
        QTest::addColumn<QStringList>("rejected");
        QTest::addColumn<QString>("title");
        // "view/label=text" of the labels that must show no value (view: big, compact, text).
        QTest::addColumn<QStringList>("labels");

        // A label with no value keeps its unit: "--" followed by "°C".
        const QString celsius = QString(QChar(0x00B0)) + "C";
        const QString none = noValue + celsius;
        QTest::newRow("TEC temperature's measured value")
            << QStringList{"0403"} << "TEC temperature"
            << QStringList{"big/currValueUnitLabel=" + none,
                           "compact/realValueUnitCompactLabel=real=" + none};
        QTest::newRow("TEC temperature's bounds")
            << QStringList{"0401", "0402"} << "TEC temperature"
            << QStringList{"big/minLabel=min=" + none,
                           "big/maxLabel=max=" + none,
                           "big/minUnitProgressLabel=" + none,
                           "big/maxUnitProgressLabel=" + none,
                           "compact/minCompactLabel=min=" + none,
                           "compact/maxCompactLabel=max=" + none};
        QTest::newRow("TEC temperature's every register")
            << QStringList{"0400", "0401", "0402", "0403"} << "TEC temperature"
            << QStringList{"big/currValueUnitLabel=" + none,
                           "big/setValueLabel=set=" + none,
                           "big/currValueLine=" + noValue,
                           "big/maxLabel=max=" + none,
                           "compact/currValueCompactLine=" + noValue,
                           "compact/realValueUnitCompactLabel=real=" + none,
                           "text/valueLabel=" + noValue,
                           "text/unitLabel=" + celsius};
        QTest::newRow("supply voltage")
            << QStringList{"0800"} << "Supply voltage"
            << QStringList{"text/valueLabel=" + noValue, "text/unitLabel=V"};
    }

    // A firmware that rejects a register every time: the labels of that register show that
    // there is no value, never the forms' texts; the other registers show theirs.
    void registersThatNeverAnswerShowNoValue()
    {
        QFETCH(QStringList, rejected);
        QFETCH(QString, title);
        QFETCH(QStringList, labels);
        // Rejections are set before start(), so these registers never answer, from the first poll
        // on.
        bench.sim->setRejectedRegisters(rejected);
        start();
        QVERIFY(bench.connectAndLoad());
        ParameterController *control = controlTitled(title);
        QVERIFY(control);
        // Every register of the description asked for, the rejected ones too, and answered.
        const QStringList codes = codesOf(sampleLaserDriverId);
        QVERIFY(waitUntil(
            [&]() {
                const QList<QByteArray> asked = reads();
                for (const QString &code : codes) {
                    if (!asked.contains(readOf(code)))
                        return false;
                }
                return true;
            },
            10000));
        // The labels are checked only after the window has handled every reply it got.
        QVERIFY(waitUntilIdle());

        // "big/minLabel=min=--°C" splits into the view "big", the name "minLabel" and the text
        // after the first '=', "min=--°C"; later '=' signs stay in the expected text.
        for (const QString &entry : labels) {
            const QString view = entry.section('/', 0, 0);
            const QString name = entry.section('/', 1).section('=', 0, 0);
            const QString expected = entry.section('=', 1);
            QWidget *form = view == "big"       ? control->bigForm()
                            : view == "compact" ? control->compactForm()
                                                : control->textForm();
            QVERIFY(form);
            QWidget *widget = form->findChild<QWidget *>(name);
            QVERIFY2(widget, qPrintable(entry));
            // The entries name either labels or entry lines, so the text is read from whichever of
            // the two the widget is.
            const QString text = qobject_cast<QLabel *>(widget)
                                     ? qobject_cast<QLabel *>(widget)->text()
                                     : qobject_cast<QLineEdit *>(widget)->text();
            QVERIFY2(text == expected, qPrintable(entry + " shows " + text));
        }
        // With no measured value the progress bar stays at its minimum rather than showing a stale
        // or made-up reading.
        if (rejected.contains("0403")) {
            auto *bar = in<QProgressBar>(control->bigForm(), "measuredValueBar");
            QCOMPARE(bar->value(), bar->minimum());
        }
    }

    // A value shown once stays when the register is rejected afterwards.
    void aValueShownOnceStays()
    {
        // 2345 in hundredths is 23.45 °C; 1210 is 12.10 V, which the voltage's text form shows as
        // 12.1 to two decimals.
        bench.sim->setRegister(QStringLiteral("0403"), 2345);
        bench.sim->setRegister(QStringLiteral("0800"), 1210);
        start();
        QVERIFY(bench.connectAndLoad());
        ParameterController *temperature = controlTitled(QStringLiteral("TEC temperature"));
        ParameterController *supply = controlTitled(QStringLiteral("Supply voltage"));
        QVERIFY(temperature && supply);
        QLabel *measured = in<QLabel>(temperature->bigForm(), "currValueUnitLabel");
        QLabel *voltage = in<QLabel>(supply->textForm(), "valueLabel");
        const QString celsius = QString(QChar(0x00B0)) + "C";
        QTRY_COMPARE(measured->text(), number(23.45, 2) + celsius);
        QTRY_COMPARE(voltage->text(), number(12.1, 2));

        // The rejections start only after both values were shown, so the labels already have
        // something to keep.
        bench.sim->setRejectedRegisters({QStringLiteral("0403"), QStringLiteral("0800")});
        const int before = reads().size();
        // Two rejected reads of each register after the switch make sure at least one rejection
        // was fully handled. The wait is long because each rejection sends the window back to
        // identifying the device.
        QVERIFY(waitUntil(
            [&]() {
                const QList<QByteArray> asked = reads().mid(before);
                return asked.count("J0403") >= 2 && asked.count("J0800") >= 2;
            },
            20000));
        QVERIFY(waitUntilIdle());
        QCOMPARE(measured->text(), number(23.45, 2) + celsius);
        QCOMPARE(in<QLabel>(temperature->compactForm(), "realValueUnitCompactLabel")->text(),
                 "real=" + number(23.45, 2) + celsius);
        QCOMPARE(voltage->text(), number(12.1, 2));
    }

    // A description without bounds for a set-point: the control spans what the register can
    // hold, shows the device's 500.00 mA, and its step buttons step from there.
    void setPointWithoutBoundsStepsFromTheDevice_data()
    {
        // The device holds 50000, that is 500.00 mA at hundredths. Plus adds 10 in the big view
        // (50010, C35A) and 1 in the compact view (50001, C351); minus comes back to 50000, C350.
        QTest::addColumn<bool>("compact");
        QTest::addColumn<QByteArray>("plus");
        QTest::addColumn<QByteArray>("minus");
        QTest::newRow("big view") << false << QByteArray("P0100 C35A") << QByteArray("P0100 C350");
        QTest::newRow("compact view")
            << true << QByteArray("P0100 C351") << QByteArray("P0100 C350");
    }

    void setPointWithoutBoundsStepsFromTheDevice()
    {
        QFETCH(bool, compact);
        QFETCH(QByteArray, plus);
        QFETCH(QByteArray, minus);
        QVERIFY(installConfig(unboundedConfig));
        globalAppSettings.setCompactModeFlag(compact);
        bench.sim->setModelId(abcId);
        // The measured 49990 differs from the set-point so that the line and the measured label
        // show distinct values, 500.00 and 499.90.
        bench.sim->setRegister(QStringLiteral("0100"), 50000);
        bench.sim->setRegister(QStringLiteral("0103"), 49990);
        start();
        QVERIFY(bench.connectAndLoad());
        ParameterController *current = controlTitled(QStringLiteral("Current"));
        QVERIFY(current);
        QWidget *form = compact ? current->compactForm() : current->bigForm();
        QLineEdit *line = in<QLineEdit>(form, compact ? "currValueCompactLine" : "currValueLine");
        QSlider *slider = in<QSlider>(current->bigForm(), "valueSlider");
        QTRY_COMPARE(line->text(), number(500, 2));
        QCOMPARE(slider->value(), 50000);
        // With no bound registers the slider spans the whole unsigned 16-bit range, 0..65535.
        QCOMPARE(slider->minimum(), 0);
        QCOMPARE(slider->maximum(), 65535);
        QTRY_COMPARE(in<QLabel>(current->bigForm(), "currValueUnitLabel")->text(),
                     number(499.9, 2) + "mA");
        QTRY_VERIFY(form->isVisible());

        QTest::mouseClick(in<QPushButton>(form, compact ? "plusCompactButton" : "plusButton"),
                          Qt::LeftButton);
        QVERIFY(bench.waitForReceived(plus));
        const quint16 raised = bench.sim->registerValue(QStringLiteral("0100"));
        // The register ends at the value the set command carried, read back from the command's
        // last four hex digits.
        QCOMPARE(raised, quint16(plus.right(4).toUShort(nullptr, 16)));
        QVERIFY(bench.waitForConsole(QStringLiteral("<- K0100:") + plus.right(4)));
        // The line follows the device's new value at hundredths: 50010 shows 500.10, 50001 shows
        // 500.01.
        QTRY_COMPARE(line->text(), number(raised / 100.0, 2));

        QTest::mouseClick(in<QPushButton>(form, compact ? "minusCompactButton" : "minusButton"),
                          Qt::LeftButton);
        QVERIFY(bench.waitForReceived(minus));
        QTRY_COMPARE(bench.sim->registerValue(QStringLiteral("0100")), quint16(50000));
        QTRY_COMPARE(line->text(), number(500, 2));
        // Only the one step up and the one step back may have been sent for the set-point, nothing
        // between or beyond.
        for (const QByteArray &line : bench.received()) {
            if (line.startsWith("P0100"))
                QVERIFY2(line == plus || line == minus, line.constData());
        }
    }

    // The operator holds the Frequency slider's handle while the set-point's first reply
    // arrives and lets go without moving it: the handle's start place is no value of the
    // operator's, so nothing is sent, and the slider then shows what the device holds.
    void releaseWithoutAMoveAfterTheFirstReplySendsNothing()
    {
        // Frequency bounds 10..1000 Hz and a set-point of 500, hex 01F4.
        bench.sim->setRegister(QStringLiteral("0201"), 10);
        bench.sim->setRegister(QStringLiteral("0202"), 1000);
        bench.sim->setRegister(QStringLiteral("0200"), 500);
        // The set-point does not answer until the handle is held.
        bench.sim->setRejectedRegisters({QStringLiteral("0200")});
        start();
        QVERIFY(bench.connectAndLoad());
        ParameterController *frequency = controlTitled(QStringLiteral("Frequency"));
        QVERIFY(frequency);
        QSlider *slider = in<QSlider>(frequency->bigForm(), "valueSlider");
        QLineEdit *line = in<QLineEdit>(frequency->bigForm(), "currValueLine");
        QTRY_COMPARE(in<QLabel>(frequency->bigForm(), "maxLabel")->text(),
                     "max=" + number(1000, 0) + "Hz");
        QTRY_COMPARE(in<QLabel>(frequency->bigForm(), "minLabel")->text(),
                     "min=" + number(10, 0) + "Hz");
        QTRY_VERIFY(slider->isVisible() && slider->isEnabled());
        // Until the set-point's first reply the line shows that there is no value.
        QCOMPARE(line->text(), noValue);

        pressHandle(slider);
        QVERIFY(slider->isSliderDown());
        // Console position before the set-point starts answering, so the search below finds only
        // the reply that came while the handle was held.
        const int mark = console.lines.size();
        bench.sim->setRejectedRegisters({});
        QVERIFY(waitUntil([&]() { return console.indexOf("<- K0200:01F4", mark) >= 0; }));
        // The reply is stored before the next request goes out.
        const int afterReply = bench.received().size();
        // Two more requests sent after the reply mean the window has handled it while the handle
        // was still down.
        QVERIFY(bench.waitForReceivedCount(afterReply + 2));
        QVERIFY(slider->isSliderDown());
        // Taken before release so the test can tell whether the device's value appeared while the
        // slider was held.
        const QString whileHeld = line->text();
        releaseHandle(slider);
        QVERIFY(!slider->isSliderDown());

        // Two more readings of the set-point: nothing was sent for it.
        const int afterRelease = bench.received().size();
        QVERIFY(
            waitUntil([&]() { return bench.received().mid(afterRelease).count("J0200") >= 2; }));
        // An empty list: neither the press, the reply under the held handle, nor the release sent
        // a value for 0200.
        QCOMPARE(setCommandsFor(bench.received(), "0200"), QList<QByteArray>());
        // The device's value showed as soon as it came, with the handle still held.
        QCOMPARE(whileHeld, number(500, 0));
        QCOMPARE(bench.sim->registerValue(QStringLiteral("0200")), quint16(500));
        QCOMPARE(line->text(), number(500, 0));
        QCOMPARE(slider->value(), 500);
    }

    // A firmware that rejects the Current's maximum register every time: the slider's top is
    // the device's set-point, so a drag to the top sends that and nothing above it.
    void dragToASideWhoseBoundNeverAnswers()
    {
        // The minimum is 0 and the set-point and measured value are 500.0 mA at tenths, hex 1388;
        // the maximum register 0102 never answers.
        bench.sim->setRegister(QStringLiteral("0101"), 0);
        bench.sim->setRegister(QStringLiteral("0100"), 5000); // 500.0 mA
        bench.sim->setRegister(QStringLiteral("0103"), 5000);
        bench.sim->setRejectedRegisters({QStringLiteral("0102")});
        start();
        QVERIFY(bench.connectAndLoad());
        ParameterController *current = controlTitled(QStringLiteral("Current"));
        QVERIFY(current);
        QSlider *slider = in<QSlider>(current->bigForm(), "valueSlider");
        QLineEdit *line = in<QLineEdit>(current->bigForm(), "currValueLine");
        QTRY_COMPARE(line->text(), number(500, 1));
        QTRY_COMPARE(in<QLabel>(current->bigForm(), "minLabel")->text(),
                     "min=" + number(0, 1) + "mA");
        // Each rejection makes the window identify the device again, and it sends nothing
        // meanwhile: the drag comes once polling has gone on after an identification.
        QVERIFY(waitUntil([&]() {
            // Searched in order: a rejection, then the identification reply 0702 after it, then a
            // measured-value reply after that, so polling has resumed past a re-identification.
            const int rejected = console.indexOf(QStringLiteral("<- E0001"));
            const int identified
                = rejected < 0 ? -1 : console.indexOf(QStringLiteral("<- K0702"), rejected);
            return identified >= 0 && console.indexOf(QStringLiteral("<- K0103"), identified) >= 0;
        }));
        // With the maximum unknown the label shows that there is no value, and the slider's top is
        // taken from the set-point instead.
        QCOMPARE(in<QLabel>(current->bigForm(), "maxLabel")->text(), "max=" + noValue + "mA");
        QTRY_VERIFY(slider->isVisible() && slider->isEnabled());

        // Down a little, then far past the top, and let go.
        const QPoint pressedAt = handleCentre(slider);
        pressHandle(slider);
        QVERIFY(slider->isSliderDown());
        dragHandle(slider, pressedAt, 40);
        // The 40 pixels down did move the value below 5000, so the drag really reached the slider.
        QVERIFY(slider->value() < 5000);
        // 2000 pixels up is far beyond the handle's travel, so the slider stops at its top, the
        // set-point.
        dragHandle(slider, pressedAt, -2000);
        releaseHandle(slider);

        const int after = bench.received().size();
        QVERIFY(waitUntil([&]() { return bench.received().mid(after).count("J0100") >= 2; }));
        // Exactly one set command for the whole drag, carrying 5000: nothing was sent for the
        // value passed on the way down, nor above the top.
        QCOMPARE(setCommandsFor(bench.received(), "0100"), QList<QByteArray>{"P0100 1388"});
        QCOMPARE(slider->maximum(), 5000);
        QCOMPARE(bench.sim->registerValue(QStringLiteral("0100")), quint16(5000));
    }

    void laserButtonSendsAndFollowsTheRunningBit()
    {
        start();
        QVERIFY(bench.connectAndLoad());
        QPushButton *laser = bench.button(QStringLiteral("laserButton"));
        QTRY_VERIFY(laser->isVisible());
        QVERIFY(!laser->isChecked());

        // The on command is 0002; the simulator sets its running bit in 0700 on receiving it.
        QTest::mouseClick(laser, Qt::LeftButton);
        QVERIFY(bench.waitForReceived("P0700 0002"));
        QVERIFY(bench.sim->registerValue(QStringLiteral("0700")) & DeviceSimulator::runningBit);
        // Two reads of 0700 after the command mean the button is checked because the device
        // reported the bit, not only because it was clicked.
        const int afterOn = bench.received().size();
        QVERIFY(waitUntil([&]() { return bench.received().mid(afterOn).count("J0700") >= 2; }));
        QVERIFY(laser->isChecked());

        // The button follows the device, whatever turned the laser on or off.
        const quint16 state = bench.sim->registerValue(QStringLiteral("0700"));
        // The bit is cleared and set again from the device side alone; the button follows both
        // changes.
        bench.sim->setRegister(QStringLiteral("0700"), state & ~DeviceSimulator::runningBit);
        QTRY_VERIFY(!laser->isChecked());
        bench.sim->setRegister(QStringLiteral("0700"), state);
        QTRY_VERIFY(laser->isChecked());

        // Disconnecting while the laser runs asks first; Cancel keeps the port open.
        QPushButton *connectButton = bench.button(QStringLiteral("comPortConnectButton"));
        // Armed before the click, since the question is asked from inside the click.
        Question question;
        question.answer(QStringLiteral("Cancel"));
        bench.clickConnect();
        QVERIFY(question.asked);
        QCOMPARE(question.text, QStringLiteral("The device is still running!"));
        QCOMPARE(question.informative,
                 QStringLiteral("Do you want to exit the app without stop the laser?"));
        // The connect button reads "Disconnected" and is checked only once the port is closed;
        // neither is true after Cancel.
        QVERIFY(connectButton->text() != QStringLiteral("Disconnected"));
        QVERIFY(!connectButton->isChecked());
        const int afterCancel = bench.received().size();
        // Three more lines reaching the device show polling still goes on.
        QVERIFY(bench.waitForReceivedCount(afterCancel + 3));

        // Off: the stop command; the device clears the bit and the button follows.
        QTest::mouseClick(laser, Qt::LeftButton);
        // The off command is 0010; it clears the running bit in the simulator, and the button
        // follows the next read of 0700.
        QVERIFY(bench.waitForReceived("P0700 0010"));
        QVERIFY(!(bench.sim->registerValue(QStringLiteral("0700")) & DeviceSimulator::runningBit));
        const int afterOff = bench.received().size();
        QVERIFY(waitUntil([&]() { return bench.received().mid(afterOff).contains("J0700"); }));
        QVERIFY(bench.waitForConsole(QStringLiteral("<- K0700:")));
        QTRY_VERIFY(!laser->isChecked());

        // Not running: no question, the port closes at once.
        {
            // Scoped so that its timer is gone before the next Question is armed; the 2-second
            // deadline is enough to prove no box appeared.
            Question none;
            none.answer(QStringLiteral("Cancel"), 2000);
            bench.clickConnect();
            QVERIFY(!none.asked);
            QCOMPARE(connectButton->text(), QStringLiteral("Disconnected"));
        }

        // Running again after reconnecting: OK closes the port.
        bench.clickConnect();
        // A second load message marks the reconnect as complete.
        QVERIFY(waitForConsoleCount(loadedText, 2));
        // Writes only the running bit, so any other bits of 0700 are cleared too.
        bench.sim->setRegister(QStringLiteral("0700"), DeviceSimulator::runningBit);
        QTRY_VERIFY(laser->isChecked());
        Question ok;
        ok.answer(QStringLiteral("OK"));
        bench.clickConnect();
        QVERIFY(ok.asked);
        QCOMPARE(connectButton->text(), QStringLiteral("Disconnected"));
        QVERIFY(connectButton->isChecked());
    }

    void closingTheWindowWhileRunningAsks_data()
    {
        // The register whose running bit makes the window ask, and the button that shows that bit.
        QTest::addColumn<QString>("stateRegister");
        QTest::addColumn<QString>("button");
        QTest::newRow("laser") << QStringLiteral("0700") << QStringLiteral("laserButton");
        QTest::newRow("TEC") << QStringLiteral("0A1A") << QStringLiteral("tecButton");
    }

    void closingTheWindowWhileRunningAsks()
    {
        QFETCH(QString, stateRegister);
        QFETCH(QString, button);
        MainWindow *window = start();
        QVERIFY(bench.connectAndLoad());
        // The running bit is set from the device side, and the button shows it before the window
        // is closed.
        bench.sim->setRegister(stateRegister, DeviceSimulator::runningBit);
        QTRY_VERIFY(bench.button(button)->isChecked());

        Question cancel;
        cancel.answer(QStringLiteral("Cancel"));
        // Cancel makes close() refuse: it returns false and the window stays visible.
        QVERIFY(!window->close());
        QVERIFY(cancel.asked);
        QVERIFY(window->isVisible());
        // The port stays open: polling goes on.
        const int before = bench.received().size();
        QVERIFY(bench.waitForReceivedCount(before + 3));

        Question ok;
        ok.answer(QStringLiteral("OK"));
        // OK lets close() go through while the device still runs.
        QVERIFY(window->close());
        QVERIFY(ok.asked);
        QVERIFY(!window->isVisible());
    }

    void unloadWhileAnEditorIsOpen_data()
    {
        QTest::addColumn<QString>("menu");
        QTest::addColumn<QString>("entry");
        // Both editors open from a menu entry of the loaded description and hold one register
        // each.
        QTest::newRow("limit editor")
            << QStringLiteral("menuLimits") << QStringLiteral("Current limit");
        QTest::newRow("calibration editor")
            << QStringLiteral("menuCalibrate") << QStringLiteral("Current coefficient");
    }

    void unloadWhileAnEditorIsOpen()
    {
        QFETCH(QString, menu);
        QFETCH(QString, entry);
        MainWindow *window = start();
        QVERIFY(bench.connectAndLoad());
        QAction *action = nullptr;
        // The last action whose text matches the entry is kept.
        for (QAction *candidate : bench.menu(menu)->actions()) {
            if (candidate->text() == entry)
                action = candidate;
        }
        QVERIFY(action);
        // The entry is enabled only after the load, so the test waits for it before triggering.
        QTRY_VERIFY(action->isEnabled());
        // trigger() returns while the editor is still open, so the editor is shown without
        // blocking the test.
        action->trigger();
        QDialog *editor = nullptr;
        QAbstractButton *ok = nullptr;
        // The two editors differ in how their OK button is found: by object name, or through the
        // dialog's button box.
        if (menu == QLatin1String("menuLimits")) {
            editor = window->findChild<ChangeLimitsDialog *>();
            ok = editor->findChild<QPushButton *>(QStringLiteral("okButton"));
        } else {
            editor = window->findChild<CalibrateDialog *>();
            ok = editor->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok);
        }
        QVERIFY(ok);
        QTRY_VERIFY(editor->isVisible());

        // Another model answers: its description replaces the one the editor was opened for.
        bench.sim->setModelId(sampleTecControllerId);
        // One failed read sends the window back to identifying, and the device now reports the TEC
        // controller's id.
        bench.sim->errorOnNextRead(1);
        QVERIFY(waitForConsoleCount(loadedText, 2));
        QCOMPARE(bench.child<QLabel>(QStringLiteral("devNameLabel"))->text(),
                 QStringLiteral("TEC-200"));
        // The editor is closed by the unload but still exists, so its OK button can still be
        // clicked.
        QVERIFY(!editor->isVisible());
        QTRY_VERIFY(!controlTitled(QStringLiteral("Current")));

        // Its OK has no register left to set: nothing is sent, polling goes on.
        const int before = bench.received().size();
        ok->click();
        // Five more lines, every one a read ("J..."): the OK sent no set command.
        QVERIFY(bench.waitForReceivedCount(before + 5));
        for (const QByteArray &line : bench.received().mid(before))
            QVERIFY2(line.startsWith('J'), line.constData());
    }

    // The model name, a control's title and units, an LED label and the device information come
    // from the description: the window shows them as written, and a picture they name is never
    // read (a pipe there would stall the window for good, the laser with no way to stop it).
    void descriptionTextsShownAsWritten()
    {
        QVERIFY(QDir().mkpath(QStringLiteral("devices")));
        // The picture named in the description is a pipe; readers() counts anyone who opened it.
        PipeWatch picture(QStringLiteral("devices/pipe.png"));
        MarkupProbe probe;
        QVERIFY(picture.isMade() && probe.isMade());
        // The mark carries a bold tag and the probe's image reference; HTML-escaped in the file,
        // it reaches the window as those literal characters.
        const QString mark = "<b>x</b>" + probe.image();
        QByteArray xml = markupConfig;
        // Every MARK becomes the escaped mark, and PICTURE the pipe's file name.
        xml.replace("MARK", mark.toHtmlEscaped().toUtf8()).replace("PICTURE", "pipe.png");
        QVERIFY(installConfig(xml));
        bench.sim->setModelId(abcId);
        MainWindow *window = start();
        QVERIFY(bench.connectAndLoad());
        ParameterController *control = nullptr;
        // The control is found only if its title kept the mark character for character.
        QTRY_VERIFY((control = controlTitled("Current " + mark)));
        // A measured-value request answered after the load, so the control's measured text has
        // been shown by the time the probe is checked.
        QVERIFY(bench.request(QStringLiteral("0103")));
        // Neither the window nor the device information dialog fetched the probe's image, so no
        // text was rendered as markup.
        QVERIFY(probe.nothingReadBy({window, window->findChild<AboutDeviceDialog *>()}));
        QCOMPARE(picture.readers(), 0);

        QVERIFY(showsAsWritten(bench.child<QLabel>(QStringLiteral("devNameLabel")), "ABC " + mark));
        auto *unit = in<QLabel>(control->compactForm(), "realValueUnitCompactLabel");
        // The unit comes after the value in this label, so only its end is compared with the
        // description's unit.
        QVERIFY2(unit->text().endsWith("mA " + mark), qPrintable(unit->text()));
        QVERIFY(showsAsWritten(unit, unit->text()));
        QLabel *led = nullptr;
        // The LED label is picked out by its full text, mark included.
        for (QLabel *label : bench.ledLabels()) {
            if (label->text() == "Error " + mark)
                led = label;
        }
        QVERIFY(showsAsWritten(led, "Error " + mark));
        // The window goes on: a command typed on the console still reaches the device.
        bench.sendFromConsole(QStringLiteral("P0700 0010"));
        QVERIFY(bench.waitForReceived("P0700 0010"));
    }

    void unloadWhileTheErrorDisplayRuns()
    {
        start();
        QVERIFY(bench.connectAndLoad());
        QPointer<ParameterController> current = controlTitled(QStringLiteral("Current"));
        QVERIFY(current);
        QPointer<QLineEdit> line = in<QLineEdit>(current->bigForm(), "currValueLine");
        // The colour the entry line's style sheet takes while it shows a rejected value.
        const QString red = QStringLiteral("rgb(230, 0, 0)");
        // The device's bounds are 0: every positive number is above the maximum.
        QTRY_COMPARE(in<QLabel>(current->bigForm(), "maxLabel")->text(),
                     "max=" + number(0, 1) + "mA");
        // Another model answers as soon as the bounded value reaches the device: its
        // description replaces this one a few requests later.
        QObject context;
        connect(bench.sim.get(), &DeviceSimulator::lineReceived, &context,
                [this](const QByteArray &received) {
                    // Only the set command carrying the bounded value 0 switches the model.
                    if (received != "P0100 0000")
                        return;
                    bench.sim->setModelId(sampleTecControllerId);
                    bench.sim->errorOnNextRead(1);
                });
        bool redAtUnload = false;
        // Records, at the moment the second load appears on the console, whether the entry line is
        // still red; the QPointer guards against a line already deleted by then.
        console.onLine = [&](const ConsoleRecord::Line &shown) {
            if (shown.text.contains(loadedText))
                redAtUnload = line && line->styleSheet().contains(red);
        };
        // 5 mA is above the maximum of 0, so the window sends 0 instead and turns the line red.
        typeAndReturn(line, QStringLiteral("5"));
        // Started after the display's own timer, with a longer interval: fires after it.
        bool displayOver = false;
        QTimer::singleShot(1300, &context, [&]() { displayOver = true; });
        // The line turns red at once, before the bounded value has even reached the device.
        QVERIFY(line->styleSheet().contains(red));
        QVERIFY(bench.waitForReceived("P0100 0000"));

        QVERIFY(waitForConsoleCount(loadedText, 2));
        // Cleared before the locals it captures go out of scope.
        console.onLine = nullptr;
        // Unloaded while the red display ran.
        QVERIFY(redAtUnload);
        // The old description's control is deleted with the unload, which nulls the QPointer.
        QTRY_VERIFY(current.isNull());
        // Past the end of the red display, with the new description polled meanwhile.
        QVERIFY(waitUntil([&]() { return displayOver; }));
        ParameterController *temperature = controlTitled(QStringLiteral("Temperature"));
        QVERIFY(temperature);
        // The new model's entry line was never part of the red display, so it shows no red once
        // that display is over.
        QVERIFY(
            !in<QLineEdit>(temperature->bigForm(), "currValueLine")->styleSheet().contains(red));
        const int before = bench.received().size();
        // Polling of the new description goes on.
        QVERIFY(bench.waitForReceivedCount(before + 3));
    }
};

QTEST_MAIN(tst_DevicePanel)
#include "tst_devicepanel.moc"
