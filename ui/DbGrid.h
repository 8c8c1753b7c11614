#pragma once
#include "data/ReceitaFields.h"

#include <QPointer>
#include <QTableView>
#include <functional>

#include <QLineEdit>
class ReceitaDataset;
class ReceitaModel;
class CellDelegate;

// The data grid over the prescription dataset. It keeps the dataset's cursor
// and its own current cell together and decides when typed text is committed:
// Enter, a move to another cell or row, a post, selecting the quantity column,
// and the grid losing the focus. A refused text stays in the editor and stops
// the step that caused the commit.
class DbGrid : public QTableView {
    Q_OBJECT
  public:
    // Paints one data cell over the grid's own drawing.
    using DrawColumnCell = std::function<void(QPainter* painter, const QRect& rect, int dataCol,
                                              ReceitaField field, bool selected, int row)>;

    explicit DbGrid(ReceitaDataset* dataset, QWidget* parent = nullptr);

    ReceitaModel* receitaModel() const { return m_model; }
    ReceitaDataset* dataset() const { return m_dataset; }
    DrawColumnCell onDrawColumnCell;

    // Commits typed text through the field's rules; throws SilentAbort when
    // they refuse it (the text stays in the editor).
    void commitEditor();
    // Makes the quantity column current after committing pending text.
    void selectQuantityColumn();
    bool editorOpen() const { return m_editor != nullptr; }
    QLineEdit* editor() const { return m_editor; }
    bool cellEdited() const { return m_cellEdited; }
    // Closes the cell editor, dropping any text it holds.
    void closeCellEditor();
    // The first row in view, and scrolling back to it with the current cell
    // kept in view.
    int firstRowShown() const;
    void showFromRow(int row);
    // The record number of a painted row: its 1-based position, 0 for none.
    int recNoOf(int row) const;

  protected:
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    bool focusNextPrevChild(bool next) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyboardSearch(const QString&) override {}
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;
    void rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) override;
    void scrollContentsBy(int dx, int dy) override;
    void updateGeometries() override;

  private:
    friend class CellDelegate;
    void editorCreated(QLineEdit* editor);
    // From the editor's event filter; true when the event was consumed.
    bool editorEvent(QLineEdit* editor, QEvent* event);
    void editorTextEdited();

    void leaveCell(bool rowChanges);
    void tabMove(bool forward);
    void openEditor();
    void deleteCurrentRow();
    void moveTo(const QModelIndex& target);
    void syncToDataset();
    // Scrolls the current cell into view.
    void showCurrent();
    void alignTopRow();
    void resetFromDataset();

    ReceitaDataset* m_dataset;
    ReceitaModel* m_model;
    CellDelegate* m_delegate;
    QPointer<QLineEdit> m_editor;
    bool m_cellEdited = false;
    bool m_syncing = false;
    bool m_removingRows = false;
    int m_column = 0;
};
