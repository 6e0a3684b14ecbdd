/*
 * Sets the enabled state and captions of a master window's buttons for each step of browsing and
 * editing. The close button's caption is the edit flag: startEdit sets Cancel and editing compares
 * against it, while showExit restores Exit. startEdit and endEdit also lock and free the grid and
 * the window's close.
 */
#include "MasterEdit.h"
#include "Module1.h"

#include <QPushButton>
#include <QString>
#include <QTableWidget>

namespace {

const QString kExit = QStringLiteral("&Exit");
const QString kCancel = QStringLiteral("&Cancel");

} // namespace

MasterEdit::MasterEdit(QWidget* window, QTableWidget* grid, QPushButton* add, QPushButton* modify,
                       QPushButton* save, QPushButton* del, QPushButton* close)
    : m_window(window), m_grid(grid), m_add(add), m_modify(modify), m_save(save), m_delete(del),
      m_close(close) {}

void MasterEdit::browse() {
    m_add->setEnabled(true);
    m_close->setEnabled(true);
    m_modify->setEnabled(false);
    m_save->setEnabled(false);
    m_delete->setEnabled(false);
}

void MasterEdit::pick(bool record) {
    m_delete->setEnabled(record);
    m_modify->setEnabled(record);
    showExit();
    m_save->setEnabled(false);
}

void MasterEdit::startEdit() {
    m_grid->setEnabled(false);
    m_add->setEnabled(false);
    m_modify->setEnabled(false);
    m_delete->setEnabled(false);
    m_save->setEnabled(true);
    // editing() reads this caption, so any other text set on the button makes the window look
    // idle.
    m_close->setText(kCancel);
    m_close->setEnabled(true);
    // Paired with EnableCloseItem(true) in endEdit; a path that leaves the edit without endEdit
    // keeps the close refused.
    EnableCloseItem(m_window, false);
}

void MasterEdit::endEdit() {
    m_add->setEnabled(true);
    m_save->setEnabled(false);
    m_modify->setEnabled(false);
    m_delete->setEnabled(false);
    showExit();
    EnableCloseItem(m_window, true);
    m_grid->setEnabled(true);
}

void MasterEdit::deleted() {
    m_delete->setEnabled(false);
    m_modify->setEnabled(false);
    m_add->setEnabled(true);
    showExit();
}

bool MasterEdit::editing() const {
    return m_close->text() == kCancel;
}

void MasterEdit::showExit() {
    m_close->setText(kExit);
    m_close->setEnabled(true);
}
