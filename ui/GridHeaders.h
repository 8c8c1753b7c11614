#pragma once
#include <QColor>
#include <QHeaderView>
#include <functional>

// Title row and indicator column of the grid, both in the title colour.
inline const QColor kTitleColor(0, 64, 128);

class TitleHeader : public QHeaderView {
    Q_OBJECT
  public:
    explicit TitleHeader(QWidget* parent = nullptr);

  protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
};

// Marks the current row with an arrow, or a pencil while it is being edited.
class IndicatorHeader : public QHeaderView {
    Q_OBJECT
  public:
    enum class Mark { None, Arrow, Pencil };
    explicit IndicatorHeader(QWidget* parent = nullptr);
    std::function<Mark(int row)> markOf;

  protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
    QSize sizeHint() const override;
};

class QAbstractScrollArea;
// Paints the grid's top-left corner, above the indicator column and left of
// the titles, in the title colour.
void paintCornerInTitleColour(QAbstractScrollArea* grid);
