/*
 * Builds the model picker's form in code: a prompt, a combo box the operator cannot type into, and
 * OK and Cancel buttons on a dark style. The window fills the list with setList and sets the title
 * and prompt with setTitle and setText. Accepting the dialog stores the combo box's current text
 * and emits it through selectedDevice; rejecting it emits nothing.
 */
#include "selectdevicedialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

SelectDeviceDialog::SelectDeviceDialog(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui_SelectDeviceDialog)
{
    setupUi();
    connect(ui->buttonBox, &QDialogButtonBox::accepted, this, &SelectDeviceDialog::accept);
    connect(ui->buttonBox, &QDialogButtonBox::rejected, this, &SelectDeviceDialog::reject);
    // It matches children by the object names that setupUi gives them, so it has to run after
    // setupUi has made them.
    QMetaObject::connectSlotsByName(this);
    // accepted comes from accept(), that is from OK; the combo box still holds the operator's
    // choice at that point.
    connect(this, &SelectDeviceDialog::accepted, this, &SelectDeviceDialog::acceptedSlot);
}

SelectDeviceDialog::~SelectDeviceDialog()
{
    delete ui;
}

void SelectDeviceDialog::setupUi()
{
    // The dialog is named only if nothing has named it yet.
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("SelectDeviceDialog"));
    setWindowModality(Qt::ApplicationModal);
    resize(280, 110);
    setStyleSheet(QStringLiteral("QDialog {\t\n\tbackground: rgb(51,51,51);\n\tcolor: "
                                 "rgb(255,255,255);\n}"));
    setModal(true);

    ui->verticalLayout = new QVBoxLayout(this);
    ui->verticalLayout->setObjectName(QStringLiteral("verticalLayout"));

    ui->label = new QLabel(this);
    ui->label->setObjectName(QStringLiteral("label"));
    ui->label->setStyleSheet(QStringLiteral("color: #fff;"));
    ui->verticalLayout->addWidget(ui->label);

    ui->comboBox = new QComboBox(this);
    ui->comboBox->setObjectName(QStringLiteral("comboBox"));
    ui->comboBox->setEditable(false);
    ui->comboBox->setStyleSheet(
        QStringLiteral("QComboBox {\n\tcolor: rgb(255, 255, 255);\n\tbackground: rgb(51, 51, "
                       "51);\n\tborder: 1px solid #999999;\n\tborder-radius: 4px;\n\tpadding: "
                       "4px;\n}\n\nQComboBox:editable {\n    color: rgb(255, 255, "
                       "255);\n\tbackground: rgb(51, 51, 51);\n}"));
    ui->verticalLayout->addWidget(ui->comboBox);

    ui->buttonBox = new QDialogButtonBox(this);
    ui->buttonBox->setObjectName(QStringLiteral("buttonBox"));
    ui->buttonBox->setMinimumSize(QSize(258, 26));
    ui->buttonBox->setStyleSheet(QStringLiteral(
        "QPushButton {\n\tcolor: rgb(255, 255, 255);\n\tbackground-color: rgb(51, 51, "
        "51);\n\tborder: 1px solid #999999;\n\tborder-radius: 4px;\n\tpadding: 4px;\n}"));
    ui->buttonBox->setOrientation(Qt::Horizontal);
    ui->buttonBox->setStandardButtons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    ui->verticalLayout->addWidget(ui->buttonBox);

    // Placeholders: the window sets its own title and prompt before every use.
    setWindowTitle(tr("Dialog"));
    ui->label->setText(tr("Select device"));
    // Shown as written, whatever the caller puts there.
    ui->label->setTextFormat(Qt::PlainText);
}

void SelectDeviceDialog::acceptedSlot()
{
    // With an empty list, or nothing selected, the current text is empty, and an empty name is
    // emitted.
    chosenName = ui->comboBox->currentText();
    emit selectedDevice(chosenName);
}

void SelectDeviceDialog::setList(QStringList list, int selectedIndex)
{
    // After clear() the count is 0, so the insert fills the box from the top, and the first entry
    // becomes current.
    ui->comboBox->clear();
    ui->comboBox->insertItems(ui->comboBox->count(), list);
    // -1 leaves nothing selected; an index past the end keeps the first entry.
    if (selectedIndex < list.size())
        ui->comboBox->setCurrentIndex(selectedIndex);
}

void SelectDeviceDialog::setText(QString text)
{
    ui->label->setText(text);
}

void SelectDeviceDialog::setTitle(QString title)
{
    setWindowTitle(title);
}
