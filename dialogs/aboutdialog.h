#pragma once

#include <QDialog>
#include <QString>

class QKeyEvent;
class Ui_AboutDialog;

// The About box: logo, version, makers and links, the toolkit's About box, the update hint, and
// the hidden key sequence that brings up the console.
class AboutDialog : public QDialog
{
    Q_OBJECT
public:
    explicit AboutDialog(QWidget *parent = nullptr);
    ~AboutDialog() override;

signals:
    void startUpdate();
    void showConsoleSignal(bool state);

public slots:
    void updateButtonPressed();

protected:
    void keyReleaseEvent(QKeyEvent *event) override;

private:
    Ui_AboutDialog *ui;
    // The leading characters of the console key sequence typed so far.
    QString typedKeys;
};
