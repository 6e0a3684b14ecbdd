#include "WindowParts.h"
#include "ColumnFit.h"

#include <QComboBox>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

namespace WindowParts {

QLineEdit* shownField(QWidget* parent, const char* name) {
    auto* e = named(new QLineEdit(parent), name);
    e->setReadOnly(true);
    return e;
}

QLineEdit* editField(QWidget* parent, const char* name, int maxLength) {
    auto* e = named(new QLineEdit(parent), name);
    e->setMaxLength(maxLength);
    return e;
}

QComboBox* comboField(QWidget* parent, const char* name, bool editable) {
    auto* c = named(new QComboBox(parent), name);
    c->setEditable(editable);
    if (editable)
        c->setInsertPolicy(QComboBox::NoInsert);
    return c;
}

QPushButton* button(QWidget* parent, const char* name, const QString& caption) {
    auto* b = named(new QPushButton(caption, parent), name);
    b->setAutoDefault(false);
    return b;
}

QLabel* messageLabel(QWidget* parent, const char* name, const QString& text) {
    auto* l = named(new QLabel(text, parent), name);
    l->setStyleSheet(QStringLiteral("color: blue;"));
    // A message longer than the window is wide goes on in a second line rather than out of view.
    l->setWordWrap(true);
    return l;
}

QLabel* heading(QWidget* parent, const QString& text) {
    auto* l = new QLabel(text, parent);
    l->setAlignment(Qt::AlignCenter);
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
    return l;
}

QLabel* heading(QWidget* parent, const char* name, const QString& text, qreal points) {
    QLabel* l = named(heading(parent, text), name);
    if (points > 0) {
        QFont f = l->font();
        f.setPointSizeF(points);
        l->setFont(f);
    }
    return l;
}

QHBoxLayout* centredRow(const QList<QPushButton*>& buttons) {
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    for (QPushButton* b : buttons)
        row->addWidget(b);
    row->addStretch(1);
    return row;
}

int twipsToPixels(int twips) {
    return twips / 15;
}

QList<int> twipsToPixels(const QList<int>& twips) {
    QList<int> pixels;
    for (int t : twips)
        pixels << twipsToPixels(t);
    return pixels;
}

void setColumns(QTreeWidget* list, const QStringList& headers, const QList<int>& twips) {
    list->setColumnCount(int(headers.size()));
    list->setHeaderLabels(headers);
    ColumnFit::apply(list, twipsToPixels(twips));
}

} // namespace WindowParts
