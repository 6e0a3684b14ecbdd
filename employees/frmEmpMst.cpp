/*
 * Edits the employee master through a form of fields, the searchable list fg and three time-zone
 * preview grids, with m_edit switching between browsing and editing. A click on the list fills the
 * fields from fg and keeps m_shownRow, which Save compares with the stored row before a Modify
 * writes. Save checks the fields, stores the record through EmployeeStore and then stores the
 * chosen photo keyed by card number. Delete all, the workbook import run in a busy state and the
 * template opener make up the remaining buttons. A change in a zone field refreshes its own
 * preview grid.
 */
#include "frmEmpMst.h"
#include "ChangeOutcome.h"
#include "ColumnFit.h"
#include "Database.h"
#include "DateFormats.h"
#include "DeviceNumbers.h"
#include "DeviceTexts.h"
#include "EmployeeImport.h"
#include "EmployeePhoto.h"
#include "EmployeeStore.h"
#include "EventWait.h"
#include "MessageSeam.h"
#include "Methods.h"
#include "Numbers.h"
#include "ProgramFolder.h"
#include "TimeZonePreview.h"
#include "Variables.h"
#include "WindowBusy.h"
#include "WindowParts.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QDesktopServices>
#include <QEvent>
#include <QFileInfo>
#include <QFontMetrics>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QTableWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <cmath>

using namespace WindowParts;

namespace {

// Column of fg that holds the row id; it is hidden after each fill and read back by fg_Click as
// SelectedRowId.
constexpr int kKeyColumn = 2;
// Zones that a visible zone field accepts on Save; the combos list the same 1 to 50.
constexpr NumberRange kZoneRange{1, 50};
constexpr int kFromColumn = 6;
constexpr int kToColumn = 7;
const QString kFamilyK27 = QStringLiteral("K27-K28-K29-K280");
const QString kFamilyFace = QStringLiteral("Face Terminal");
// Shown when the store refuses a save, and when a field the operator cannot reach or choose blocks
// it.
const QString kSaveFailed = QStringLiteral("Duplicate CardNo Or Some Error Occured!!!");

QDateEdit* datePicker(QWidget* parent, const char* name) {
    auto* d = new QDateEdit(parent);
    d->setObjectName(name);
    d->setDisplayFormat(DateFormats::Date);
    d->setCalendarPopup(true);
    return d;
}

constexpr int kEmailColumn = 12;
constexpr int kAuthorityColumn = 14; // of the list query; the list itself ends with Status

// A stored day as the list shows it.
QString listedDate(const QString& stored) {
    // Only the first ten characters are parsed as an ISO day, so a day stored with a time part
    // still lists as that day; any other text lists as empty.
    const QDate d = QDate::fromString(stored.left(10), Qt::ISODate);
    return d.isValid() ? DateFormats::dateText(d) : QString();
}

// Column widths as wide as the header text padded with blanks.
void setWidths(QTableWidget* grid, const QStringList& heads, const QList<int>& pads) {
    const QFontMetrics metrics(grid->font());
    QList<int> widths;
    for (int c = 0; c < heads.size(); ++c)
        widths << metrics.horizontalAdvance(heads[c].leftJustified(pads[c])) + 8;
    ColumnFit::apply(grid, widths);
}

QTableWidget* zoneGrid(QWidget* parent, const char* name) {
    auto* g = new QTableWidget(TimeZonePreview::kRows, 4, parent);
    g->setObjectName(name);
    g->setHorizontalHeaderLabels({"TZ", "Day", "Start", "End"});
    g->verticalHeader()->setVisible(false);
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    setWidths(g, {"TZ", "Day", "Start", "End"}, {3, 4, 6, 7});
    // The height fits the header, exactly seven rows of 22 pixels and 4 more pixels.
    g->setFixedHeight(g->horizontalHeader()->sizeHint().height() + TimeZonePreview::kRows * 22 + 4);
    for (int r = 0; r < TimeZonePreview::kRows; ++r)
        g->setRowHeight(r, 22);
    return g;
}

} // namespace

frmEmpMst::frmEmpMst(QWidget* parent) : QWidget(parent) {
    setWindowTitle("Employee Master");
    Label2 = heading(this, "Label2", "User Master", 12);

    txtCardNo = editField(this, "txtCardNo", kCardNoDigits);
    txtUserName = editField(this, "txtUserName", 50);
    txtSwipeCardNo = editField(this, "txtSwipeCardNo", kSwipeCardNoDigits);
    TxtContact = editField(this, "TxtContact", 10);
    txtemail = editField(this, "txtemail", 50);
    txtTZ1 = comboField(this, "txtTZ1", true);
    txtTZ2 = comboField(this, "txtTZ2", true);
    txtTZ3 = comboField(this, "txtTZ3", true);
    Combo1 = comboField(this, "Combo1", false);
    cboCategory = comboField(this, "cboCategory", false);
    Cbogroup = comboField(this, "Cbogroup", false);
    fromdate = datePicker(this, "fromdate");
    todate = datePicker(this, "todate");
    Cmdbrowse = button(this, "Cmdbrowse", "Browse  Image   =>");
    txtImgPath = new QLineEdit(this);
    txtImgPath->setObjectName("txtImgPath");
    txtImgPath->setReadOnly(true);
    // Never shown; it carries the chosen photo path from Browse to Save, and an empty text means
    // no photo to store.
    txtImgPath->hide();
    // Zone 2 is never shown, so Save stores whatever its text holds without a range check.
    txtTZ2->hide();

    framePhoto = new QFrame(this);
    framePhoto->setObjectName("framePhoto");
    framePhoto->setFixedSize(81, 119); // 1215 x 1780 twips
    picphoto = new QLabel(framePhoto);
    picphoto->setObjectName("picphoto");
    picphoto->setScaledContents(true);
    picphoto->setGeometry(0, 0, 81, 119);

    auto* zones = new QHBoxLayout;
    zones->addWidget(txtTZ1);
    zones->addWidget(txtTZ2);
    zones->addWidget(txtTZ3);

    auto* fields = new QGridLayout;
    auto label = [this](const char* text) { return new QLabel(text, this); };
    fields->addWidget(label("Card No :"), 0, 0);
    fields->addWidget(txtCardNo, 0, 1);
    fields->addWidget(label("User Name :"), 1, 0);
    fields->addWidget(txtUserName, 1, 1);
    fields->addWidget(label("Swipe Card No :"), 2, 0);
    fields->addWidget(txtSwipeCardNo, 2, 1);
    fields->addWidget(label("Contact No :"), 3, 0);
    fields->addWidget(TxtContact, 3, 1);
    fields->addWidget(label("Time Zone(1/2/3) :"), 4, 0);
    fields->addLayout(zones, 4, 1);
    fields->addWidget(label("E-Mail :"), 5, 0);
    fields->addWidget(txtemail, 5, 1);
    fields->addWidget(label("Door Authority :"), 6, 0);
    fields->addWidget(Combo1, 6, 1);
    fields->addWidget(label("Department :"), 0, 2);
    fields->addWidget(cboCategory, 0, 3);
    fields->addWidget(label("Valid From :"), 1, 2);
    fields->addWidget(fromdate, 1, 3);
    fields->addWidget(label("Valid To :"), 2, 2);
    fields->addWidget(todate, 2, 3);
    fields->addWidget(label("Group No :"), 3, 2);
    fields->addWidget(Cbogroup, 3, 3);
    fields->addWidget(label("Image Path :"), 4, 2);
    fields->addWidget(Cmdbrowse, 4, 3);
    fields->addWidget(framePhoto, 0, 4, 7, 1, Qt::AlignTop);

    txtsearch = editField(this, "txtsearch", 32767);
    auto* search = new QHBoxLayout;
    search->addWidget(label("Search :"));
    search->addWidget(txtsearch, 1);

    // Column 2 has an empty header because it holds the row id, which fillList hides.
    fg = new QTableWidget(0, 14, this);
    fg->setObjectName("fg");
    const QStringList heads{"Card No",    "Name",      "",        "Swipe Card No", "Contact",
                            "Department", "ValidForm", "ValidTo", "GroupNo",       "TZ1",
                            "TZ2",        "TZ3",       "Email",   "Status"};
    fg->setHorizontalHeaderLabels(heads);
    setWidths(fg, heads, {11, 42, 0, 16, 16, 16, 14, 14, 8, 6, 6, 6, 38, 6});
    fg->setMinimumHeight(220);

    fgt1 = zoneGrid(this, "fgt1");
    fgt2 = zoneGrid(this, "fgt2");
    fgt3 = zoneGrid(this, "fgt3");
    auto* pane = new QVBoxLayout;
    pane->addWidget(fgt1);
    pane->addWidget(fgt2);
    pane->addWidget(fgt3);
    pane->addStretch(1);

    lblMessage = new QLabel(this);
    lblMessage->setObjectName("lblMessage");

    CmdAdd = button(this, "CmdAdd", "&Add");
    CmdModify = button(this, "CmdModify", "&Modify");
    cmdSave = button(this, "cmdSave", "&Save");
    CmdDelete = button(this, "CmdDelete", "&Delete");
    OsenXPButton2 = button(this, "OsenXPButton2", "&Delete ALL");
    OsenXPButton1 = button(this, "OsenXPButton1", "&Import");
    Command1 = button(this, "Command1", "Download Emp Upload File");
    Command1->setStyleSheet("QPushButton { background-color: rgb(0, 160, 0); color: white; }");
    CmdClose = button(this, "CmdClose", "&Exit");
    auto* buttons = new QHBoxLayout;
    for (QPushButton* b :
         {CmdAdd, CmdModify, cmdSave, CmdDelete, OsenXPButton2, OsenXPButton1, Command1, CmdClose})
        buttons->addWidget(b);

    auto* left = new QVBoxLayout;
    left->addLayout(fields);
    left->addLayout(search);
    left->addWidget(fg, 1);
    auto* body = new QHBoxLayout;
    body->addLayout(left, 1);
    body->addLayout(pane);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label2);
    layout->addLayout(body, 1);
    layout->addWidget(lblMessage);
    layout->addLayout(buttons);

    m_edit = MasterEdit(this, fg, CmdAdd, CmdModify, cmdSave, CmdDelete, CmdClose);
    // The filter catches focus-out on the card field so that the field can be zero-padded.
    txtCardNo->installEventFilter(this);
    connect(fg, &QTableWidget::cellClicked, this, [this](int row, int) { fg_Click(row); });
    connect(CmdAdd, &QPushButton::clicked, this, &frmEmpMst::CmdAdd_Click);
    connect(CmdModify, &QPushButton::clicked, this, &frmEmpMst::CmdModify_Click);
    connect(cmdSave, &QPushButton::clicked, this, &frmEmpMst::cmdSave_Click);
    connect(CmdDelete, &QPushButton::clicked, this, &frmEmpMst::CmdDelete_Click);
    connect(OsenXPButton2, &QPushButton::clicked, this, &frmEmpMst::OsenXPButton2_Click);
    connect(OsenXPButton1, &QPushButton::clicked, this, &frmEmpMst::OsenXPButton1_Click);
    connect(Command1, &QPushButton::clicked, this, &frmEmpMst::Command1_Click);
    connect(CmdClose, &QPushButton::clicked, this, &frmEmpMst::CmdClose_Click);
    connect(Cmdbrowse, &QPushButton::clicked, this, &frmEmpMst::Cmdbrowse_Click);
    connect(txtsearch, &QLineEdit::textChanged, this, &frmEmpMst::txtsearch_Change);
    // Each zone field feeds its own grid; both a text change and a pick from the list refresh it.
    const std::pair<QComboBox*, QTableWidget*> previews[] = {{txtTZ1, fgt1}, {txtTZ2, fgt2}, {txtTZ3, fgt3}};
    for (auto [field, grid] : previews) {
        connect(field, &QComboBox::currentTextChanged, this,
                [this, field, grid] { zoneChanged(field, grid); });
        connect(field, &QComboBox::activated, this, [this, field, grid] { zoneChanged(field, grid); });
    }

    // Form_Load fills the zone combos with their signals blocked, so no preview is queried while
    // the window is built.
    Form_Load();
}

void frmEmpMst::Form_Load() {
    // Locked at load: the text boxes, department, group and Browse; the zones and dates stay open.
    for (QWidget* w : std::initializer_list<QWidget*>{txtCardNo, txtUserName, txtSwipeCardNo, TxtContact,
                                                      txtemail, cboCategory, Cbogroup, Cmdbrowse})
        w->setEnabled(false);
    m_edit.browse();
    try {
        for (QComboBox* zone : {txtTZ1, txtTZ2, txtTZ3}) {
            const QSignalBlocker block(zone);
            for (int i = 1; i <= 50; ++i)
                zone->addItem(QString::number(i));
            // Index -1 and empty text leave each zone field blank, and the blocked signals mean no
            // preview is queried for it.
            zone->setCurrentIndex(-1);
            zone->setEditText(QString());
        }
        fromdate->setDate(QDate::currentDate());
        // A new window starts with validity from today to 30 days ahead.
        todate->setDate(QDate::currentDate().addDays(30));
        for (int i = 1; i <= 5; ++i)
            Cbogroup->addItem(QString::number(i));
        Cbogroup->setCurrentIndex(0);
        fillcombowithCode();
        filldoorAuthority();
    } catch (const AppError& e) {
        ShowErrorBox(e, this);
        return;
    }
    fillEmpGrid();
    // Only the "K27-K28-K29-K280" family shows a third zone. "Face Terminal" also hides its grid,
    // and any other family hides the field but leaves grid 3 shown.
    if (gModelFamily == kFamilyK27) {
        txtTZ3->show();
        fgt3->show();
    } else if (gModelFamily == kFamilyFace) {
        txtTZ3->hide();
        fgt3->hide();
    } else {
        txtTZ3->hide();
    }
}

void frmEmpMst::fillcombowithCode() {
    cboCategory->clear();
    // Each entry carries its code: a code may hold a "-" itself.
    const QList<EmployeeStore::DepartmentEntry> entries = EmployeeStore::departmentEntries();
    for (const EmployeeStore::DepartmentEntry& d : entries)
        cboCategory->addItem(d.entry, d.code);
    // With no departments nothing is chosen; Save then refuses because currentData is invalid.
    cboCategory->setCurrentIndex(entries.isEmpty() ? -1 : 0);
}

void frmEmpMst::filldoorAuthority() {
    Combo1->clear();
    // NA is always listed first. When no other names are stored, the index is still set to -1, so
    // Save asks for an authority until NA is picked.
    Combo1->addItem("NA");
    const QStringList names = EmployeeStore::authorityNames();
    Combo1->addItems(names);
    Combo1->setCurrentIndex(names.isEmpty() ? -1 : 0);
}

QString frmEmpMst::getCategoryCode(const QString& code) {
    return EmployeeStore::departmentEntry(code);
}

void frmEmpMst::fillList(bool search) {
    try {
        // Refilled from scratch, so employees deleted meanwhile leave no row behind.
        fg->clearContents();
        fg->setRowCount(0);
        // The search query takes the pattern twice, once for each of its two placeholders; the
        // plain list takes no parameters.
        const QString pattern = EmployeeStore::searchPattern(txtsearch->text());
        FillGrid(fg, EmployeeStore::listQuery(search),
                 search ? QVariantList{pattern, pattern} : QVariantList{}, 0, 0, 13);
        // Dates are rewritten into the display form after the fill, and changedMeanwhile converts
        // stored dates the same way so that the two compare equal.
        for (int r = 0; r < fg->rowCount(); ++r)
            for (int c : {kFromColumn, kToColumn})
                if (QTableWidgetItem* item = fg->item(r, c))
                    item->setText(listedDate(item->text()));
        ProcSetGrid(fg, 10);
        // Hidden again on every fill, because the grid was rebuilt.
        fg->setColumnWidth(kKeyColumn, 0);
        fg->setColumnHidden(kKeyColumn, true);
    } catch (const AppError& e) {
        ShowErrorBox(e, this);
    }
}

void frmEmpMst::fillEmpGrid() {
    fillList(false);
}

void frmEmpMst::searchEmpGrid() {
    fillList(true);
}

void frmEmpMst::txtsearch_Change() {
    // An empty box lists everyone; otherwise the search query runs again on each keystroke.
    if (txtsearch->text().isEmpty())
        fillEmpGrid();
    else
        searchEmpGrid();
}

void frmEmpMst::enableFields(bool on) {
    for (QWidget* w : std::initializer_list<QWidget*>{txtCardNo, txtUserName, txtSwipeCardNo, TxtContact,
                                                      txtTZ1, txtTZ2, txtTZ3, cboCategory, fromdate, todate,
                                                      Cbogroup, Cmdbrowse, txtemail})
        w->setEnabled(on);
}

void frmEmpMst::clearFields() {
    txtCardNo->clear();
    txtUserName->clear();
    txtSwipeCardNo->clear();
    TxtContact->clear();
    txtTZ1->setEditText(QString());
    txtemail->clear();
    txtImgPath->clear();
    // After a clear, zones 2 and 3 default to 5, while zone 1 is left blank to be chosen.
    txtTZ2->setEditText("5");
    txtTZ3->setEditText("5");
    picphoto->clear();
}

void frmEmpMst::fg_Click(int row) {
    // A click on an empty row clears the form, leaves nothing picked and locks the fields.
    if (CellText(fg, row, 0).trimmed().isEmpty()) {
        clearFields();
        m_edit.pick(false);
        enableFields(false);
        return;
    }
    // The id cell is read as a number and rounded to the nearest whole.
    SelectedRowId = std::llround(CellText(fg, row, kKeyColumn).toDouble());
    m_edit.pick(true);
    txtCardNo->setText(CellText(fg, row, 0));
    try {
        // A value the list lacks shows as no choice, never as the row clicked before: a Modify would store
        // it.
        const std::optional<QString> authority = EmployeeStore::authorityOf(txtCardNo->text());
        Combo1->setCurrentIndex(authority ? Combo1->findText(*authority, Qt::MatchFixedString) : -1);
        // m_shownRow keeps columns 0 to 12 as listed plus the authority, the same shape that
        // changedMeanwhile builds from the stored row.
        m_shownRow.clear();
        for (int c = 0; c <= kEmailColumn; ++c)
            m_shownRow << CellText(fg, row, c);
        m_shownRow << authority.value_or(QString());
        txtUserName->setText(CellText(fg, row, 1));
        txtSwipeCardNo->setText(CellText(fg, row, 3));
        TxtContact->setText(CellText(fg, row, 4));
        // The list holds the department code; getCategoryCode maps it to the combo's entry text,
        // and no match shows no choice.
        cboCategory->setCurrentIndex(cboCategory->findText(getCategoryCode(CellText(fg, row, 5))));
        // A stored day that is missing leaves the picker as it was.
        for (auto [picker, column] : {std::pair{fromdate, kFromColumn}, std::pair{todate, kToColumn}}) {
            const QDate d = DateFormats::parseDate(CellText(fg, row, column));
            if (d.isValid())
                picker->setDate(d);
        }
        // A group outside 1 to 5 leaves no choice, which Save then refuses with the generic
        // failure.
        Cbogroup->setCurrentIndex(Cbogroup->findText(CellText(fg, row, 8)));
        txtTZ1->setEditText(CellText(fg, row, 9));
        txtTZ2->setEditText(CellText(fg, row, 10));
        txtTZ3->setEditText(CellText(fg, row, 11));
        txtemail->setText(CellText(fg, row, 12));
        picphoto->clear();
        // FillPhoto looks the photo up by the card number set in txtCardNo above.
        FillPhoto();
    } catch (const AppError& e) {
        ShowErrorBox(e, this);
    }
}

void frmEmpMst::CmdAdd_Click() {
    m_edit.startEdit();
    enableFields(true);
    // EditMode 1 makes Save insert a new row.
    EditMode = 1;
    clearFields();
    fromdate->setDate(QDate::currentDate());
    todate->setDate(QDate::currentDate().addDays(30));
    Cbogroup->setCurrentIndex(0);
    txtCardNo->setFocus();
}

void frmEmpMst::CmdModify_Click() {
    m_edit.startEdit();
    enableFields(true);
    // The fields keep what the clicked row showed; EditMode 2 makes Save check m_shownRow first
    // and then update SelectedRowId.
    EditMode = 2;
    txtCardNo->setFocus();
}

void frmEmpMst::CmdClose_Click() {
    // Exit closes the window only while browsing; during an edit it cancels the edit instead.
    if (!m_edit.editing()) {
        close();
        return;
    }
    clearFields();
    enableFields(false);
    m_edit.endEdit();
}

void frmEmpMst::txtCardNo_LostFocus() {
    // Only digits are padded: any other text stays as typed, for Save to refuse.
    if (IsCardDigits(txtCardNo->text(), kCardNoDigits))
        txtCardNo->setText(ZeroPad(WholeNumber(txtCardNo->text()).value_or(0), kCardNoDigits));
}

bool frmEmpMst::eventFilter(QObject* watched, QEvent* event) {
    if (watched == txtCardNo && event->type() == QEvent::FocusOut)
        txtCardNo_LostFocus();
    // The event is passed on, so the field still loses focus as usual.
    return QWidget::eventFilter(watched, event);
}

void frmEmpMst::cmdSave_Click() {
    auto refuse = [this](const QString& message, QWidget* focus) {
        MsgBox(message, MsgIcon::Information, ProgramTitle(), this);
        if (focus)
            focus->setFocus();
    };
    const QDate today = QDate::currentDate();
    // Checks run in this order and the first failure focuses its field; nothing is stored until
    // all of them pass.
    if (Combo1->currentText().trimmed().isEmpty())
        return refuse("Please Select Authority", Combo1);
    const QString card = txtCardNo->text().trimmed();
    if (card.isEmpty())
        return refuse("Please Enter CardNO", txtCardNo);
    // The card must be exactly kCardNoDigits digits; the padding on focus-out normally makes it so
    // before Save.
    if (card.size() != kCardNoDigits || !IsCardDigits(card, kCardNoDigits))
        return refuse("Please Enter Valid CardNO", txtCardNo);
    if (txtUserName->text().trimmed().isEmpty())
        return refuse("Please Enter Employee Name", txtUserName);
    // Empty is no swipe card; anything else goes to the terminals as the number it spells.
    const QString swipe = txtSwipeCardNo->text().trimmed();
    if (!swipe.isEmpty() && !IsCardDigits(swipe, kSwipeCardNoDigits))
        return refuse(
            QStringLiteral("Swipe Card No must be a whole number of up to %1 digits").arg(kSwipeCardNoDigits),
            txtSwipeCardNo);
    // The "Face Terminal" family stores zone 3 as 1, even though its field is hidden there.
    if (gModelFamily == kFamilyFace)
        txtTZ3->setEditText("1");
    // A zone shown takes 1 to 50, as the import does. A hidden one (zone 2 always, zone 3 outside the
    // "K27-K28-K29-K280" family) cannot be reached: it is stored as it stands, an empty one as none.
    std::optional<int> zones[3];
    const std::pair<QComboBox*, int> zoneFields[] = {{txtTZ1, 1}, {txtTZ2, 2}, {txtTZ3, 3}};
    for (auto [field, n] : zoneFields) {
        const QString text = field->currentText().trimmed();
        bool whole = false;
        // toInt accepts only a whole number, so "7a" and an empty text are both not whole.
        const int zone = text.toInt(&whole);
        if (!field->isVisibleTo(this)) {
            if (!text.isEmpty() && !whole) {
                MsgBox(kSaveFailed, MsgIcon::None, ProgramTitle(), this);
                return;
            }
            if (whole)
                zones[n - 1] = zone;
            continue;
        }
        if (text.isEmpty())
            return refuse(QStringLiteral("Please Enter Time Zone %1").arg(n), field);
        const QString range = RangeMessage(QStringLiteral("Time Zone %1").arg(n),
                                           whole ? zone : kZoneRange.low - 1, kZoneRange);
        if (!range.isEmpty())
            return refuse(range, field);
        zones[n - 1] = zone;
    }
    if (!fromdate->date().isValid())
        return refuse("Invalid From Date!", fromdate);
    if (!todate->date().isValid())
        return refuse("Invalid To Date!", todate);
    // To must not come before From, nor before today; a From in the past is allowed.
    if (todate->date() < fromdate->date())
        return refuse("From Date Can't be Greater Then To Date!", fromdate);
    if (today > todate->date())
        return refuse("To Date Can't be Less Then Current Date!", todate);

    // No department chosen cannot be stored.
    EmployeeRow row;
    const QVariant code = cboCategory->currentData();
    bool groupOk = false;
    row.tz1 = zones[0];
    row.tz2 = zones[1];
    row.tz3 = zones[2];
    // The group must be a whole number. Without a department or a group, only the generic save
    // failure is shown.
    row.groupNo = Cbogroup->currentText().toInt(&groupOk);
    if (!code.isValid() || !groupOk) {
        MsgBox(kSaveFailed, MsgIcon::None, ProgramTitle(), this);
        return;
    }
    row.cardNo = card;
    row.empName = txtUserName->text().trimmed();
    // The swipe number is stored as the value its digits spell.
    row.swipeCardNo = Val(swipe);
    row.contactNo = TxtContact->text();
    row.categoryCode = code.toString();
    row.validFrom = fromdate->date();
    row.validTo = todate->date();
    row.email = txtemail->text();
    row.authorityName = Combo1->currentText();
    try {
        // Only a Modify is checked against the snapshot. On a mismatch the edit is dropped and the
        // list reloaded, so the operator sees what is stored.
        if (EditMode == 2 && changedMeanwhile()) {
            MsgBox("This employee was changed on another workstation after the list was read. The list now "
                   "shows what is stored: make the change again.",
                   MsgIcon::Information, ProgramTitle(), this);
            m_edit.endEdit();
            enableFields(false);
            clearFields();
            fillEmpGrid();
            return;
        }
        // Any mode other than 1 or 2 (Delete sets 3) stores nothing and leaves the form as it is.
        if (EditMode == 1)
            EmployeeStore::insert(row, today);
        else if (EditMode == 2)
            EmployeeStore::update(row, SelectedRowId);
        else
            return;
    } catch (const AppError& e) {
        // A known failure keeps the form in edit so the operator can try again. An unknown outcome
        // ends the edit and reloads the list, because the row may or may not be stored.
        if (e.number != kOutcomeUnknown) {
            MsgBox(kSaveFailed, MsgIcon::None, ProgramTitle(), this);
            return;
        }
        ShowErrorBox(e, this);
        m_edit.endEdit();
        enableFields(false);
        clearFields();
        fillEmpGrid();
        return;
    }
    // A photo that could not be stored has shown why; the record itself is stored.
    const PhotoStored photo = txtImgPath->text().isEmpty() ? PhotoStored::Yes : SavePhoto(txtImgPath->text());
    if (photo == PhotoStored::Unknown)
        MsgBox(EditMode == 1 ? "The record was saved; its photo may or may not have been stored."
                             : "The record was updated; the new photo may or may not have been stored.",
               MsgIcon::Exclamation, ProgramTitle(), this);
    else if (photo == PhotoStored::No)
        MsgBox(EditMode == 1
                   ? "The record was saved without its photo."
                   : "The record was updated without the new photo; the photo stored before is kept.",
               MsgIcon::Exclamation, ProgramTitle(), this);
    else
        MsgBox(EditMode == 1 ? "Record Save Successfully" : "Record Update Successfully",
               MsgIcon::Information, ProgramTitle(), this);
    m_edit.endEdit();
    enableFields(false);
    clearFields();
    fillEmpGrid();
}

// A Modify writes every field: those the operator left alone must still hold what the list showed.
bool frmEmpMst::changedMeanwhile() {
    // Builds the stored row in m_shownRow's shape: columns 0 to 12 with dates as listed, then the
    // authority from query column 14.
    const std::optional<QStringList> stored = EmployeeStore::listedRow(SelectedRowId);
    if (!stored)
        return false; // deleted meanwhile: the update says so
    QStringList now = stored->mid(0, kEmailColumn + 1);
    for (int c : {kFromColumn, kToColumn})
        now[c] = listedDate(now[c]);
    now << stored->value(kAuthorityColumn);
    // Any difference counts, even in a field the operator has since changed.
    return now != m_shownRow;
}

void frmEmpMst::CmdDelete_Click() {
    // EditMode stays 3 afterwards, so a later Save without Add or Modify stores nothing.
    EditMode = 3;
    // The card field shows whether a row is picked; the row removed is SelectedRowId.
    if (txtCardNo->text().isEmpty()) {
        MsgBox("Please select at least one record.", MsgIcon::Information, ProgramTitle(), this);
        fg->setFocus();
        return;
    }
    try {
        if (MsgAsk("Are you sure you want to delete the record?", MsgButtons::YesNo, MsgIcon::Question,
                   ProgramTitle(), this, MsgAnswer::No) == MsgAnswer::Yes) {
            EmployeeStore::remove(SelectedRowId);
            MsgBox("Record Deleted Successfully", MsgIcon::Information, ProgramTitle(), this);
            fillEmpGrid();
            clearFields();
        } else {
            clearFields();
            enableFields(false);
            fillEmpGrid();
        }
        m_edit.deleted();
    } catch (const AppError& e) {
        ShowErrorBox(e, this);
        // On an unknown outcome the form resets and the list reloads, because the row may be gone.
        // A known failure leaves everything as it was.
        if (e.number == kOutcomeUnknown) {
            clearFields();
            enableFields(false);
            fillEmpGrid();
            m_edit.deleted();
        }
    }
}

void frmEmpMst::OsenXPButton2_Click() {
    if (MsgAsk("Are you sure you want to delete All records?", MsgButtons::YesNo, MsgIcon::Question,
               ProgramTitle(), this, MsgAnswer::No) != MsgAnswer::Yes)
        return;
    try {
        EmployeeStore::removeAll();
    } catch (const AppError&) {
        // Any failure gets only this generic message, and the list is not reloaded.
        MsgBox("Error Occured!!!", MsgIcon::None, ProgramTitle(), this);
        return;
    }
    MsgBox("Record Deleted Successfully", MsgIcon::Information, ProgramTitle(), this);
    fillEmpGrid();
    clearFields();
}

// --- Photo ---

void frmEmpMst::Cmdbrowse_Click() {
    const QString chosen = MessageSeam::current().openFileName(
        this, "Open", QString(), "Image Files ( *.jpeg, *.jpg, *.bmp, *.gif) (*.jpeg *.jpg *.bmp *.gif)");
    // A cancel chooses nothing: the file chosen last may be another employee's photo.
    if (chosen.isEmpty())
        return;
    // m_dialogFileName keeps the last path chosen; the import overwrites it as well.
    m_dialogFileName = chosen;
    showPicture(chosen);
}

void frmEmpMst::showPicture(const QString& path) {
    // A name that is no file chooses nothing.
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        txtImgPath->clear();
        picphoto->clear();
        return;
    }
    txtImgPath->setText(path);
    QPixmap picture;
    // The path stays in txtImgPath, so Save still passes it to SavePhoto.
    if (QFileInfo(path).size() == 0) { // nothing to show, and nothing will be stored
        picphoto->clear();
        return;
    }
    // An unreadable picture clears the path, so Save stores no photo from it.
    if (!picture.load(path)) {
        txtImgPath->clear();
        picphoto->clear();
        MsgBox("The file cannot be shown as a picture: " + path, MsgIcon::None, ProgramTitle(), this);
        return;
    }
    picphoto->setPixmap(picture);
}

frmEmpMst::PhotoStored frmEmpMst::SavePhoto(const QString& path) {
    try {
        EmployeePhoto::save(path, txtCardNo->text());
    } catch (const AppError& e) {
        MsgBox(e.description, MsgIcon::None, ProgramTitle(), this);
        // kOutcomeUnknown means the write may have happened, and any other error means it did not;
        // Save words its warning from this.
        return e.number == kOutcomeUnknown ? PhotoStored::Unknown : PhotoStored::No;
    }
    return PhotoStored::Yes;
}

void frmEmpMst::FillPhoto() {
    // A missing or unreadable photo leaves the box empty without a message.
    try {
        const QByteArray bytes = EmployeePhoto::read(txtCardNo->text());
        QPixmap picture;
        // Nothing is cleared here; fg_Click clears the picture before calling.
        if (!bytes.isEmpty() && picture.loadFromData(bytes))
            picphoto->setPixmap(picture);
    } catch (const AppError&) {
    }
}

// --- Time-zone previews ---

void frmEmpMst::zoneChanged(QComboBox* field, QTableWidget* grid) {
    // Text that gives no zone number leaves the grid as it was.
    const std::optional<int> zone = TimeZonePreview::zoneNumberOf(field->currentText());
    if (zone)
        GetTimeZone(*zone, grid);
}

void frmEmpMst::GetTimeZone(int timeZone, QTableWidget* grid) {
    try {
        // The family picks the period table, and at most seven periods come back, one for each
        // grid row.
        const QList<ZonePeriod> periods = TimeZonePreview::periods(timeZone, gModelFamily);
        // Rows past the last period keep what they showed.
        for (int i = 0; i < periods.size(); ++i) {
            const QStringList values{periods[i].zone, periods[i].day, periods[i].start, periods[i].end};
            for (int c = 0; c < values.size(); ++c)
                grid->setItem(i, c, new QTableWidgetItem(values[c]));
        }
    } catch (const AppError& e) {
        ShowErrorBox(e, this);
    }
}

// --- Workbook import and template ---

void frmEmpMst::OsenXPButton1_Click() {
    if (MsgAsk("Are you sure you want to Import Data From Excel?", MsgButtons::YesNo, MsgIcon::Question,
               ProgramTitle(), this) == MsgAnswer::Yes)
        importEmpFromExcel();
}

void frmEmpMst::importEmpFromExcel() {
    // A second import started while one is running returns at once.
    if (m_importRunning)
        return;
    // A cancelled dialog leaves this five-character text, which the size check below rejects, so
    // nothing is imported.
    m_dialogFileName = "*.xls";
    const QString chosen =
        MessageSeam::current().openFileName(this, "Open", QString(), "Excel 97-2003 Workbook (*.xls)");
    if (!chosen.isEmpty())
        m_dialogFileName = chosen;
    if (m_dialogFileName.size() < 6)
        return;

    EmployeeImport::Outcome outcome;
    std::optional<AppError> error;
    {
        // The windows keep painting while the import runs in its transaction; what the operator does
        // meanwhile is dropped, not carried out once it has ended.
        WindowBusy busy(
            this, m_importRunning,
            {CmdAdd, CmdModify, cmdSave, CmdDelete, OsenXPButton2, OsenXPButton1, Command1, CmdClose});
        WaitCursor hourglass;
        lblMessage->setText("Importing employees...");
        try {
            // Called with the number of rows read so far; repainting alone keeps the label
            // current.
            outcome = EmployeeImport::run(m_dialogFileName, QDate::currentDate(), [this](int rowsRead) {
                lblMessage->setText(QStringLiteral("Importing employees... %1 rows read").arg(rowsRead));
                EventWait::paintingOnly(0);
            });
        } catch (const AppError& e) {
            error = e;
        }
        lblMessage->clear();
    }

    // Rows committed before a stop are stored too: the list shows them, under the search typed.
    txtsearch_Change();
    if (error) {
        ShowErrorBox(*error, this);
        return;
    }
    // A stop at a row keeps the rows before it: the operator corrects that row and uploads only the rest.
    // Every stop warns; only a whole sheet imported is a plain box.
    const auto stopAt = [&](const QString& what, const QString& where) {
        MsgBox(what +
                   QStringLiteral(" Please correct and upload again.\r\n\r\nThe import stopped at row %1 of "
                                  "the sheet, %2. Employees imported before it, which stay stored: %3. "
                                  "Upload only the rows from row %1 on.")
                       .arg(outcome.sheetRow)
                       .arg(where)
                       .arg(outcome.imported),
               MsgIcon::Exclamation, ProgramTitle(), this);
    };
    switch (outcome.kind) {
    case EmployeeImport::Outcome::Kind::Done:
        MsgBox("All Employees succussfully Imported", MsgIcon::None, ProgramTitle(), this);
        break;
    case EmployeeImport::Outcome::Kind::Duplicate:
        // For example, a duplicate at sheet row 12 after 10 imports names row 12 and says that 10
        // employees stay stored.
        stopAt("CardNo : " + outcome.cardValue + " Exists in employee Master.",
               "CardNo " + outcome.cardValue);
        break;
    case EmployeeImport::Outcome::Kind::BadCard:
        stopAt(outcome.reason, "cell " + outcome.cell);
        break;
    case EmployeeImport::Outcome::Kind::Failed:
        // Failed names no row to resume from, only the count imported before it.
        MsgBox(outcome.reason +
                   QStringLiteral("\r\n\r\nEmployees imported before it: %1").arg(outcome.imported),
               MsgIcon::Exclamation, ProgramTitle(), this);
        break;
    }
}

void frmEmpMst::Command1_Click() {
    const QString path = EmployeeImport::templatePath();
    // An empty path means the template was found in neither folder named in the message.
    if (path.isEmpty()) {
        MsgBox("The template EmpMast.xls was found neither in the program folder (" + ProgramFolder::path() +
                   ") nor beside the program (" + QCoreApplication::applicationDirPath() + ").",
               MsgIcon::None, ProgramTitle(), this);
        return;
    }
    // The template opens in whatever program the desktop links to its file type.
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
        MsgBox("No program could open the template " + path + ".", MsgIcon::None, ProgramTitle(), this);
}
