#pragma once

#include <QAbstractTableModel>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <vector>

// One page of the live event list as a model over compact rows: the column texts are made when a row is
// shown, and the addresses and serial texts that repeat from event to event are kept once.
class LiveEventModel : public QAbstractTableModel {
    Q_OBJECT
public:
    struct Row {
        qint64 n = 0;
        qint32 enrollNo = 0, verifyMode = 0, inOut = 0, port = 0, devId = 0, serialNo = 0;
        QDate date;
        QTime clock;
        bool fk = true;
        QString ip, serialText, rootIP;
    };

    explicit LiveEventModel(QObject* parent = nullptr);

    void append(Row row);
    void clear();
    const Row& row(int i) const { return m_rows[size_t(i)]; }
    // The texts of row i, as LiveEventRows gives them.
    QStringList texts(int i) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QString shared(const QString& text);

    std::vector<Row> m_rows;
    QHash<QString, QString> m_texts;
};
