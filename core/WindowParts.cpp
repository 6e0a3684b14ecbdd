#include "WindowParts.h"
#include "ColumnFit.h"

#include <QComboBox>
#include <QEvent>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTreeWidget>
#include <optional>
#include <utility>

namespace {

class LinesBox : public QScrollArea {
public:
    LinesBox(QLabel* label, int lines) : m_label(label), m_lines(lines) {
        setObjectName(label->objectName() + QStringLiteral("Box"));
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        setWidgetResizable(true);
        setWidget(label);
        // Drawn on the window as a plain label is.
        viewport()->setAutoFillBackground(false);
        label->setAutoFillBackground(false);
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QScrollArea::resizeEvent(event);
        fit();
    }
    void showEvent(QShowEvent* event) override {
        QScrollArea::showEvent(event);
        fit();
    }
    // A new text asks its parent, the viewport, for a new layout.
    bool viewportEvent(QEvent* event) override {
        if (event->type() == QEvent::LayoutRequest) {
            fit();
            QScrollArea::event(event); // the label takes the height of its new text
        }
        return QScrollArea::viewportEvent(event);
    }

private:
    // Where the window lies in a body that scrolls (sideways, where narrower than the window): the width the
    // body shows of it from the box's left edge on, and the window's own from there. None in a window shown
    // whole.
    std::optional<std::pair<int, int>> shownAndWhole() const {
        for (QWidget* p = parentWidget(); p; p = p->parentWidget()) {
            auto* body = qobject_cast<QScrollArea*>(p);
            if (body && body->widget() && body->widget()->isAncestorOf(this)) {
                const int left = mapTo(body->widget(), QPoint(0, 0)).x();
                return std::pair{body->viewport()->width() - left, body->widget()->width() - left};
            }
        }
        return std::nullopt;
    }
    void fit() {
        // In a window scrolled sideways the box ends where the part shown ends, its scroll bar in view; with
        // too little shown to read a line in, it keeps its width, scrolled to with the window.
        const auto shown = shownAndWhole();
        const bool bounded = shown && shown->first < shown->second &&
                             shown->first >= 20 * m_label->fontMetrics().averageCharWidth();
        setMaximumWidth(bounded ? shown->first : QWIDGETSIZE_MAX);
        const QMargins margins = m_label->contentsMargins();
        const int edges = 2 * m_label->margin() + margins.top() + margins.bottom();
        const int line = m_label->fontMetrics().lineSpacing();
        setFixedHeight(
            qBound(line + edges, m_label->heightForWidth(viewport()->width()), m_lines * line + edges) +
            2 * frameWidth());
    }
    QLabel* m_label;
    int m_lines;
};

} // namespace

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

QWidget* linesBox(QLabel* label, int lines) {
    return new LinesBox(label, lines);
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
