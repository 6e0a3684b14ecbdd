#pragma once

#include "UserTransferWindow.h"

// Writes the names of ticked employees to a terminal of any family, and clears them again. The "Face-ID"
// terminals get all names of a run in one name-table command.
class frmNameUpload : public UserTransferWindow {
    Q_OBJECT
public:
    explicit frmNameUpload(QWidget* parent = nullptr);

    QString gNameTable; // the entries of the run's name-table command
    // Sends the name table to a "Face-ID" terminal; 1 when it took it, else 0 after telling why.
    int SendNameTable();

protected:
    bool serves(const QString& machineType) const override;
    RowResult transferRow(const Row& row, qint32 machine) override;
    RowResult removeRow(const Row& row, qint32 machine) override;
    void beforeTransfer() override;
    bool afterTransfer() override;

private:
    QString descriptor() const;
};
