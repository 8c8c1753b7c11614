#pragma once
#include "data/ReceitaFields.h"

#include <QAbstractTableModel>

class ReceitaDataset;

// The grid's eight columns over the prescription dataset. Rows are read on
// demand; nothing walks the result to draw a screen. A closed or empty
// dataset shows one blank row.
//
// The view keeps an item per row in its row header, made again whenever the
// number of rows changes. A search closes the dataset and opens it at once,
// so a close keeps the number of rows it announced (the rows show blank) and
// gives it up only when no opening follows before the event loop runs: a
// search that replaces a million rows by about as many does no work per row.
//
// Rows that come while a search reads are announced at once up to a screen,
// then a few times a second: each announcement costs the row header a pass
// over all its items, so that announcing every batch would cost a long
// list's reading a good part of its time again.
class ReceitaModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    static constexpr int kColumnCount = 8;
    static constexpr int kQuantityColumn = 7;

    explicit ReceitaModel(ReceitaDataset* dataset, QObject* parent = nullptr);

    static ReceitaField fieldOf(int column);
    static QString titleOf(int column);

    ReceitaDataset* dataset() const { return m_dataset; }
    // True when a row index stands for a row of the dataset.
    bool hasRow(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

  private:
    int datasetRows() const;
    void onReset();
    void shrinkAfterClose();
    void onRowRemoved(int row);
    void onRowChanged(int row);
    void onRefreshed();
    void onRowsAppended(int count);
    void announceRows();

    ReceitaDataset* m_dataset;
    int m_rows = 1; // announced to the views
    bool m_shrinkPending = false;
    bool m_announcePending = false;
};
