#pragma once

class QPushButton;
class QTableWidget;
class QWidget;

// The Add / Modify / Save / Delete / Exit buttons of a master window and the states they take together.
// While an edit is open the grid is locked, only Save and Cancel (the Exit button's other caption) work,
// and the window refuses its title-bar close. The window keeps its fields, checks and statements.
class MasterEdit {
public:
    MasterEdit() = default;
    MasterEdit(QWidget* window, QTableWidget* grid, QPushButton* add, QPushButton* modify, QPushButton* save,
               QPushButton* del, QPushButton* close);

    // Nothing picked yet: only Add and Exit.
    void browse();
    // A grid row was clicked: Modify and Delete follow whether it holds a record.
    void pick(bool record);
    // Add or Modify began.
    void startEdit();
    // The edit was saved or cancelled.
    void endEdit();
    // A delete was asked (answered either way).
    void deleted();
    // The Exit button reads Cancel.
    bool editing() const;

private:
    void showExit();

    QWidget* m_window = nullptr;
    QTableWidget* m_grid = nullptr;
    QPushButton* m_add = nullptr;
    QPushButton* m_modify = nullptr;
    QPushButton* m_save = nullptr;
    QPushButton* m_delete = nullptr;
    QPushButton* m_close = nullptr;
};
