/*
 * Sends ticked rows of the template table to the chosen terminal. `LoadData` fills the list from
 * `EnrollDataTable`, sorted by enroll number and without PC reader prints, each row unticked;
 * `ChkAll_Click` and `txtsearch_Change` only tick and select rows. `cmdUpload_Click` claims the
 * device link, disables the terminal and looks up each ticked row again by the enroll, finger and
 * privilege text the list shows. It unpacks the row's template to the family's word count and
 * calls that family's own set routine. Rows that cannot go are collected and named after the
 * terminal is enabled again.
 */
#include "FrmFPUpload.h"
#include "AppError.h"
#include "DeviceTexts.h"
#include "EnrollDataTable.h"
#include "FKAttend.h"
#include "FP_CLOCK.h"
#include "Fpreader.h"
#include "MessageSeam.h"
#include "Methods.h"
#include "PackedTemplate.h"
#include "SBXPC.h"
#include "TerminalLink.h"
#include "WindowParts.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <array>

using namespace WindowParts;

FrmFPUpload::FrmFPUpload(QWidget* parent) : MachineWindow(DeviceLink::SbxpcInstance::Shared, parent) {
    setObjectName(QStringLiteral("FrmFPUpload"));
    setWindowTitle(QStringLiteral("Upload Finger Print"));
    resize(440, 520);

    ChkAll = named(new QCheckBox(QStringLiteral("Select All"), this), "ChkAll");
    txtsearch = named(new QLineEdit(this), "txtsearch");
    lvX = named(new QTreeWidget(this), "lvX");
    lvX->setRootIsDecorated(false);
    lvX->setUniformRowHeights(true);
    cmdUpload = button(this, "cmdUpload", QStringLiteral("Upload Selected"));

    auto* fields = new QGridLayout;
    int row = 0;
    addMachineRows(fields, row);
    auto* message = new QHBoxLayout;
    message->addWidget(new QLabel(QStringLiteral("Message:"), this));
    message->addWidget(WindowParts::linesBox(lblmessage, WindowParts::kMessageLines), 1);
    auto* search = new QHBoxLayout;
    search->addWidget(ChkAll);
    search->addStretch(1);
    search->addWidget(new QLabel(QStringLiteral("Search Enroll No :"), this));
    search->addWidget(txtsearch);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    for (QPushButton* b : {panel->cmdConnect, cmdUpload, CmdClose})
        buttons->addWidget(b);
    buttons->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(heading(this, QStringLiteral("Upload Finger Print")));
    layout->addLayout(fields);
    layout->addLayout(message);
    layout->addLayout(search);
    layout->addWidget(lvX, 1);
    layout->addLayout(buttons);

    // The caption, not the tick, says what the next click does.
    connect(ChkAll, &QCheckBox::clicked, this, &FrmFPUpload::ChkAll_Click);
    connect(txtsearch, &QLineEdit::textChanged, this, &FrmFPUpload::txtsearch_Change);
    connect(cmdUpload, &QPushButton::clicked, this, &FrmFPUpload::cmdUpload_Click);
    Form_Load();
}

void FrmFPUpload::Form_Load() {
    loadMachines();
    LoadData();
}

// On a database error the list stays empty under its headers. `stable_sort` orders by enroll
// number only, so the table's own order among one number's fingers is kept.
void FrmFPUpload::LoadData() {
    lvX->clear();
    setColumns(lvX,
               {QStringLiteral("Enroll No."), QStringLiteral("Finger/Backup"), QStringLiteral("Priviledge")},
               {1250, 1800, 1800});
    QList<EnrollRow> rows;
    try {
        rows = EnrollDataTable::all(false);
    } catch (const AppError& e) {
        ShowErrorBox(e, this);
        return;
    }
    std::stable_sort(rows.begin(), rows.end(),
                     [](const EnrollRow& a, const EnrollRow& b) { return a.enrollNumber < b.enrollNumber; });
    QList<QTreeWidgetItem*> items;
    for (const EnrollRow& r : rows) {
        // A PC reader's print is no terminal template: no terminal can take it.
        if (r.readerPrint)
            continue;
        // `cmdUpload_Click` parses these three texts back to find the row, so their order and
        // content must stay in step with `EnrollDataTable::find`.
        auto* item = new QTreeWidgetItem(QStringList{
            QString::number(r.enrollNumber), QString::number(r.fingerNumber), QString::number(r.privilege)});
        item->setCheckState(0, Qt::Unchecked);
        items.append(item);
    }
    lvX->addTopLevelItems(items);
}

QList<QWidget*> FrmFPUpload::operationWidgets() const {
    return MachineWindow::operationWidgets() << cmdUpload << ChkAll << lvX;
}

// The caption decides. With "Select All" showing, every row is ticked and the caption becomes
// "De-Select All", and the next click unticks every row and restores it. Ticks set by hand never
// change the caption.
void FrmFPUpload::ChkAll_Click() {
    const bool select = ChkAll->text() == QLatin1String("Select All");
    ChkAll->setText(select ? QStringLiteral("De-Select All") : QStringLiteral("Select All"));
    for (int i = 0; i < lvX->topLevelItemCount(); ++i)
        lvX->topLevelItem(i)->setCheckState(0, select ? Qt::Checked : Qt::Unchecked);
}

// Selects and scrolls to the first row whose enroll number starts with the typed text, ignoring
// case. Because `LoadData` sorts numerically, typing 12 finds 12 ahead of 120. With no match the
// selection is left as it was.
void FrmFPUpload::txtsearch_Change() {
    const QString text = txtsearch->text();
    for (int i = 0; i < lvX->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = lvX->topLevelItem(i);
        if (item->text(0).startsWith(text, Qt::CaseInsensitive)) {
            lvX->clearSelection();
            lvX->setCurrentItem(item);
            item->setSelected(true);
            lvX->scrollToItem(item);
            return;
        }
    }
}

void FrmFPUpload::cmdUpload_Click() {
    if (m_running)
        return;
    // Only the three families that Connect serves can upload, and any other type returns before a
    // question is asked.
    const DeviceFamily family = FamilyOfMachineType(machineType());
    const bool fk = family == DeviceFamily::FKAttend;
    const bool sbxpc = family == DeviceFamily::SBXPC;
    const bool fp = family == DeviceFamily::FP_CLOCK;
    if (!fk && !sbxpc && !fp)
        return;
    if (MsgAsk(QStringLiteral("Do You Want to Upload All Selected Details into the Device"),
               MsgButtons::YesNo, MsgIcon::Question, ProgramTitle(), this) != MsgAnswer::Yes)
        return;

    // Declared first, so it outlives the operation, whose end may wait for the database server to enable
    // the terminal: the window stays busy.
    WindowBusy busy(this, m_running, operationWidgets());
    DeviceLink::Operation operation(link());
    if (!claim(operation))
        return;
    link().EnsureConnected(); // goes on whatever the outcome: the disable then tells
    if (!fp)
        setMessage(QStringLiteral("Working..."));
    // A missing connection and a refused disable share one message. No `enableDevice` follows,
    // since nothing was disabled, and busy and operation clean up on return.
    if (!link().connected() || !link().disableDevice()) {
        setMessage(link().notConnectedText(QStringLiteral("No Device")));
        return;
    }
    // FP_CLOCK shows "Working..." only once the terminal is disabled, the others before that.
    if (fp) {
        setMessage(QStringLiteral("Working..."));
        DeviceLink::yieldOnce();
    }
    WaitCursor hourglass;
    const qint32 m = link().machineNumber();
    // One word count per family, used both to size `templateWords` and to check the packed length
    // below.
    const int words =
        fk ? PackedTemplate::kWordsFK : (fp ? PackedTemplate::kWordsFPClock : PackedTemplate::kWordsSBXPC);
    int failed = 0;
    int count = 0;
    const QString uploadError = QStringLiteral("Error in Uploading all Data to the Device");
    // Fingers not sent for what is stored, no fault of the device's: named after the upload.
    QStringList readerPrints;
    QStringList otherForms; // packed for another family's word count

    // A stop request ends the loop between rows. Rows already sent stay on the terminal, and the
    // summary below still counts them.
    for (int i = 0; i < lvX->topLevelItemCount() && !DeviceLink::stopRequested(); ++i) {
        const QTreeWidgetItem* item = lvX->topLevelItem(i);
        if (item->checkState(0) != Qt::Checked)
            continue;
        // `toInt` gives 0 for unparsable text, so the lookup key is whatever the list shows.
        const qint32 e = item->text(0).toInt();
        const qint32 b = item->text(1).trimmed().toInt();
        const qint32 p = item->text(2).trimmed().toInt();
        std::optional<EnrollRow> row;
        try {
            // A database error or a missing row aborts the whole upload. The terminal is enabled
            // and the operation ended before the box opens, and rows sent earlier stay sent.
            row = EnrollDataTable::find(e, b, p);
        } catch (const AppError& err) {
            hourglass.restore();
            link().enableDevice();
            operation.end();
            ShowErrorBox(err, this);
            return;
        }
        if (!row) {
            hourglass.restore();
            link().enableDevice();
            operation.end();
            MsgBox(QStringLiteral("Fingerprint data not found in the database. Please download first."),
                   MsgIcon::None, ProgramTitle(), this);
            return;
        }
        // The `isTemplateBackup` test comes first, so password and card rows are never taken for
        // reader prints.
        if (PackedTemplate::isTemplateBackup(b) && Fpreader::isReaderPrint(row->fpData)) {
            readerPrints << QStringLiteral("Enroll No %1 Finger %2").arg(e).arg(b);
            continue;
        }
        const qint32 password = row->password.isNull() ? 0 : row->password.toInt();
        // A password or card row sends an empty template, never the previous finger's.
        QList<qint32> templateWords(words, 0);
        bool ok = true;
        // Only a template packed for this family's word count is sent: another family's is no template here,
        // and cut to size it would be stored as one.
        if (PackedTemplate::isTemplateBackup(b) && !row->fpData.isEmpty() &&
            row->fpData.size() != PackedTemplate::packedLength(words)) {
            otherForms << QStringLiteral("Enroll No %1 Finger %2").arg(e).arg(b);
            continue;
        }
        if (PackedTemplate::isTemplateBackup(b) && !PackedTemplate::unpack(row->fpData, words, templateWords))
            ok = false;
        // Counted before sending, so count includes rows whose unpack or send fails: it counts
        // attempts, not successes.
        ++count;
        if (ok) {
            if (fk) {
                std::array<qint32, FKAttend::kTemplateWords> buffer{};
                std::copy(templateWords.begin(), templateWords.end(), buffer.begin());
                // `SetEnrollData` must return 1, and only then is the record committed, after
                // `yieldOnce`.
                ok = link().fk().SetEnrollData(e, b, p, buffer, password) == 1;
                if (ok) {
                    DeviceLink::yieldOnce();
                    link().fk().CommitEnrollData();
                }
            } else if (sbxpc) {
                // The copy fills the front of the fixed array and leaves the rest zero.
                std::array<qint32, SBXPC::kArrayTemplateWords> buffer{};
                std::copy(templateWords.begin(), templateWords.end(), buffer.begin());
                ok = link().sbxpc().SetEnrollDataArray(m, e, b, p, buffer, password);
            } else {
                // The whole buffer goes, its last word never filled; password and card rows send it empty.
                QList<qint32> buffer = templateWords;
                buffer.append(0);
                // The machine number goes in twice, and the words, with the extra trailing zero,
                // go as a variant.
                ok = link().fpClock().SetEnrollData(m, e, m, b, p, templateWordsToVariant(buffer), password);
            }
        }
        // Non-FP_CLOCK families show the error at once. FP_CLOCK instead shows per-row progress,
        // whatever the outcome.
        if (!ok) {
            ++failed;
            if (!fp)
                setMessage(uploadError);
        }
        if (fp) {
            setMessage(QStringLiteral("EMachine = ") + ZeroPad(m, 3) + QStringLiteral(", ID = ") +
                       ZeroPad(e, 4) + QStringLiteral(", FpNo = ") + QString::number(b) +
                       QStringLiteral(", Count = ") + QString::number(count));
            DeviceLink::yieldOnce();
        }
    }
    hourglass.restore();
    // Any failure sets the error message. Otherwise skipped rows are reported: three ticked rows
    // with one reader print give "2 sent, 1 not sent: enrolled on the PC reader". When both kinds
    // were skipped the line names only the other form, while the box below names both.
    const qsizetype notSent = readerPrints.size() + otherForms.size();
    const QString why = otherForms.isEmpty() ? QStringLiteral("enrolled on the PC reader")
                                             : QStringLiteral("enrolled in a form this terminal cannot take");
    if (failed > 0)
        setMessage(uploadError);
    else if (notSent > 0 && count == 0)
        setMessage(QStringLiteral("Nothing sent: ") + why);
    else if (notSent > 0)
        setMessage(QStringLiteral("%1 sent, %2 not sent: %3").arg(count).arg(notSent).arg(why));
    else
        setMessage(fp ? QStringLiteral("SetAllUserData OK")
                      : QStringLiteral("All Enrolled Data uploaded successfully"));
    if (fp)
        DeviceLink::yieldOnce();
    // The terminal is enabled before the information box, and the operation is ended just before
    // it opens.
    link().enableDevice();
    if (notSent > 0) {
        QStringList lines;
        if (!readerPrints.isEmpty())
            lines << QStringLiteral("These fingers were enrolled on the PC reader, whose templates terminals "
                                    "cannot take; they were not sent: ") +
                         readerPrints.join(QStringLiteral(", "));
        if (!otherForms.isEmpty())
            lines << QStringLiteral(
                         "These fingers were enrolled in a form this terminal cannot take; they were "
                         "not sent: ") +
                         otherForms.join(QStringLiteral(", "));
        operation.end();
        MsgBox(lines.join(QStringLiteral("\n\n")), MsgIcon::Information, ProgramTitle(), this);
    }
}
