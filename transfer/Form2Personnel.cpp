// The personnel side of the settings window: the PC list over tblEnroll and the transfers with terminals.
#include "Form1.h"
#include "Form2.h"
#include "Form3.h"
#include "Form4.h"
#include "Fpreader.h"
#include "MessageSeam.h"
#include "Methods.h"
#include "OCOM.h"
#include "PackedTemplate.h"
#include "PelloriaFolder.h"
#include "PelloriaGrid.h"
#include "PersonnelDb.h"
#include "ScreenFit.h"
#include "SettingsFiles.h"
#include "TerminalControls.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QHash>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

namespace Pelloria {

namespace {

// Index of the "SEÇ" mark column of the PC list: the five personnel headers fill columns 0 to 4,
// and FillPcList appends this one as the sixth. The terminal-side list CIHAZ_DATA has no such
// column.
constexpr int kSelected = 5;
// Columns of the settings window's terminal grid.
constexpr int kDeviceType = TerminalColumn::SettingsColumn(TerminalColumn::CihazTipi);
constexpr int kStatus = TerminalColumn::SettingsColumn(TerminalColumn::IslemDurumu);
// The terminal grid's own "OK" mark, which picks the terminals an upload goes to. It is separate
// from kSelected, which marks personnel rows.
constexpr int kMark = TerminalColumn::SettingsColumn(TerminalColumn::Sec);

// Sorts numerically when both texts parse as numbers, so "9" comes before "10" rather than after
// "1". When either text does not parse, as with the "K" in the finger column, the plain text
// comparison decides, so "3" sorts before "K".
class ListItem : public QTableWidgetItem {
public:
    explicit ListItem(const QString& text) : QTableWidgetItem(text) { setTextAlignment(Qt::AlignCenter); }
    bool operator<(const QTableWidgetItem& other) const override {
        bool a = false, b = false;
        const double x = text().toDouble(&a);
        const double y = other.text().toDouble(&b);
        if (a && b)
            return x < y;
        return text() < other.text();
    }
};

// Shared by the PC list and the terminal list so that their columns line up; the PC list appends
// "SEÇ" after these five.
QStringList personnelHeaders() {
    return {QStringLiteral("Sıra No"), QStringLiteral("Kullacı No"), QStringLiteral("Parmak No"),
            QStringLiteral("Kayıt Tipi"), QStringLiteral("Kart&Şifre No")};
}

// Backup 11 (a card) shows "K". Every other value is shown one higher, so finger 0 reads "1" and
// backup 10 (a password) reads "11". The widening to qint64 lets the largest qint32 add one
// without overflow.
QString fingerText(qint32 backup) {
    return backup == 11 ? QStringLiteral("K") : QString::number(qint64(backup) + 1);
}

// Any value below 10, negatives included, counts as a fingerprint. Values from 12 upward give an
// empty text.
QString kindText(qint32 backup) {
    if (backup == 11)
        return QStringLiteral("Kart");
    if (backup == 10)
        return QStringLiteral("Şifre");
    if (backup < 10)
        return QStringLiteral("Parmakizi");
    return {};
}

// A record as the operator finds it in the lists: "Kart", "Şifre" or "Parmakizi" with the finger's number.
QString recordName(qint32 backup) {
    // Fingers 0 to 9 get the kind and the shown number, e.g. backup 3 gives "Parmakizi 4".
    if (backup >= 0 && backup < 10)
        return kindText(backup) + QLatin1Char(' ') + fingerText(backup);
    if (backup >= 50)
        return QStringLiteral("Yüz");
    // What remains are negatives, which read "Parmakizi", 10 and 11, which read "Şifre" and
    // "Kart", and 12 to 49, which have no kind and show the bare number, e.g. 20 gives "20".
    const QString kind = kindText(backup);
    return kind.isEmpty() ? QString::number(backup) : kind;
}

// "Kart&Şifre No": a card number as it is, a password (PIN) masked.
QString credentialText(qint32 backup, qint32 value) {
    const QString text = QString::number(value);
    return backup == 10 ? MaskedText(text) : text;
}

// Puts one new centred item per text into the row, starting at column 0; the grid owns each item.
// Callers set the row count first, so that the row exists.
void setRow(QTableWidget* grid, int row, const QStringList& texts) {
    for (int c = 0; c < texts.size(); ++c)
        grid->setItem(row, c, new ListItem(texts.at(c)));
}

// Accepts a QList<qint32> held directly, or a QVariantList converted element by element. An
// invalid or non-list variant gives an empty list.
QList<qint32> words(const QVariant& v) {
    if (v.canConvert<QList<qint32>>())
        return v.value<QList<qint32>>();
    QList<qint32> out;
    for (const QVariant& x : v.toList())
        out.append(x.toInt());
    return out;
}

} // namespace

void Form2::resetTerminalList() {
    SetUpGrid(CIHAZ_DATA, personnelHeaders(), {600, 800, 900, 800, 1100});
}

// Rebuilds both lists: the PC list from tblEnroll, with an empty "SEÇ" column, so every mark is
// cleared, and the terminal list emptied through resetTerminalList. When the database cannot be
// read, a box says why and the PC list keeps only its headers.
void Form2::FillPcList() {
    SetUpGrid(PC_DATA, personnelHeaders() << QStringLiteral("SEÇ"), {600, 800, 900, 800, 1100, 600});
    resetTerminalList();
    QList<EnrollRow> rows;
    QString error;
    if (!PersonnelDb::rows(rows, &error)) {
        MsgBox(QStringLiteral("Personel veritabanı açılamadı: ") + error, MsgIcon::Critical, PelloriaTitle(),
               this);
        return;
    }
    // Rows are created before setRow fills them. Numbering starts at 1 in table order, and a null
    // password leaves the credential column empty.
    PC_DATA->setRowCount(rows.size());
    for (int r = 0; r < rows.size(); ++r) {
        const EnrollRow& e = rows.at(r);
        setRow(PC_DATA, r,
               {QString::number(r + 1), QString::number(e.enrollNumber), fingerText(e.fingerNumber),
                kindText(e.fingerNumber),
                e.password.isNull() ? QString() : credentialText(e.fingerNumber, e.password.toInt()),
                QString()});
        // Each list row stays tied to the table row it shows, also after a sort.
        PC_DATA->item(r, 0)->setData(Qt::UserRole, e.rowId);
    }
}

// The timer stops itself first, so each start of it refills the list exactly once.
void Form2::Timer1_Timer() {
    Timer1->stop();
    FillPcList();
}

// The default answer is No, so anything but an explicit Yes leaves the table untouched.
void Form2::Button5_Click() {
    if (MsgAsk(QStringLiteral("PC'deki personel listesinin tamamı silinecek. Bu işlem geri alınamaz. Devam "
                              "edilsin mi?"),
               MsgButtons::YesNo, MsgIcon::Question, QStringLiteral("TÜMÜNÜ SİL"), this,
               MsgAnswer::No) != MsgAnswer::Yes)
        return;
    QString error;
    if (!PersonnelDb::removeAll(&error))
        MsgBox(error, MsgIcon::Critical, PelloriaTitle(), this);
}

// The table row is found through the rowId kept under Qt::UserRole in column 0, so the right
// record goes even after the list is sorted. The list is refilled even when the delete failed.
void Form2::Button7_Click() {
    const int row = PC_DATA->currentRow();
    if (row < 0 || !PC_DATA->item(row, 0))
        return;
    QString error;
    if (!PersonnelDb::removeRow(PC_DATA->item(row, 0)->data(Qt::UserRole).toLongLong(), &error))
        MsgBox(error, MsgIcon::Critical, PelloriaTitle(), this);
    FillPcList();
}

// The QPointer turns null once the fingerprint window is destroyed, so a new one is built and
// centred only then; otherwise the open one is shown and raised.
void Form2::Button8_Click() {
    if (!m_form3) {
        m_form3 = new Form3(this);
        ScreenFit::centreOn(m_form3, ScreenFit::screenOf(this));
    }
    m_form3->show();
    m_form3->raise();
}

// The same single-window rule for the card window.
void Form2::Button9_Click() {
    if (!m_form4) {
        m_form4 = new Form4(this);
        ScreenFit::centreOn(m_form4, ScreenFit::screenOf(this));
    }
    m_form4->show();
    m_form4->raise();
}

// The toggle follows m_allSelected, not the rows' current marks. After every row has been marked
// by hand, the first press therefore marks them all again and the second clears them.
void Form2::Button10_Click() {
    m_allSelected = !m_allSelected;
    for (int r = 0; r < PC_DATA->rowCount(); ++r)
        PC_DATA->setItem(r, kSelected, new ListItem(m_allSelected ? QStringLiteral("OK") : QString()));
}

// A click on the "SEÇ" cell flips that row between "OK" and empty. A click on any cell selects the
// row, and a negative row is ignored.
void Form2::PC_DATA_Click(int row, int column) {
    if (row < 0)
        return;
    if (column == kSelected) {
        const QTableWidgetItem* item = PC_DATA->item(row, kSelected);
        const bool marked = item && !item->text().isEmpty();
        PC_DATA->setItem(row, kSelected, new ListItem(marked ? QString() : QStringLiteral("OK")));
    }
    PC_DATA->selectRow(row);
}

// The error code is taken before any further terminal call. The terminal is enabled while the box
// is open. The answer is Yes → 1, No → 0, Cancel → -1. After Yes or No the terminal is disabled
// again, and if that fails the answer becomes -1. Only Yes with a successful disable returns true,
// which means try again.
bool Form2::enrollFailurePrompt(UserTerminal& terminal, const QString& operation, int& answer) {
    const int code = terminal.LastError();
    // The terminal takes punches while the question stays open; the work goes on with it disabled again, and
    // stops where it cannot be.
    terminal.EnableDevice(m_machineNumber, -1);
    const MsgAnswer a = MsgAsk(LastErrorText(code) + QStringLiteral(": Continue ?"), MsgButtons::YesNoCancel,
                               MsgIcon::Question, operation, this);
    answer = a == MsgAnswer::Yes ? 1 : a == MsgAnswer::No ? 0 : -1;
    if (answer >= 0 && !terminal.EnableDevice(m_machineNumber, 0))
        answer = -1;
    return answer == 1;
}

// Retries the same record for as long as the operator answers Yes. No gives Failed, and Cancel or
// a failed re-disable gives Cancelled. On success the template lands in m_templateBuffer and the
// password in m_passwordValue.
Form2::EnrollRead Form2::getEnrollData(UserTerminal& terminal, int enroll, int eMachine, int backup,
                                       int& privilege) {
    int answer = 1;
    while (!terminal.GetEnrollData(m_machineNumber, enroll, eMachine, backup, privilege, m_templateBuffer,
                                   m_passwordValue)) {
        if (!enrollFailurePrompt(terminal, QStringLiteral("GetEnrollData"), answer))
            return answer < 0 ? EnrollRead::Cancelled : EnrollRead::Failed;
    }
    return EnrollRead::Read;
}

void Form2::showDisableRefused(int row, const QString& text) {
    // A failed connect keeps its own text.
    if (!m_connectFailed)
        setCell(row, kStatus, text);
}

// ConnectSelectedTerminal sets m_machineNumber and m_connectFailed for the selected row. A device
// type of "Yüz" picks the face terminal. Each failure leaves the terminal enabled again and writes
// the row's status. The hourglass is turned on only after a successful start, and the caller's
// Command frame turns it off.
std::optional<UserTerminal> Form2::startUserList() {
    ConnectSelectedTerminal();
    const int row = selectedRow();
    // With no row selected nothing is tried and no status is written.
    if (row < 0)
        return std::nullopt;
    UserTerminal terminal(m_main->controls(), cell(row, kDeviceType) == QStringLiteral("Yüz"));
    if (!terminal.EnableDevice(m_machineNumber, 0)) {
        showDisableRefused(row);
        return std::nullopt;
    }
    if (!terminal.ReadAllUserID(m_machineNumber)) {
        setCell(row, kStatus, QStringLiteral("Enroll ERR"));
        terminal.EnableDevice(m_machineNumber, -1);
        return std::nullopt;
    }
    m_hourglass.set(true);
    return terminal;
}

// Shows the selected terminal's records in CIHAZ_DATA. Each record listed by GetAllUserID is
// followed by GetEnrollData for its password, and the list grows by one row per record.
void Form2::cih_per_oku_Click() {
    const Command frame(*this);
    if (!frame.outer())
        return;
    resetTerminalList();
    std::optional<UserTerminal> list = startUserList();
    if (!list)
        return;
    UserTerminal& terminal = *list;
    const int m = m_machineNumber;
    // A read starts from password 0; a record kept after a failed read shows that, not an earlier command's.
    m_passwordValue = 0;
    int n = 0;
    int enroll = 0, eMachine = 0, backup = 0, privilege = 0, enabled = 0;
    while (terminal.GetAllUserID(m, enroll, eMachine, backup, privilege, enabled)) {
        // Cancel re-enables the terminal and keeps the rows read so far. A Failed read still adds
        // its row, and it shows whatever password the buffer holds.
        if (getEnrollData(terminal, enroll, eMachine, backup, privilege) == EnrollRead::Cancelled) {
            terminal.EnableDevice(m, -1);
            return;
        }
        ++n;
        CIHAZ_DATA->setRowCount(n);
        setRow(CIHAZ_DATA, n - 1,
               {QString::number(n), QString::number(enroll), fingerText(backup), kindText(backup),
                credentialText(backup, m_passwordValue)});
    }
    // A list that did not reach its end broke off part way, and the row's status says so.
    if (!terminal.ListEnded())
        setCell(selectedRow(), kStatus, ListCutShortText());
    // Pending paints run before the terminal is enabled again.
    QCoreApplication::processEvents();
    terminal.EnableDevice(m, -1);
}

// Replaces the PC table with the selected terminal's records. The database is opened first, so
// that a failure stops before the terminal is touched.
void Form2::personel_al_button_Click() {
    const Command frame(*this);
    if (!frame.outer())
        return;
    QString error;
    if (!PersonnelDb::open(&error)) {
        MsgBox(QStringLiteral("Personel veritabanı açılamadı: ") + error, MsgIcon::Critical, PelloriaTitle(),
               this);
        return;
    }
    std::optional<UserTerminal> list = startUserList();
    if (!list)
        return;
    UserTerminal& terminal = *list;
    const int m = m_machineNumber;
    // The old rows go only once the terminal's list is in hand.
    QList<EnrollRow> rows;
    bool cancelled = false;
    bool whole = false;
    int enroll = 0, eMachine = 0, backup = 0, privilege = 0, enabled = 0;
    while (terminal.GetAllUserID(m, enroll, eMachine, backup, privilege, enabled)) {
        const EnrollRead read = getEnrollData(terminal, enroll, eMachine, backup, privilege);
        if (read == EnrollRead::Cancelled) {
            cancelled = true;
            break;
        }
        // The buffers still hold the previous record's template and password: nothing of this one is kept.
        if (read == EnrollRead::Failed)
            continue;
        // Backups 10 and 11 keep the password. Every other backup, faces included, keeps its
        // template packed as kWordsFPClock words, e.g. backup 3 stores fpData and no password.
        EnrollRow r;
        r.eMachineNumber = eMachine;
        r.enrollNumber = enroll;
        r.fingerNumber = backup;
        r.privilege = privilege;
        if (backup == 10 || backup == 11)
            r.password = m_passwordValue;
        else
            r.fpData = PackedTemplate::pack(words(m_templateBuffer), PackedTemplate::kWordsFPClock);
        rows.append(r);
        QCoreApplication::processEvents();
    }
    // Only a run that was not cancelled asks whether the list reached its end.
    if (!cancelled)
        whole = terminal.ListEnded();
    m_hourglass.set(false);
    terminal.EnableDevice(m, -1);
    // A cancelled download, or a list that broke off, is no list of the terminal: the table stays as it was.
    if (cancelled)
        return;
    if (!whole) {
        setCell(selectedRow(), kStatus, ListCutShortText() + QStringLiteral(" PC Listesi Değişmedi"));
        return;
    }
    // The list is refilled even when the replace failed, so it shows what the table holds.
    if (!PersonnelDb::replaceAll(rows, &error))
        MsgBox(error, MsgIcon::Critical, PelloriaTitle(), this);
    FillPcList();
}

// Sends the PC records marked in "SEÇ" to each terminal marked in the grid, one terminal after
// another. When Check4 is ticked, each terminal's list is cleared first.
void Form2::personel_gonder_button_Click() {
    const Command frame(*this);
    if (!frame.outer())
        return;
    QList<EnrollRow> records;
    QString error;
    if (!PersonnelDb::rows(records, &error)) {
        MsgBox(QStringLiteral("Personel veritabanı açılamadı: ") + error, MsgIcon::Critical, PelloriaTitle(),
               this);
        return;
    }
    // The marks of the list rows, by the table row each shows.
    QHash<qint64, bool> marked;
    for (int r = 0; r < PC_DATA->rowCount(); ++r) {
        const QTableWidgetItem* key = PC_DATA->item(r, 0);
        const QTableWidgetItem* mark = PC_DATA->item(r, kSelected);
        if (key && mark && !mark->text().isEmpty())
            marked.insert(key->data(Qt::UserRole).toLongLong(), true);
    }
    QStringList terminals;
    for (int r = 0; r < connectgrid2->rowCount(); ++r)
        if (cell(r, kMark) == QLatin1String("OK"))
            terminals << cell(r, TerminalColumn::SettingsColumn(TerminalColumn::CihazAdi));
    if (terminals.isEmpty()) {
        MsgBox(QStringLiteral("Gönderilecek Cihaz Seçilmedi! Lütfen SEÇ Sütununda Cihaz İşaretleyin!"),
               MsgIcon::Exclamation, QStringLiteral("Liste Hatası"), this);
        return;
    }
    if (Check4->isChecked()) {
        if (MsgAsk(QStringLiteral("İşaretli cihazlardaki (") + terminals.join(QStringLiteral(", ")) +
                       QStringLiteral(") personel listesi silinecek, sonra seçili personel gönderilecek. "
                                      "Silinen kayıtlar geri alınamaz. Devam edilsin mi?"),
                   MsgButtons::YesNo, MsgIcon::Question, QStringLiteral("Temizle Gönder"), this,
                   MsgAnswer::No) != MsgAnswer::Yes)
            return;
    }
    // A marked row shows this run's outcome only, never an earlier run's.
    for (int r = 0; r < connectgrid2->rowCount(); ++r)
        if (cell(r, kMark) == QLatin1String("OK"))
            setCell(r, kStatus, QString());
    // Every row is selected in turn, marked or not, because ConnectSelectedTerminal works on the
    // selected row.
    for (int r = 0; r < connectgrid2->rowCount(); ++r) {
        selectRow(r);
        if (cell(r, kMark) != QLatin1String("OK"))
            continue;
        ConnectSelectedTerminal();
        UserTerminal terminal(m_main->controls(), cell(r, kDeviceType) == QStringLiteral("Yüz"));
        const int m = m_machineNumber;
        if (!terminal.EnableDevice(m, 0)) {
            // The upload stops here: this row says why, and the marked rows after it that they got nothing.
            showDisableRefused(r);
            for (int later = r + 1; later < connectgrid2->rowCount(); ++later)
                if (cell(later, kMark) == QLatin1String("OK"))
                    setCell(later, kStatus, QStringLiteral("Gönderilmedi"));
            break;
        }
        // This status is overwritten by the summary at the end of the row.
        if (Check4->isChecked())
            setCell(r, kStatus,
                    terminal.ClearEnrollData(m) ? QStringLiteral("Per. List. Siliniyor.")
                                                : QStringLiteral("Per. List. Sil. Hata!"));
        m_hourglass.set(true);
        int n = 0; // records the terminal took
        int unusable = 0;
        QStringList refused;
        // The buffers are filled from every record, marked or not, before its mark is checked, so
        // a record's buffer contents depend on the records before it in table order.
        for (const EnrollRow& rec : records) {
            if (Fpreader::isReaderPrint(rec.fpData))
                continue; // the PC reader's own print: no terminal reads it
            // A template cut short or a password or card missing is not sent: the buffers still hold the
            // previous person's.
            bool usable = true;
            if (PackedTemplate::isTemplateBackup(rec.fingerNumber)) {
                QList<qint32> w;
                usable = PackedTemplate::unpack(rec.fpData, PackedTemplate::kWordsFPClock, w);
                if (usable)
                    m_templateBuffer = QVariant::fromValue(w);
            }
            if (!rec.password.isNull())
                m_passwordValue = rec.password.toInt();
            else if (rec.fingerNumber == 10 || rec.fingerNumber == 11)
                usable = false;
            // A record absent from the hash counts as unmarked.
            if (!marked.value(rec.rowId))
                continue;
            if (!usable) {
                ++unusable;
                continue;
            }
            int answer = 1;
            bool stop = false;
            // Yes retries the same record. No adds the record to refused and goes on to the next.
            // Cancel, or a failed re-disable, also adds it and stops this terminal's records,
            // while the outer loop still goes on to the next marked terminal.
            for (;;) {
                if (terminal.SetEnrollData(m, rec.enrollNumber, rec.eMachineNumber, rec.fingerNumber,
                                           rec.privilege, m_templateBuffer, m_passwordValue)) {
                    ++n;
                    break;
                }
                if (!enrollFailurePrompt(terminal, QStringLiteral("SetEnrollData"), answer)) {
                    refused
                        << QStringLiteral("%1 (%2)").arg(rec.enrollNumber).arg(recordName(rec.fingerNumber));
                    stop = answer < 0;
                    break;
                }
            }
            if (stop)
                break;
        }
        m_hourglass.set(false);
        QCoreApplication::processEvents();
        terminal.EnableDevice(m, -1);
        // E.g. 12 taken, 2 unusable and 1 refused card reads "12 Adet Veri Gönd! 2 Adet Hatalı
        // Kayıt Atlandı 1 Adet Kayıt Cihaza Yazılamadı: 105 (Kart)".
        setCell(
            r, kStatus,
            QString::number(n) + QStringLiteral(" Adet Veri Gönd!") +
                (unusable > 0 ? QStringLiteral(" %1 Adet Hatalı Kayıt Atlandı").arg(unusable) : QString()) +
                (refused.isEmpty()
                     ? QString()
                     : QStringLiteral(" %1 Adet Kayıt Cihaza Yazılamadı: ").arg(refused.size()) +
                           refused.join(QStringLiteral(", "))));
    }
}

} // namespace Pelloria
