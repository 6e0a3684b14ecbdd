#include "frmSetDataFormat.h"
#include "DataSettings.h"
#include "Database.h"
#include "MessageSeam.h"
#include "Methods.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

frmSetDataFormat::frmSetDataFormat(QWidget* parent) : QWidget(parent) {
    setWindowTitle("Set Data Format");
    lblHeading = new QLabel("Set Data Format", this);
    lblHeading->setObjectName("lblHeading");
    lblHeading->setAlignment(Qt::AlignCenter);
    QFont headingFont = lblHeading->font();
    headingFont.setBold(true);
    lblHeading->setFont(headingFont);
    // Only the three layouts the day-file writers know can be chosen.
    Combo1 = new QComboBox(this);
    Combo1->setObjectName("Combo1");
    Combo1->setEditable(false);
    cmdSave = new QPushButton("&SetFormat", this);
    cmdSave->setObjectName("cmdSave");
    cmdSave->setAutoDefault(false);
    CmdClose = new QPushButton("&Exit", this);
    CmdClose->setObjectName("CmdClose");
    CmdClose->setAutoDefault(false);

    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel("Select Data Format :", this));
    row->addWidget(Combo1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cmdSave);
    buttons->addWidget(CmdClose);
    buttons->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblHeading);
    layout->addLayout(row);
    layout->addLayout(buttons);

    connect(cmdSave, &QPushButton::clicked, this, &frmSetDataFormat::cmdSave_Click);
    connect(CmdClose, &QPushButton::clicked, this, &frmSetDataFormat::CmdClose_Click);
    Form_Load();
}

void frmSetDataFormat::Form_Load() {
    Combo1->addItems(DataSettings::Formats);
    Combo1->setCurrentIndex(-1);
    try {
        // A stored format other than the three shows as no choice.
        if (const auto format = getDataFormat())
            Combo1->setCurrentIndex(Combo1->findText(format->trimmed()));
    } catch (const AppError& e) {
        ShowErrorBox(e, this);
    }
}

void frmSetDataFormat::cmdSave_Click() {
    try {
        const QString format = Combo1->currentText().trimmed();
        if (format.isEmpty()) {
            MsgBox("Please Select File Format", MsgIcon::Information, ProgramTitle(), this);
            Combo1->setFocus();
            return;
        }
        QSqlQuery q = Database::exec("UPDATE SetDataFormat SET FileFormat=?", {format});
        if (q.numRowsAffected() < 1)
            Database::exec("INSERT INTO SetDataFormat (FileFormat) VALUES (?)", {format});
        MsgBox("File Format Updated Successfully", MsgIcon::Information, ProgramTitle(), this);
    } catch (const AppError& e) {
        ShowErrorBox(e, this);
    }
}

void frmSetDataFormat::CmdClose_Click() {
    close();
}
