#pragma once
#include "bench/BenchBoxes.h"
#include "bench/BenchConfig.h"
#include "bench/Measure.h"

#include <QList>
#include <memory>

class TDM;
class TFAcerto;

// The program's data module and window, driven the way the operator drives
// them: dates typed in, the search and apply actions, edits of the grid.
namespace bench {

class WindowBench {
  public:
    // Shows the window over `database`; its settings file goes into `dir`.
    WindowBench(const Config& config, BenchBoxes& boxes, const QByteArray& database,
                const QString& dir);
    ~WindowBench();
    WindowBench(const WindowBench&) = delete;
    WindowBench& operator=(const WindowBench&) = delete;

    // Discards the rows and points the connection at another database.
    void useDatabase(const QByteArray& database);
    // The search statement as the program sends it.
    QByteArray boundStatement();

    // The search action up to the grid's first screen painted.
    Timing search();
    int rows() const;
    // Median ms of one repaint of the grid's cells, scrolled to the middle.
    double scrollRepaint(int repaints);
    // One apply action over every row, none changed, in ms; <0 on failure.
    double applyPass();
    // Edits the quantity of the rows `recNos` to `value` through the dataset,
    // then times writing them back.
    Timing writeRows(const QList<int>& recNos, int value);
    // The update statement the program sends for a row, given its record
    // number, with `value` as its quantity.
    QByteArray updateStatement(int recNo, int value) const;

  private:
    void paint();

    const Config& m_config;
    BenchBoxes& m_boxes;
    std::unique_ptr<TDM> m_dm;
    std::unique_ptr<TFAcerto> m_window;
};

} // namespace bench
