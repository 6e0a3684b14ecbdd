/*
 * Keeps the Machines table of terminals and controllers: a grid shows every stored row, and the
 * entry fields above it load a picked row, take a new one or change the loaded one. MasterEdit is
 * told whether the window is browsing, has a row picked or is editing, while EntryMode records
 * whether Save should add or modify and SelectedRowId names the row that Modify and Delete act on.
 * Each Save or Delete ends by refilling the grid from the database, and a successful save also
 * reloads the model family. The machine-type box proposes a port only when a type is picked from
 * its list, which eventFilter tracks through m_typedType.
 */
#include "frmMcSetup.h"
#include "ChangeOutcome.h"
#include "ColumnFit.h"
#include "Database.h"
#include "MachineRegister.h"
#include "MessageSeam.h"
#include "Methods.h"
#include "Numbers.h"
#include "Variables.h"
#include "WindowParts.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

using namespace WindowParts;

namespace {

// Grid column indexes in the SELECT order of FillMachineGrid: the password column shows a mask,
// the key column holds the hidden RowId, and the last column is the connect mode.
constexpr int kPasswordColumn = 4;
constexpr int kKeyColumn = 8;
constexpr int kLastColumn = 10;

// Heading, padded length, and whether the column is always left or right aligned (else numbers go right).
struct Column {
    const char* heading;
    // Counted in characters: Form_Load measures the heading padded with spaces to this length, so
    // the widths follow the grid's font.
    int padTo;
    // Empty means the alignment is chosen per cell, from whether its text parses as a number.
    Qt::Alignment fixed;
};
// One entry per grid column in SELECT order; the first empty heading is the hidden RowId key, and
// the last entry's padTo is never read, since Form_Load sizes only the columns before kLastColumn.
const Column kColumns[] = {
    {"M/C No.", 13, Qt::AlignLeft},
    {"M/C Type", 27, Qt::AlignLeft},
    {" IP Address", 26, {}},
    {" Port", 15, {}},
    {"Password", 15, {}},
    {"Com Port", 9, {}},
    {" Data Format", 13, {}},
    {" Length", 8, {}},
    {"", 1, {}},
    {" Door Desc", 55, {}},
    {"", 0, Qt::AlignRight},
};

} // namespace

frmMcSetup::frmMcSetup(QWidget* parent) : QWidget(parent) {
    setWindowTitle("Machine Setup");
    lblHeading = heading(this, "lblHeading", "Machine Setup");

    txtmcno = editField(this, "txtmcno", 35);
    cbomctype = comboField(this, "cbomctype", true);
    txtipaddress = editField(this, "txtipaddress", 35);
    txtcomportno = editField(this, "txtcomportno", 35);
    txtport = editField(this, "txtport", 50);
    txtpassword = editField(this, "txtpassword", 50);
    txtpassword->setEchoMode(QLineEdit::Password);
    txtDoorDesc = editField(this, "txtDoorDesc", 250);
    CboConnect = comboField(this, "CboConnect", true);
    cbodataformat = comboField(this, "cbodataformat", true);
    // Data format and card length stay hidden but still feed the Save checks and the stored row,
    // so ClearEntryFields sets card length to a value that passes.
    cbodataformat->setVisible(false);
    txtcardlength = editField(this, "txtcardlength", 35);
    txtcardlength->setVisible(false);

    auto* fields = new QGridLayout;
    auto addPair = [&](int row, int col, const QString& label, QWidget* field) {
        fields->addWidget(new QLabel(label, this), row, col * 2);
        fields->addWidget(field, row, col * 2 + 1);
    };
    addPair(0, 0, "controller No. / Mac. No :", txtmcno);
    addPair(0, 1, "Machine Type :", cbomctype);
    addPair(1, 0, "IP Address :", txtipaddress);
    addPair(1, 1, "Com Port No :", txtcomportno);
    addPair(2, 0, "Port No :", txtport);
    addPair(2, 1, "Password :", txtpassword);
    addPair(3, 0, "controller/ Mac. Name :", txtDoorDesc);
    addPair(3, 1, "Conn. Mode", CboConnect);

    // kLastColumn + 1 columns, one for each entry of kColumns.
    fg = new QTableWidget(0, kLastColumn + 1, this);
    fg->setObjectName("fg");
    QStringList headings;
    for (const Column& c : kColumns)
        headings << c.heading;
    fg->setHorizontalHeaderLabels(headings);
    fg->setMinimumHeight(220);

    CmdAdd = button(this, "CmdAdd", "&Add");
    CmdModify = button(this, "CmdModify", "&Modify");
    cmdSave = button(this, "cmdSave", "&Save");
    CmdDelete = button(this, "CmdDelete", "&Delete");
    CmdClose = button(this, "CmdClose", "&Exit");
    auto* buttons = centredRow({CmdAdd, CmdModify, cmdSave, CmdDelete, CmdClose});

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblHeading);
    layout->addLayout(fields);
    layout->addWidget(fg, 1);
    layout->addLayout(buttons);

    m_edit = MasterEdit(this, fg, CmdAdd, CmdModify, cmdSave, CmdDelete, CmdClose);
    // The fields start disabled and open only through Add or Modify.
    for (QWidget* w :
         std::initializer_list<QWidget*>{txtmcno, cbomctype, txtipaddress, txtport, txtpassword, txtcomportno,
                                         cbodataformat, txtcardlength, txtDoorDesc})
        w->setEnabled(false);

    connect(cbomctype, qOverload<int>(&QComboBox::activated), this, &frmMcSetup::cbomctype_Click);
    // The combo also reports typed text that matches an item as activated; only the list proposes a port.
    connect(cbomctype->lineEdit(), &QLineEdit::textEdited, this, [this] { m_typedType = true; });
    // Filters on the popup view, the combo and its line edit let eventFilter clear m_typedType
    // when the list is opened or stepped through.
    cbomctype->view()->installEventFilter(this);
    cbomctype->installEventFilter(this);
    cbomctype->lineEdit()->installEventFilter(this);
    // Only the row matters; a click in any column loads the whole row.
    connect(fg, &QTableWidget::cellClicked, this, [this](int row, int) { fg_Click(row); });
    connect(CmdAdd, &QPushButton::clicked, this, &frmMcSetup::CmdAdd_Click);
    connect(CmdModify, &QPushButton::clicked, this, &frmMcSetup::CmdModify_Click);
    connect(cmdSave, &QPushButton::clicked, this, &frmMcSetup::cmdSave_Click);
    connect(CmdDelete, &QPushButton::clicked, this, &frmMcSetup::CmdDelete_Click);
    connect(CmdClose, &QPushButton::clicked, this, &frmMcSetup::CmdClose_Click);

    Form_Load();
}

void frmMcSetup::Form_Load() {
    // No type is preselected, so a new entry must pick or type one before Save accepts it.
    cbomctype->addItems({"Face Terminal", "Fingerprint Terminal", "R3-MX", "R5-MX"});
    cbomctype->setCurrentIndex(-1);
    cbodataformat->addItems({"txt", "dat", "ddd"});
    cbodataformat->setCurrentText("txt");
    CboConnect->clear();
    CboConnect->addItems({"Lan", "USB", "P2S"});
    CboConnect->setCurrentText("Lan");
    // The first column widths follow the padded headings, as the operators know them.
    const QFontMetrics metrics(fg->font());
    QList<int> widths;
    // Each width is the pixel advance of the heading padded to padTo characters, plus 8: " Port"
    // (five characters) gets ten spaces, fifteen in all.
    for (int c = 0; c < kLastColumn; ++c)
        widths << metrics.horizontalAdvance(QString(kColumns[c].heading).leftJustified(kColumns[c].padTo)) +
                      8;
    ColumnFit::apply(fg, widths);
    FillMachineGrid();
    // The window opens in browse mode with nothing picked.
    m_edit.browse();
}

void frmMcSetup::FillMachineGrid() {
    try {
        // Refilled from scratch, so a deleted last row leaves nothing behind.
        fg->clearContents();
        fg->setRowCount(0);
        // The SELECT lists the eleven fields in the order of kColumns, so a grid index and a query
        // position name the same field.
        FillGrid(fg,
                 "SELECT MachineNo,MachineType,IPAddress,PortNo,password,ComPort,Dataformat,DataLength,RowId,"
                 "DoorDesc,ConnectMode FROM machines ORDER BY RowId",
                 {}, 0, 0, kLastColumn);
        for (int r = 0; r < fg->rowCount(); ++r) {
            // The real password moves to Qt::UserRole before the cell text is masked; fg_Click
            // reads it back from there, so the mask never reaches the entry field.
            if (QTableWidgetItem* pw = fg->item(r, kPasswordColumn)) {
                pw->setData(Qt::UserRole, pw->text());
                pw->setText(MaskedText(pw->text()));
            }
            for (int c = 0; c <= kLastColumn; ++c) {
                QTableWidgetItem* item = fg->item(r, c);
                if (!item)
                    continue;
                // Columns with a fixed alignment keep it; elsewhere "5005" parses as a number and
                // goes right, while "Lan" and an empty cell fail the parse and go left.
                Qt::Alignment a = kColumns[c].fixed;
                if (!a) {
                    bool number = false;
                    item->text().toDouble(&number);
                    a = number ? Qt::AlignRight : Qt::AlignLeft;
                }
                item->setTextAlignment(a | Qt::AlignVCenter);
            }
        }
        ProcSetGrid(fg, 9);
        // The RowId stays in each row for fg_Click and Delete but is never shown: zero width and
        // hidden.
        fg->setColumnWidth(kKeyColumn, 0);
        fg->setColumnHidden(kKeyColumn, true);
    } catch (const AppError& e) {
        ShowErrorBox(e, this);
    }
}

// Unlike the constructor's list, this one also covers the connect-mode box.
void frmMcSetup::EnableEntryFields(bool on) {
    for (QWidget* w :
         std::initializer_list<QWidget*>{txtmcno, cbomctype, txtipaddress, txtport, txtpassword, txtcomportno,
                                         cbodataformat, txtcardlength, txtDoorDesc, CboConnect})
        w->setEnabled(on);
}

// Card length 8 keeps the hidden length check (at least 4) passing, and connect mode returns to
// Lan.
void frmMcSetup::ClearEntryFields() {
    for (QLineEdit* e : {txtmcno, txtipaddress, txtport, txtpassword, txtcomportno, txtDoorDesc})
        e->clear();
    cbomctype->setCurrentIndex(-1);
    // The type box is editable, so clearing the index alone would leave its text; the typed flag
    // is reset too, so the next pick from the list proposes a port again.
    cbomctype->setEditText(QString());
    m_typedType = false;
    txtcardlength->setText("8");
    CboConnect->setCurrentText("Lan");
}

QString frmMcSetup::ProposedPort(const QString& machineType) {
    static const QHash<QString, QString> ports = {
        {"Face Terminal", "5005"},        {"Face-ID", "9922"}, {"K41-K45 (with Camera)", "5005"},
        {"Fingerprint Terminal", "5005"}, {"R3-MX", "5005"},   {"R5-MX", "5005"},
    };
    // The type is trimmed, so " R3-MX " gives "5005"; QHash::value returns an empty string for a
    // type not in the table.
    return ports.value(machineType.trimmed());
}

bool frmMcSetup::eventFilter(QObject* watched, QEvent* event) {
    // Opening the list or stepping through it with the arrow keys is a pick again.
    if (watched == cbomctype->view() && event->type() == QEvent::Show)
        m_typedType = false;
    // Only navigation keys reset the flag; other keys reach the line edit and count as typing
    // through textEdited.
    if ((watched == cbomctype || watched == cbomctype->lineEdit()) && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_PageUp || key == Qt::Key_PageDown)
            m_typedType = false;
    }
    // The base filter's result is returned, so every event still reaches its target.
    return QWidget::eventFilter(watched, event);
}

void frmMcSetup::cbomctype_Click(int index) {
    // Only a pick from the list proposes the port; typed text does not.
    if (index < 0 || m_typedType)
        return;
    // Picking R5-MX writes 5005 over any port already entered; a type without a port leaves the
    // field as it is.
    const QString port = ProposedPort(cbomctype->itemText(index));
    if (!port.isEmpty())
        txtport->setText(port);
}

// A row with an empty machine number clears the fields, reports that nothing is picked and keeps
// them closed.
void frmMcSetup::fg_Click(int row) {
    if (CellText(fg, row, 0).trimmed().isEmpty()) {
        ClearEntryFields();
        m_edit.pick(false);
        EnableEntryFields(false);
        return;
    }
    // The hidden key column gives the RowId that Modify and Delete act on.
    SelectedRowId = CellText(fg, row, kKeyColumn).toLongLong();
    m_edit.pick(true);

    const QTableWidgetItem* pw = fg->item(row, kPasswordColumn);
    txtmcno->setText(CellText(fg, row, 0));
    // setEditText rather than an index, so a stored type or mode that is not in the list still
    // shows as stored.
    cbomctype->setEditText(CellText(fg, row, 1));
    txtipaddress->setText(CellText(fg, row, 2));
    txtport->setText(CellText(fg, row, 3));
    // The unmasked password kept in UserRole by FillMachineGrid; a missing cell gives an empty
    // field.
    txtpassword->setText(pw ? pw->data(Qt::UserRole).toString() : QString());
    txtcomportno->setText(CellText(fg, row, 5));
    cbodataformat->setEditText(CellText(fg, row, 6));
    txtcardlength->setText(CellText(fg, row, 7));
    txtDoorDesc->setText(CellText(fg, row, 9));
    CboConnect->setEditText(CellText(fg, row, 10));
}

void frmMcSetup::CmdAdd_Click() {
    m_edit.startEdit();
    EnableEntryFields(true);
    EntryMode = Mode::Add;
    // Cleared after the mode is set, so Save will insert a fresh row.
    ClearEntryFields();
    txtmcno->setFocus();
}

void frmMcSetup::CmdModify_Click() {
    m_edit.startEdit();
    EnableEntryFields(true);
    // The loaded row stays in the fields, and Save will update SelectedRowId.
    EntryMode = Mode::Modify;
    txtmcno->setFocus();
}

void frmMcSetup::cmdSave_Click() {
    try {
        struct Check {
            bool failed;
            const char* message;
            QWidget* focus;
        };
        // The checks run in order and stop at the first failure, which shows its message and
        // focuses its field; the data-format and length boxes are hidden, so their checks focus
        // nothing.
        const Check checks[] = {
            {txtmcno->text().trimmed().isEmpty(), "Please Enter Machine No.", txtmcno},
            {cbomctype->currentText().trimmed().isEmpty(), "Please Select Machine Type.", cbomctype},
            {txtipaddress->text().trimmed().isEmpty(), "Please Enter IP Address", txtipaddress},
            {txtport->text().trimmed().isEmpty(), "Please Enter Port No.", txtport},
            {txtDoorDesc->text().trimmed().isEmpty(), "Please Enter Door Or Machine Name.", txtDoorDesc},
            {cbodataformat->currentText().trimmed().isEmpty(), "Please Dataformat", nullptr},
            {Val(txtcardlength->text()) < 4, "Please Enter Date Length eg 4 or 5 or 8", nullptr},
        };
        for (const Check& c : checks) {
            if (!c.failed)
                continue;
            MsgBox(c.message, MsgIcon::Information, ProgramTitle(), this);
            if (c.focus)
                c.focus->setFocus();
            return;
        }
        // Reached only once every check above passes; a false result returns with the entry still
        // open.
        if (!NumberFits(txtcomportno, "Com Port No", Val(txtcomportno->text())) ||
            !NumberFits(txtcardlength, "Card No. Char. Length", Val(txtcardlength->text())))
            return;
        // Every device window finds a machine by its number: a second row with it could never be reached.
        const QVariantList values = {txtmcno->text().trimmed(),
                                     cbomctype->currentText().trimmed(),
                                     txtipaddress->text().trimmed(),
                                     txtport->text().trimmed(),
                                     txtpassword->text().trimmed(),
                                     Val(txtcomportno->text()),
                                     cbodataformat->currentText().trimmed(),
                                     Val(txtcardlength->text()),
                                     txtDoorDesc->text().trimmed(),
                                     CboConnect->currentText().trimmed()};
        // With no entry mode nothing is written, and the form just returns to browsing below.
        if (EntryMode != Mode::None) {
            const bool adding = EntryMode == Mode::Add;
            MachineRegister::Saved saved;
            try {
                // Adding passes RowId 0; modifying passes the picked row's RowId.
                saved = MachineRegister::save(adding ? 0 : SelectedRowId, values);
            } catch (const AppError& e) {
                // Lost with its connection, the save was rolled back whole: the entry stays for Save again.
                if (e.number != AppError::LostConnection)
                    throw;
                // The message names the machine number and whether it was an add or an update; the
                // edit stays open.
                MsgBox(ErrorBoxText(e) + QLatin1Char(' ') +
                           MachineRegister::notStoredText(txtmcno->text(), adding),
                       MsgIcon::None, ProgramTitle(), this);
                return;
            }
            // Another row already has this number: nothing is stored, and the entry stays open on
            // the number field.
            if (saved == MachineRegister::Saved::NumberTaken) {
                MsgBox(MachineRegister::takenText(txtmcno->text()), MsgIcon::Information, ProgramTitle(),
                       this);
                txtmcno->setFocus();
                return;
            }
            MsgBox(adding ? "Record Save Successfully" : "Record Update Successfully", MsgIcon::Information,
                   ProgramTitle(), this);
        }

        // After a save the edit ends, the fields close and empty, and both the grid and the model
        // family reload from the database.
        m_edit.endEdit();
        EnableEntryFields(false);
        ClearEntryFields();
        FillMachineGrid();
        LoadModelFamily();
    } catch (const AppError& e) {
        // Any other failure is shown; when its outcome is unknown, showStoredAfter then shows the
        // register as stored.
        ShowErrorBox(e, this);
        showStoredAfter(e);
    }
}

void frmMcSetup::showStoredAfter(const AppError& e) {
    // Only an error of unknown outcome resets the form; any other leaves the entry open for
    // another try.
    if (e.number != kOutcomeUnknown)
        return;
    m_edit.endEdit();
    EnableEntryFields(false);
    ClearEntryFields();
    FillMachineGrid();
    // Called from a handler's catch: the server may not answer yet.
    try {
        LoadModelFamily();
    } catch (const AppError& next) {
        ShowErrorBox(next, this);
    }
}

void frmMcSetup::CmdDelete_Click() {
    try {
        // The number field stands for a picked row; the delete itself goes by SelectedRowId.
        if (txtmcno->text().isEmpty()) {
            MsgBox("Please select at least one record.", MsgIcon::Information, ProgramTitle(), this);
            fg->setFocus();
            return;
        }
        // The question defaults to No.
        if (MsgAsk("Are you sure you want to delete the record?", MsgButtons::YesNo, MsgIcon::Question,
                   ProgramTitle(), this, MsgAnswer::No) == MsgAnswer::Yes) {
            // Deletes by the RowId that fg_Click stored; a delete that affects no row is shown as
            // an error, and the grid still refills.
            Database::Query q = Database::exec("DELETE FROM Machines WHERE RowId=?", {SelectedRowId});
            if (q.numRowsAffected() < 1)
                ShowErrorBox(AppError("The machine was not found; it may have been deleted meanwhile.",
                                      AppError::StatementFailed, "Machines"),
                             this);
            else
                MsgBox("Record Deleted Successfully", MsgIcon::Information, ProgramTitle(), this);
            FillMachineGrid();
            ClearEntryFields();
        } else {
            // On No the entry is dropped too and the fields close.
            ClearEntryFields();
            EnableEntryFields(false);
            FillMachineGrid();
        }
        // Called after either answer.
        m_edit.deleted();
    } catch (const AppError& e) {
        ShowErrorBox(e, this);
        showStoredAfter(e);
    }
}

void frmMcSetup::CmdClose_Click() {
    // While an add or modify is open, Exit cancels it without saving and keeps the window; only
    // when browsing does it close.
    if (m_edit.editing()) {
        ClearEntryFields();
        EnableEntryFields(false);
        m_edit.endEdit();
        return;
    }
    close();
}
