/*
 * A row model of live events that stores repeating address and serial texts only once. append
 * routes ip, serialText and rootIP through shared, which hands back an earlier equal string from
 * m_texts. The table fills up to 4096 texts, and clear empties it together with the rows.
 */
#include "LiveEventModel.h"
#include "LiveEventRows.h"

namespace {
constexpr int kSharedTexts = 4096; // distinct texts kept once; beyond, each row keeps its own
} // namespace

LiveEventModel::LiveEventModel(QObject* parent)
    : CompactRowModel(
          {"", "EnrollNo", "VerifyMode", "InOut", "DateTime", "IP", "Port", "DevID", "SerialNo", "RootIP"},
          parent) {}

// Returning the stored QString makes equal texts share one buffer through implicit sharing. Once
// the table is full, new texts are returned as given.
QString LiveEventModel::shared(const QString& text) {
    const auto it = m_texts.constFind(text);
    if (it != m_texts.cend())
        return *it;
    if (m_texts.size() < kSharedTexts)
        m_texts.insert(text, text);
    return text;
}

void LiveEventModel::append(Row row) {
    row.ip = shared(row.ip);
    row.serialText = shared(row.serialText);
    row.rootIP = shared(row.rootIP);
    CompactRowModel::append(std::move(row));
}

void LiveEventModel::clear() {
    CompactRowModel::clear();
    m_texts.clear();
}

QStringList LiveEventModel::texts(int i) const {
    const Row& r = row(i);
    // Only shown as it reads: a local time would consult the system's zone file for every cell painted.
    const QDateTime t(r.date, r.clock, Qt::UTC);
    return r.fk ? LiveEventRows::FkRow(r.n, r.enrollNo, r.verifyMode, r.inOut, t, r.ip, r.port, r.devId,
                                       r.serialText, r.rootIP)
                : LiveEventRows::FpRow(r.n, r.enrollNo, r.verifyMode, r.inOut, t, r.ip, r.port, r.devId,
                                       r.serialNo);
}

// A column past the end of the row's texts gives an empty string.
QString LiveEventModel::text(int i, int column) const {
    return texts(i).value(column);
}

// Column 0 keeps the view's default alignment.
QVariant LiveEventModel::alignment(int column) const {
    return column > 0 ? QVariant(Qt::AlignHCenter | Qt::AlignTop) : QVariant();
}
