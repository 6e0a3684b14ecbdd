#include "FrmFPDownload.h"
#include "AppError.h"
#include "DeviceTexts.h"
#include "EnrollDataTable.h"
#include "FKAttend.h"
#include "FP_CLOCK.h"
#include "MessageSeam.h"
#include "Methods.h"
#include "PackedTemplate.h"
#include "SBXPC.h"
#include "TerminalLink.h"
#include "WindowParts.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <array>

using namespace WindowParts;

namespace {

enum class Routine { None, FK, SBXPC, Camera, FPClock };

Routine routineOf(const QString& type) {
    if (type == QLatin1String("K27-K28-K29-K280"))
        return Routine::FK;
    if (type == QLatin1String("Face Terminal"))
        return Routine::SBXPC;
    if (type == QLatin1String("K41-K45 (with Camera)"))
        return Routine::Camera;
    if (type == QLatin1String("Fingerprint Terminal") || type == QLatin1String("R3-MX") ||
        type == QLatin1String("R5-MX"))
        return Routine::FPClock;
    return Routine::None;
}

} // namespace

FrmFPDownload::FrmFPDownload(QWidget* parent) : MachineWindow(DeviceLink::SbxpcInstance::Shared, parent) {
    setObjectName(QStringLiteral("FrmFPDownload"));
    setWindowTitle(QStringLiteral("DownLoad Finger Print"));
    resize(twipsToPixels(6285), twipsToPixels(6495));

    lvX = named(new QTreeWidget(this), "lvX");
    lvX->setRootIsDecorated(false);
    lvX->setUniformRowHeights(true);
    cmdDownload = button(this, "cmdDownload", QStringLiteral("Download Enrolled"));

    auto* fields = new QGridLayout;
    int row = 0;
    addMachineRows(fields, row);
    auto* message = new QHBoxLayout;
    message->addWidget(new QLabel(QStringLiteral("Message :"), this));
    message->addWidget(lblmessage, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    for (QPushButton* b : {cmdConnect, cmdDownload, CmdClose})
        buttons->addWidget(b);
    buttons->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(heading(this, QStringLiteral("Download Finger Print")));
    layout->addLayout(fields);
    layout->addLayout(message);
    layout->addWidget(lvX, 1);
    layout->addLayout(buttons);

    connect(cmdDownload, &QPushButton::clicked, this, &FrmFPDownload::cmdDownload_Click);
    Form_Load();
}

void FrmFPDownload::Form_Load() {
    setColumns(lvX,
               {QStringLiteral("SNo"), QStringLiteral("Emp Code"), QStringLiteral("Card No."),
                QStringLiteral("Employee Name")},
               {});
    loadMachines();
}

QList<QWidget*> FrmFPDownload::operationWidgets() const {
    return MachineWindow::operationWidgets() << cmdDownload;
}

void FrmFPDownload::cmdDownload_Click() {
    if (m_running)
        return;
    const Routine routine = routineOf(machineType());
    if (routine == Routine::None)
        return;
    const bool fk = routine == Routine::FK;
    const bool fp = routine == Routine::FPClock;
    const bool sbxpc = routine == Routine::SBXPC || routine == Routine::Camera;

    if (fk &&
        MsgAsk(QStringLiteral("Are You sure, you want to update the database with the data from Device."),
               MsgButtons::YesNo, MsgIcon::Question, ProgramTitle(), this) != MsgAnswer::Yes)
        return;
    lvX->clear();
    if (fk)
        setColumns(lvX,
                   {QStringLiteral("Sl No."), QStringLiteral("Enroll No."), QStringLiteral("Finger/Backup"),
                    QStringLiteral("Priviledge")},
                   {1150, 1500, 1500, 1500});
    else
        setColumns(lvX,
                   {QStringLiteral("Sl No."), QStringLiteral("Enroll No."), QStringLiteral("Finger/Backup"),
                    QStringLiteral("Priviledge"), QStringLiteral("VEMachineNo")},
                   {1150, 1500, 1500, 1000, 500});
    if (sbxpc &&
        MsgAsk(QStringLiteral("Are You Sure you Want to Update the database with Enrolled Data from Device"),
               MsgButtons::YesNo, MsgIcon::Question, ProgramTitle(), this) != MsgAnswer::Yes)
        return;

    DeviceLink::Operation operation(link());
    if (!claim(operation))
        return;
    WindowBusy busy(this, m_running, operationWidgets());
    link().EnsureConnected(); // goes on whatever the outcome: the disable then tells
    setMessage(QStringLiteral("Working..."));
    DeviceLink::yieldOnce();
    if (!link().connected() || !link().disableDevice()) {
        setMessage(QStringLiteral("No Device"));
        return;
    }
    const qint32 m = link().machineNumber();
    const bool loaded = fk ? link().fk().ReadAllUserID() == 1
                           : (fp ? link().fpClock().ReadAllUserID(m) : link().sbxpc().ReadAllUserID(m));
    if (!loaded) {
        setMessage(QString::number(link().lastErrorCode()));
        link().enableDevice();
        return;
    }
    setMessage(QStringLiteral("ReadAllUserID OK"));
    WaitCursor hourglass;

    QList<EnrollRow> rows;
    std::array<qint32, FKAttend::kTemplateWords> fkBuffer{};
    bool entryRead = false;
    int notRead = 0;
    qint32 serial = 1;
    QList<QTreeWidgetItem*> items;
    while (!DeviceLink::stopRequested()) {
        int e = 0, em = 0, b = 0, p = 0, enabled = 0;
        const bool next = fk ? link().fk().GetAllUserID(e, b, p, enabled) == 1
                             : (fp ? link().fpClock().GetAllUserID(m, e, em, b, p, enabled)
                                   : link().sbxpc().GetAllUserID(m, e, em, b, p, enabled));
        if (!next) {
            hourglass.restore();
            if (!link().endOfData())
                setMessage(QStringLiteral("Error in Downloading..."));
            else if (entryRead)
                setMessage(QStringLiteral("GetAllUserID OK"));
            else if (!fp)
                setMessage(QStringLiteral(":") + QStringLiteral("0"));
            break;
        }
        entryRead = true;
        if (sbxpc && b == 10)
            b = 15;
        if (routine == Routine::Camera && b >= 50)
            continue;

        EnrollRow row;
        row.enrollNumber = e;
        row.fingerNumber = b;
        int password = 0;
        bool ok = false;
        QList<qint32> words;
        if (fk) {
            fkBuffer.fill(0);
            ok = link().fk().GetEnrollData(e, b, p, fkBuffer, password) == 1;
            words = QList<qint32>(fkBuffer.begin(), fkBuffer.end());
        } else {
            QVariant data;
            ok = fp ? link().fpClock().GetEnrollData(m, e, em, b, p, data, password)
                    : link().sbxpc().GetEnrollData(m, e, em, b, p, data, password);
            if (ok && data.isValid() && !templateWordsFromVariant(data, words))
                words.clear();
        }
        if (!ok) {
            if (!fp) {
                hourglass.restore();
                setMessage(QStringLiteral("Error in Downloading..."));
                break;
            }
            // Nothing of this credential is stored: no other credential's values can stand in for it.
            link().lastErrorCode();
            entryRead = false;
            ++notRead;
            continue;
        }
        row.privilege = p;
        if (fp) {
            const bool credentialValue = b == 10 || b == 11;
            if (credentialValue)
                row.password = password;
            else if (!words.isEmpty())
                row.fpData = PackedTemplate::pack(words, PackedTemplate::kWordsFPClock);
        } else {
            row.password = password;
            if (EnrollDataTable::carriesTemplate(b) && !words.isEmpty())
                row.fpData =
                    PackedTemplate::pack(words, fk ? PackedTemplate::kWordsFK : PackedTemplate::kWordsSBXPC);
        }
        rows.append(row);

        QStringList texts{QString::number(serial), QString::number(e), QString::number(b),
                          QString::number(p)};
        if (!fk)
            texts << QString::number(em);
        items.append(new QTreeWidgetItem(texts));
        ++serial;
        if (fp) {
            lvX->addTopLevelItems(std::exchange(items, {}));
            setMessage(ZeroPad(em, 3) + QLatin1Char('-') + ZeroPad(e, 5) + QLatin1Char('-') +
                       QString::number(b));
            DeviceLink::yieldOnce();
        }
    }
    hourglass.restore();
    lvX->addTopLevelItems(items);
    link().enableDevice();
    if (DeviceLink::stopRequested())
        return;
    if (notRead > 0)
        setMessage(QStringLiteral("%1 enrolled entries could not be read from the device.").arg(notRead));
    try {
        EnrollDataTable::replace(rows);
    } catch (const AppError& err) {
        ShowErrorBox(err, this);
    }
}
