/*
 * Shows the dataset's rows in a table and keeps the current cell and the dataset's current record
 * in step in both directions. Typed text waits in the cell editor until leaveCell writes it to the
 * field and, on a change of row, posts the record; this comes before the move, so that a refusal
 * can stop it. Work the dataset may refuse runs inside guarded, whose false result means it did
 * not end normally. m_editor and m_cellEdited tell whether text is waiting, while m_syncing and
 * m_removingRows keep moves that the dataset caused from being sent back to it.
 */
#include "ui/DbGrid.h"

#include "data/Ansi.h"
#include "data/Errors.h"
#include "data/MessageBox.h"
#include "data/ReceitaDataset.h"
#include "ui/CellDelegate.h"
#include "ui/GridHeaders.h"
#include "ui/Guard.h"
#include "ui/ReceitaModel.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollBar>
#include <QTimer>

namespace {
constexpr int kQty = ReceitaModel::kQuantityColumn;

bool isQuantityChar(QChar c) {
    return c == QLatin1Char('+') || c == QLatin1Char('-') || c.isDigit();
}

// Codes below 32 and 127 are keys such as Enter, Tab, Escape and Backspace; combinations with Ctrl
// or Alt are left for shortcuts.
bool isPrintable(const QKeyEvent* e) {
    const QString t = e->text();
    return t.size() == 1 && t[0].unicode() >= 32 && t[0].unicode() != 127 &&
           !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
}
} // namespace

DbGrid::DbGrid(ReceitaDataset* dataset, QWidget* parent)
    : QTableView(parent), m_dataset(dataset), m_model(new ReceitaModel(dataset, this)),
      m_delegate(new CellDelegate(this)) {
    setHorizontalHeader(new TitleHeader(this));
    auto* indicator = new IndicatorHeader(this);
    // Only the current row carries a mark, and none while the dataset is inactive.
    indicator->markOf = [this](int row) {
        if (row != currentIndex().row() || !m_dataset->active())
            return IndicatorHeader::Mark::None;
        return m_dataset->state() == ReceitaDataset::State::Edit ? IndicatorHeader::Mark::Pencil
                                                                 : IndicatorHeader::Mark::Arrow;
    };
    setVerticalHeader(indicator);
    setModel(m_model);
    setItemDelegate(m_delegate);
    setSelectionMode(QAbstractItemView::NoSelection);
    // With no triggers set, editing starts only through openEditor, which decides whether the cell
    // may be edited.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(false);
    setWordWrap(false);
    setTabKeyNavigation(true);
    setCornerButtonEnabled(false);
    setAutoScroll(false);
    // Scrolling by item makes the vertical scroll bar's value a row number, which showFromRow and
    // alignTopRow rely on.
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    connect(dataset, &ReceitaDataset::reset, this, &DbGrid::resetFromDataset);
    connect(dataset, &ReceitaDataset::currentMoved, this, [this] { syncToDataset(); });
    // Connected after setModel, so the view has dealt with the removal before the flag is dropped.
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, [this] { m_removingRows = false; });
    connect(dataset, &ReceitaDataset::stateChanged, this,
            [this] { verticalHeader()->viewport()->update(); });
    // A dataset opened before the grid was built sends it no reset, so the first positioning is
    // done here.
    resetFromDataset();
}

// Rows count from 0 and records from 1; 0 stands for a row that holds no record.
int DbGrid::recNoOf(int row) const {
    return m_model->hasRow(row) ? row + 1 : 0;
}

void DbGrid::resetFromDataset() {
    // Rows were replaced: the view's reset has already dropped the editor and
    // the typed text with it.
    m_editor = nullptr;
    m_cellEdited = false;
    syncToDataset();
}

void DbGrid::syncToDataset() {
    // Record 5 is row 4. A record number of 0 would give -1 and is raised to row 0.
    const int row = std::max(0, m_dataset->recNo() - 1);
    const QModelIndex target = m_model->index(row, m_column);
    if (target != currentIndex()) {
        // setCurrentIndex runs currentChanged before it returns; the flag keeps that from calling
        // setRecNo for a move the dataset has already made.
        m_syncing = true;
        setCurrentIndex(target);
        m_syncing = false;
    }
    showCurrent();
}

void DbGrid::showCurrent() {
    const QModelIndex cur = currentIndex();
    if (cur.isValid())
        scrollTo(cur);
}

// rowAt gives -1 when no row lies at the top, and this then reads as row 0.
int DbGrid::firstRowShown() const {
    return std::max(0, rowAt(0));
}

void DbGrid::showFromRow(int row) {
    // One step per row: the top row is never left half under the titles.
    verticalScrollBar()->setValue(row);
    // May scroll away from the requested row again, since the current cell has precedence.
    showCurrent();
}

void DbGrid::alignTopRow() {
    // At the end of the list the view lines the last row up with the bottom
    // edge, which leaves the top row half under the titles. The grid shows
    // whole rows from the top instead; the space left below stays blank.
    const QScrollBar* bar = verticalScrollBar();
    QHeaderView* rows = verticalHeader();
    // Only the end of the scroll range needs correcting. The last test keeps the row number within
    // the rows there are.
    if (bar->maximum() <= 0 || bar->value() != bar->maximum() || bar->value() >= rows->count())
        return;
    // With ten rows of 20 and a view 110 high, the view stops at offset 90, in the middle of a
    // row. Row 5 starts at 100, so dy is -10 and the cells move up to match the header.
    const int before = rows->offset();
    rows->setOffsetToSectionPosition(bar->value());
    if (const int dy = before - rows->offset())
        viewport()->scroll(0, dy);
}

void DbGrid::scrollContentsBy(int dx, int dy) {
    QTableView::scrollContentsBy(dx, dy);
    alignTopRow();
}

// A new layout lets the base class set its own offset again, just as scrolling does, so the
// alignment is repeated after both.
void DbGrid::updateGeometries() {
    QTableView::updateGeometries();
    alignTopRow();
}

void DbGrid::rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) {
    // The view would make the row above current; the dataset decides instead.
    m_removingRows = true;
    QTableView::rowsAboutToBeRemoved(parent, start, end);
}

void DbGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QTableView::currentChanged(current, previous);
    // Remembered so that syncToDataset stays in the same column when the dataset moves to another
    // record.
    if (current.isValid())
        m_column = current.column();
    // Only a change of row made in the view is passed on. A move within the row concerns no other
    // record, and a row without a record has no number to set.
    if (!m_syncing && !m_removingRows && current.isValid() && m_model->hasRow(current.row()) &&
        current.row() != previous.row())
        guarded([&] { m_dataset->setRecNo(current.row() + 1); });
    // Every move of the current cell brings it into view, not just typing.
    if (current.isValid() && !m_removingRows)
        scrollTo(current);
    verticalHeader()->viewport()->update();
    viewport()->update();
}

void DbGrid::editorCreated(QLineEdit* editor) {
    m_editor = editor;
    // textEdited comes from typing and not from setText, so filling the editor with the cell's
    // value does not put the dataset into edit.
    connect(editor, &QLineEdit::textEdited, this, &DbGrid::editorTextEdited);
}

void DbGrid::editorTextEdited() {
    if (m_cellEdited)
        return;
    // Set before edit() is called, so a further textEdited during that call returns at once. If
    // edit() is refused, the editor closes and the typed text goes with it.
    m_cellEdited = true;
    // Editing an empty list would add a row, which the dataset refuses.
    if (!guarded([&] { m_dataset->edit(); })) {
        m_cellEdited = false;
        closeCellEditor();
    }
}

// An editor that was opened but not typed in writes nothing. The flag is cleared after
// setFieldText, so if that call throws, the text still counts as waiting.
void DbGrid::commitEditor() {
    if (!m_editor || !m_cellEdited)
        return;
    m_dataset->setFieldText(ReceitaModel::fieldOf(currentIndex().column()),
                            ansi::fromUtf16Exact(m_editor->text()));
    m_cellEdited = false;
}

// Discards the text; call commitEditor first to keep it. m_editor is cleared before closing, so
// that events from the vanishing editor are no longer taken for the active one's.
void DbGrid::closeCellEditor() {
    QLineEdit* editor = m_editor;
    m_editor = nullptr;
    m_cellEdited = false;
    if (editor)
        closeEditor(editor, QAbstractItemDelegate::NoHint);
}

void DbGrid::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) {
    // However the editor goes, its text goes with it.
    if (editor == m_editor) {
        m_editor = nullptr;
        m_cellEdited = false;
    }
    // While a message box is up the window is not active: the view would
    // not take the focus back from its editor, and once the editor is gone
    // the window's next activation would hand the focus to the first
    // control in tab order.
    if (editor && !editor->hasFocus() && window()->focusWidget() == editor)
        setFocus(Qt::ActiveWindowFocusReason);
    QTableView::closeEditor(editor, hint);
}

// The order matters: the text must be in the field before the record is posted. Callers must run
// this before they change the current cell, because the text is written to the current column.
void DbGrid::leaveCell(bool rowChanges) {
    commitEditor();
    if (m_editor)
        closeCellEditor();
    if (rowChanges)
        m_dataset->post();
}

void DbGrid::moveTo(const QModelIndex& target) {
    const QModelIndex cur = currentIndex();
    if (!target.isValid() || target == cur)
        return;
    leaveCell(target.row() != cur.row());
    setCurrentIndex(target);
    scrollTo(target);
}

// Stays in the row, so nothing is posted. If the cell is already in this column, its text is saved
// and the editor stays open.
void DbGrid::selectQuantityColumn() {
    commitEditor();
    if (currentIndex().column() == kQty)
        return;
    if (m_editor)
        closeCellEditor();
    const QModelIndex target = m_model->index(std::max(0, currentIndex().row()), kQty);
    m_syncing = true;
    setCurrentIndex(target);
    m_syncing = false;
    scrollTo(target);
}

// Tab stops only at quantities. From another column, Tab goes to the quantity in the same row and
// the next Tab to the row below; backwards it goes to the row above from whichever column. In the
// first row, going back does nothing.
void DbGrid::tabMove(bool forward) {
    const QModelIndex cur = currentIndex();
    if (!m_model->hasRow(cur.row()))
        return;
    const int last = m_model->rowCount() - 1;
    int row = cur.row();
    if (forward) {
        if (cur.column() == kQty) {
            if (row == last) {
                // Past the last row, Tab adds a record; the one being left is posted first.
                leaveCell(true);
                m_dataset->insert();
                return;
            }
            ++row;
        }
    } else {
        if (row == 0)
            return;
        --row;
    }
    moveTo(m_model->index(row, kQty));
}

bool DbGrid::focusNextPrevChild(bool next) {
    guarded([&] { tabMove(next); });
    showCurrent();
    // True even when the move was refused or there was nowhere to go, so Tab does not take the
    // focus out of the grid.
    return true;
}

QModelIndex DbGrid::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
    const QModelIndex cur = currentIndex();
    if (!m_dataset->active())
        return cur;
    // Down on the last row posts the record and adds a new one, as Tab does from the last
    // quantity.
    if (action == MoveDown && cur.row() == m_model->rowCount() - 1) {
        guarded([&] {
            leaveCell(true);
            m_dataset->insert();
        });
        showCurrent();
        return cur;
    }
    const QModelIndex target = QTableView::moveCursor(action, modifiers);
    if (!target.isValid() || target == cur)
        return cur;
    // The text is saved before the base class is told the target. Returning the starting index on
    // a refusal leaves the current cell where it is.
    if (!guarded([&] { leaveCell(target.row() != cur.row()); })) {
        showCurrent();
        return cur;
    }
    return target;
}

void DbGrid::openEditor() {
    const QModelIndex cur = currentIndex();
    if (m_editor || !(m_model->flags(cur) & Qt::ItemIsEditable))
        return;
    // The cell is brought into view first, so that the editor opens on a visible place.
    scrollTo(cur);
    edit(cur);
}

void DbGrid::deleteCurrentRow() {
    if (m_dataset->isEmpty())
        return;
    MessageRequest request;
    request.owner = window();
    request.text = QStringLiteral("Delete record?");
    request.caption = QStringLiteral("Confirm");
    request.icon = MbIcon::None;
    request.buttons = MbButtons::OkCancel;
    MessageBoxes* boxes = messageBoxes();
    if (boxes && boxes->show(request) != MbResult::Ok)
        return;
    // Closes the editor without posting, since the record is about to be deleted.
    leaveCell(false);
    m_dataset->deleteRecord();
}

void DbGrid::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    if (key == Qt::Key_Insert && !ctrl && m_dataset->active()) {
        guarded([&] { m_dataset->insert(); });
        return;
    }
    if (key == Qt::Key_Delete && ctrl) {
        guarded([&] { deleteCurrentRow(); });
        return;
    }
    if (currentIndex().column() == kQty && m_dataset->active()) {
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_F2) {
            openEditor();
            return;
        }
        if (isPrintable(event)) {
            if (!isQuantityChar(event->text()[0])) {
                QApplication::beep();
                return;
            }
            // The key that starts the editing is also sent to the new editor, so its character is
            // not lost: typing 7 opens the cell and enters 7. m_editor is still null if no editor
            // opened.
            openEditor();
            if (m_editor)
                QApplication::sendEvent(m_editor, event);
            return;
        }
    }
    QTableView::keyPressEvent(event);
}

// Handles the active editor's events and returns true for those settled here. Events from an
// editor already given up, such as the loss of focus while it closes, are left alone.
bool DbGrid::editorEvent(QLineEdit* editor, QEvent* event) {
    if (editor != m_editor)
        return false;
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        switch (key->key()) {
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            guarded([&] {
                // Shift+Tab can arrive as Key_Backtab or as Key_Tab with Shift; both go backwards.
                tabMove(key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier));
            });
            showCurrent();
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Enter writes the text to the field but does not post, so the record stays open for
            // more changes.
            guarded([&] {
                commitEditor();
                closeCellEditor();
            });
            showCurrent();
            return true;
        case Qt::Key_Escape:
            // The editor drops its text; the key goes on to the window.
            closeCellEditor();
            return false;
        case Qt::Key_Delete:
            if (key->modifiers() & Qt::ControlModifier) {
                guarded([&] { deleteCurrentRow(); });
                return true;
            }
            return false;
        case Qt::Key_Insert:
            guarded([&] {
                leaveCell(true);
                m_dataset->insert();
            });
            return true;
        default:
            break;
        }
        if (isPrintable(key) && !isQuantityChar(key->text()[0])) {
            QApplication::beep();
            return true;
        }
        return false;
    }
    if (event->type() == QEvent::FocusOut) {
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason ||
            reason == Qt::MenuBarFocusReason)
            return false;
        // Focus that stays within the grid does not end the editing.
        QWidget* now = QApplication::focusWidget();
        if (now && (now == this || isAncestorOf(now)))
            return false;
        if (!guarded([&] { commitEditor(); })) {
            // The focus change is still under way here, so taking it back waits for the event
            // loop. With the editor as the timer's context, the call is dropped if the editor is
            // deleted first.
            noteFocusRefused();
            // The grid takes the focus back.
            QTimer::singleShot(0, editor, [editor] { editor->setFocus(Qt::OtherFocusReason); });
            return true;
        }
        closeCellEditor();
        return true;
    }
    return false;
}

void DbGrid::mousePressEvent(QMouseEvent* event) {
    const QModelIndex target = indexAt(event->position().toPoint());
    const QModelIndex cur = currentIndex();
    if (target.isValid() && target != cur) {
        // Must come before the base handler, which would make the clicked cell current. On a
        // refusal the press is swallowed and the current cell stays.
        if (!guarded([&] { leaveCell(target.row() != cur.row()); })) {
            event->accept();
            // The editor is still there only if saving its text failed; a refused post comes after
            // it was closed.
            if (m_editor)
                m_editor->setFocus();
            return;
        }
    }
    // A click on the cell that was already current opens the editor, while one that moves there
    // only selects it. `cur` was read before the base handler runs, which is what tells the two
    // apart.
    const bool again = target.isValid() && target == cur && hasFocus();
    QTableView::mousePressEvent(event);
    if (again && target.column() == kQty)
        openEditor();
}

void DbGrid::mouseMoveEvent(QMouseEvent* event) {
    // Dragging over cells never moves the current cell.
    if (event->buttons() != Qt::NoButton)
        return;
    QTableView::mouseMoveEvent(event);
}

void DbGrid::mouseDoubleClickEvent(QMouseEvent* event) {
    // The first press has already made the clicked cell current unless that was refused; in that
    // case the indexes differ and no editor opens.
    if (indexAt(event->position().toPoint()) == currentIndex())
        openEditor();
}

// Repaints all visible cells, as focusOutEvent does, so that anything drawn by focus does not stay
// stale outside the current cell.
void DbGrid::focusInEvent(QFocusEvent* event) {
    QTableView::focusInEvent(event);
    viewport()->update();
}

void DbGrid::focusOutEvent(QFocusEvent* event) {
    QTableView::focusOutEvent(event);
    viewport()->update();
}
