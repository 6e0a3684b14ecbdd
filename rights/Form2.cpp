/*
 * Builds and runs the door access setup window: a tree with a root node and one child per
 * multi-door controller, four hidden slot frames of four gate combos, the list of stored authority
 * names and the edit buttons. Clicking the root shows a frame for each of the first four
 * controllers, titled with its machine number, with gate combos shown up to its gate count.
 * Picking a name loads its gate values into the combos. Saving reads the shown frames and combos
 * back into AuthorityStore::Save under the name box's text, and Delete removes that name.
 */
#include "Form2.h"
#include "AuthorityStore.h"
#include "DeviceNumbers.h"
#include "MessageSeam.h"
#include "Methods.h"
#include "WindowParts.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

using namespace AuthorityStore;

namespace {
// Only the node with this text reacts to clicks; controller nodes carry the machine number
// followed by this key.
const QString kRootText = QStringLiteral("All Controler");
const QString kRootKey = QStringLiteral("P1");
} // namespace

Form2::Form2(QWidget* parent) : QWidget(parent, Qt::Window) {
    setWindowTitle(QStringLiteral("Door Access  Setup"));
    lblTitle = new QLabel(QStringLiteral("Door Access  Setup"), this);
    lblTitle->setObjectName(QStringLiteral("lblTitle"));
    lblTitle->setAlignment(Qt::AlignCenter);
    QFont big = lblTitle->font();
    big.setPointSizeF(big.pointSizeF() * 1.5);
    big.setBold(true);
    lblTitle->setFont(big);

    txtauthorityName = new QLineEdit(this);
    txtauthorityName->setObjectName(QStringLiteral("txtauthorityName"));
    TreeView1 = new QTreeWidget(this);
    TreeView1->setObjectName(QStringLiteral("TreeView1"));
    TreeView1->setHeaderHidden(true);

    auto* slotGrid = new QGridLayout;
    // Combos and labels are appended slot by slot, so slot 2 gate 3 sits at index 4 * 1 + 2 = 6
    // and is named Combo7.
    for (int k = 1; k <= kSlots; ++k) {
        auto* frame = new QGroupBox(QStringLiteral("Gate Access Time Zone"), this);
        frame->setObjectName(QStringLiteral("Frame%1").arg(k));
        // Frames stay hidden until TreeView1_NodeClick shows one per existing controller; saving
        // stops at the first hidden frame.
        frame->hide();
        auto* grid = new QGridLayout(frame);
        for (int g = 1; g <= kGates; ++g) {
            auto* label = new QLabel(QStringLiteral("Gate%1").arg(g), frame);
            label->setObjectName(QStringLiteral("lblGate_%1_%2").arg(k).arg(g));
            auto* combo = WindowParts::comboField(
                frame, QStringLiteral("Combo%1").arg(4 * (k - 1) + g).toLatin1().constData(), true);
            for (int n = 1; n <= 8; ++n)
                combo->addItem(QString::number(n));
            combo->setCurrentText(QStringLiteral("1"));
            grid->addWidget(label, g - 1, 0);
            grid->addWidget(combo, g - 1, 1);
            lblGate << label;
            Combo << combo;
        }
        Frame << frame;
        slotGrid->addWidget(frame, (k - 1) / 2, (k - 1) % 2);
    }

    lstEmp = new QListWidget(this);
    lstEmp->setObjectName(QStringLiteral("lstEmp"));
    auto* listFrame = new QGroupBox(QStringLiteral("Authority List"), this);
    (new QVBoxLayout(listFrame))->addWidget(lstEmp);

    const auto button = [this](const char* name, const QString& caption) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(QLatin1String(name));
        return b;
    };
    CmdAdd = button("CmdAdd", QStringLiteral("&Add"));
    cmdSave = button("cmdSave", QStringLiteral("&Save"));
    CmdDelete = button("CmdDelete", QStringLiteral("&Delete"));
    CmdClose = button("CmdClose", QStringLiteral("&Exit"));

    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(new QLabel(QStringLiteral("Authority Name :"), this));
    nameRow->addWidget(txtauthorityName, 1);
    auto* middle = new QHBoxLayout;
    middle->addWidget(TreeView1);
    middle->addLayout(slotGrid, 2);
    middle->addWidget(listFrame);
    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {CmdAdd, cmdSave, CmdDelete, CmdClose})
        buttons->addWidget(b);
    auto* root = new QVBoxLayout(this);
    root->addWidget(lblTitle);
    root->addLayout(nameRow);
    root->addLayout(middle, 1);
    root->addLayout(buttons);

    connect(TreeView1, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem* n) { TreeView1_NodeClick(n); });
    connect(lstEmp, &QListWidget::itemClicked, this, [this] { lstEmp_Click(); });
    connect(CmdAdd, &QPushButton::clicked, this, [this] { CmdAdd_Click(); });
    connect(cmdSave, &QPushButton::clicked, this, [this] { cmdSave_Click(); });
    connect(CmdDelete, &QPushButton::clicked, this, [this] { CmdDelete_Click(); });
    connect(CmdClose, &QPushButton::clicked, this, [this] { CmdClose_Click(); });

    // The database is read while the window is constructed: the tree, the authority list and the
    // frames are filled before the first show.
    Form_Load();
    adjustSize();
}

QTreeWidgetItem* Form2::rootNode() const {
    return TreeView1->topLevelItemCount() > 0 ? TreeView1->topLevelItem(0) : nullptr;
}

void Form2::Form_Load() {
    TreeView1->clear();
    auto* root = new QTreeWidgetItem(TreeView1, {kRootText});
    root->setData(0, Qt::UserRole, kRootKey);
    try {
        for (const Controller& c : Controllers()) {
            auto* node = new QTreeWidgetItem(root, {c.machineNo});
            node->setData(0, Qt::UserRole, c.machineNo + kRootKey);
        }
    } catch (const AppError& e) {
        ShowErrorBox(e, this);
    }
    root->setExpanded(false);
    FillAuthorityList();
    // Clicking the root in code shows the slot frames without the operator doing so.
    TreeView1_NodeClick(root);
}

void Form2::showGate(int slot, int gate, bool on) {
    const int i = 4 * (slot - 1) + gate - 1;
    Combo[i]->setVisible(on);
    lblGate[i]->setVisible(on);
}

void Form2::TreeView1_NodeClick(QTreeWidgetItem* node) {
    // Null, and any node but the root, including controller nodes, changes nothing.
    if (!node || node->text(0) != kRootText)
        return;
    QList<Controller> controllers;
    try {
        controllers = Controllers();
    } catch (const AppError& e) {
        ShowErrorBox(e, this);
        return;
    }
    // Up to four controllers, in register order; the frame title becomes the machine number that
    // cmdSave_Click later saves as the slot's controller. An R3-MX slot shows gates 1 and 2 and
    // hides 3 and 4. Frames past the controller count keep their earlier visibility.
    for (int k = 1; k <= qMin(int(controllers.size()), kSlots); ++k) {
        const Controller& c = controllers[k - 1];
        Frame[k - 1]->setTitle(c.machineNo);
        Frame[k - 1]->show();
        for (int g = 1; g <= kGates; ++g)
            showGate(k, g, g <= c.gates());
    }
}

void Form2::FillAuthorityList() {
    lstEmp->clear();
    try {
        lstEmp->addItems(Names());
    } catch (const AppError& e) {
        MsgBox(e.description, MsgIcon::Information, QStringLiteral("Error"), this);
    }
}

void Form2::ResetGateCombos() {
    for (QComboBox* c : Combo)
        c->setCurrentText(QStringLiteral("0"));
}

void Form2::lstEmp_Click() {
    // The frames are refreshed first, so they match the current controllers before values are
    // loaded.
    TreeView1_NodeClick(rootNode());
    const QListWidgetItem* item = lstEmp->currentItem();
    if (!item)
        return;
    try {
        const auto stored = Load(item->text());
        // A name no longer stored leaves the window unchanged.
        if (!stored)
            return;
        txtauthorityName->setText(stored->first);
        // A gate the row leaves empty must not keep the previous authority's value into the next save.
        ResetGateCombos();
        for (int i = 0; i < kSlots * kGates; ++i)
            if (stored->second[size_t(i)])
                Combo[i]->setCurrentText(QString::number(*stored->second[size_t(i)]));
    } catch (const AppError& e) {
        ShowErrorBox(e, this);
    }
}

void Form2::cmdSave_Click() {
    const QString name = txtauthorityName->text();
    // The check trims, but the name is saved as typed.
    if (name.trimmed().isEmpty()) {
        MsgBox(QStringLiteral("Please Enter  Authority Name"), MsgIcon::Information, ProgramTitle(), this);
        txtauthorityName->setFocus();
        return;
    }
    QList<SlotValues> values;
    // Slots are read from 1 up to the first hidden frame, and gates up to the first hidden combo;
    // with an R5-MX then an R3-MX shown, slot 1 saves four gates and slot 2 saves two.
    for (int k = 1; k <= kSlots && !Frame[k - 1]->isHidden(); ++k) {
        SlotValues slot{Frame[k - 1]->title(), {}};
        for (int g = 1; g <= kGates && !Combo[4 * (k - 1) + g - 1]->isHidden(); ++g) {
            QComboBox* combo = Combo[4 * (k - 1) + g - 1];
            // A gate text that WholeNumber does not read as a number stops the whole save, names
            // the gate and controller, and puts focus on that combo; nothing is written.
            const std::optional<qint32> n = WholeNumber(combo->currentText().trimmed());
            if (!n) {
                MsgBox(QStringLiteral("Gate%1 of Controler %2 needs a Week Pass Time number")
                           .arg(g)
                           .arg(Frame[k - 1]->title()),
                       MsgIcon::Information, ProgramTitle(), this);
                combo->setFocus();
                return;
            }
            slot.gates << *n;
        }
        values << slot;
    }
    try {
        Save(name, values);
    } catch (const AppError& e) {
        ShowErrorBox(e, this);
        return;
    }
    // After a save the name box keeps its text while the combos go to 0.
    ResetGateCombos();
    FillAuthorityList();
}

void Form2::CmdDelete_Click() {
    // Deletes by the text in the name box, not by the list's selection.
    const QString name = txtauthorityName->text();
    if (name.trimmed().isEmpty()) {
        MsgBox(QStringLiteral("Please Select   Authority Name To Delete Data"), MsgIcon::Information,
               ProgramTitle(), this);
        txtauthorityName->setFocus();
        return;
    }
    try {
        Remove(name);
    } catch (const AppError& e) {
        ShowErrorBox(e, this);
        return;
    }
    ResetGateCombos();
    FillAuthorityList();
}

// Add only sets the combos to 0 and refreshes the list; the name box keeps its text.
void Form2::CmdAdd_Click() {
    ResetGateCombos();
    FillAuthorityList();
}

void Form2::CmdClose_Click() {
    close();
}
