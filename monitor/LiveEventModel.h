#pragma once

#include "CompactRowModel.h"

#include <QDateTime>
#include <QHash>
#include <QString>

struct LiveEventRow {
    qint64 n = 0;
    qint32 enrollNo = 0, verifyMode = 0, inOut = 0, port = 0, devId = 0, serialNo = 0;
    QDate date;
    QTime clock;
    bool fk = true;
    QString ip, serialText, rootIP;
};

// One page of the live event list: the addresses and serial texts that repeat from event to event are
// kept once.
class LiveEventModel : public CompactRowModel<LiveEventRow> {
    Q_OBJECT
public:
    using Row = LiveEventRow;

    explicit LiveEventModel(QObject* parent = nullptr);

    void append(Row row);
    void clear();
    // The texts of row i, as LiveEventRows gives them.
    QStringList texts(int i) const;

protected:
    QString text(int i, int column) const override;
    QVariant alignment(int column) const override;

private:
    QString shared(const QString& text);

    QHash<QString, QString> m_texts;
};
