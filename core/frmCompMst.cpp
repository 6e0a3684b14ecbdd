#include "frmCompMst.h"
#include "ChangeOutcome.h"
#include "ColumnFit.h"
#include "Database.h"
#include "MailPassword.h"
#include "MessageSeam.h"
#include "WindowParts.h"

#include <QBrush>
#include <QCheckBox>
#include <QColor>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

// The stored columns in order; readRecords selects them and then RowId, and each Record's values
// follow the same order, so index 7 is Pwd.
const QStringList frmCompMst::Columns = {"CompanyId", "Company", "Address", "Phone",
                                         "Fax",       "Email",   "Website", "Pwd"};

using namespace WindowParts;

namespace {

// Index of Pwd in Columns and in each Record's values.
constexpr int kPwdField = 7;
const QString kCrLf = QStringLiteral("\r\n");
// Shown in the grid in place of a stored sealed password; an empty one shows as empty.
const QString kPwdMask = QStringLiteral("********");

// Stored texts carry one blank after the typed text.
QString stored(const QString& typed) {
    // E.g. "  Main St " is stored as "Main St " and an empty box as a single blank.
    return typed.trimmed() + ' ';
}

} // namespace

// Keeps the COMPMST rows in m_records, read all at once, and shows them in a grid with a
// row-number column and the password masked. A click or a move to another row sets m_bookmark to
// that row's RowId and fills the fields from m_records. Add and Modify set mode to 1 or 2 and
// unlock the fields; Save validates, asks, and inserts or updates through SaveRecord. The typed
// mail password is sealed through MailPassword before it is stored, and a missing key can be made
// on the spot; an unknown outcome rereads the table.
frmCompMst::frmCompMst(QWidget* parent) : QWidget(parent) {
    setWindowTitle("Office Parameter");
    lblHeading = heading(this, "lblHeading", "Office Parameter", 9.75);

    fgdCompany = new QTableWidget(0, 9, this);
    fgdCompany->setObjectName("fgdCompany");
    fgdCompany->setEditTriggers(QAbstractItemView::NoEditTriggers);
    fgdCompany->setSelectionMode(QAbstractItemView::SingleSelection);
    fgdCompany->verticalHeader()->setVisible(false);
    fgdCompany->setMinimumHeight(180);

    txtCompanyId = editField(this, "txtCompanyId");
    txtCompany = editField(this, "txtCompany");
    txtAddress = new QPlainTextEdit(this);
    txtAddress->setObjectName("txtAddress");
    txtAddress->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    txtAddress->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    txtAddress->setLineWrapMode(QPlainTextEdit::NoWrap);
    txtAddress->setMaximumHeight(80);
    txtPhone = editField(this, "txtPhone");
    txtFax = editField(this, "txtFax");
    txtWebsite = editField(this, "txtWebsite");
    txtEmail = editField(this, "txtEmail");
    txtpwd = editField(this, "txtpwd");
    txtpwd->setEchoMode(QLineEdit::Password);
    chkRemovePwd = named(new QCheckBox("Remove stored password", this), "chkRemovePwd");
    lblPwdState = named(new QLabel(this), "lblPwdState");
    lblPwdState->setWordWrap(true);
    lblPwdState->setStyleSheet("color: rgb(192, 0, 0);");
    // Enter in these boxes moves the focus, see eventFilter; the address box is left out, as Enter
    // there breaks the line, and so is the password box.
    for (QLineEdit* e : {txtCompanyId, txtCompany, txtPhone, txtFax, txtEmail, txtWebsite})
        e->installEventFilter(this);

    auto* upper = new QGroupBox(this);
    auto* upperLayout = new QVBoxLayout(upper);
    upperLayout->addWidget(fgdCompany);
    auto* lower = new QGroupBox(this);
    auto* fields = new QGridLayout(lower);
    fields->addWidget(new QLabel("Company ID", lower), 0, 0);
    fields->addWidget(txtCompanyId, 0, 1);
    fields->addWidget(new QLabel("Company Name", lower), 1, 0);
    fields->addWidget(txtCompany, 1, 1);
    fields->addWidget(new QLabel("Address", lower), 2, 0, Qt::AlignTop);
    fields->addWidget(txtAddress, 2, 1, 3, 1);
    fields->addWidget(new QLabel("Phone", lower), 0, 2);
    fields->addWidget(txtPhone, 0, 3);
    fields->addWidget(new QLabel("Fax", lower), 1, 2);
    fields->addWidget(txtFax, 1, 3);
    fields->addWidget(new QLabel("Website", lower), 2, 2);
    fields->addWidget(txtWebsite, 2, 3);
    fields->addWidget(new QLabel("Email", lower), 3, 2);
    fields->addWidget(txtEmail, 3, 3);
    fields->addWidget(new QLabel("Password", lower), 4, 2);
    fields->addWidget(txtpwd, 4, 3);
    fields->addWidget(chkRemovePwd, 5, 3);
    fields->addWidget(lblPwdState, 6, 0, 1, 4);

    CmdAdd = button(this, "CmdAdd", "&Add");
    cmdEdit = button(this, "cmdEdit", "&Modify");
    cmdSave = button(this, "cmdSave", "&Save");
    cmdCancel = button(this, "cmdCancel", "&Cancel");
    CmdDelete = button(this, "CmdDelete", "&Delete");
    CmdClose = button(this, "CmdClose", "&Exit");
    auto* buttons = centredRow({CmdAdd, cmdEdit, cmdSave, cmdCancel, CmdDelete, CmdClose});

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblHeading);
    layout->addWidget(upper, 1);
    layout->addWidget(lower);
    layout->addLayout(buttons);

    connect(fgdCompany, &QTableWidget::cellClicked, this, [this](int row, int) { fgdCompany_Click(row); });
    // The current cell is painted red while it is current; moving to another row shows that record.
    connect(fgdCompany, &QTableWidget::currentCellChanged, this,
            [this](int row, int col, int prevRow, int prevCol) {
                if (QTableWidgetItem* left = fgdCompany->item(prevRow, prevCol))
                    left->setForeground(QBrush());
                if (QTableWidgetItem* entered = fgdCompany->item(row, col))
                    entered->setForeground(QColor(255, 0, 0));
                // A move within the same row only repaints; a move to another row shows that
                // record, as a click does.
                if (row != prevRow)
                    fgdCompany_SelChange(row);
            });
    connect(chkRemovePwd, &QCheckBox::toggled, this, [this](bool remove) {
        // Ticking clears and closes the password box, so a save then writes what
        // MailPassword::seal gives for the empty text.
        txtpwd->clear();
        txtpwd->setEnabled(!remove);
    });
    connect(CmdAdd, &QPushButton::clicked, this, &frmCompMst::CmdAdd_Click);
    connect(cmdEdit, &QPushButton::clicked, this, &frmCompMst::cmdEdit_Click);
    connect(cmdSave, &QPushButton::clicked, this, &frmCompMst::cmdSave_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &frmCompMst::cmdCancel_Click);
    connect(CmdDelete, &QPushButton::clicked, this, &frmCompMst::CmdDelete_Click);
    connect(CmdClose, &QPushButton::clicked, this, &frmCompMst::CmdClose_Click);

    Form_Load();
}

void frmCompMst::errorBox(const QString& lead, const AppError& e, bool critical) {
    // With no lead only the error's text is shown; otherwise the lead and the text on two lines.
    MsgBox(lead.isEmpty() ? e.description : lead + kCrLf + e.description,
           critical ? MsgIcon::Critical : MsgIcon::Information, "Error", this);
}

void frmCompMst::Form_Load() {
    try {
        // A failed read returns before showRecords, leaving the grid empty and the buttons as
        // built.
        readRecords();
    } catch (const AppError& e) {
        errorBox("Error in Form Load", e, false);
        return;
    }
    showRecords();
}

void frmCompMst::readRecords() {
    // RowId is selected last, so it is read at index Columns.size().
    Database::Query q = Database::exec("SELECT " + Columns.join(',') + ",RowId FROM COMPMST ORDER BY RowId");
    QVector<Record> records;
    while (q.next()) {
        Record r;
        for (int i = 0; i < Columns.size(); ++i)
            r.values << (q.value(i).isNull() ? QString() : q.value(i).toString());
        r.rowId = q.value(Columns.size()).toLongLong();
        records << r;
    }
    // Assigned only after every row is read, so a failure midway keeps the former records.
    m_records = records;
}

void frmCompMst::showRecords() {
    // Signals are blocked so clearing and refilling do not fire currentCellChanged and show a
    // record.
    const QSignalBlocker quiet(fgdCompany);
    fgdCompany->clear();
    fgdCompany->setColumnCount(Columns.size() + 1);
    fgdCompany->setHorizontalHeaderLabels(QStringList{"Sr. No."} + Columns);
    // Widths in twips for the number column, then each of Columns in the same order.
    ColumnFit::apply(fgdCompany, twipsToPixels({500, 900, 2500, 3000, 1000, 1000, 1000, 1000, 1000}));
    // At least one row, so an empty table still shows one blank row; fgdCompany_Click ignores
    // clicks on it.
    fgdCompany->setRowCount(qMax<int>(1, m_records.size()));
    for (int n = 0; n < m_records.size(); ++n) {
        fgdCompany->setItem(n, 0, new QTableWidgetItem(QString::number(n + 1)));
        for (int i = 0; i < Columns.size(); ++i) {
            const QString text = m_records[n].values[i];
            fgdCompany->setItem(n, i + 1,
                                new QTableWidgetItem(i == kPwdField && !text.isEmpty() ? kPwdMask : text));
        }
    }
    // With no records the buttons keep their former state.
    if (!m_records.isEmpty()) {
        CmdAdd->setEnabled(true);
        cmdEdit->setEnabled(true);
        CmdDelete->setEnabled(true);
        cmdSave->setEnabled(false);
        cmdCancel->setEnabled(false);
    }
    // Each refill locks the fields and unticks the remove box.
    LockItems(true);
}

void frmCompMst::fillFgdCompany() {
    try {
        readRecords();
    } catch (const AppError& e) {
        errorBox(QString(), e, false);
    }
    showRecords();
}

// Linear search; -1 when the RowId is no longer among the records, e.g. after the row was deleted.
int frmCompMst::indexOf(qint64 rowId) const {
    for (int i = 0; i < m_records.size(); ++i)
        if (m_records[i].rowId == rowId)
            return i;
    return -1;
}

void frmCompMst::displayRecord() {
    const int i = indexOf(m_bookmark);
    // A bookmark that is gone leaves the fields showing what they held.
    if (i < 0)
        return;
    const QStringList& v = m_records[i].values;
    txtCompanyId->setText(v[0]);
    txtCompany->setText(v[1]);
    txtAddress->setPlainText(v[2]);
    txtPhone->setText(v[3]);
    txtFax->setText(v[4]);
    txtEmail->setText(v[5]);
    txtWebsite->setText(v[6]);
    txtpwd->clear();
    lblPwdState->clear();
    try {
        // The stored seal is opened only to check that it can be; the password box stays empty,
        // and a failure is written in the red label below the fields.
        MailPassword::open(v[kPwdField].trimmed());
    } catch (const AppError& e) {
        lblPwdState->setText(e.description + " Modify the office and type its password again.");
    }
}

void frmCompMst::clearItems() {
    for (QLineEdit* e : {txtCompanyId, txtCompany, txtPhone, txtFax, txtEmail, txtWebsite, txtpwd})
        e->clear();
    txtAddress->clear();
    lblPwdState->clear();
}

void frmCompMst::LockItems(bool blLock) {
    for (QLineEdit* e : {txtCompanyId, txtCompany, txtPhone, txtFax, txtEmail, txtWebsite, txtpwd})
        e->setReadOnly(blLock);
    txtAddress->setReadOnly(blLock);
    // Only an existing office has a stored password to remove.
    chkRemovePwd->setChecked(false);
    // Unticked first; enabled only when unlocking for a modify, so Modify must set mode before it
    // calls LockItems.
    chkRemovePwd->setEnabled(!blLock && mode == 2);
}

void frmCompMst::fgdCompany_Click(int row) {
    // Clicks on the blank row shown for an empty table, or past the records, do nothing.
    if (row < 0 || row >= m_records.size())
        return;
    m_bookmark = m_records[row].rowId;
    displayRecord();
}

void frmCompMst::fgdCompany_SelChange(int row) {
    fgdCompany_Click(row);
}

void frmCompMst::CmdAdd_Click() {
    mode = 1;
    clearItems();
    LockItems(false);
    cmdEdit->setEnabled(false);
    CmdDelete->setEnabled(false);
    cmdSave->setEnabled(true);
    cmdCancel->setEnabled(true);
    txtCompanyId->setFocus();
}

void frmCompMst::cmdEdit_Click() {
    // The id box tells whether a record is shown; after Add's clear or a Cancel it is empty.
    if (txtCompanyId->text().trimmed().isEmpty()) {
        MsgBox("Select a record to be edited", MsgIcon::Information, "Company ID=?", this);
        fgdCompany->setFocus();
        return;
    }
    mode = 2;
    LockItems(false);
    CmdAdd->setEnabled(false);
    CmdDelete->setEnabled(false);
    cmdSave->setEnabled(true);
    cmdCancel->setEnabled(true);
    // The id of an existing row is not edited.
    txtCompanyId->setReadOnly(true);
    txtCompany->setFocus();
}

bool frmCompMst::companyIdExists(const QString& companyId) {
    try {
        // Any row with this id counts, matched as the database compares strings.
        return Database::exec("SELECT CompanyId FROM COMPMST WHERE CompanyId=?", {companyId}).next();
    } catch (const AppError& e) {
        errorBox(QString(), e, true);
        // On an error the id is treated as taken, so the save stops.
        return true;
    }
}

bool frmCompMst::validateCompany() {
    // The id is trimmed once, before every check.
    const QString id = txtCompanyId->text().trimmed();
    if (id.isEmpty()) {
        MsgBox("Company ID can not be blank", MsgIcon::Information, "Company ID=?", this);
        txtCompanyId->setFocus();
        return false;
    }
    // Only an add checks for a duplicate; a modify cannot change the id.
    if (mode == 1 && companyIdExists(id)) {
        MsgBox("Duplicate Company ID can not be entered", MsgIcon::None, "Warning!!", this);
        txtCompanyId->setFocus();
        return false;
    }
    // Only an empty box fails here; the name is trimmed later, when it is stored.
    if (txtCompany->text().isEmpty()) {
        MsgBox("Company Name can not be blank", MsgIcon::Information, "Company Name=?", this);
        txtCompany->setFocus();
        return false;
    }
    return true;
}

void frmCompMst::cmdSave_Click() {
    if (!validateCompany())
        return;
    // The buttons return to browsing before the question, so either answer leaves them as after a
    // save.
    CmdAdd->setEnabled(true);
    cmdEdit->setEnabled(true);
    CmdDelete->setEnabled(true);
    cmdCancel->setEnabled(false);
    cmdSave->setEnabled(false);
    if (mode == 1) {
        // A No to adding clears the typed fields; a No to updating keeps them shown.
        if (MsgAsk("Are you sure to save this Record", MsgButtons::YesNo, MsgIcon::Question, "Add New Record",
                   this) == MsgAnswer::Yes)
            SaveRecord();
        else
            clearItems();
    } else if (mode == 2) {
        if (MsgAsk("Are you sure to Update this Record", MsgButtons::YesNo, MsgIcon::Question,
                   "Update Record", this) == MsgAnswer::Yes)
            SaveRecord();
    }
    // Reached after either answer and after SaveRecord returns, so the fields end locked and mode
    // back at 0.
    LockItems(true);
    mode = 0;
}

bool frmCompMst::sealTyped(const QString& password, QString& sealed) {
    try {
        sealed = MailPassword::seal(password);
        return true;
    } catch (const AppError& e) {
        // Only a missing key is offered a new one; any other seal error goes on to SaveRecord's
        // handler.
        if (e.number != MailPassword::KeyMissing)
            throw;
        // The default answer is No; declining returns false and SaveRecord stores nothing.
        if (MsgAsk(e.description + kCrLf +
                       "Make a new key? The passwords stored with the missing key must "
                       "then be typed again.",
                   MsgButtons::YesNo, MsgIcon::Exclamation, "Mail Password", this,
                   MsgAnswer::No) != MsgAnswer::Yes)
            return false;
        // Passwords sealed with the lost key stay stored but will not open; displayRecord then
        // asks for them to be typed again.
        MailPassword::createKey();
        sealed = MailPassword::seal(password);
        return true;
    }
}

void frmCompMst::SaveRecord() {
    try {
        const QString id = txtCompanyId->text().trimmed();
        const QString password = txtpwd->text().trimmed();
        QString sealed;
        // Sealed before any write, even when the box is empty and a modify keeps the stored
        // password, so a missing key is asked about on every save.
        if (!sealTyped(password, sealed))
            return;
        const QVariantList details = {stored(txtCompany->text()), stored(txtAddress->toPlainText()),
                                      stored(txtPhone->text()),   stored(txtFax->text()),
                                      stored(txtEmail->text()),   stored(txtWebsite->text())};
        if (mode == 1) {
            Database::Query q =
                Database::exec("INSERT INTO COMPMST (CompanyId,Company,Address,Phone,Fax,Email,Website,Pwd) "
                               "VALUES (?,?,?,?,?,?,?,?) RETURNING RowId",
                               QVariantList{id} + details + QVariantList{sealed});
            // The new row's RowId becomes the bookmark, the row a later Modify or Cancel shows
            // again.
            if (q.next())
                m_bookmark = q.value(0).toLongLong();
        } else if (mode == 2) {
            // An empty password box keeps the stored password; a typed one replaces it.
            QString sql = "UPDATE COMPMST SET Company=?,Address=?,Phone=?,Fax=?,Email=?,Website=?";
            QVariantList binds = details;
            // With the remove box ticked, the seal of the empty text replaces the stored one,
            // since ticking cleared txtpwd.
            if (!password.isEmpty() || chkRemovePwd->isChecked()) {
                sql += ",Pwd=?";
                binds << sealed;
            }
            // binds << id appends the key last, matching the final placeholder; zero rows means
            // the office was deleted meanwhile, and the return skips the refresh.
            if (Database::exec(sql + " WHERE CompanyId=?", binds << id).numRowsAffected() < 1) {
                MsgBox("No record exists for Company ID : '" + id + "'", MsgIcon::Information, "Warning!!",
                       this);
                return;
            }
        }
        txtpwd->clear();
        fillFgdCompany();
        // After an update the fields are refilled from the reread records, and the grid is moved
        // and scrolled to that row.
        if (mode == 2) {
            displayRecord();
            const int row = indexOf(m_bookmark);
            if (row >= 0) {
                fgdCompany->setCurrentCell(row, 1);
                fgdCompany->scrollToItem(fgdCompany->item(row, 1), QAbstractItemView::PositionAtTop);
            }
        }
    } catch (const AppError& e) {
        errorBox(" Error in Saving Record", e, false);
        showStoredAfter(e);
        txtCompanyId->setFocus();
    }
}

void frmCompMst::cmdCancel_Click() {
    // Cancelling an add just clears; cancelling a modify reshows the bookmarked row from
    // m_records, dropping the edits.
    if (mode == 1) {
        clearItems();
        cmdEdit->setEnabled(true);
        CmdDelete->setEnabled(true);
        cmdSave->setEnabled(false);
    } else if (mode == 2) {
        clearItems();
        displayRecord();
        CmdAdd->setEnabled(true);
        CmdDelete->setEnabled(true);
        cmdSave->setEnabled(false);
    }
    cmdCancel->setEnabled(false);
    mode = 0;
    LockItems(true);
}

void frmCompMst::CmdDelete_Click() {
    try {
        const QString id = txtCompanyId->text().trimmed();
        if (id.isEmpty()) {
            MsgBox("Select a Record", MsgIcon::Information, "Company ID =?", this);
            fgdCompany->setFocus();
            return;
        }
        if (MsgAsk("Are you sure to delete record of Company ID : '" + id + "'", MsgButtons::YesNo,
                   MsgIcon::Critical, "Warning", this, MsgAnswer::No) != MsgAnswer::Yes)
            return;
        // Deletes by the id in the box, not by the bookmark; zero rows is reported, but the grid
        // is still reread.
        if (Database::exec("DELETE FROM COMPMST WHERE CompanyId=?", {id}).numRowsAffected() < 1)
            MsgBox("No record exists for Company ID : '" + id + "'", MsgIcon::Information, "Warning!!", this);
        clearItems();
        fillFgdCompany();
        LockItems(true);
    } catch (const AppError& e) {
        errorBox(QString(), e, false);
        showStoredAfter(e);
        txtCompanyId->setFocus();
    }
}

void frmCompMst::showStoredAfter(const AppError& e) {
    // Only kOutcomeUnknown rereads; after any other error the fields keep what was typed.
    if (e.number != kOutcomeUnknown)
        return;
    clearItems();
    fillFgdCompany();
}

void frmCompMst::CmdClose_Click() {
    close();
}

bool frmCompMst::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Enter in a listed box moves the focus to its partner and is consumed, so the box
            // never gets the Return; other keys and boxes pass on.
            const std::pair<QObject*, QWidget*> chain[] = {
                {txtCompanyId, txtCompany}, {txtCompany, txtAddress}, {txtPhone, txtFax},
                {txtFax, txtEmail},         {txtEmail, txtWebsite},   {txtWebsite, txtEmail},
            };
            for (const auto& [from, to] : chain) {
                if (watched == from) {
                    to->setFocus();
                    return true;
                }
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}
