#pragma once

#include <QAbstractTableModel>
#include <QStringList>
#include <iterator>
#include <vector>

// A read-only list over compact rows: a row keeps a few numbers and its texts are made only while it is
// shown, so a list of a hundred thousand rows costs little per row. Rows can come in batches, so a view
// lays itself out once per batch rather than once per row.
template <typename Row> class CompactRowModel : public QAbstractTableModel {
public:
    explicit CompactRowModel(QStringList headers, QObject* parent = nullptr)
        : QAbstractTableModel(parent), m_headers(std::move(headers)) {}

    void append(Row row) {
        const int at = int(m_rows.size());
        beginInsertRows({}, at, at);
        m_rows.push_back(std::move(row));
        endInsertRows();
    }
    // Appends the batch and leaves it empty.
    void append(std::vector<Row>& batch) {
        if (batch.empty())
            return;
        const int at = int(m_rows.size());
        beginInsertRows({}, at, at + int(batch.size()) - 1);
        m_rows.insert(m_rows.end(), std::make_move_iterator(batch.begin()),
                      std::make_move_iterator(batch.end()));
        endInsertRows();
        batch.clear();
    }
    void clear() {
        beginResetModel();
        m_rows = {};
        endResetModel();
    }
    const Row& row(int i) const { return m_rows[size_t(i)]; }

    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : int(m_rows.size());
    }
    int columnCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : int(m_headers.size());
    }
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override {
        if (!index.isValid() || index.row() >= rowCount())
            return {};
        if (role == Qt::DisplayRole)
            return text(index.row(), index.column());
        if (role == Qt::TextAlignmentRole)
            return alignment(index.column());
        return {};
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
            section < m_headers.size())
            return m_headers[section];
        return QAbstractTableModel::headerData(section, orientation, role);
    }

protected:
    // The text of one cell of row i.
    virtual QString text(int i, int column) const = 0;
    virtual QVariant alignment(int column) const {
        Q_UNUSED(column);
        return {};
    }

private:
    QStringList m_headers;
    std::vector<Row> m_rows;
};
