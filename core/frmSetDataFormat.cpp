/*
 * Lets the user pick one of the day-file formats in DataSettings::Formats and stores the choice as
 * the FileFormat of the SetDataFormat table. Form_Load selects the stored format when it is one of
 * the list, and Save writes the picked one.
 */
#include "frmSetDataFormat.h"
#include "DataSettings.h"
#include "Database.h"
#include "MessageSeam.h"
#include "Methods.h"
#include "WindowParts.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace WindowParts;

frmSetDataFormat::frmSetDataFormat(QWidget* parent) : QWidget(parent) {
    setWindowTitle("Set Data Format");
    lblHeading = heading(this, "lblHeading", "Set Data Format");
    // Only the three layouts the day-file writers know can be chosen.
    Combo1 = comboField(this, "Combo1", false);
    cmdSave = button(this, "cmdSave", "&SetFormat");
    CmdClose = button(this, "CmdClose", "&Exit");

    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel("Select Data Format :", this));
    row->addWidget(Combo1, 1);
    auto* buttons = centredRow({cmdSave, CmdClose});
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblHeading);
    layout->addLayout(row);
    layout->addLayout(buttons);

    connect(cmdSave, &QPushButton::clicked, this, &frmSetDataFormat::cmdSave_Click);
    connect(CmdClose, &QPushButton::clicked, this, &frmSetDataFormat::CmdClose_Click);
    Form_Load();
}

void frmSetDataFormat::Form_Load() {
    // The list starts with no choice, so a table without a stored format shows an empty box.
    Combo1->addItems(DataSettings::Formats);
    Combo1->setCurrentIndex(-1);
    try {
        // A stored format other than the three shows as no choice.
        if (const auto format = getDataFormat())
            Combo1->setCurrentIndex(Combo1->findText(format->trimmed()));
    } catch (const AppError& e) {
        // A failed read shows the error and leaves the box with no choice.
        ShowErrorBox(e, this);
    }
}

void frmSetDataFormat::cmdSave_Click() {
    try {
        const QString format = Combo1->currentText().trimmed();
        // The box cannot be edited, so empty text means nothing was picked.
        if (format.isEmpty()) {
            MsgBox("Please Select File Format", MsgIcon::Information, ProgramTitle(), this);
            Combo1->setFocus();
            return;
        }
        // UPDATE has no WHERE and sets every row; when none is affected the table is empty, as on
        // a new database, and one row is inserted.
        Database::Query q = Database::exec("UPDATE SetDataFormat SET FileFormat=?", {format});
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
