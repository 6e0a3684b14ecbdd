/*
 * Test helpers for the log-collection tests. ScriptedLog is a LogReader whose records, failing
 * read, and answers to load, clear and enable are all set by the test. Punch builds log records,
 * and the table and folder readers turn database rows and files into plain text lists that compare
 * directly. The scripted reader keeps one read position, and loadLog resets it, so each load
 * replays the records from the first. clearLog empties the records only when it answers true.
 */
#pragma once

#include "Database.h"
#include "LogCollection.h"

#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QStringList>
#include <functional>
#include <ostream>

// Readable failure output.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}
// Lets a failed comparison of byte arrays print as quoted text.
inline void PrintTo(const QByteArray& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

// A scripted punch log: the records, where the read breaks off, and how load and clear answer.
class ScriptedLog : public LogReader {
public:
    QList<LogRecord> records;
    qsizetype failAt = -1; // index of the record whose read fails
    Step loadAnswer = Step::Record;
    bool clearAnswer = true;
    int clears = 0;

    Step loadLog() override {
        m_pos = 0;
        return loadAnswer;
    }
    Step nextRecord(LogRecord& record) override {
        // This is checked before the end test, so a failAt equal to records.size() fails where End
        // would come. The default of -1 never matches, because m_pos starts at 0 and only grows.
        if (m_pos == failAt)
            return Step::Failed;
        if (m_pos >= records.size())
            return Step::End;
        record = records[m_pos++];
        return Step::Record;
    }
    std::function<void()> onClear; // runs as the machine is told to clear

    // clears counts every call, refused or not. onClear runs before the records are emptied, so a
    // hook still sees the full log.
    bool clearLog() override {
        ++clears;
        if (onClear)
            onClear();
        if (clearAnswer)
            records.clear();
        return clearAnswer;
    }
    bool enableAnswer = true;
    bool enabled = true;
    bool enableDevice(bool on) override {
        // A refused call leaves enabled at its last value.
        if (enableAnswer)
            enabled = on;
        return enableAnswer;
    }
    QString failureText() const override { return QStringLiteral("refused"); }

private:
    qsizetype m_pos = 0;
};

inline LogRecord Punch(qint32 enroll, PunchTime time, qint32 verify = 1, qint32 inOut = 0) {
    return LogRecord{enroll, verify, inOut, time};
}

// Rows as "col|col|..." in insertion order, dates as ISO text, so both engines compare alike.
inline QStringList TableRows(const QString& table, const QStringList& columns) {
    // The table and column names are set into the SQL text as given. Values are then read back by
    // position, so values[i] belongs to columns[i].
    Database::Query q =
        Database::exec(QStringLiteral("SELECT %1 FROM %2 ORDER BY RowId").arg(columns.join(','), table));
    QStringList rows;
    while (q.next()) {
        QStringList values;
        for (int i = 0; i < columns.size(); ++i) {
            const QVariant v = q.value(i);
            // Lowercased so that EDate and edate are both treated as dates.
            const QString c = columns[i].toLower();
            if (v.isNull())
                values << "NULL";
            else if (c == "edate")
                values << v.toDate().toString(Qt::ISODate);
            else if (c == "vdatetime")
                values << v.toDateTime().toString(Qt::ISODate);
            else
                values << v.toString();
        }
        rows << values.join('|');
    }
    return rows;
}

inline QStringList AttendanceRows() {
    return TableRows("EmpAttendance", {"ECode", "EDate", "ETime", "McNo", "Doorid", "Enty_exit"});
}

inline QStringList RealSvrRows() {
    return TableRows("RealSvr", {"mode", "vdatetime", "machineip", "port", "machineid", "serial", "rootip",
                                 "enrollno", "EDate", "ETime", "Doorid", "Enty_exit"});
}

inline QByteArray FileBytes(const QString& folder, const QString& name) {
    QFile f(QDir(folder).filePath(name));
    // A missing file reads as "<missing>" rather than as empty, so it cannot pass for an empty
    // file.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

inline QStringList FilesIn(const QString& folder) {
    // Only plain files, sorted by name, so counts and listings are stable.
    return QDir(folder).entryList(QDir::Files, QDir::Name);
}
