#pragma once

#include <QDialog>

class AppSettings;
class Ui_AboutDeviceDialog;
struct device_t;

// What the loaded description tells of the connected model, and the operator's choice of the
// pause between queued commands within the model's bounds.
class AboutDeviceDialog : public QDialog
{
    Q_OBJECT
public:
    explicit AboutDeviceDialog(AppSettings *settings, QWidget *parent = nullptr);
    ~AboutDeviceDialog() override;

    void setDevice(const device_t &device);

public slots:
    void saveDataAndClose();

private:
    Ui_AboutDeviceDialog *ui;
    AppSettings *appSettings;
};
