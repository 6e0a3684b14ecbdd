/*
 * Runs the main window: a grid of terminals loaded from the settings folder, a read-only transfer
 * list, and buttons for transfer, settings and exit. A transfer walks the rows marked "OK". For
 * each one it connects through the shared device controls, disables the terminal, streams its
 * loaded log into a TransferSink file and the list in batches, and may then erase the terminal's
 * log. Hidden fields (veri_yol, Check1–3, openflag) hold the options and link state that the
 * settings window copies in and back, and openflag's "True"/"False" text mirrors m_linkFlag. The
 * register and the options are written back once, when the window closes and neither a run nor the
 * settings window refuses the close.
 */
#include "Form1.h"
#include "EscapeClose.h"
#include "Form2.h"
#include "HeldFileWait.h"
#include "MessageSeam.h"
#include "Methods.h"
#include "PelloriaFolder.h"
#include "PelloriaGrid.h"
#include "RefusedRecords.h"
#include "ScreenFit.h"
#include "TimeRecord.h"
#include "TransferSink.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace Pelloria {

namespace {

// Lines reach the transfer list and the window paints every so many records.
constexpr int kListBatch = 500;

// Built once, on first use, and shared by every call; Form_Load gives it twelve widths, one per
// header.
const QStringList& headers() {
    static const QStringList h{
        QStringLiteral("Seç"),         QStringLiteral("CihazNo"),      QStringLiteral("CihazAdı"),
        QStringLiteral("MakineNo"),    QStringLiteral("BağlantıTipi"), QStringLiteral("ComPort"),
        QStringLiteral("Baudrate"),    QStringLiteral("IP Adres"),     QStringLiteral("IP Port"),
        QStringLiteral("Giriş/Çıkış"), QStringLiteral("Cihaz Tipi"),   QStringLiteral("İşlem Durumu")};
    return h;
}

// A terminal's status after its records went to the file, and the words that follow it when the terminal
// refused to erase them.
QString transferredText(qint64 records, bool more) {
    // For example, 1500 records with more left on the terminal read "1500 Veri Aktarıldı, Cihazda
    // Aktarılmayan Veri Kaldı".
    return QString::number(records) + QStringLiteral(" Veri Aktarıldı") +
           (more ? QStringLiteral(", Cihazda Aktarılmayan Veri Kaldı") : QString());
}
QString eraseRefusedText() {
    return QStringLiteral(", Silme Hatası! Veriler Cihazda Duruyor (Tekrar Aktarılacak)");
}

} // namespace

// Every widget is made before Form_Load fills them, and fitStatusColumn runs after Form_Load so
// that it measures the loaded grid.
Form1::Form1(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Pelloria V2.0"));
    connectgrid = new QTableWidget(this);
    connectgrid->setObjectName(QStringLiteral("connectgrid"));
    connectgrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    connectgrid->setSelectionMode(QAbstractItemView::SingleSelection);
    connectgrid->verticalHeader()->hide();
    Text5 = new QPlainTextEdit(this);
    Text5->setObjectName(QStringLiteral("Text5"));
    Text5->setReadOnly(true);
    Text5->setLineWrapMode(QPlainTextEdit::NoWrap);
    veriaktar_but = new QPushButton(QStringLiteral("VERİ AKTAR"), this);
    veriaktar_but->setObjectName(QStringLiteral("veriaktar_but"));
    ayar_but = new QPushButton(QStringLiteral("AYARLAR"), this);
    ayar_but->setObjectName(QStringLiteral("ayar_but"));
    END_BUT = new QPushButton(QStringLiteral("ÇIKIŞ"), this);
    END_BUT->setObjectName(QStringLiteral("END_BUT"));
    // This starting text is replaced by Form_Load with the saved output path.
    veri_yol = new QLineEdit(QStringLiteral("veri yolu"), this);
    veri_yol->setObjectName(QStringLiteral("veri_yol"));
    // The hidden veri_yol, Check1–3 and openflag fields only carry state. The settings window
    // copies them in and back, and Form_Unload saves them.
    veri_yol->hide();
    Check1 = new QCheckBox(this);
    Check1->setObjectName(QStringLiteral("Check1"));
    Check1->hide();
    Check2 = new QCheckBox(this);
    Check2->setObjectName(QStringLiteral("Check2"));
    Check2->hide();
    Check3 = new QCheckBox(this);
    Check3->setObjectName(QStringLiteral("Check3"));
    Check3->hide();
    openflag = new QLineEdit(this);
    openflag->setObjectName(QStringLiteral("openflag"));
    openflag->hide();

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(connectgrid, 3);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(Text5, 1);
    bottom->addWidget(veriaktar_but);
    bottom->addWidget(ayar_but);
    bottom->addWidget(END_BUT);
    // The grid takes three parts of the height and the bottom row two.
    layout->addLayout(bottom, 2);
    resize(1000, 560);

    connect(veriaktar_but, &QPushButton::clicked, this, &Form1::veriaktar_but_Click);
    connect(ayar_but, &QPushButton::clicked, this, &Form1::ayar_but_Click);
    connect(END_BUT, &QPushButton::clicked, this, &Form1::END_BUT_Click);
    connect(connectgrid, &QTableWidget::cellClicked, this, &Form1::connectgrid_Click);
    CloseOnEscape(this);
    Form_Load();
    fitStatusColumn();
}

// The status column fills what the other columns leave. The window is then widened, never
// narrowed, to the grid width that the longest status needs plus the layout's side margins. With
// the limit at 120000, that status is measured as "120000 Veri Aktarıldı" followed by the
// erase-refused words.
void Form1::fitStatusColumn() {
    FitStatusColumn(connectgrid, TerminalColumn::IslemDurumu);
    const int grid = StatusGridWidth(connectgrid, TerminalColumn::IslemDurumu,
                                     transferredText(m_recordLimit, false) + eraseRefusedText());
    const QMargins margins = layout()->contentsMargins();
    resize(qMax(width(), grid + margins.left() + margins.right()), height());
}

// This is a QPointer, so it reads null once the settings window has deleted itself on close.
Form2* Form1::settingsWindow() const {
    return m_settings.data();
}

Form1::~Form1() {
    // The settings window is made without a parent, so the main window deletes it here; when it is
    // already gone the pointer is null and the delete does nothing.
    delete m_settings.data();
}

QString Form1::cell(int row, int column) const {
    return CellText(connectgrid, row, column);
}

void Form1::setCell(int row, int column, const QString& text) {
    // Every write names the status column to SetTerminalCell.
    SetTerminalCell(connectgrid, TerminalColumn::IslemDurumu, row, column, text);
}

// Each row holds the Count grid cells in column order, then the password. The password is kept off
// the grid cells and read with RowPassword, and it is appended last.
QList<TerminalRow> Form1::terminalRows() const {
    QList<TerminalRow> rows;
    for (int r = 0; r < connectgrid->rowCount(); ++r) {
        TerminalRow row;
        for (int c = 0; c < TerminalColumn::Count; ++c)
            row.append(cell(r, c));
        row.append(RowPassword(connectgrid, r));
        rows.append(row);
    }
    return rows;
}

void Form1::setRowCount(int rows) {
    connectgrid->setRowCount(rows);
}

// A separate cursor on the document inserts at the end without moving the view's own cursor.
// Callers supply the "\r\n" line ends.
void Form1::appendToList(const QString& lines) {
    QTextCursor cursor(Text5->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(lines);
}

// The link starts closed, and openflag says so for the settings window.
void Form1::Form_Load() {
    m_linkFlag = false;
    openflag->setText(QStringLiteral("False"));
    m_folder = PelloriaFolder::path();
    SetUpGrid(connectgrid, headers(), {750, 750, 1100, 900, 900, 900, 900, 1400, 900, 900, 900, 1800});

    // loadTerminals reports through setAside when system.ini could not be read.
    bool setAside = false;
    const QList<TerminalRow> rows = SettingsFiles::loadTerminals(m_folder, &setAside);
    if (setAside) {
        // A register left where it was is not written over at the close either.
        const QString ini = QDir(m_folder).filePath(QStringLiteral("system.ini"));
        // If the unreadable system.ini is still in place it could not be moved aside, so it is
        // marked to be kept. Form_Unload then leaves it unwritten. Otherwise it was stored as
        // ".bad".
        m_keepRegisterFile = QFile::exists(ini);
        MsgBox(m_keepRegisterFile
                   ? QStringLiteral("system.ini okunamadı ve kenara alınamadı; program kapanırken bu dosyaya "
                                    "yazılmayacak: ") +
                         ini
                   : QStringLiteral("system.ini okunamadı; dosya ") + ini +
                         QStringLiteral(".bad olarak saklandı. Cihaz listesi varsayılan cihazla açıldı."),
               MsgIcon::Exclamation, PelloriaTitle(), this);
    }
    connectgrid->setRowCount(rows.size());
    // A loaded row shorter than the grid gives empty texts, because value() returns an empty
    // string past its end; the password goes through SetRowPassword, not a cell.
    for (int r = 0; r < rows.size(); ++r) {
        for (int c = 0; c < TerminalColumn::Count; ++c)
            setCell(r, c, rows.at(r).value(c));
        SetRowPassword(connectgrid, r, rows.at(r).value(TerminalColumn::Sifre));
    }

    // The saved options fill the hidden fields that the settings window and a transfer read.
    const TransferOptions options = SettingsFiles::loadOptions(m_folder);
    veri_yol->setText(options.outputPath);
    Check1->setChecked(options.deleteAfter);
    Check2->setChecked(options.backup);
    Check3->setChecked(options.transferAll);
}

void Form1::Form_Unload() {
    // A second close finds m_unloaded set, so nothing is disconnected or saved twice.
    if (m_unloaded)
        return;
    m_unloaded = true;
    // An open link is closed on both controls, and openflag is reset with it.
    if (m_linkFlag) {
        m_controls.SBXPC1().Disconnect();
        m_controls.FP_CLOCK1().CloseCommPort();
        m_linkFlag = false;
        openflag->setText(QStringLiteral("False"));
    }
    QString error;
    // A register that could not be set aside at load is never saved. The options are still saved,
    // and a failure of either is shown without stopping the close.
    if (!m_keepRegisterFile && !SettingsFiles::saveTerminals(m_folder, terminalRows(), &error))
        MsgBox(QStringLiteral("system.ini yazılamadı: ") + error, MsgIcon::Critical, PelloriaTitle(), this);
    TransferOptions options;
    options.outputPath = veri_yol->text();
    options.deleteAfter = Check1->isChecked();
    options.backup = Check2->isChecked();
    options.transferAll = Check3->isChecked();
    if (!SettingsFiles::saveOptions(m_folder, options, &error))
        MsgBox(QStringLiteral("system2.ini yazılamadı: ") + error, MsgIcon::Critical, PelloriaTitle(), this);
}

void Form1::closeEvent(QCloseEvent* event) {
    // A run in progress holds the device controls and the output file.
    if (m_running) {
        // A running transfer keeps the window open.
        event->ignore();
        return;
    }
    if (m_settings) {
        // The settings window refuses its close while one of its commands runs, and the main
        // window then stays open as well.
        if (!m_settings->close()) {
            event->ignore();
            return;
        }
    }
    Form_Unload();
    event->accept();
}

void Form1::ayar_but_Click() {
    // Only one settings window can exist, and none opens during a run.
    if (m_running || m_settings)
        return;
    // The main window stays disabled until the settings window's Form_Unload enables it again.
    setEnabled(false);
    m_settings = new Form2(this);
    // The settings window starts from the main window's hidden option fields, and it copies them
    // back when it unloads.
    m_settings->veri_yol->setText(veri_yol->text());
    m_settings->Check1->setChecked(Check1->isChecked());
    m_settings->Check2->setChecked(Check2->isChecked());
    m_settings->Check3->setChecked(Check3->isChecked());
    // The settings window opens centred on the screen that shows the main window.
    ScreenFit::centreOn(m_settings, ScreenFit::screenOf(this));
    m_settings->show();
}

void Form1::connectgrid_Click(int row, int column) {
    // Only a click in the Seç column toggles the mark, between "OK" and empty.
    if (column != TerminalColumn::Sec || row < 0)
        return;
    setCell(row, column, cell(row, column).isEmpty() ? QStringLiteral("OK") : QString());
}

void Form1::END_BUT_Click() {
    close();
}

void Form1::veriaktar_but_Click() {
    if (m_running)
        return;
    // The link state is taken from openflag, which the settings window may have changed.
    m_linkFlag = openflag->text() == QLatin1String("True");
    if (connectgrid->rowCount() < 1) {
        MsgBox(QStringLiteral("Cihaz Listesi Boş! Lütfen Cihaz Tanımlayın!"), MsgIcon::None,
               QStringLiteral("Liste Hatası"), this);
        return;
    }
    const int rows = connectgrid->rowCount();
    // Every row's status is cleared before the run, marked or not.
    for (int r = 0; r < rows; ++r)
        setCell(r, TerminalColumn::IslemDurumu, QString());
    // Settings and exit wait for the run: both would use the same device controls and files.
    WindowBusy running(m_running, {ayar_but, END_BUT});
    for (int r = 0; r < rows; ++r) {
        if (cell(r, TerminalColumn::Sec) != QLatin1String("OK"))
            continue;
        // Rows are handled one at a time, in grid order.
        transferRow(r);
    }
    // transferRow disables this button and does not enable it again, so it is enabled here once,
    // after the last row.
    veriaktar_but->setEnabled(true);
}

void Form1::transferRow(int r) {
    namespace Col = TerminalColumn;
    // The hourglass set here is cleared again on every exit below, by hand or through finish.
    setCell(r, Col::IslemDurumu, QStringLiteral("Bağlantı Kuruluyor"));
    m_hourglass.set(true);
    // A link left open from before is closed on both controls before this row connects. A device
    // type cell other than "P.izi" or "Yüz" is rewritten as "P.izi".
    if (m_linkFlag) {
        const QString type = cell(r, Col::CihazTipi);
        if (type != QStringLiteral("P.izi") && type != QStringLiteral("Yüz"))
            setCell(r, Col::CihazTipi, QStringLiteral("P.izi"));
        // Both controls: a link left open on the other one would reach a terminal this row does not name.
        m_controls.closeLinks();
        m_linkFlag = false;
        openflag->setText(QStringLiteral("False"));
    }
    veriaktar_but->setEnabled(false);

    TerminalTarget target;
    target.machineNumber = cell(r, Col::MakineNo);
    target.connectionType = cell(r, Col::BaglantiTipi);
    target.comPort = cell(r, Col::ComPort);
    target.baudRate = cell(r, Col::Baudrate);
    target.ipAddress = cell(r, Col::IpAdres);
    target.ipPort = cell(r, Col::IpPort);
    target.deviceType = cell(r, Col::CihazTipi);
    target.password = RowPassword(connectgrid, r);
    // The face flag decides which control reads, disables and erases; the row's Giriş/Çıkış cell
    // decides the line form.
    const bool face = target.face();
    const bool exitTerminal = TimeRecord::isExit(cell(r, Col::GirisCikis));
    qint32 machine = 0;
    // ConnectTerminal fills `machine` with the number the later calls use.
    const ConnectOutcome outcome = ConnectTerminal(m_controls, target, machine);
    switch (outcome) {
    case ConnectOutcome::Connected:
        m_linkFlag = true;
        openflag->setText(QStringLiteral("True"));
        setCell(r, Col::IslemDurumu, ConnectStatusText(outcome));
        break;
    // These outcomes end the row with their connect text. The terminal was never disabled, so no
    // re-enable is needed.
    case ConnectOutcome::Failed:
    case ConnectOutcome::PasswordRefused:
    case ConnectOutcome::WrongDeviceType:
    case ConnectOutcome::KeyNotMade:
        setCell(r, Col::IslemDurumu, ConnectStatusText(outcome));
        m_hourglass.set(false);
        return;
    // NotTried goes on to the read without writing a status of its own.
    case ConnectOutcome::NotTried:
        break;
    }
    // Lets the status and the hourglass paint before the blocking reads.
    QCoreApplication::processEvents();

    // enable sends the flag to SBXPC1 for face terminals and to FP_CLOCK1 otherwise. The code
    // passes 0 before the read and -1 in finish.
    const auto enable = [&](int flag) {
        return face ? m_controls.SBXPC1().EnableDevice(machine, flag)
                    : m_controls.FP_CLOCK1().EnableDevice(machine, flag);
    };
    // Every exit after the disable call goes through finish, which sends -1 and clears the
    // hourglass.
    const auto finish = [&] {
        enable(-1);
        m_hourglass.set(false);
    };
    if (!enable(0)) {
        setCell(r, Col::IslemDurumu, QStringLiteral("Bağlantı yok"));
        finish();
        return;
    }
    const bool loaded = face ? m_controls.SBXPC1().ReadGeneralLogData(machine)
                             : m_controls.FP_CLOCK1().ReadGeneralLogData(machine);
    if (!loaded) {
        setCell(r, Col::IslemDurumu, QStringLiteral("Aktarılacak Veri Yok"));
        finish();
        return;
    }
    QCoreApplication::processEvents();

    // An output or backup file another program holds is waited for on the row's status.
    const HeldFileWait held([&] { return cell(r, Col::IslemDurumu); },
                            [&](const QString& text) { setCell(r, Col::IslemDurumu, text); }, HeldFileText);
    TransferSink sink;
    // The sink is opened with the backup flag, the settings folder and today's date. If it fails,
    // nothing is read out, so nothing is lost.
    if (!sink.open(veri_yol->text(), Check2->isChecked(), m_folder, QDate::currentDate())) {
        // Nothing written: the terminal keeps its log.
        setCell(r, Col::IslemDurumu, QStringLiteral("Dosya Hatası"));
        finish();
        MsgBox(sink.errorText(), MsgIcon::Critical, QStringLiteral("Dosya Hatası"), this);
        return;
    }
    QString pending;
    int pendingCount = 0;
    bool writeFailed = false;
    // One read past the limit tells whether the terminal holds more; that record is not written.
    qint64 records = 0;
    qint64 written = 0;
    TimeRecord::Lines lines;
    // Kept as read before an erase: no file of punches holds them.
    QList<PunchRecord> refused;
    bool more = false;
    const LogReading reading =
        ReadLoadedLog(m_controls, face, machine, m_recordLimit + 1, [&](const PunchRecord& rec) {
            if (records == m_recordLimit) {
                more = true;
                return false;
            }
            ++records;
            const std::optional<QString> line =
                lines.of(rec.enrollNumber, rec.year, rec.month, rec.day, rec.hour, rec.minute, rec.second,
                         exitTerminal, machine);
            // A record that lines.of refuses is counted but not written. It is kept in `refused`
            // in case an erase follows.
            if (!line) {
                refused.append(rec);
                return true;
            }
            // A failed write stops the read; the lines already written stay in the file.
            if (!sink.write(*line)) {
                writeFailed = true;
                return false;
            }
            ++written;
            pending += *line;
            pending += QLatin1String("\r\n");
            // Every 500 written lines go to the list together, and the window paints. For example,
            // 1234 lines give two batches here and 234 lines after the read.
            if (++pendingCount == kListBatch) {
                appendToList(pending);
                pending.clear();
                pendingCount = 0;
                QCoreApplication::processEvents();
            }
            return true;
        });
    appendToList(pending);
    // A failed close counts as a failed write, so the log is not erased.
    if (!sink.close())
        writeFailed = true;
    if (writeFailed) {
        // Lines that did not reach the file must stay on the terminal.
        setCell(r, Col::IslemDurumu, QStringLiteral("Dosya Hatası"));
        finish();
        MsgBox(sink.errorText(), MsgIcon::Critical, QStringLiteral("Dosya Hatası"), this);
        return;
    }
    // A read that broke off leaves records on the terminal, as the limit does.
    more = more || reading.broken;
    // When nothing was read and nothing is left, the row reads "Cihazda Veri Yok".
    if (records == 0 && !more) {
        setCell(r, Col::IslemDurumu, QStringLiteral("Cihazda Veri Yok"));
        finish();
        return;
    }
    // The count is lines written, not records read. For example, 100 read with 3 refused gives "97
    // Veri Aktarıldı", then the refused text.
    QString status = transferredText(written, more);
    if (lines.refused() > 0)
        status += QStringLiteral(", ") + lines.refusedText();
    // Records past the last one read are still on the terminal: erasing would lose them.
    bool erase = Check1->isChecked() && !more;
    // Refused records must be saved in the folder's refused-records file before an erase. If the
    // save fails, `erase` becomes false and the terminal is left as it is.
    if (erase && !refused.isEmpty()) {
        QString error;
        erase = RefusedRecords::keep(m_folder, machine, refused, QDateTime::currentDateTime(), &error);
        status +=
            erase ? QStringLiteral("; Bu Kayıtlar ") +
                        QDir::toNativeSeparators(QDir(m_folder).filePath(RefusedRecords::kFileName)) +
                        QStringLiteral(" Dosyasında Saklandı")
                  : QStringLiteral("; Bu Kayıtlar Saklanamadı (") + error +
                        QStringLiteral(")! Cihaz Silinmedi, Veriler Cihazda Duruyor (Tekrar Aktarılacak)");
    }
    setCell(r, Col::IslemDurumu, status);
    // The erase uses the same control as the read; a refused erase adds its words to the status
    // already shown.
    if (erase) {
        const bool erased = face ? m_controls.SBXPC1().ClearGeneralLogData(machine)
                                 : m_controls.FP_CLOCK1().ClearGeneralLogData(machine);
        // The records stay on the terminal, and the next transfer writes them again.
        if (!erased)
            setCell(r, Col::IslemDurumu, status + eraseRefusedText());
    }
    finish();
}

} // namespace Pelloria
