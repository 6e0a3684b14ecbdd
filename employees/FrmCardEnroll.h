#pragma once

#include "UserTransferWindow.h"

// Enrols the swipe cards of ticked employees, with their names, on a terminal of the three control
// families, and takes those cards off again.
class FrmCardEnroll : public UserTransferWindow {
    Q_OBJECT
public:
    explicit FrmCardEnroll(QWidget* parent = nullptr);

    // The card value that stands for "no card" on the "K27-K28-K29-K280" terminals.
    static constexpr qint32 RemovedCardValue = 1000000000;

protected:
    bool serves(const QString& machineType) const override;
    RowResult transferRow(const Row& row, qint32 machine) override;
    RowResult removeRow(const Row& row, qint32 machine) override;
    QString rowRefusal(const Row& row, bool transfer) const override;
    QString passedOverText() const override;
};
