/*
 * Builds a window for one folder setting. Form_Load reads the current setting through the reader
 * the window was built with, Select fills the chosen-folder label, and SetPath writes that folder
 * into the setting's table. The hidden lblpath1 holds the stored path and decides whether SetPath
 * inserts the first row or updates the existing one. Form_Load must run before the first save to
 * set it. Errors thrown as AppError are shown in the error box.
 */
#include "PathWindow.h"
#include "ChangeOutcome.h"
#include "Database.h"
#include "MessageSeam.h"
#include "Methods.h"
#include "WindowParts.h"

#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>

using namespace WindowParts;

namespace {

QLabel* boxLabel(QWidget* parent, const char* name) {
    auto* l = new QLabel(parent);
    l->setObjectName(name);
    l->setFrameShape(QFrame::Box);
    l->setMinimumWidth(320);
    return l;
}

} // namespace

// The constructor only builds and wires the widgets; nothing is read from the database until
// Form_Load runs.
PathWindow::PathWindow(const QString& heading, const QString& table, SettingPath (*reader)(), QWidget* parent)
    : QWidget(parent), m_table(table), m_reader(reader) {
    setWindowTitle(heading);
    lblHeading = WindowParts::heading(this, "lblHeading", heading);
    lblpath = boxLabel(this, "lblpath");
    lblfoldername = boxLabel(this, "lblfoldername");
    lblpath1 = new QLabel(this);
    lblpath1->setObjectName("lblpath1");
    lblpath1->setVisible(false);
    CmdFolder = button(this, "CmdFolder", "Select");
    cmdSave = button(this, "cmdSave", "&SetPath");
    CmdClose = button(this, "CmdClose", "&Exit");

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel("Current Path :", this), 0, 0);
    grid->addWidget(lblpath, 0, 1);
    grid->addWidget(new QLabel("Data File Path :", this), 1, 0);
    grid->addWidget(lblfoldername, 1, 1);
    grid->addWidget(CmdFolder, 1, 2);
    auto* buttons = centredRow({cmdSave, CmdClose});
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblHeading);
    layout->addLayout(grid);
    layout->addLayout(buttons);

    connect(CmdFolder, &QPushButton::clicked, this, &PathWindow::CmdFolder_Click);
    connect(cmdSave, &QPushButton::clicked, this, &PathWindow::cmdSave_Click);
    connect(CmdClose, &QPushButton::clicked, this, &PathWindow::CmdClose_Click);
}

void PathWindow::Form_Load() {
    try {
        const SettingPath current = m_reader();
        lblpath->setText(QDir::toNativeSeparators(current.folder));
        // A setting that is not yet stored leaves lblpath1 empty, so the next save inserts a row.
        lblpath1->setText(current.stored ? current.folder : QString());
        // The folder the day files go to is made when missing, or the operator learns why it cannot be.
        EnsureFolder(current.folder);
    } catch (const AppError& e) {
        ShowErrorBox(e, this);
    }
}

void PathWindow::CmdFolder_Click() {
    const QString folder = MessageSeam::current().existingDirectory(
        this, "Hello World. Click on a directory and it's path will be displayed in a message box",
        QStandardPaths::writableLocation(QStandardPaths::DesktopLocation));
    // A cancelled dialog gives empty text, and the folder chosen earlier stays in the label.
    if (folder.isEmpty()) {
        MsgBox("Please Select Folder", MsgIcon::Information, ProgramTitle(), this);
        return;
    }
    // The folder is cleaned and shown with native separators, and cmdSave_Click converts it back
    // to '/' separators before storing it.
    lblfoldername->setText(QDir::toNativeSeparators(QDir::cleanPath(folder)));
}

void PathWindow::cmdSave_Click() {
    try {
        const QString chosen = QDir::fromNativeSeparators(lblfoldername->text().trimmed());
        if (chosen.isEmpty()) {
            MsgBox("Please Select Folder Path", MsgIcon::Information, ProgramTitle(), this);
            CmdFolder->setFocus();
            return;
        }
        // Runs before anything is stored, so a throw from here leaves the table unchanged.
        EnsureFolder(chosen);
        if (lblpath1->text().trimmed().isEmpty()) {
            // The table name is joined into the SQL text while the path is bound as a parameter;
            // the UPDATE below has no WHERE, because the table keeps one row.
            Database::exec("INSERT INTO " + m_table + " (FilePath) VALUES (?)", {chosen});
            // Recording the path here makes any later save in the same window an update.
            lblpath1->setText(chosen);
            MsgBox("Record Save Successfully", MsgIcon::Information, ProgramTitle(), this);
        } else {
            Database::exec("UPDATE " + m_table + " SET FilePath=?", {chosen});
            MsgBox("Record Update Successfully", MsgIcon::Information, ProgramTitle(), this);
        }
    } catch (const AppError& e) {
        ShowErrorBox(e, this);
        // Whether the path is stored decides the next save's insert or update.
        if (e.number == kOutcomeUnknown)
            Form_Load();
    }
}

void PathWindow::CmdClose_Click() {
    close();
}
