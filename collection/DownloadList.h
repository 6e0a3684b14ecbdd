#pragma once

#include "CompactRowModel.h"
#include "LogCollection.h"

// The download window's list: one row per punch of the date range, "Sl No." (the running number, which is
// the row's place from 1), "Card No.", "Punch Date" and "Punch Time" as the machine's family writes them.
class DownloadListModel : public CompactRowModel<LogRecord> {
public:
    explicit DownloadListModel(QObject* parent = nullptr);
    // Empties the list for a download from a machine of that family and card width.
    void start(CollectFamily family, int cardWidth);

protected:
    QString text(int i, int column) const override;

private:
    CollectFamily m_family = CollectFamily::FKAttend;
    int m_cardWidth = 0;
};
