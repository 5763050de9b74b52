#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

class QComboBox;
class QDialogButtonBox;
class QLabel;
class QVBoxLayout;

// The widgets of the model picker, which builds its form itself.
struct Ui_SelectDeviceDialog
{
    QVBoxLayout *verticalLayout = nullptr;
    QLabel *label = nullptr;
    QComboBox *comboBox = nullptr;
    QDialogButtonBox *buttonBox = nullptr;
};

// Lets the operator name the connected device's model from the list of known models.
class SelectDeviceDialog : public QDialog
{
    Q_OBJECT
public:
    explicit SelectDeviceDialog(QWidget *parent = nullptr);
    ~SelectDeviceDialog() override;

signals:
    void selectedDevice(QString);

public slots:
    void acceptedSlot();
    void setList(QStringList list, int selectedIndex = 0);
    void setText(QString text);
    void setTitle(QString title);

private:
    void setupUi();

    Ui_SelectDeviceDialog *ui;
    // The name last confirmed.
    QString chosenName;
};
