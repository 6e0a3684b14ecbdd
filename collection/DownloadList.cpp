/*
 * Presents downloaded punch records as four text columns, formatted through PunchTextsOf with the
 * family and card width that start sets.
 */
#include "DownloadList.h"

DownloadListModel::DownloadListModel(QObject* parent)
    : CompactRowModel({"Sl No.", "Card No.", "Punch Date", "Punch Time"}, parent) {}

void DownloadListModel::start(CollectFamily family, int cardWidth) {
    clear();
    m_family = family;
    m_cardWidth = cardWidth;
}

QString DownloadListModel::text(int i, int column) const {
    if (column == 0)
        return QString::number(i + 1);
    // Column 0 returns before this point; every other cell builds all of the row's texts and keeps
    // only one.
    const PunchTexts texts = PunchTextsOf(m_family, row(i), m_cardWidth);
    switch (column) {
    case 1:
        return texts.card;
    case 2:
        return texts.dateText;
    case 3:
        return texts.timeText;
    }
    return {};
}
