#include "PunchStore.h"

#include <QDateTime>
#include <QHashFunctions>
#include <QSet>
#include <QSqlError>
#include <QTime>

// Multi-row inserts of a few fixed sizes, each prepared once and reused.
class PunchStore::Inserter {
public:
    Inserter(QString table, QStringList columns) : m_table(std::move(table)), m_columns(std::move(columns)) {}

    void insert(const QList<QVariantList>& rows) {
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
        const QString sql = QStringLiteral("INSERT INTO %1 (%2) VALUES ").arg(m_table, m_columns.join(',')) +
                            QStringList(rows, one).join(',');
        auto q = std::make_unique<QSqlQuery>(Database::connection());
        if (!q->prepare(sql))
            throw Database::errorOf(q->lastError());
        return **m_queries.insert(rows, std::shared_ptr<QSqlQuery>(std::move(q)));
    }

    QString m_table;
    QStringList m_columns;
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

bool isPostgres() {
    return Database::engine() == Database::Engine::PostgreSQL;
}

// A PostgreSQL array literal, bound as one value: every element quoted, quotes and backslashes escaped.
QString arrayLiteral(const QStringList& items) {
    QStringList quoted;
    quoted.reserve(items.size());
    for (QString item : items)
        quoted << '"' + item.replace('\\', QStringLiteral("\\\\")).replace('"', QStringLiteral("\\\"")) + '"';
    return '{' + quoted.join(',') + '}';
}

QVariant textOrNull(const QString& s, bool present) {
    return present ? text(s) : QVariant(QMetaType::fromType<QString>());
}

} // namespace

PunchStore::PunchStore(int batchSize, int rowsPerTransaction)
    : m_batchSize(qMax(1, batchSize)), m_rowsPerTransaction(qMax(batchSize, rowsPerTransaction)),
      m_attendance(
          std::make_unique<Inserter>(QStringLiteral("EmpAttendance"),
                                     QStringList{"ECode", "EDate", "ETime", "McNo", "Doorid", "Enty_exit"})),
      m_realSvr(std::make_unique<Inserter>(QStringLiteral("RealSvr"),
                                           QStringList{"mode", "vdatetime", "machineip", "port", "machineid",
                                                       "serial", "rootip", "enrollno", "EDate", "ETime",
                                                       "Doorid", "Enty_exit"})) {
    m_batch.reserve(m_batchSize);
}

PunchStore::~PunchStore() {
    // The queries go before the transaction rolls back what was not committed.
    m_duplicateQuery.reset();
    m_attendance.reset();
    m_realSvr.reset();
    m_tx.reset();
}

void PunchStore::add(const PunchRow& row) {
    if (!m_tx)
        m_tx.emplace();
    m_batch.append(row);
    ++m_sinceCommit;
    if (m_batch.size() >= m_batchSize)
        storeBatch();
    if (m_sinceCommit >= m_rowsPerTransaction)
        commit();
}

void PunchStore::commit() {
    if (!m_batch.isEmpty())
        storeBatch();
    if (m_tx)
        m_tx->commit();
    m_tx.reset();
    m_committed += m_uncommitted;
    m_uncommitted = 0;
    m_sinceCommit = 0;
}

QSqlQuery& PunchStore::duplicateQuery() {
    if (!m_duplicateQuery) {
        const QString one = QStringLiteral("(ECode = ? AND EDate = ? AND ETime = ?)");
        // PostgreSQL plans a long OR list once, while the table may still be empty, and then scans the
        // grown table per batch; three array values joined against the index stay cheap.
        const QString sql =
            isPostgres()
                ? QStringLiteral("SELECT e.ECode, e.EDate, e.ETime FROM EmpAttendance e "
                                 "JOIN unnest(CAST(? AS citext[]), CAST(? AS date[]), CAST(? AS text[])) "
                                 "AS k(c, d, t) ON e.ECode = k.c AND e.EDate = k.d AND e.ETime = k.t")
                : QStringLiteral("SELECT ECode, EDate, ETime FROM EmpAttendance WHERE ") +
                      QStringList(m_batchSize, one).join(QStringLiteral(" OR "));
        m_duplicateQuery = std::make_unique<QSqlQuery>(Database::connection());
        m_duplicateQuery->setForwardOnly(true);
        if (!m_duplicateQuery->prepare(sql))
            throw Database::errorOf(m_duplicateQuery->lastError());
    }
    return *m_duplicateQuery;
}

void PunchStore::storeBatch() {
    const QList<PunchRow> batch = std::exchange(m_batch, {});
    m_batch.reserve(m_batchSize);

    // Punches repeated inside the batch count once.
    QSet<PunchKey> seen;
    QList<const PunchRow*> candidates;
    for (const PunchRow& row : batch) {
        const PunchKey key = punchKey(row.card, row.date, row.timeText);
        if (seen.contains(key)) {
            ++m_duplicates;
            continue;
        }
        seen.insert(key);
        candidates.append(&row);
    }

    // One query asks for every candidate; a short batch repeats its last punch to fill the statement.
    QSqlQuery& q = duplicateQuery();
    if (isPostgres()) {
        QStringList cards, days, times;
        for (const PunchRow* row : std::as_const(candidates)) {
            cards << row->card;
            days << row->date.toString(Qt::ISODate);
            times << row->timeText;
        }
        q.bindValue(0, arrayLiteral(cards));
        q.bindValue(1, arrayLiteral(days));
        q.bindValue(2, arrayLiteral(times));
    } else {
        for (int i = 0; i < m_batchSize; ++i) {
            const PunchRow& row = *candidates[qMin<qsizetype>(i, candidates.size() - 1)];
            q.bindValue(3 * i, row.card);
            q.bindValue(3 * i + 1, row.date);
            q.bindValue(3 * i + 2, row.timeText);
        }
    }
    if (!q.exec())
        throw Database::errorOf(q.lastError());
    QSet<PunchKey> stored;
    while (q.next())
        stored.insert(punchKey(q.value(0).toString(), q.value(1).toDate(), q.value(2).toString()));
    q.finish();

    QList<QVariantList> attendance, realSvr;
    for (const PunchRow* row : std::as_const(candidates)) {
        if (stored.contains(punchKey(row->card, row->date, row->timeText))) {
            ++m_duplicates;
            continue;
        }
        const QVariant door = row->door ? QVariant(*row->door) : QVariant(QMetaType::fromType<qint64>());
        const QVariant direction = textOrNull(row->direction, row->door.has_value());
        attendance.append(
            {text(row->card), row->date, text(row->timeText), row->machineNumber, door, direction});
        realSvr.append({text(row->mode), QDateTime(row->date, QTime(0, 0)), text(row->machineip),
                        text(row->port), text(row->machineid), text(QString()), text(row->rootip),
                        text(row->card), row->date, text(row->timeText), door, direction});
    }
    m_attendance->insert(attendance);
    m_realSvr->insert(realSvr);
    m_uncommitted += attendance.size();
}
