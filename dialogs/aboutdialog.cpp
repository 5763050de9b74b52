#include "aboutdialog.h"

#include "ui_aboutdialog.h"

#include "app/appsettings.h"
#include "app/sharedconstants.h"

#include <QApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QPushButton>

AboutDialog::AboutDialog(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui_AboutDialog)
{
    ui->setupUi(this);
    setWindowIcon(QIcon(QStringLiteral(":/images/logo-minimal.png")));

    ui->updateButton->hide();
    connect(ui->updateButton, &QPushButton::clicked, this, &AboutDialog::updateButtonPressed);

    QString versionText = tr("Version: ") + QString::number(1) + QLatin1Char('.')
                          + QString::number(0) + QLatin1Char('.') + QString::number(11);
    // The hint is decided once: a link found by a later update check does not change it.
    if (!updateDownloadUrl.isEmpty()) {
        versionText += tr("<br><b>Update is available!</b>");
        ui->updateButton->show();
    }
    ui->softwareInfoLabel->setText(versionText);

    connect(ui->aboutQtButton, &QPushButton::clicked, qApp, &QApplication::aboutQt);
}

AboutDialog::~AboutDialog()
{
    delete ui;
}

void AboutDialog::updateButtonPressed()
{
    emit startUpdate();
}

// Every release counts, modifiers and auto-repeat included; a wrong key only ends the attempt,
// it never starts a new one.
void AboutDialog::keyReleaseEvent(QKeyEvent *event)
{
    const QString sequence = globalAppSettings.consoleUnlockKeys();
    if (sequence.isEmpty()) {
        typedKeys.clear();
        return;
    }
    // The sequence is a setting and may have become shorter since the last key.
    if (typedKeys.size() >= sequence.size())
        typedKeys.clear();

    QChar typed(ushort(event->key() & 0xFFFF));
    if (typed == QChar(Qt::Key_Comma))
        typed = QChar(Qt::Key_Period);

    if (typed != sequence.at(typedKeys.size())) {
        typedKeys.clear();
        return;
    }
    typedKeys.append(typed);
    if (typedKeys.size() == sequence.size()) {
        if (typedKeys == sequence)
            emit showConsoleSignal(true);
        typedKeys.clear();
    }
}
