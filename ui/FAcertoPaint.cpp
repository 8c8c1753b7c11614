/*
 * Paints one grid cell: row parity, then selection, then field settle its colours, and the fill
 * goes down before the dataset's text is fetched, so a cell without text still gets its
 * background.
 */
#include "data/UDM.h"
#include "ui/DbGrid.h"
#include "ui/FAcerto.h"

#include <QPainter>
#include <cstring>

namespace {
const QColor kOddRow(186, 211, 254);
const QColor kNavy(0, 0, 128);
const QColor kEditable(252, 253, 189);
} // namespace

void TFAcerto::DBGrid1DrawColumnCell(QPainter* painter, const QRect& rect, int, ReceitaField field,
                                     bool selected, int row) {
    const int recNo = DBGrid1->recNoOf(row);
    QColor fill = (recNo % 2) ? kOddRow : palette().color(QPalette::Base);
    QColor ink = palette().color(QPalette::WindowText);
    const QFont* font = &m_cellFont;
    if (selected) {
        fill = kNavy;
        ink = Qt::white;
        font = &m_cellBoldFont;
    }
    const FieldDef& def = fieldDef(field);
    // Tested after the selection, so on a selected row this column keeps its pale yellow and black
    // ink, and only the bold font shows the selection.
    if (std::strcmp(def.name, "qtd_prod_receita") == 0) {
        fill = kEditable;
        ink = Qt::black;
    }
    painter->fillRect(rect, fill);
    // One text buffer serves every cell.
    m_cellText.resize(0);
    // A record number of zero or less leaves the buffer empty, and the cell stays blank.
    if (recNo > 0)
        dataset().appendDisplayText(row, field, m_cellText);
    if (m_cellText.isEmpty())
        return;
    painter->setFont(*font);
    painter->setPen(ink);
    const QRect text = rect.adjusted(2, 2, -3, 0);
    const int align =
        Qt::AlignTop | Qt::TextSingleLine | (def.rightAligned ? Qt::AlignRight : Qt::AlignLeft);
    painter->drawText(text, align, m_cellText);
}
