#include "TimeRecord.h"
#include "DeviceTexts.h"

namespace TimeRecord {

namespace {

QString twoDigits(int value) {
    const QString text = QString::number(value);
    return text.size() == 1 ? QLatin1Char('0') + text : text;
}

} // namespace

QString enrollField(qint64 enrollNumber) {
    const QString text = QString::number(enrollNumber);
    if (text.size() < 5)
        return QString(5 - text.size(), QLatin1Char('0')) + text;
    if (text.size() <= 8)
        return text.right(5);
    return text;
}

QString line(qint64 enrollNumber, int year, int month, int day, int hour, int minute, bool exitTerminal,
             qint32 machineNumber) {
    QString out = enrollField(enrollNumber);
    out += QLatin1Char(',') + twoDigits(hour) + QLatin1Char(':') + twoDigits(minute);
    out += QLatin1Char(',') + twoDigits(day) + twoDigits(month) + QString::number(year).mid(2);
    out += exitTerminal ? QLatin1String(",0,") : QLatin1String(",1,");
    out += ZeroPad(machineNumber, 3);
    return out;
}

bool isExit(const QString& directionCell) {
    return directionCell == QStringLiteral("ÇIKIŞ");
}

QString backupFileName(const QDate& date) {
    return QStringLiteral("%1&%2&%3.txt").arg(date.day()).arg(date.month()).arg(date.year());
}

QStringList faceExportItems(const QString& text) {
    QStringList items;
    int i = 0;
    const int n = text.size();
    while (i < n) {
        QString item;
        if (text.at(i) == QLatin1Char('"')) {
            const int close = text.indexOf(QLatin1Char('"'), i + 1);
            const int end = close < 0 ? n : close;
            item = text.mid(i + 1, end - i - 1);
            i = close < 0 ? n : close + 1;
            // Whatever follows the closing quote up to the delimiter is not part of the item.
            while (i < n && text.at(i) != QLatin1Char(',') && text.at(i) != QLatin1Char('\r') &&
                   text.at(i) != QLatin1Char('\n'))
                ++i;
        } else {
            int j = i;
            while (j < n && text.at(j) != QLatin1Char(',') && text.at(j) != QLatin1Char('\r') &&
                   text.at(j) != QLatin1Char('\n'))
                ++j;
            item = text.mid(i, j - i);
            i = j;
        }
        items.append(item);
        if (i < n && text.at(i) == QLatin1Char(','))
            ++i;
        else
            while (i < n && (text.at(i) == QLatin1Char('\r') || text.at(i) == QLatin1Char('\n')))
                ++i;
    }
    return items;
}

QString faceImportLine(const QString& item) {
    // Positions count from 1 as the export's columns do; a missing TAB sends the walk back to the start.
    int pos = 1;
    const auto nextColumn = [&] {
        const int tab = item.indexOf(QLatin1Char('\t'), pos - 1);
        pos = tab < 0 ? 1 : tab + 2;
    };
    const auto take = [&](int count) { return item.mid(pos - 1, count); };
    QString col2, enroll, col5, year, month, day, hour, minute;
    for (int column = 2; column <= 10; ++column) {
        nextColumn();
        switch (column) {
        case 2:
            col2 = take(1);
            break;
        case 3:
            pos += 3;
            enroll = take(5);
            break;
        case 5:
            col5 = take(1);
            break;
        case 10:
            year = take(4);
            pos += 5;
            month = take(2);
            pos += 3;
            day = take(2);
            pos += 3;
            hour = take(2);
            pos += 3;
            minute = take(2);
            break;
        default:
            break;
        }
    }
    return enroll + QLatin1Char(',') + hour + QLatin1Char(':') + minute + QLatin1Char(',') + day + month +
           year + QLatin1Char(',') + col5 + QLatin1Char(',') + col2;
}

} // namespace TimeRecord
