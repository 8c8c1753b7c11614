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
    // The search as the operator starts it, by F3, up to the grid's first
    // screen painted: the process's CPU time and its parts, in ms.
    struct KeySearch {
        bool ok = false;
        double wallMs = -1;
        Usage used;            // the whole, every thread
        double readCpuMs = 0;  // to the rows read (the statement and its rows)
        double viewCpuMs = 0;  // the views taking the rows in (model, row header)
        double paintCpuMs = 0; // the first screen painted
    };
    KeySearch searchByKey();
    int rows() const;
    // The search by F3 as its rows come: to the first screen painted, and to
    // the end of the reading with the grid painted, with the process's CPU
    // time over the whole; the longest the window's thread went without
    // turning to its event loop meanwhile, when `watchStalls` (the watch's
    // own ticks cost CPU time: the CPU time is measured without it).
    struct Streamed {
        bool ok = false;
        double firstScreenMs = -1, wholeMs = -1, wholeCpuMs = -1, longestStallMs = -1;
    };
    Streamed searchStreamed(bool watchStalls);
    // A search by F3 stopped by Escape once its first screen is shown: ms
    // from the key to the statement gone from the server's process list, as
    // `watcher` sees it; <0 when the search ended first.
    double stopLatency(class RawDb& watcher);
    // Runs the event loop until the search's reading has ended.
    void waitForReading();
    // Median ms of one repaint of the grid's cells, scrolled to the middle.
    double scrollRepaint(int repaints);
    // The operator's ways of scrolling, each from the event sent to the grid
    // (or its scroll bar) to the rows painted; the median of `times`.
    struct Scrolling {
        double down = -1; // Down on the last visible row: one row further
        double page = -1; // PgDn and PgUp
        double ends = -1; // Ctrl+End and Ctrl+Home
        double bar = -1;  // the scroll bar dragged to the bottom and the top
    };
    Scrolling scrolling(int times);
    // Ctrl+End, from the key to the rows painted; then back to the first row.
    double jumpToEnd();
    // The scroll bar dragged to the bottom, to the rows painted; then back.
    double dragToEnd();
    // One apply action with no row edited, in ms; <0 on failure.
    double applyNothingEdited();
    // Edits the quantity of the rows `recNos` to `value` through the dataset
    // and paints the window; false on failure.
    bool editRows(const QList<int>& recNos, int value);
    // The apply action over the edited rows. `writing` is the action from the
    // start of its writing to the success box (the window painted), `whole`
    // from the Yes on its question, `tail` the part of the writing after its
    // busy pointer went; all failed when the rows were not written.
    struct Apply {
        Timing writing, whole, tail;
    };
    Apply applyEdited();
    // The update statement the program sends for a row, given its record
    // number, with `value` as its quantity over `expected`.
    QByteArray updateStatement(int recNo, int value, int expected) const;

  private:
    void paint();
    double key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    double dragBar(bool toEnd);
    bool lastRowShown() const;

    const Config& m_config;
    BenchBoxes& m_boxes;
    std::unique_ptr<TDM> m_dm;
    std::unique_ptr<TFAcerto> m_window;
    double m_readCpuMs = 0, m_viewCpuMs = 0; // stamped when the rows are opened
};

} // namespace bench
