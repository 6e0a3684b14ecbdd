/*
 * Builds the shared zone editor: a heading, the Manual and download options, a message label, and
 * an edit frame holding the zone combo, Save, Close and the PeriodRows. Picking a zone loads its
 * stored rows, or fills "00" when none are stored, and enables Save. Save writes the rows to that
 * zone and disables itself again. The V72 and V95 editors are this same window over another table
 * and caption.
 */
#include "ZoneEditorWindow.h"
#include "DeviceNumbers.h"
#include "MessageSeam.h"
#include "Methods.h"
#include "PeriodRows.h"
#include "WindowParts.h"

#include <QComboBox>
#include <QFont>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

ZoneEditorWindow::ZoneEditorWindow(const ZoneTableSpec& zoneTable, const QString& heading,
                                   const QString& listCaption, QWidget* parent)
    : QWidget(parent), m_zoneTable(zoneTable) {
    setWindowTitle(heading);
    lblHeading = new QLabel(heading, this);
    lblHeading->setObjectName(QStringLiteral("lblHeading"));
    QFont bold = lblHeading->font();
    bold.setBold(true);
    lblHeading->setFont(bold);

    Option1 = new QRadioButton(QStringLiteral("Manual "), this);
    Option1->setObjectName(QStringLiteral("Option1"));
    Option1->setChecked(true);
    Option2 = new QRadioButton(QStringLiteral("DownLoad from Machine"), this);
    Option2->setObjectName(QStringLiteral("Option2"));
    // Download starts disabled; a subclass that has a machine path enables it.
    Option2->setEnabled(false);
    lblTimeMessage = new QLabel(QStringLiteral("Message"), this);
    lblTimeMessage->setObjectName(QStringLiteral("lblTimeMessage"));
    lblTimeMessage->setFrameShape(QFrame::Box);
    lblTimeMessage->setAlignment(Qt::AlignCenter);
    auto* top = new QHBoxLayout;
    top->addWidget(Option1);
    top->addWidget(Option2);
    top->addWidget(lblTimeMessage, 1);

    fraEdit = new QGroupBox(this);
    fraEdit->setObjectName(QStringLiteral("fraEdit"));
    CbotimeZone = WindowParts::comboField(fraEdit, "CbotimeZone", true);
    cmdSave = new QPushButton(QStringLiteral("Save"), fraEdit);
    cmdSave->setObjectName(QStringLiteral("cmdSave"));
    CmdExit = new QPushButton(QStringLiteral("Close"), fraEdit);
    CmdExit->setObjectName(QStringLiteral("CmdExit"));
    rows = new PeriodRows(zoneTable.labels, fraEdit);
    auto* pickRow = new QHBoxLayout;
    pickRow->addWidget(new QLabel(listCaption, fraEdit));
    pickRow->addWidget(CbotimeZone);
    pickRow->addStretch();
    pickRow->addWidget(cmdSave);
    pickRow->addWidget(CmdExit);
    auto* edit = new QVBoxLayout(fraEdit);
    edit->addLayout(pickRow);
    edit->addWidget(rows);

    m_root = new QVBoxLayout(this);
    m_root->addWidget(lblHeading);
    m_root->addLayout(top);
    m_root->addWidget(fraEdit);

    connect(CbotimeZone, &QComboBox::activated, this, [this] { CbotimeZone_Click(); });
    connect(cmdSave, &QPushButton::clicked, this, [this] { cmdSave_Click(); });
    connect(CmdExit, &QPushButton::clicked, this, [this] { cmdExit_Click(); });
    // Fills the zone list after every widget exists, because Form_Load uses CbotimeZone and
    // cmdSave.
    Form_Load();
}

void ZoneEditorWindow::Form_Load() {
    CbotimeZone->clear();
    for (int z = 1; z <= m_zoneTable.maxZone; ++z)
        CbotimeZone->addItem(QString::number(z));
    // No zone is current after the fill, and Save stays off until a zone is picked.
    CbotimeZone->setCurrentIndex(-1);
    cmdSave->setEnabled(false);
    m_stored = false;
}

void ZoneEditorWindow::CbotimeZone_Click() {
    // Text that is not a whole number leaves the rows and Save as they were.
    const std::optional<qint32> zone = WholeNumber(CbotimeZone->currentText());
    if (!zone)
        return;
    try {
        const QList<PeriodRow> stored = ReadZoneRows(m_zoneTable, *zone);
        // An empty result means the zone has no stored rows; m_stored records which case is shown.
        m_stored = !stored.isEmpty();
        if (m_stored)
            rows->showRows(stored);
        else
            rows->fill(QStringLiteral("00"));
    } catch (const AppError& e) {
        ShowErrorBox(e, this);
        return;
    }
    // Save is enabled here only after a successful load; a failed load leaves Save in its previous
    // state.
    cmdSave->setEnabled(true);
}

void ZoneEditorWindow::cmdSave_Click() {
    const std::optional<qint32> zone = WholeNumber(CbotimeZone->currentText());
    // The combo text is checked again at save. With maxZone 50, "51" or "abc" gets "Select a
    // number from 1 to 50" and nothing is saved.
    if (!zone || *zone < 1 || *zone > m_zoneTable.maxZone) {
        MsgBox(QStringLiteral("Select a number from 1 to %1").arg(m_zoneTable.maxZone), MsgIcon::Exclamation,
               ProgramTitle(), this);
        return;
    }
    try {
        SaveZone(m_zoneTable, *zone, rows->rows());
    } catch (const AppError& e) {
        ShowErrorBox(e, this);
        return;
    }
    // Save stays disabled after a save until the next zone pick.
    cmdSave->setEnabled(false);
}

void ZoneEditorWindow::cmdExit_Click() {
    closeWindow();
}

// The Close button uses this path, and FrmTimeZone's CmdClose calls it too.
void ZoneEditorWindow::closeWindow() {
    close();
}

FrmTimeZoneV72::FrmTimeZoneV72(QWidget* parent)
    : ZoneEditorWindow(TimeZoneV72Table(), QStringLiteral("V72 Time Zone Creation"),
                       QStringLiteral("Select Time Zone (1~50)"), parent) {
    setObjectName(QStringLiteral("FrmTimeZoneV72"));
}

FrmTimeZoneV95::FrmTimeZoneV95(QWidget* parent)
    : ZoneEditorWindow(TimeZoneV95Table(), QStringLiteral("V95 PassTime/Time Zone Creation"),
                       QStringLiteral("Select PassTime (1~8)"), parent) {
    setObjectName(QStringLiteral("FrmTimeZoneV95"));
}
