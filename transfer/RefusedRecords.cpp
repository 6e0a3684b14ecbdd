/*
 * Appends a terminal's refused punch records to hatali_kayitlar.txt in a given folder through a
 * TransferSink, writing a heading first when the file is new or empty. Each record becomes one
 * labelled line with the transfer time, machine number, enrol number and the terminal's clock
 * reading. keep() reports success only when every line was written and the file closed.
 */
#include "RefusedRecords.h"
#include "DateFormats.h"
#include "TerminalControls.h"
#include "TimeRecord.h"
#include "TransferSink.h"

#include <QDir>
#include <QFileInfo>

namespace Pelloria {

namespace RefusedRecords {

// Fields in order: the time of keeping, the machine number, the enrol number, and the terminal's
// clock as TimeRecord::readText renders it.
QString line(const QDateTime& kept, qint32 machineNumber, const PunchRecord& record) {
    return QStringLiteral("Aktarım: %1; Makine No: %2; ID NO: %3; Cihaz Saati: %4")
        .arg(DateFormats::dateTimeText(kept))
        .arg(machineNumber)
        .arg(record.enrollNumber)
        .arg(TimeRecord::readText(record.year, record.month, record.day, record.hour, record.minute,
                                  record.second));
}

bool keep(const QString& folder, qint32 machineNumber, const QList<PunchRecord>& records,
          const QDateTime& kept, QString* error) {
    const QString path = QDir(folder).filePath(kFileName);
    // Checked before the sink opens the file, since opening may create it. A file that exists but
    // is empty also gets the heading.
    const bool fresh = !QFileInfo::exists(path) || QFileInfo(path).size() == 0;
    TransferSink sink;
    bool ok = sink.open(path, false, folder, kept.date());
    if (ok && fresh)
        ok = sink.write(QStringLiteral("Tarih/Saat Hatası Nedeniyle Veri Dosyasına Yazılmayan Kayıtlar "
                                       "(Cihazdan Silinmeden Önce Cihazın Verdiği Gibi Saklandı)"));
    // Stops at the first failed write; the records after it are not written.
    for (const PunchRecord& record : records) {
        if (!ok)
            break;
        ok = sink.write(line(kept, machineNumber, record));
    }
    // Closed and on disk before the terminal may erase them.
    ok = sink.close() && ok;
    if (!ok && error)
        *error = sink.errorText();
    return ok;
}

} // namespace RefusedRecords

} // namespace Pelloria
