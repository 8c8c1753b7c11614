/*
 * Draws the grid's data cells and supplies their line editor, leaving the decisions to the DbGrid
 * it holds. In painting, a closed dataset gets plain fills, while an open one hands the cell to
 * the grid's onDrawColumnCell handler, with focus dots and a separator line added after it. In
 * editing, createEditor announces the new QLineEdit to the grid, setEditorData fills it, and
 * eventFilter passes its events back to the grid.
 */
#include "ui/CellDelegate.h"

#include "data/ReceitaDataset.h"
#include "ui/DbGrid.h"
#include "ui/ReceitaModel.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>

namespace {
const QColor kEditableColor(252, 253, 189);
const QColor kLineColor(192, 192, 192);

// A dotted rectangle along the cell's edges that inverts what lies under
// every other pixel, so that it shows on any fill: light on navy, dark on
// the light yellow and on white.
void drawFocusDots(QPainter* painter, const QRect& cell) {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, false);
    // XOR with white flips each colour channel: the yellow (252, 253, 189) becomes (3, 2, 66). A
    // second XOR on the same pixel would restore it, so no pixel may be drawn twice.
    painter->setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    const QRect r = cell.adjusted(0, 0, -1, -1);
    auto dot = [&](int x, int y) {
        if ((x - r.left() + y - r.top()) % 2 == 0)
            painter->fillRect(x, y, 1, 1, Qt::white);
    };
    for (int x = r.left(); x <= r.right(); ++x) {
        dot(x, r.top());
        // In a rectangle one pixel high, both edges are the same row and the second dot would
        // erase the first.
        if (r.bottom() > r.top())
            dot(x, r.bottom());
    }
    // The corners belong to the loop above, so the sides start one pixel in and stop one short.
    for (int y = r.top() + 1; y < r.bottom(); ++y) {
        dot(r.left(), y);
        if (r.right() > r.left())
            dot(r.right(), y);
    }
    painter->restore();
}
} // namespace

CellDelegate::CellDelegate(DbGrid* grid) : QStyledItemDelegate(grid), m_grid(grid) {}

void CellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                         const QModelIndex& index) const {
    // Cells are separated by vertical lines only.
    const QRect cell = option.rect.adjusted(0, 0, -1, 0);
    const ReceitaModel* model = m_grid->receitaModel();
    const bool current = index == m_grid->currentIndex();
    if (!model->dataset()->active()) {
        // A closed dataset shows a blank row in the columns' own colours.
        painter->fillRect(cell, index.column() == ReceitaModel::kQuantityColumn
                                    ? kEditableColor
                                    : option.palette.color(QPalette::Base));
    } else if (!(current && m_grid->editorOpen()) && m_grid->onDrawColumnCell) {
        // The cell under an open editor is not drawn here. The clip keeps the handler off the
        // separator's pixel column.
        painter->save();
        painter->setClipRect(cell);
        m_grid->onDrawColumnCell(painter, cell, index.column(),
                                 ReceitaModel::fieldOf(index.column()), current, index.row());
        painter->restore();
        if (current && m_grid->hasFocus() && m_grid->isActiveWindow()) {
            drawFocusDots(painter, cell);
        }
    }
    painter->save();
    painter->setPen(kLineColor);
    painter->drawLine(option.rect.topRight(), option.rect.bottomRight());
    painter->restore();
}

QWidget* CellDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                    const QModelIndex& index) const {
    auto* editor = new QLineEdit(parent);
    editor->setFrame(false);
    editor->setAlignment(index.column() == ReceitaModel::kQuantityColumn ? Qt::AlignRight
                                                                         : Qt::AlignLeft);
    m_grid->editorCreated(editor);
    return editor;
}

void CellDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    auto* line = qobject_cast<QLineEdit*>(editor);
    // Reopening over uncommitted text keeps it.
    if (line && !m_grid->cellEdited())
        line->setText(index.data(Qt::EditRole).toString());
}

void CellDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                        const QModelIndex&) const {
    // One pixel narrower than the cell, so the separator stays visible beside the editor.
    editor->setGeometry(option.rect.adjusted(0, 0, -1, 0));
}

bool CellDelegate::eventFilter(QObject* object, QEvent* event) {
    auto* editor = qobject_cast<QLineEdit*>(object);
    if (!editor)
        return false;
    // The base class filter is not called, so its own handling of Tab, Enter, Escape and focus
    // loss does not run.
    return m_grid->editorEvent(editor, event);
}
