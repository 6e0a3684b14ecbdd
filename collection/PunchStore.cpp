#include "PunchStore.h"

#include <QDateTime>
#include <QHash>
#include <QHashFunctions>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QTime>
#include <QVariantList>
#include <algorithm>
#include <functional>

// Multi-row inserts of a few fixed sizes, each prepared once and reused. A row whose key the table holds
// already is skipped; the columns named by `returning` are read back from the rows really inserted.
class PunchStore::Inserter {
public:
    Inserter(QString table, QStringList columns, QString returning = {})
        : m_table(std::move(table)), m_columns(std::move(columns)), m_returning(std::move(returning)) {}

    void insert(const QList<QVariantList>& rows, const std::function<void(const QSqlQuery&)>& inserted = {}) {
        qsizetype at = 0;
        for (int size : {256, 32, 4, 1}) {
            while (rows.size() - at >= size) {
                QSqlQuery& q = query(size);
                int bind = 0;
                for (qsizetype r = at; r < at + size; ++r)
                    for (const QVariant& v : rows[r])
                        q.bindValue(bind++, v);
                if (!q.exec())
                    throw Database::errorOf(q.lastError());
                while (inserted && q.next())
                    inserted(q);
                q.finish();
                at += size;
            }
        }
    }

private:
    QSqlQuery& query(int rows) {
        auto it = m_queries.find(rows);
        if (it != m_queries.end())
            return **it;
        const QString one = '(' + QStringList(m_columns.size(), QStringLiteral("?")).join(',') + ')';
        QString sql = QStringLiteral("INSERT INTO %1 (%2) VALUES ").arg(m_table, m_columns.join(',')) +
                      QStringList(rows, one).join(',') + QStringLiteral(" ON CONFLICT DO NOTHING");
        if (!m_returning.isEmpty())
            sql += QStringLiteral(" RETURNING ") + m_returning;
        auto q = std::make_unique<QSqlQuery>(Database::connection());
        q->setForwardOnly(true);
        if (!q->prepare(sql))
            throw Database::errorOf(q->lastError());
        return **m_queries.insert(rows, std::shared_ptr<QSqlQuery>(std::move(q)));
    }

    QString m_table;
    QStringList m_columns;
    QString m_returning;
    QHash<int, std::shared_ptr<QSqlQuery>> m_queries;
};

namespace {

struct PunchKey {
    QString card; // case-folded: cards compare without regard to case, as the column does
    qint64 day;
    QString time;
    bool operator==(const PunchKey&) const = default;
};

size_t qHash(const PunchKey& key, size_t seed = 0) {
    return qHashMulti(seed, key.card, key.day, key.time);
}

PunchKey punchKey(const QString& card, const QDate& date, const QString& time) {
    return {card.toCaseFolded(), date.toJulianDay(), time};
}

// A null QString binds as NULL; the text columns of a download hold text, empty at least.
QVariant text(const QString& s) {
    return s.isNull() ? QVariant(QStringLiteral("")) : QVariant(s);
}

QVariant textOrNull(const QString& s, bool present) {
    return present ? text(s) : QVariant(QMetaType::fromType<QString>());
}

QVariant doorOf(const PunchRow& row) {
    return row.door ? QVariant(*row.door) : QVariant(QMetaType::fromType<qint64>());
}

} // namespace

PunchStore::PunchStore(int rowsPerTransaction)
    : m_rowsPerTransaction(qMax(1, rowsPerTransaction)),
      m_attendance(
          std::make_unique<Inserter>(QStringLiteral("EmpAttendance"),
                                     QStringList{"ECode", "EDate", "ETime", "McNo", "Doorid", "Enty_exit"},
                                     QStringLiteral("ECode, EDate, ETime"))),
      m_realSvr(std::make_unique<Inserter>(QStringLiteral("RealSvr"),
                                           QStringList{"mode", "vdatetime", "machineip", "port", "machineid",
                                                       "serial", "rootip", "enrollno", "EDate", "ETime",
                                                       "Doorid", "Enty_exit"})) {
    m_queue.reserve(m_rowsPerTransaction);
}

PunchStore::~PunchStore() = default;

void PunchStore::add(const PunchRow& row) {
    m_queue.append(row);
    if (m_queue.size() >= m_rowsPerTransaction)
        commit();
}

void PunchStore::commit() {
    if (m_queue.isEmpty())
        return;
    const QList<PunchRow> rows = std::exchange(m_queue, {});
    m_queue.reserve(m_rowsPerTransaction);

    // The first of the queued punches with a key is the one that can be inserted.
    QHash<PunchKey, qsizetype> first;
    first.reserve(rows.size());
    QList<QVariantList> attendance;
    attendance.reserve(rows.size());
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const PunchRow& row = rows[i];
        const PunchKey key = punchKey(row.card, row.date, row.timeText);
        if (!first.contains(key))
            first.insert(key, i);
        attendance.append({text(row.card), row.date, text(row.timeText), row.machineNumber, doorOf(row),
                           textOrNull(row.direction, row.door.has_value())});
    }

    Database::Transaction tx;
    QList<qsizetype> inserted;
    m_attendance->insert(attendance, [&](const QSqlQuery& q) {
        inserted.append(
            first.value(punchKey(q.value(0).toString(), q.value(1).toDate(), q.value(2).toString())));
    });
    std::sort(inserted.begin(), inserted.end());
    QList<QVariantList> realSvr;
    realSvr.reserve(inserted.size());
    for (qsizetype i : std::as_const(inserted)) {
        const PunchRow& row = rows[i];
        realSvr.append({text(row.mode), QDateTime(row.date, QTime(0, 0)), text(row.machineip), text(row.port),
                        text(row.machineid), text(QString()), text(row.rootip), text(row.card), row.date,
                        text(row.timeText), doorOf(row), textOrNull(row.direction, row.door.has_value())});
    }
    m_realSvr->insert(realSvr);
    tx.commit();
    m_committed += inserted.size();
    m_duplicates += rows.size() - inserted.size();
}
