#pragma once

#include <QDoubleValidator>
#include <QPointer>
#include <QString>
#include <QUiLoader>
#include <QWidget>

class Command;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSlider;

// The control of one device parameter: a set-point the operator adjusts and the measured value
// beside it, shown in a big, a compact and a one-line text view built from the bundle's forms.
class ParameterController : public QWidget
{
    Q_OBJECT
public:
    ParameterController(const QString &title, Command *minCmd, Command *maxCmd, Command *valueCmd,
                        Command *realCmd, QWidget *parent = nullptr);
    ~ParameterController() override;

    bool isReadOnly() const;
    bool hasRealValue() const;
    QWidget *bigForm() const;
    QWidget *compactForm() const;
    QWidget *textForm() const;
    bool isPinned() const;
    // The register of the set-point (empty without one).
    QString setPointCode() const;
    // While a set command of the operator's for the set-point is on its way, the set-point on
    // show stays what the operator asked: a reply to a read asked before the command went out
    // does not put the device's value back. Released, the device's set-point stands.
    void holdSetPoint(bool held);

signals:
    void changeValue(QString);

public slots:
    void hideRealValue(bool state);
    void hideRealValue();
    void setEnableState(bool state);
    void on_valueSlider_valueChanged(int value);
    void on_valueSlider_sliderPressed();
    void on_valueSlider_sliderMoved(int value);
    void on_valueSlider_sliderReleased();
    void on_currValueLine_returnPressed();
    void on_currValueLine_textEdited();
    void on_minusButton_released();
    void on_plusButton_released();
    void on_pinButton_released();
    void on_currValueCompactLine_returnPressed();
    void on_currValueCompactLine_textEdited();
    void on_minusCompactButton_released();
    void on_plusCompactButton_released();
    void sendValueCompactSlot();
    void setEditLineDefaultState();
    void setMax();
    void setMin();
    void setSentValue();
    void setRealValue();
    void sendValueSlot();

private:
    void showNoValues();
    void showSetPointUnknown();
    void showRealUnknown();
    void showLowBound();
    void showHighBound();
    QString boundText(Command *bound, int registerEnd) const;
    void placeBarRange();
    bool knowsSetPoint() const;
    int lowestSliderValue() const;
    int highestSliderValue() const;
    int boundInSliderUnits(Command *bound) const;
    bool sideEnd(Command *bound, int registerEnd, int &end, bool &fromSetPoint) const;
    bool sendableRange(int &low, int &high) const;
    bool typedRange(double &low, double &high) const;
    void updateSliderRange();
    int setPointPlace() const;
    void placeDeviceSetPoint();
    void showSetPoint(int place);
    void updateUnitLabel();
    void setEditLineErrorState();
    void loadBigForm();
    void loadCompactForm();
    void loadTextForm();

    QWidget *loadForm(const QString &path);
    QPushButton *makeSetButton(QLineEdit *line, const QString &styleSheet);
    void forgetBigView();
    void forgetCompactView();
    void forgetTextView();
    QString showSliderValue(int value);
    bool showsFahrenheit() const;
    int rawFromSliderValue(int sliderValue) const;
    int rawFromShownValue(double shown) const;
    bool stepSetPoint(int step, bool stepAllowed);
    void sendTypedValue(QLineEdit *line, QPushButton *setButton, bool sendSliderValue);
    void startErrorDisplay();
    bool sendRawValue(int raw);

    QPointer<QWidget> bigView;
    QPointer<QWidget> compactView;
    QPointer<QWidget> textView;
    QLabel *titleLabel = nullptr;
    QLabel *minLabel = nullptr;
    QLabel *maxLabel = nullptr;
    QLabel *setValueLabel = nullptr;
    QLabel *typeLabel = nullptr;
    QLabel *currValueUnitLabel = nullptr;
    QLineEdit *currValueLine = nullptr;
    QPushButton *bigSetButton = nullptr;
    QLabel *minUnitProgressLabel = nullptr;
    QLabel *maxUnitProgressLabel = nullptr;
    QProgressBar *measuredValueBar = nullptr;
    // The ends of the bar as the bounds give them (placeBarRange).
    int barLow = 0;
    int barHigh = 0;
    QSlider *valueSlider = nullptr;
    QPushButton *minusButton = nullptr;
    QPushButton *plusButton = nullptr;
    QPushButton *pinButton = nullptr;
    QLineEdit *currValueCompactLine = nullptr;
    QLabel *minCompactLabel = nullptr;
    QLabel *maxCompactLabel = nullptr;
    QLabel *titleCompactLabel = nullptr;
    QLabel *realValueUnitCompactLabel = nullptr;
    QPushButton *minusCompactButton = nullptr;
    QPushButton *plusCompactButton = nullptr;
    QPushButton *compactSetButton = nullptr;
    QString title;
    bool pinned = false;
    bool realHidden = false;
    int realDecimals = 0;
    int setDecimals = 0;
    QLabel *textTitleLabel = nullptr;
    QLabel *valueLabel = nullptr;
    QLabel *unitLabel = nullptr;
    // Guarded: the registers belong to the description and are deleted at its unload, which
    // may come while a timer of this control is still pending.
    QPointer<Command> realCmd;
    QPointer<Command> valueCmd;
    QPointer<Command> minCmd;
    QPointer<Command> maxCmd;
    QString lastCommand;
    bool sliderHeld = false;
    // The operator's set-point is on its way to the device (holdSetPoint).
    bool setPointHeld = false;
    // The operator has moved the held handle while the device's set-point was on show, so that
    // its place is a value of the operator's.
    bool handleMovedByOperator = false;
    // The slider stands for the device's set-point (at its end when that lies beyond a bound),
    // not for a value of the operator's.
    bool sliderShowsDevice = false;
    // The control itself is changing the slider: its range, or the place of the device's value.
    bool adjustingSlider = false;
    // The set-point text last shown, so that an unchanged set-point is not written again.
    QString shownSetPointText;
    QDoubleValidator valueValidator;
};
