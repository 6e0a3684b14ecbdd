/*
 * Runs the settings window over the main window's terminal register. It copies the register into
 * its own grid, lets the operator add, edit and remove terminals, and writes the register back
 * into the main window when it closes. Its tabs send single commands to the selected terminal
 * (clock, product code, door, restart, bell table, manager removal) and import USB log files into
 * the same output file the transfer writes. Device commands open through a Command frame and
 * reconnect the selected row through the main window's shared device controls. They then disable
 * the terminal, run, re-enable it and leave their result in the row's status. The link state is
 * read from the main window's openflag at load as m_linkOpen, and returned through it at unload.
 */
#include "Form2.h"
#include "Cp1254.h"
#include "DeviceNumbers.h"
#include "EscapeClose.h"
#include "Form1.h"
#include "Form3.h"
#include "Form4.h"
#include "HeldFileWait.h"
#include "MessageSeam.h"
#include "Methods.h"
#include "OCOM.h"
#include "PackedTemplate.h"
#include "PelloriaFolder.h"
#include "PelloriaGrid.h"
#include "PersonnelDb.h"
#include "SettingsFiles.h"
#include "TerminalControls.h"
#include "TimeRecord.h"
#include "TransferSink.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <limits>

namespace Pelloria {

namespace {

using TerminalColumn::SettingsColumn;

// Where a register row keeps the main list's mark and status of its terminal.
constexpr int kMainMark = Qt::UserRole;
constexpr int kMainStatus = Qt::UserRole + 1;

// A face export is read whole; a larger file is not one.
constexpr qint64 kMaxFaceExportBytes = 128ll * 1024 * 1024;

// A USB log file's lines that hold no record, each by its number and what it holds, shortened to what
// tells it and with the bytes that are no text shown as "?".
QString damagedLinesText(const UsbLogFile::Damage& damage) {
    // With no damaged lines the text is empty, so callers add nothing to their message.
    if (damage.lines == 0)
        return {};
    // Each named line shows at most its first 30 bytes. A 40-byte line shows 30 of them and "...",
    // and any byte outside printable ASCII becomes "?".
    constexpr qsizetype kShown = 30;
    QStringList named;
    for (const UsbLogFile::DamagedLine& line : damage.first) {
        QString held;
        for (const char c : line.text.first(qMin(line.text.size(), kShown)))
            held += c >= ' ' && c <= '~' ? QLatin1Char(c) : QLatin1Char('?');
        if (line.text.size() > kShown)
            held += QStringLiteral("...");
        named << QStringLiteral("%1. Satır (%2)").arg(line.number).arg(held);
    }
    // The count is the total of damaged lines, while the names come only from damage.first;
    // namedText joins the two.
    return QStringLiteral("Satır Hatası! %1 Adet Satır Okunamadı (12 Sayıdan Oluşan Bir Kayıt Değil): ")
               .arg(damage.lines) +
           TimeRecord::namedText(named, damage.lines);
}

QPushButton* button(QWidget* parent, const char* name, const QString& caption) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}

QLineEdit* lineEdit(QWidget* parent, const QString& name) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    return e;
}

// No item starts selected, so a field shows empty until a register row is clicked.
QComboBox* list(QWidget* parent, const char* name, const QStringList& items) {
    auto* c = new QComboBox(parent);
    c->setObjectName(QString::fromLatin1(name));
    c->addItems(items);
    c->setCurrentIndex(-1);
    return c;
}

// A tab's page, which scrolls when the screen leaves the window less room than the page needs.
QScrollArea* scrolled(QWidget* page) {
    auto* area = new QScrollArea;
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setWidget(page);
    return area;
}

// A row of fields that scrolls sideways when the window is narrower than the row; only then does it take
// the room of its bar.
class SidewaysRow : public QScrollArea {
public:
    // The row only scrolls sideways. Its height is fixed, and fitHeight sets it.
    explicit SidewaysRow(QWidget* row) {
        setFrameShape(QFrame::NoFrame);
        setWidgetResizable(true);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        setWidget(row);
        fitHeight();
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QScrollArea::resizeEvent(event);
        fitHeight();
    }

private:
    // The height is the row's own height, plus the scroll bar's only when the row's minimum width
    // exceeds the area. For example, a row that needs 1200 px in a 900 px area gets the extra bar
    // height, and at 1300 px it does not.
    void fitHeight() {
        const bool narrow = widget()->minimumSizeHint().width() > width();
        setFixedHeight(widget()->sizeHint().height() +
                       (narrow ? horizontalScrollBar()->sizeHint().height() : 0));
    }
};

} // namespace

// The window has no parent, so the main window deletes it when it is still alive, and
// WA_DeleteOnClose deletes it on close. The build functions must run before m_commandWidgets and
// the connects, because the widget pointers are null until then.
Form2::Form2(Form1* main) : QWidget(nullptr, Qt::Window), m_main(main) {
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("Ayarlar"));
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(buildRegister());
    SSTab1 = new QTabWidget(this);
    SSTab1->setObjectName(QStringLiteral("SSTab1"));
    SSTab1->addTab(scrolled(buildDeviceTab()), QStringLiteral("Cihaz Ayarları"));
    SSTab1->addTab(scrolled(buildBellTab()), QStringLiteral("Zil Tablosu"));
    SSTab1->addTab(scrolled(buildPersonnelTab()), QStringLiteral("Personel Transfer"));
    // The window opens on the third tab, the personnel transfer.
    SSTab1->setCurrentIndex(2);
    layout->addWidget(SSTab1, 1);
    end_but = button(this, "end_but", QStringLiteral("ÇIKIŞ"));
    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(end_but);
    layout->addLayout(bottom);
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(100);
    // Single shot: each start fires Timer1_Timer once, 100 ms later.
    Timer1->setSingleShot(true);

    m_commandWidgets = {connect_but, per_sil, Button1, Button2, Button3, cmdRead, cmdWrite,
                        // Also serialised: they use the same device controls.
                        KAPI_TEST, Yeniden_Baslat, Button4, cih_per_oku, personel_al_button,
                        personel_gonder_button, end_but,
                        // A command's result goes to its row: the register holds still until it ends.
                        connectgrid2, ekle_but, cik_but, duzenle_but};

    connect(connectgrid2, &QTableWidget::cellClicked, this, &Form2::connectgrid2_Click);
    connect(ekle_but, &QPushButton::clicked, this, &Form2::ekle_but_Click);
    connect(duzenle_but, &QPushButton::clicked, this, &Form2::duzenle_but_Click);
    connect(cik_but, &QPushButton::clicked, this, &Form2::cik_but_Click);
    connect(veri_yol_but, &QPushButton::clicked, this, &Form2::veri_yol_but_Click);
    connect(end_but, &QPushButton::clicked, this, &Form2::end_but_Click);
    connect(connect_but, &QPushButton::clicked, this, &Form2::connect_but_Click);
    connect(Button1, &QPushButton::clicked, this, &Form2::Button1_Click);
    connect(Button2, &QPushButton::clicked, this, &Form2::Button2_Click);
    connect(Button3, &QPushButton::clicked, this, &Form2::Button3_Click);
    connect(KAPI_TEST, &QPushButton::clicked, this, &Form2::KAPI_TEST_Click);
    connect(Yeniden_Baslat, &QPushButton::clicked, this, &Form2::Yeniden_Baslat_Click);
    connect(cmdRead, &QPushButton::clicked, this, &Form2::cmdRead_Click);
    connect(cmdWrite, &QPushButton::clicked, this, &Form2::cmdWrite_Click);
    connect(per_sil, &QPushButton::clicked, this, &Form2::per_sil_Click);
    connect(Button4, &QPushButton::clicked, this, &Form2::Button4_Click);
    connect(Button5, &QPushButton::clicked, this, &Form2::Button5_Click);
    connect(Button6, &QPushButton::clicked, this, &Form2::FillPcList);
    connect(Button7, &QPushButton::clicked, this, &Form2::Button7_Click);
    connect(Button8, &QPushButton::clicked, this, &Form2::Button8_Click);
    connect(Button9, &QPushButton::clicked, this, &Form2::Button9_Click);
    connect(Button10, &QPushButton::clicked, this, &Form2::Button10_Click);
    connect(PC_DATA, &QTableWidget::cellClicked, this, &Form2::PC_DATA_Click);
    connect(PC_DATA->horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this](int column) { PC_DATA->sortItems(column); });
    connect(Timer1, &QTimer::timeout, this, &Form2::Timer1_Timer);
    connect(cih_per_oku, &QPushButton::clicked, this, &Form2::cih_per_oku_Click);
    connect(personel_al_button, &QPushButton::clicked, this, &Form2::personel_al_button_Click);
    connect(personel_gonder_button, &QPushButton::clicked, this, &Form2::personel_gonder_button_Click);
    CloseOnEscape(this);
    resize(1100, 720);
    // Form_Load runs before the width is measured, so the grid already has its columns.
    Form_Load();
    // Wide enough for a connect's longest outcome, which every command may end with, as far as the screen
    // allows (the window is fitted to it as it opens).
    const int status = SettingsColumn(TerminalColumn::IslemDurumu);
    QWidget* frame = connectgrid2->parentWidget();
    // The margins of the window layout, the register's group box and its inner layout are added to
    // the grid width. The window is only ever widened.
    const QMargins around[] = {layout->contentsMargins(), frame->contentsMargins(),
                               frame->layout()->contentsMargins()};
    int wanted = StatusGridWidth(connectgrid2, status, ConnectStatusText(ConnectOutcome::PasswordRefused));
    for (const QMargins& m : around)
        wanted += m.left() + m.right();
    resize(qMax(width(), wanted), height());
}

Form2::~Form2() {
    // Clears the hourglass in case it was left on when the window went away.
    m_hourglass.set(false);
}

QWidget* Form2::buildRegister() {
    auto* frame = new QGroupBox(this);
    auto* layout = new QVBoxLayout(frame);
    connectgrid2 = new QTableWidget(frame);
    connectgrid2->setObjectName(QStringLiteral("connectgrid2"));
    connectgrid2->setEditTriggers(QAbstractItemView::NoEditTriggers);
    connectgrid2->setSelectionBehavior(QAbstractItemView::SelectRows);
    connectgrid2->setSelectionMode(QAbstractItemView::SingleSelection);
    connectgrid2->verticalHeader()->hide();
    layout->addWidget(connectgrid2);
    cihaz_name = lineEdit(frame, QStringLiteral("cihaz_name"));
    makine_no = lineEdit(frame, QStringLiteral("makine_no"));
    baglanti_tip = list(frame, "baglanti_tip",
                        {QStringLiteral("Ethernet"), QStringLiteral("ComPort"), QStringLiteral("USB")});
    QStringList ports;
    // The ports are COM1 to COM9, so a port's index is its number minus one, as connectgrid2_Click
    // relies on.
    for (int i = 1; i <= 9; ++i)
        ports << QStringLiteral("COM%1").arg(i);
    com_port = list(frame, "com_port", ports);
    baudrate = list(frame, "baudrate",
                    {QStringLiteral("9600"), QStringLiteral("19200"), QStringLiteral("38400"),
                     QStringLiteral("57600"), QStringLiteral("115200")});
    ip_text = lineEdit(frame, QStringLiteral("ip_text"));
    ip_port = lineEdit(frame, QStringLiteral("ip_port"));
    in_out = list(frame, "in_out", {QStringLiteral("GİRİŞ"), QStringLiteral("ÇIKIŞ")});
    cihaz_tipi = list(frame, "cihaz_tipi", {QStringLiteral("P.izi"), QStringLiteral("Yüz")});
    haberlesme_sifre = lineEdit(frame, QStringLiteral("haberlesme_sifre"));
    // The communication password is typed hidden.
    haberlesme_sifre->setEchoMode(QLineEdit::Password);
    auto* editorRow = new QWidget(frame);
    auto* editor = new QGridLayout(editorRow);
    editor->setContentsMargins(0, 0, 0, 0);
    const QList<std::pair<QString, QWidget*>> fields{
        {QStringLiteral("Cihaz Adı"), cihaz_name},
        {QStringLiteral("Makine No"), makine_no},
        {QStringLiteral("Bağlantı Tipi"), baglanti_tip},
        {QStringLiteral(" Com No"), com_port},
        {QStringLiteral("Baudrate"), baudrate},
        {QStringLiteral("IP Adres"), ip_text},
        {QStringLiteral("  IP Port"), ip_port},
        {QStringLiteral("Giriş/Çıkış"), in_out},
        {QStringLiteral("Cihaz Tipi"), cihaz_tipi},
        {QStringLiteral("Haberleşme Şifresi"), haberlesme_sifre}};
    // Labels go in row 0 and fields in row 1, one column per field, in the order writeRegisterRow
    // reads them.
    for (int i = 0; i < fields.size(); ++i) {
        editor->addWidget(new QLabel(fields.at(i).first, editorRow), 0, i);
        editor->addWidget(fields.at(i).second, 1, i);
    }
    layout->addWidget(new SidewaysRow(editorRow));
    auto* buttons = new QHBoxLayout;
    ekle_but = button(frame, "ekle_but", QStringLiteral("EKLE"));
    cik_but = button(frame, "cik_but", QStringLiteral("ÇIKART"));
    duzenle_but = button(frame, "duzenle_but", QStringLiteral("DÜZENLE"));
    buttons->addWidget(ekle_but);
    buttons->addWidget(cik_but);
    buttons->addWidget(duzenle_but);
    buttons->addStretch();
    layout->addLayout(buttons);
    return frame;
}

QWidget* Form2::buildDeviceTab() {
    auto* tab = new QWidget(this);
    auto* layout = new QGridLayout(tab);
    Check1 = new QCheckBox(QStringLiteral("Veri Aktarıldıktan Sonra Silinsin"), tab);
    Check1->setObjectName(QStringLiteral("Check1"));
    Check2 = new QCheckBox(QStringLiteral("Veriler Yedek Alınsın"), tab);
    Check2->setObjectName(QStringLiteral("Check2"));
    Check3 = new QCheckBox(QStringLiteral("Tüm Veriyi Aktar"), tab);
    Check3->setObjectName(QStringLiteral("Check3"));
    // Check3 is never shown but is still copied in and back with the other options.
    Check3->hide();
    layout->addWidget(Check1, 0, 0);
    layout->addWidget(Check2, 1, 0);
    auto* pathFrame = new QGroupBox(QStringLiteral("Veri Aktarım Yolu"), tab);
    auto* pathLayout = new QHBoxLayout(pathFrame);
    veri_yol = lineEdit(pathFrame, QStringLiteral("veri_yol"));
    // Read-only: only veri_yol_but_Click sets the path, after checking its characters.
    veri_yol->setReadOnly(true);
    veri_yol_but = button(pathFrame, "veri_yol_but", QStringLiteral("veri yol"));
    pathLayout->addWidget(veri_yol, 1);
    pathLayout->addWidget(veri_yol_but);
    layout->addWidget(pathFrame, 2, 0, 1, 3);
    auto* clock = new QGroupBox(QStringLiteral("Tarih/Saat Ayarla"), tab);
    auto* clockLayout = new QVBoxLayout(clock);
    Button1 = button(clock, "Button1", QStringLiteral("PC Saatine Ayarla"));
    Button2 = button(clock, "Button2", QStringLiteral("Cihaz Tarih/Saat Oku"));
    Text1 = lineEdit(clock, QStringLiteral("Text1"));
    clockLayout->addWidget(Button1);
    clockLayout->addWidget(Button2);
    clockLayout->addWidget(Text1);
    layout->addWidget(clock, 0, 1, 2, 1);
    auto* commands = new QVBoxLayout;
    connect_but = button(tab, "connect_but", QStringLiteral("BAĞLAN TEST"));
    Button3 = button(tab, "Button3", QStringLiteral("CİHAZ KODU"));
    KAPI_TEST = button(tab, "KAPI_TEST", QStringLiteral("KAPI TEST"));
    Yeniden_Baslat = button(tab, "Yeniden_Baslat", QStringLiteral("Yeniden Başlat"));
    per_sil = button(tab, "per_sil", QStringLiteral("YÖNETİCİ SİL"));
    Button4 = button(tab, "Button4", QStringLiteral("USB VERI AL"));
    for (QPushButton* b : {connect_but, Button3, KAPI_TEST, Yeniden_Baslat, per_sil, Button4})
        commands->addWidget(b);
    layout->addLayout(commands, 0, 2, 2, 1);
    layout->setRowStretch(3, 1);
    return tab;
}

QWidget* Form2::buildBellTab() {
    auto* tab = new QWidget(this);
    auto* outer = new QVBoxLayout(tab);
    auto* frame = new QGroupBox(QStringLiteral("Zil Tablosu"), tab);
    auto* grid = new QGridLayout(frame);
    for (int side = 0; side < 2; ++side)
        grid->addWidget(new QLabel(QStringLiteral("Saat   Dk"), frame), 0, side * 3 + 1, 1, 2);
    for (int i = 0; i < BellTable::kBells; ++i) {
        chkTime[i] = new QCheckBox(QString::number(i + 1), frame);
        chkTime[i]->setObjectName(QStringLiteral("chkTime_%1").arg(i));
        txtHour[i] = lineEdit(frame, QStringLiteral("txtHour_%1").arg(i));
        txtMinute[i] = lineEdit(frame, QStringLiteral("txtMinute_%1").arg(i));
        // Bells fill columns of four. For example, bell 5 (i = 5) goes to row 2, column group 3 to
        // 5.
        const int row = 1 + i % 4;
        const int column = (i / 4) * 3;
        grid->addWidget(chkTime[i], row, column);
        grid->addWidget(txtHour[i], row, column + 1);
        grid->addWidget(txtMinute[i], row, column + 2);
    }
    txtBellCount = lineEdit(frame, QStringLiteral("txtBellCount"));
    grid->addWidget(txtBellCount, 5, 1);
    grid->addWidget(new QLabel(QStringLiteral("sn"), frame), 5, 2);
    outer->addWidget(frame);
    auto* buttons = new QHBoxLayout;
    cmdRead = button(tab, "cmdRead", QStringLiteral("Cihazdan Oku"));
    cmdWrite = button(tab, "cmdWrite", QStringLiteral("Cihaza Gönder"));
    buttons->addWidget(cmdRead);
    buttons->addWidget(cmdWrite);
    buttons->addStretch();
    outer->addLayout(buttons);
    outer->addStretch();
    return tab;
}

QWidget* Form2::buildPersonnelTab() {
    auto* tab = new QWidget(this);
    auto* layout = new QGridLayout(tab);
    layout->addWidget(new QLabel(QStringLiteral("PC DEKİ PERSONEL LİSTESİ"), tab), 0, 0);
    layout->addWidget(new QLabel(QStringLiteral("CİHAZDAKİ PERSONEL LİSTESİ"), tab), 0, 2);
    PC_DATA = new QTableWidget(tab);
    PC_DATA->setObjectName(QStringLiteral("PC_DATA"));
    PC_DATA->setEditTriggers(QAbstractItemView::NoEditTriggers);
    PC_DATA->verticalHeader()->hide();
    CIHAZ_DATA = new QTableWidget(tab);
    CIHAZ_DATA->setObjectName(QStringLiteral("CIHAZ_DATA"));
    CIHAZ_DATA->setEditTriggers(QAbstractItemView::NoEditTriggers);
    CIHAZ_DATA->verticalHeader()->hide();
    layout->addWidget(PC_DATA, 1, 0);
    layout->addWidget(CIHAZ_DATA, 1, 2);
    auto* pcButtons = new QHBoxLayout;
    Button6 = button(tab, "Button6", QStringLiteral("PC VERİ OKU"));
    Button7 = button(tab, "Button7", QStringLiteral("SİL"));
    Button5 = button(tab, "Button5", QStringLiteral("TÜMÜNÜ  SİL"));
    Button10 = button(tab, "Button10", QStringLiteral("TÜMÜNÜ SEÇ"));
    Button8 = button(tab, "Button8", QStringLiteral("EKLE"));
    Button8->setToolTip(QStringLiteral("PARMAKİZİ EKLE"));
    Button9 = button(tab, "Button9", QStringLiteral("EKLE"));
    Button9->setToolTip(QStringLiteral("KART EKLE"));
    for (QPushButton* b : {Button6, Button7, Button5, Button10, Button8, Button9})
        pcButtons->addWidget(b);
    layout->addLayout(pcButtons, 2, 0);
    auto* middle = new QVBoxLayout;
    cih_per_oku = button(tab, "cih_per_oku", QStringLiteral("CİHAZI OKU"));
    personel_al_button = button(tab, "personel_al_button", QStringLiteral("CİHAZDAN --AL--"));
    personel_gonder_button = button(tab, "personel_gonder_button", QStringLiteral("CİHAZA GÖNDER"));
    Check4 = new QCheckBox(QStringLiteral("Temizle Gönder"), tab);
    Check4->setObjectName(QStringLiteral("Check4"));
    for (QWidget* w :
         std::initializer_list<QWidget*>{cih_per_oku, personel_al_button, personel_gonder_button, Check4})
        middle->addWidget(w);
    middle->addStretch();
    layout->addLayout(middle, 1, 1);
    return tab;
}

QString Form2::cell(int row, int column) const {
    return CellText(connectgrid2, row, column);
}

void Form2::setCell(int row, int column, const QString& text) {
    // The status column here is the settings grid's one, SettingsColumn(IslemDurumu).
    SetTerminalCell(connectgrid2, SettingsColumn(TerminalColumn::IslemDurumu), row, column, text);
}

int Form2::selectedRow() const {
    return connectgrid2->currentRow();
}

void Form2::selectRow(int row) {
    // The grid stays where the operator scrolled it sideways, with the statuses in view.
    QScrollBar* across = connectgrid2->horizontalScrollBar();
    // The horizontal scroll position is saved and restored, because setCurrentCell would scroll
    // column 0 into view.
    const int position = across->value();
    connectgrid2->setCurrentCell(row, 0);
    connectgrid2->selectRow(row);
    across->setValue(position);
}

void Form2::Form_Load() {
    m_allSelected = false;
    // A 356-element zero buffer is made only when none exists yet.
    if (!m_templateBuffer.isValid())
        m_templateBuffer = QVariant::fromValue(QList<qint32>(356, 0));
    FillPcList();
    m_linkOpen = m_main->openflag->text() == QLatin1String("True");
    // Settings column c holds main column c + 1, so the main list's Seç column is not shown here,
    // and SEÇ is this grid's last column.
    SetUpGrid(connectgrid2,
              {QStringLiteral("CihazNo"), QStringLiteral("CihazAdı"), QStringLiteral("MakineNo"),
               QStringLiteral("BağlantıTipi"), QStringLiteral("ComPort"), QStringLiteral("Baudrate"),
               QStringLiteral("IP Adres"), QStringLiteral("IP Port"), QStringLiteral("Giriş/Çıkış"),
               QStringLiteral("Cihaz Tipi"), QStringLiteral("İşlem Durumu"), QStringLiteral("SEÇ")},
              {750, 800, 900, 900, 800, 800, 1300, 700, 900, 900, 1600, 800});
    FitStatusColumn(connectgrid2, SettingsColumn(TerminalColumn::IslemDurumu));
    const int rows = m_main->connectgrid->rowCount();
    connectgrid2->setRowCount(rows);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < TerminalColumn::Count; ++c)
            setCell(r, c,
                    c <= SettingsColumn(TerminalColumn::CihazTipi) ? m_main->cell(r, c + 1) : QString());
        // The main list's mark and status travel with their row, so a removal cannot shift them.
        connectgrid2->item(r, 0)->setData(kMainMark, m_main->cell(r, TerminalColumn::Sec));
        connectgrid2->item(r, 0)->setData(kMainStatus, m_main->cell(r, TerminalColumn::IslemDurumu));
        SetRowPassword(connectgrid2, r, RowPassword(m_main->connectgrid, r));
    }
    // The first row starts selected, so commands have a target.
    if (rows > 0)
        selectRow(0);
}

void Form2::Form_Unload() {
    if (m_unloaded)
        return;
    // Guarded so the write-back happens only once.
    m_unloaded = true;
    const int rows = connectgrid2->rowCount();
    // The main grid takes this register's row count; a row removed here disappears from the main
    // list, and the marks travel with their rows.
    m_main->setRowCount(rows);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c <= SettingsColumn(TerminalColumn::CihazTipi); ++c)
            m_main->setCell(r, c + 1, cell(r, c));
        // A row added here has neither: it starts unmarked.
        const QTableWidgetItem* first = connectgrid2->item(r, 0);
        // A row added here carries no data roles, so toString gives an empty mark and an empty
        // status.
        m_main->setCell(r, TerminalColumn::Sec, first ? first->data(kMainMark).toString() : QString());
        m_main->setCell(r, TerminalColumn::IslemDurumu,
                        first ? first->data(kMainStatus).toString() : QString());
        SetRowPassword(m_main->connectgrid, r, RowPassword(connectgrid2, r));
    }
    m_main->veri_yol->setText(veri_yol->text());
    m_main->Check1->setChecked(Check1->isChecked());
    m_main->Check2->setChecked(Check2->isChecked());
    m_main->Check3->setChecked(Check3->isChecked());
    // This undoes the setEnabled(false) that the main window's settings button made.
    m_main->setEnabled(true);
    // The link state goes back through openflag, which the next transfer reads.
    m_main->openflag->setText(m_linkOpen ? QStringLiteral("True") : QStringLiteral("False"));
    // The finger and card windows close with the settings window.
    if (m_form3)
        m_form3->close();
    if (m_form4)
        m_form4->close();
}

void Form2::closeEvent(QCloseEvent* event) {
    // A running command holds the device controls, and an enrolment the finger window; the window closes
    // after them.
    if (m_busy || (m_form3 && m_form3->busy())) {
        event->ignore();
        return;
    }
    Form_Unload();
    event->accept();
}

void Form2::connectgrid2_Click(int row, int column) {
    if (row < 0)
        return;
    // A click fills the editor with the row's values, so DÜZENLE can rewrite the row.
    cihaz_name->setText(cell(row, SettingsColumn(TerminalColumn::CihazAdi)));
    makine_no->setText(cell(row, SettingsColumn(TerminalColumn::MakineNo)));
    ip_text->setText(cell(row, SettingsColumn(TerminalColumn::IpAdres)));
    ip_port->setText(cell(row, SettingsColumn(TerminalColumn::IpPort)));
    haberlesme_sifre->setText(RowPassword(connectgrid2, row));
    const QString type = cell(row, SettingsColumn(TerminalColumn::BaglantiTipi));
    // "ComPort" maps to index 1 and "USB" to 2; anything else shows as Ethernet, index 0.
    baglanti_tip->setCurrentIndex(type == QLatin1String("ComPort") ? 1
                                  : type == QLatin1String("USB")   ? 2
                                                                   : 0);
    // The port number is the fourth character of a four-character cell, else the fourth and fifth.
    const QString port = cell(row, SettingsColumn(TerminalColumn::ComPort));
    // "COM3" has four characters, so "3" is read and index 2 chosen. "COM12" reads "12", which
    // falls outside 1 to 9 and leaves no port selected.
    const std::optional<qint32> n = WholeNumber(port.size() == 4 ? port.mid(3, 1) : port.mid(3, 2));
    com_port->setCurrentIndex(n && *n >= 1 && *n <= 9 ? *n - 1 : -1);
    const int baud = baudrate->findText(cell(row, SettingsColumn(TerminalColumn::Baudrate)));
    // A baud rate not in the list shows as index 2, "38400".
    baudrate->setCurrentIndex(baud >= 0 ? baud : 2);
    in_out->setCurrentIndex(
        cell(row, SettingsColumn(TerminalColumn::GirisCikis)) == QStringLiteral("ÇIKIŞ") ? 1 : 0);
    cihaz_tipi->setCurrentIndex(
        cell(row, SettingsColumn(TerminalColumn::CihazTipi)) == QStringLiteral("Yüz") ? 1 : 0);
    // Only a click in the SEÇ column toggles the mark.
    if (column == SettingsColumn(TerminalColumn::Sec))
        setCell(row, SettingsColumn(TerminalColumn::Sec),
                cell(row, SettingsColumn(TerminalColumn::Sec)).isEmpty() ? QStringLiteral("OK") : QString());
    // Selecting the row keeps it as the target of the commands and of ÇIKART and DÜZENLE.
    connectgrid2->selectRow(row);
}

void Form2::writeRegisterRow(int row) {
    // The number is the row's position plus one: row 0 becomes "1".
    setCell(row, SettingsColumn(TerminalColumn::CihazNo), QString::number(row + 1));
    const QStringList texts{cihaz_name->text(),      makine_no->text(),       baglanti_tip->currentText(),
                            com_port->currentText(), baudrate->currentText(), ip_text->text(),
                            ip_port->text(),         in_out->currentText(),   cihaz_tipi->currentText()};
    for (int i = 0; i < texts.size(); ++i)
        setCell(row, SettingsColumn(TerminalColumn::CihazAdi) + i, texts.at(i));
    // An added or edited row starts with an empty status.
    setCell(row, SettingsColumn(TerminalColumn::IslemDurumu), QString());
    const QString password = haberlesme_sifre->text();
    // The password is stored as a number: "0042" becomes "42", and an empty one stays empty.
    SetRowPassword(connectgrid2, row,
                   password.isEmpty() ? QString() : QString::number(password.toLongLong()));
}

bool Form2::fitsSettingsFile(const QString& text) {
    // system.ini and system2.ini are Windows-1254: a character they cannot hold would come back as "?".
    const QString bad = Cp1254::firstUnencodable(text);
    // The message names the first character that Windows-1254 cannot hold, with a surrogate pair
    // shown whole.
    if (bad.isEmpty())
        return true;
    MsgBox(QStringLiteral("\"") + bad +
               QStringLiteral("\" karakteri ayar dosyasına yazılamaz (Windows-1254 kod sayfasında yok). "
                              "Lütfen bu karakteri değiştirin."),
           MsgIcon::Exclamation, PelloriaTitle(), this);
    return false;
}

bool Form2::editorTextsFit() {
    // The combo box texts come from fixed lists, so only the typed fields are checked.
    for (const QLineEdit* field : {cihaz_name, makine_no, ip_text, ip_port})
        if (!fitsSettingsFile(field->text()))
            return false;
    // Digits only: the terminal compares the number it gets, and a sign or a fraction would be lost.
    const QString password = haberlesme_sifre->text();
    bool fits = true;
    // Every character must be a digit: "-5" and "1.5" fail. "2147483648" passes this check but is
    // over the qint32 limit, so it is refused below.
    for (const QChar c : password)
        fits = fits && c >= QLatin1Char('0') && c <= QLatin1Char('9');
    bool number = true;
    const qlonglong value = password.toLongLong(&number);
    if (!fits || (!password.isEmpty() && (!number || value > std::numeric_limits<qint32>::max()))) {
        MsgBox(QStringLiteral("Haberleşme şifresi için 0-2147483647 arası bir değer girin"),
               MsgIcon::Exclamation, PelloriaTitle(), this);
        return false;
    }
    return true;
}

void Form2::ekle_but_Click() {
    if (!editorTextsFit())
        return;
    // A new row goes at the end, unmarked; it has no main-list roles.
    const int row = connectgrid2->rowCount();
    connectgrid2->setRowCount(row + 1);
    writeRegisterRow(row);
    setCell(row, SettingsColumn(TerminalColumn::Sec), QString());
}

void Form2::duzenle_but_Click() {
    const int row = selectedRow();
    // Editing needs a selected row and valid fields.
    if (row >= 0 && editorTextsFit())
        writeRegisterRow(row);
}

void Form2::cik_but_Click() {
    const int rows = connectgrid2->rowCount();
    const int row = selectedRow();
    // The register keeps at least one row. With one row the click only reselects it, and with no
    // selection nothing happens.
    if (rows >= 2 && row >= 0) {
        connectgrid2->removeRow(row);
        return;
    }
    if (rows == 1)
        selectRow(0);
}

void Form2::veri_yol_but_Click() {
    const QString name =
        MessageSeam::current().openFileName(this, QString(), QString(), QStringLiteral("text (*.txt)"));
    // The path is saved in system2.ini, so its characters must fit Windows-1254.
    if (!name.isEmpty() && fitsSettingsFile(name))
        veri_yol->setText(name);
}

void Form2::end_but_Click() {
    close();
}

void Form2::ConnectSelectedTerminal() {
    const int row = selectedRow();
    // An open link is closed on both controls before any new connect. An unknown device type cell
    // is reset to "P.izi".
    if (m_linkOpen) {
        const QString type = cell(row, SettingsColumn(TerminalColumn::CihazTipi));
        if (row >= 0 && type != QStringLiteral("P.izi") && type != QStringLiteral("Yüz"))
            setCell(row, SettingsColumn(TerminalColumn::CihazTipi), QStringLiteral("P.izi"));
        // Both controls: a command must never reach a terminal other than the selected one.
        m_main->controls().closeLinks();
        m_linkOpen = false;
    }
    m_connectFailed = false;
    // The seven command buttons are disabled here, and this method does not enable them.
    for (QPushButton* b : {connect_but, per_sil, Button1, Button2, Button3, cmdRead, cmdWrite})
        b->setEnabled(false);
    // With no row selected, the links are closed and nothing is tried.
    if (row < 0)
        return;
    TerminalTarget target;
    target.machineNumber = cell(row, SettingsColumn(TerminalColumn::MakineNo));
    target.connectionType = cell(row, SettingsColumn(TerminalColumn::BaglantiTipi));
    target.comPort = cell(row, SettingsColumn(TerminalColumn::ComPort));
    target.baudRate = cell(row, SettingsColumn(TerminalColumn::Baudrate));
    target.ipAddress = cell(row, SettingsColumn(TerminalColumn::IpAdres));
    target.ipPort = cell(row, SettingsColumn(TerminalColumn::IpPort));
    target.deviceType = cell(row, SettingsColumn(TerminalColumn::CihazTipi));
    target.password = RowPassword(connectgrid2, row);
    setCell(row, SettingsColumn(TerminalColumn::IslemDurumu), QStringLiteral("Bağlantı Kuruluyor"));
    m_hourglass.set(true);
    // m_machineNumber is filled here for the commands that follow.
    const ConnectOutcome outcome = ConnectTerminal(m_main->controls(), target, m_machineNumber);
    m_linkOpen = outcome == ConnectOutcome::Connected;
    // m_connectFailed means a connect was tried and failed. NotTried sets neither flag and leaves
    // the status as it was.
    m_connectFailed = !m_linkOpen && outcome != ConnectOutcome::NotTried;
    if (outcome != ConnectOutcome::NotTried)
        setCell(row, SettingsColumn(TerminalColumn::IslemDurumu), ConnectStatusText(outcome));
}

void Form2::connect_but_Click() {
    const Command frame(*this);
    if (!frame.outer())
        return;
    ConnectSelectedTerminal();
}

void Form2::fpClockCommand(const QString& disableFailure, const std::function<QString()>& command) {
    const Command frame(*this);
    if (!frame.outer())
        return;
    // The selected row is reconnected every time, and the row is read again afterwards because the
    // event processing may have changed the selection.
    ConnectSelectedTerminal();
    QCoreApplication::processEvents();
    const int row = selectedRow();
    FP_CLOCK& fp = m_main->controls().FP_CLOCK1();
    // Whether the device commands can go on is decided by disabling the terminal on FP_CLOCK1. The
    // command's returned text becomes the status, and the terminal is re-enabled with -1.
    if (row >= 0 && fp.EnableDevice(m_machineNumber, 0)) {
        setCell(row, SettingsColumn(TerminalColumn::IslemDurumu), command());
        fp.EnableDevice(m_machineNumber, -1);
        QCoreApplication::processEvents();
    } else if (row >= 0) {
        showDisableRefused(row, disableFailure);
    }
}

void Form2::Button1_Click() {
    fpClockCommand(QStringLiteral("Data Hatası"), [this] {
        return m_main->controls().FP_CLOCK1().SetDeviceTime(m_machineNumber)
                   ? QStringLiteral("Cihaz PC Saatine Ayarlandı")
                   : QStringLiteral("Data Hatası");
    });
}

void Form2::Button2_Click() {
    fpClockCommand(QStringLiteral("Data Hatası"), [this] {
        int y = 0, mo = 0, d = 0, h = 0, mi = 0, dow = 0;
        if (!m_main->controls().FP_CLOCK1().GetDeviceTime(m_machineNumber, y, mo, d, h, mi, dow))
            return QStringLiteral("Tarih/Saat Hata!");
        // The device clock is shown in Text1 as clockText forms it from year to minute.
        Text1->setText(TimeRecord::clockText(y, mo, d, h, mi));
        return QStringLiteral("Tarih/Saat Okundu");
    });
}

void Form2::Button3_Click() {
    fpClockCommand(QStringLiteral("Data Hatası"), [this] {
        QString code, serial;
        FP_CLOCK& fp = m_main->controls().FP_CLOCK1();
        // Both the code and the serial must be read; the status is the two texts joined by a
        // space.
        if (fp.GetProductCode(m_machineNumber, code) && fp.GetSerialNumber(m_machineNumber, serial))
            return code + QLatin1Char(' ') + serial;
        return QStringLiteral("Data Hatası");
    });
}

void Form2::KAPI_TEST_Click() {
    fpClockCommand(QStringLiteral("KAPI ERR"), [this] {
        return m_main->controls().FP_CLOCK1().SendDoorCommand(m_machineNumber, 3)
                   ? QStringLiteral("KAPI OK")
                   : QStringLiteral("KAPI ERR");
    });
}

void Form2::Yeniden_Baslat_Click() {
    fpClockCommand(QStringLiteral("Restart ERR"), [this] {
        return m_main->controls().FP_CLOCK1().SendDoorCommand(m_machineNumber, 5)
                   ? QStringLiteral("Restart OK")
                   : QStringLiteral("Restart ERR");
    });
}

// ---- Bell table

void Form2::cmdRead_Click() {
    fpClockCommand(QStringLiteral("Data Hatası"), [this] {
        std::array<qint32, BellTable::kWords> words{};
        int count = 0;
        if (!m_main->controls().FP_CLOCK1().GetBellTime(m_machineNumber, count, words))
            return QStringLiteral("Data Hatası");
        // The raw words are converted through BellTable, and the count is kept beside them for a
        // later send.
        m_bells = BellTable::fromWords(words);
        m_bellCount = count;
        ShowBellTable();
        return QStringLiteral("Zil Verisi Alındı");
    });
}

void Form2::cmdWrite_Click() {
    fpClockCommand(QStringLiteral("Zil Hata"), [this] {
        // If any field on screen is invalid, nothing is sent and the row reads "Zil Hata".
        if (!ReadBellTableFromScreen())
            return QStringLiteral("Zil Hata");
        const auto words = m_bells.toWords();
        return m_main->controls().FP_CLOCK1().SetBellTime(m_machineNumber, m_bellCount, words)
                   ? QStringLiteral("Zil Gönderildi")
                   : QStringLiteral("Zil Hata");
    });
}

void Form2::ShowBellTable() {
    for (int i = 0; i < BellTable::kBells; ++i) {
        txtHour[i]->setText(QString::number(m_bells.hour[i]));
        txtMinute[i]->setText(QString::number(m_bells.minute[i]));
        // A use value above 1 is reset to 0 in m_bells, so its box shows unchecked and a later
        // send sends 0.
        if (m_bells.use[i] > 1)
            m_bells.use[i] = 0;
        chkTime[i]->setChecked(m_bells.use[i] == 1);
    }
    txtBellCount->setText(QString::number(m_bellCount));
}

bool Form2::ReadBellTableFromScreen() {
    // A value that does not fit its byte (or the count its 32 bits) is not sent at all.
    BellTable table;
    // Each hour and minute must read as 0 to 255. "300" fails, so the whole table is refused.
    const auto byte = [](const QString& text, quint8& out) {
        const std::optional<qint32> v = NumericValue(text);
        if (!v || *v < 0 || *v > 255)
            return false;
        out = quint8(*v);
        return true;
    };
    for (int i = 0; i < BellTable::kBells; ++i) {
        if (!byte(txtHour[i]->text(), table.hour[i]) || !byte(txtMinute[i]->text(), table.minute[i]))
            return false;
        table.use[i] = chkTime[i]->isChecked() ? 1 : 0;
    }
    // The count takes any value that NumericValue accepts.
    const std::optional<qint32> count = NumericValue(txtBellCount->text());
    if (!count)
        return false;
    // m_bells changes only once every field has passed.
    m_bells = table;
    m_bellCount = *count;
    return true;
}

// ---- Manager removal

void Form2::per_sil_Click() {
    const Command frame(*this);
    if (!frame.outer() || selectedRow() < 0)
        return;
    const int selected = selectedRow();
    // The confirmation defaults to No; anything but Yes stops before connecting.
    if (MsgAsk(
            QStringLiteral("Seçili cihazdaki (") + cell(selected, SettingsColumn(TerminalColumn::CihazAdi)) +
                QStringLiteral(", Makine No ") + cell(selected, SettingsColumn(TerminalColumn::MakineNo)) +
                QStringLiteral(") tüm kullanıcıların yönetici yetkisi kaldırılacak. Bu işlem geri alınamaz. "
                               "Devam edilsin mi?"),
            MsgButtons::YesNo, MsgIcon::Question, QStringLiteral("YÖNETİCİ SİL"), this,
            MsgAnswer::No) != MsgAnswer::Yes)
        return;
    ConnectSelectedTerminal();
    QCoreApplication::processEvents();
    // The selection is read again after the connect, because processEvents may have changed it.
    const int row = selectedRow();
    if (row < 0)
        return;
    // A "Yüz" row works through the face control and other rows through the fingerprint one.
    UserTerminal terminal(m_main->controls(),
                          cell(row, SettingsColumn(TerminalColumn::CihazTipi)) == QStringLiteral("Yüz"));
    const int m = m_machineNumber;
    if (!terminal.EnableDevice(m, 0)) {
        showDisableRefused(row);
    } else if (!terminal.ReadAllUserID(m)) {
        setCell(row, SettingsColumn(TerminalColumn::IslemDurumu), QStringLiteral("Enroll ERR"));
    } else {
        setCell(row, SettingsColumn(TerminalColumn::IslemDurumu), QStringLiteral("Enroll OK"));
        int enroll = 0, eMachine = 0, backup = 0, privilege = 0, enabled = 0;
        int records = 0, accepted = 0;
        // Each user read is given privilege 0, and users and acceptances are counted separately.
        while (terminal.GetAllUserID(m, enroll, eMachine, backup, privilege, enabled)) {
            if (terminal.SetPrivilege(m, enroll, eMachine, backup, 0))
                ++accepted;
            ++records;
        }
        // Success only for what the terminal took, of a list read to its end: a refusal, or a user the list
        // did not reach, leaves a manager on it.
        const bool whole = terminal.ListEnded();
        QString status = QStringLiteral("Yönetici ERR");
        // For example, 10 users read and 9 accepted on a complete list gives "Yönetici ERR (Okunan
        // Kayıt: 10, Yetkisi Kaldırılan: 9)"; an empty complete list gives "(Okunan Kayıt: 0)".
        if (whole && records > 0 && accepted == records)
            status = QStringLiteral("Yönetici OK");
        else if (records > 0 || !whole)
            status +=
                QStringLiteral(" (Okunan Kayıt: %1, Yetkisi Kaldırılan: %2)").arg(records).arg(accepted);
        else
            status += QStringLiteral(" (Okunan Kayıt: 0)");
        // A list that stopped early also gets the cut-short text.
        if (!whole)
            status += QLatin1Char(' ') + ListCutShortText();
        setCell(row, SettingsColumn(TerminalColumn::IslemDurumu), status);
    }
    // The re-enable is sent on every path, including a refused disable.
    terminal.EnableDevice(m, -1);
}

// ---- USB import

void Form2::Button4_Click() {
    const Command frame(*this);
    if (!frame.outer())
        return;
    const int row = selectedRow();
    // The output or backup file another program holds is waited for on the selected row's status.
    const int status = SettingsColumn(TerminalColumn::IslemDurumu);
    // The wait lasts until this method returns, so it covers either import. Without a row, the
    // getter gives empty text and the setter does nothing.
    const HeldFileWait held([this, row, status] { return row >= 0 ? cell(row, status) : QString(); },
                            [this, row, status](const QString& text) {
                                if (row >= 0)
                                    setCell(row, status, text);
                            },
                            HeldFileText);
    // A "Yüz" row imports a face export; any other row, or no row, imports a fingerprint log.
    if (row >= 0 && cell(row, SettingsColumn(TerminalColumn::CihazTipi)) == QStringLiteral("Yüz"))
        importFace();
    else
        importFingerprint();
}

void Form2::importFace() {
    const QString title = QStringLiteral("Yüz Log Hata!");
    const QString failure = QStringLiteral("Yüz Tanıma Cihazına Ait Bilgi İçermeyen Dosya Açtınız!");
    const QString name =
        MessageSeam::current().openFileName(this, QString(), QString(), QStringLiteral("text (*.txt)"));
    QFile file(name);
    // A cancelled dialog and a file that will not open get the same message.
    if (name.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        MsgBox(failure, MsgIcon::None, title, this);
        return;
    }
    const QByteArray bytes = file.read(kMaxFaceExportBytes);
    // atEnd is false when bytes remain after the limit, and such a file is refused.
    const bool whole = file.atEnd();
    file.close();
    TransferSink sink;
    if (!whole ||
        !sink.open(veri_yol->text(), Check2->isChecked(), PelloriaFolder::path(), QDate::currentDate())) {
        MsgBox(failure, MsgIcon::None, title, this);
        return;
    }
    // The export is decoded as Windows-1254 before it is split into records.
    const QStringList records = TimeRecord::faceExportLines(Cp1254::decode(bytes));
    QString lines;
    int written = 0;
    int skipped = 0;
    bool ok = true;
    // The first line is the export's header; a record that does not read as one is counted, not written.
    for (qsizetype i = 1; i < records.size() && ok; ++i) {
        if (records.at(i).trimmed().isEmpty())
            continue;
        const std::optional<QString> line = TimeRecord::faceImportLine(records.at(i));
        if (!line) {
            ++skipped;
            continue;
        }
        ok = sink.write(*line);
        if (ok) {
            lines += *line + QLatin1String("\r\n");
            ++written;
        }
    }
    // close() is called first, so the sink closes even after a failed write.
    ok = sink.close() && ok;
    // Lines written before a failure are still shown in the main list.
    m_main->appendToList(lines);
    if (!ok) {
        // The file was read; it is the output that could not be written.
        MsgBox(sink.errorText(), MsgIcon::Critical, QStringLiteral("Dosya Hatası"), this);
        return;
    }
    QString text = QStringLiteral("Yüz Tanıma Cihazından ") + QString::number(written) +
                   QStringLiteral(" Adet Veril Alınmıştır.");
    // Only records that were not read are reported as skipped lines; blank lines are not.
    if (skipped > 0)
        text += QStringLiteral("\n") + QString::number(skipped) +
                QStringLiteral(" Adet Hatalı Satır Atlanmıştır.");
    MsgBox(text, MsgIcon::None, QStringLiteral("Yüz Tanıma USB Aktarımı"), this);
}

void Form2::importFingerprint() {
    const int row = selectedRow();
    // The machine number comes from the selected row; it is 0 when there is no row or the cell is
    // not a whole number.
    m_machineNumber =
        row >= 0 ? WholeNumber(cell(row, SettingsColumn(TerminalColumn::MakineNo))).value_or(0) : 0;
    const QString name = MessageSeam::current().openFileName(
        this, QString(), QDir::currentPath(), QStringLiteral("DAT Files (*.dat);;All Files (*.*)"));
    if (name.isEmpty())
        return;
    m_hourglass.set(true);
    FP_CLOCK& fp = m_main->controls().FP_CLOCK1();
    // An empty or unreadable file stops the import before the output file is opened.
    if (!fp.ReadUsbLogFile(name)) {
        m_hourglass.set(false);
        MsgBox(QStringLiteral("Dosya İçeriği Boş yada Yanlış Dosya Seçilmiş !"), MsgIcon::None,
               QStringLiteral("Dosya Hatası"), this);
        return;
    }
    TransferSink sink;
    if (!sink.open(veri_yol->text(), Check2->isChecked(), PelloriaFolder::path(), QDate::currentDate())) {
        m_hourglass.set(false);
        MsgBox(sink.errorText(), MsgIcon::Critical, QStringLiteral("Dosya Hatası"), this);
        return;
    }
    QString lines;
    TimeRecord::Lines formed;
    // Records whose enrol or machine number no line carries readably.
    qint64 wrongNumbers = 0;
    QStringList wrongNamed;
    qint64 written = 0;
    bool ok = true;
    // ReadUsbLog calls this for each record, and the reading stops when it returns false.
    const qint64 records = ReadUsbLog(fp, m_machineNumber, [&](const PunchRecord& r) {
        if (!TimeRecord::takesNumbers(r.enrollNumber, r.machineNumber)) {
            // Every record with such numbers is counted, but at most kNamed of them are named.
            if (wrongNamed.size() < TimeRecord::Lines::kNamed)
                wrongNamed << QStringLiteral("ID NO %1 Makine No %2 (%3)")
                                  .arg(r.enrollNumber)
                                  .arg(r.machineNumber)
                                  .arg(TimeRecord::readText(r.year, r.month, r.day, r.hour, r.minute,
                                                            r.second));
            ++wrongNumbers;
            return true;
        }
        // The line form follows the selected row's Giriş/Çıkış cell; without a row every record is
        // an entry.
        const bool exitTerminal =
            row >= 0 && TimeRecord::isExit(cell(row, SettingsColumn(TerminalColumn::GirisCikis)));
        const std::optional<QString> line = formed.of(r.enrollNumber, r.year, r.month, r.day, r.hour,
                                                      r.minute, r.second, exitTerminal, r.machineNumber);
        // A record that formed.of refuses is skipped here, and formed's refused text reports it.
        if (!line)
            return true;
        ok = sink.write(*line);
        if (ok) {
            lines += *line + QLatin1String("\r\n");
            ++written;
        }
        // A failed write stops the reading.
        return ok;
    });
    m_main->appendToList(lines);
    if (!ok) {
        // The write already failed, so the result of the close is not checked.
        sink.close();
        m_hourglass.set(false);
        MsgBox(sink.errorText(), MsgIcon::Critical, QStringLiteral("Dosya Hatası"), this);
        return;
    }
    // The damaged lines are taken after the read has gone through the whole file.
    const QString damaged = damagedLinesText(fp.UsbLogDamage());
    // When no records were read and no line is damaged, the file counts as empty.
    if (records == 0 && damaged.isEmpty()) {
        sink.close();
        m_hourglass.set(false);
        MsgBox(QStringLiteral("Dosya İçeriği Boş!"), MsgIcon::None, QStringLiteral("Dosya Hatası"), this);
        return;
    }
    const bool closed = sink.close();
    m_hourglass.set(false);
    if (!closed) {
        MsgBox(sink.errorText(), MsgIcon::Critical, QStringLiteral("Dosya Hatası"), this);
        return;
    }
    // The summary starts with the written count, then adds in turn the refused, wrong-number and
    // damaged-line texts, each on its own line.
    QString text = QString::number(written) + QStringLiteral(" Veri Aktarıldı");
    if (formed.refused() > 0)
        text += QLatin1Char('\n') + formed.refusedText();
    if (wrongNumbers > 0)
        text += QStringLiteral("\nNumara Hatası! %1 Adet Kayıt Yazılmadı (ID NO ve Makine No 0-%2 Arası "
                               "Olmalı): ")
                    .arg(wrongNumbers)
                    .arg(TimeRecord::kLastLineNumber) +
                TimeRecord::namedText(wrongNamed, wrongNumbers);
    if (!damaged.isEmpty())
        text += QLatin1Char('\n') + damaged;
    MsgBox(text, MsgIcon::None, QStringLiteral("Aktarım Bilgisi"), this);
}

} // namespace Pelloria
