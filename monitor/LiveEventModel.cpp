#include "LiveEventModel.h"
#include "LiveEventRows.h"

namespace {
const char* const kHeaders[] = {"",   "EnrollNo", "VerifyMode", "InOut",    "DateTime",
                                "IP", "Port",     "DevID",      "SerialNo", "RootIP"};
constexpr int kSharedTexts = 4096; // distinct texts kept once; beyond, each row keeps its own
} // namespace

LiveEventModel::LiveEventModel(QObject* parent) : QAbstractTableModel(parent) {}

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
    const int at = int(m_rows.size());
    beginInsertRows({}, at, at);
    m_rows.push_back(std::move(row));
    endInsertRows();
}

void LiveEventModel::clear() {
    beginResetModel();
    m_rows = {};
    m_texts.clear();
    endResetModel();
}

QStringList LiveEventModel::texts(int i) const {
    const Row& r = m_rows[size_t(i)];
    const QDateTime t(r.date, r.clock);
    return r.fk ? LiveEventRows::FkRow(r.n, r.enrollNo, r.verifyMode, r.inOut, t, r.ip, r.port, r.devId,
                                       r.serialText, r.rootIP)
                : LiveEventRows::FpRow(r.n, r.enrollNo, r.verifyMode, r.inOut, t, r.ip, r.port, r.devId,
                                       r.serialNo);
}

int LiveEventModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

int LiveEventModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : LiveEventRows::kColumns;
}

QVariant LiveEventModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    if (role == Qt::TextAlignmentRole)
        return index.column() > 0 ? QVariant(Qt::AlignHCenter | Qt::AlignTop) : QVariant();
    if (role != Qt::DisplayRole)
        return {};
    return texts(index.row()).value(index.column());
}

QVariant LiveEventModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
        section < LiveEventRows::kColumns)
        return QString::fromLatin1(kHeaders[section]);
    return QAbstractTableModel::headerData(section, orientation, role);
}
