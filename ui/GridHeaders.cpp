/*
 * Draws the frame around the grid's cells in one title colour: column titles, indicator column and
 * the corner where they meet. Both headers fill their own background in paintSection, between save
 * and restore, so that pen, font and brush changes don't reach the next section. The indicator
 * keeps no marks itself but asks the markOf callback at paint time. The corner is a button of the
 * table, so an event filter takes over its painting.
 */
#include "ui/GridHeaders.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QEvent>
#include <QPainter>

namespace {
constexpr int kIndicatorWidth = 11;
const QColor kLineColor(192, 192, 192);
} // namespace

TitleHeader::TitleHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
    setSectionsClickable(false);
    setHighlightSections(false);
    setSectionResizeMode(QHeaderView::Interactive);
    setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setMinimumSectionSize(2);
}

void TitleHeader::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
    painter->save();
    painter->fillRect(rect, kTitleColor);
    painter->setPen(palette().color(QPalette::Base));
    painter->setFont(font());
    const QString title =
        model() ? model()->headerData(logicalIndex, Qt::Horizontal).toString() : QString();
    painter->drawText(rect.adjusted(2, 0, -2, 0), Qt::AlignLeft | Qt::AlignVCenter, title);
    painter->setPen(kLineColor);
    // topRight() and bottomRight() lie inside the rectangle, so the line takes the section's own
    // last pixel column.
    painter->drawLine(rect.topRight(), rect.bottomRight());
    painter->restore();
}

IndicatorHeader::IndicatorHeader(QWidget* parent) : QHeaderView(Qt::Vertical, parent) {
    setSectionsClickable(false);
    setHighlightSections(false);
    setSectionResizeMode(QHeaderView::Fixed);
    setFixedWidth(kIndicatorWidth);
}

QSize IndicatorHeader::sizeHint() const {
    // Fixed: the base class would measure the first and last hundred rows.
    return {kIndicatorWidth, defaultSectionSize()};
}

void IndicatorHeader::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
    painter->save();
    painter->fillRect(rect, kTitleColor);
    // An unset markOf is tested first, because calling an empty std::function throws.
    const Mark mark = markOf ? markOf(logicalIndex) : Mark::None;
    painter->setRenderHint(QPainter::Antialiasing, false);
    const QColor ink = palette().color(QPalette::Base);
    const QPoint c = rect.center();
    if (mark == Mark::Arrow) {
        // A small solid triangle pointing right.
        painter->setPen(Qt::NoPen);
        painter->setBrush(ink);
        // With the centre at (5, 10) the corners are (3, 6), (3, 14) and (7, 10).
        const QPoint tri[3] = {QPoint(c.x() - 2, c.y() - 4), QPoint(c.x() - 2, c.y() + 4),
                               QPoint(c.x() + 2, c.y())};
        painter->drawPolygon(tri, 3);
    } else if (mark == Mark::Pencil) {
        // A slanted pencil: body, tip.
        painter->setPen(QPen(ink, 2));
        painter->drawLine(QPoint(c.x() + 3, c.y() - 4), QPoint(c.x() - 2, c.y() + 2));
        painter->setPen(QPen(ink, 1));
        painter->drawPoint(c.x() - 3, c.y() + 4);
    }
    painter->restore();
}

namespace {
class CornerPainter : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Paint)
            return false;
        // The cast holds because the filter is installed on buttons only.
        auto* corner = static_cast<QWidget*>(watched);
        QPainter p(corner);
        p.fillRect(corner->rect(), kTitleColor);
        // True ends the event here; otherwise the button would go on to paint itself over the
        // fill.
        return true;
    }
};
} // namespace

void paintCornerInTitleColour(QAbstractScrollArea* grid) {
    // The table's corner button is its only button child.
    for (auto* corner : grid->findChildren<QAbstractButton*>(Qt::FindDirectChildrenOnly))
        corner->installEventFilter(new CornerPainter(corner));
}
