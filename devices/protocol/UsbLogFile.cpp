#include "UsbLogFile.h"
#include "WholeFile.h"

#include <QFile>

namespace UsbLogFile {

bool write(const QString& path, const QList<Protocol::LogRecord>& records, QString* error) {
    WholeFile file(path);
    if (file.open()) {
        QByteArray out = QByteArray(kSignature) + "\r\n";
        for (const Protocol::LogRecord& r : records) {
            for (int i = 0; i < Protocol::LogRecord::kFields; ++i) {
                if (i)
                    out += ',';
                out += QByteArray::number(r.v[i]);
            }
            out += "\r\n";
            if (out.size() > 1 << 20) {
                if (!file.write(out))
                    break;
                out.clear();
            }
        }
        // After a failed write this fails too, and the former file is kept.
        if (file.write(out) && file.commit())
            return true;
    }
    if (error)
        *error = file.errorString();
    return false;
}

bool read(const QString& path, QList<Protocol::LogRecord>& records, QString* error, Damage* damage) {
    records.clear();
    Damage found;
    auto fail = [&](const QString& why) {
        records.clear();
        if (damage)
            *damage = {};
        if (error)
            *error = why;
        return false;
    };
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(file.errorString());
    if (file.size() > kMaxFileBytes)
        return fail(QStringLiteral("file too large"));
    const QByteArray data = file.readAll();
    qsizetype pos = 0;
    int lineNo = 0;
    while (pos < data.size()) {
        qsizetype eol = data.indexOf('\n', pos);
        if (eol < 0)
            eol = data.size();
        QByteArrayView line(data.constData() + pos, eol - pos);
        pos = eol + 1;
        if (line.endsWith('\r'))
            line.chop(1);
        ++lineNo;
        if (lineNo == 1) {
            if (line != QByteArrayView(kSignature))
                return fail(QStringLiteral("not a terminal log file"));
            continue;
        }
        if (line.isEmpty())
            continue;
        Protocol::LogRecord r;
        int field = 0;
        bool ok = true;
        qsizetype start = 0;
        for (qsizetype i = 0; i <= line.size() && ok; ++i) {
            if (i < line.size() && line[i] != ',')
                continue;
            ok = field < Protocol::LogRecord::kFields;
            if (ok)
                r.v[field++] = line.sliced(start, i - start).toInt(&ok);
            start = i + 1;
        }
        // One damaged line loses its record only: the good records around it are the terminal's all the same.
        if (!ok || field != Protocol::LogRecord::kFields) {
            if (found.first.size() < Damage::kKept)
                found.first.append({lineNo, line.toByteArray()});
            ++found.lines;
            continue;
        }
        // A clock read that is no day and time is the terminal's, as its log gives it: the reader of the
        // records refuses and names it, and takes the others.
        records.append(r);
    }
    if (lineNo == 0)
        return fail(QStringLiteral("empty file"));
    if (damage)
        *damage = std::move(found);
    return true;
}

} // namespace UsbLogFile
