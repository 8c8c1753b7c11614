/*
 * Drives the program's window without an operator and times it: actions start from the button
 * handlers or from key events, and the event loop is turned until the result is painted. The
 * constructor builds the data module, points the global DM at it, installs the busy pointer hooks
 * and shows the window; later calls work on the rows the last search left there. So a search comes
 * before scrolling or editing, and edits come before the apply that writes them. Times inside an
 * action come from stamps left by the hooks and by the dataset's signal at the end of its reading.
 */
#include "bench/WindowBench.h"

#include "app/Startup.h"
#include "bench/Measure.h"
#include "bench/RawDb.h"
#include "data/DbConnection.h"
#include "data/Errors.h"
#include "data/SearchSql.h"
#include "data/UDM.h"
#include "ui/DateField.h"
#include "ui/DbGrid.h"
#include "ui/FAcerto.h"

#include "data/BusyCursor.h"

#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>

namespace bench {

namespace {
// Runs a command as the window's guard would, but reports what went wrong.
template <typename F> bool attempt(const char* what, F&& action) {
    // Only these two exception types become false; anything else passes on to the caller.
    try {
        action();
        return true;
    } catch (const SilentAbort&) {
        std::fprintf(stderr, "acerto-bench: %s ended with the silent abort\n", what);
    } catch (const AppError& e) {
        std::fprintf(stderr, "acerto-bench: %s failed: %s\n", what, qPrintable(e.message()));
    }
    return false;
}

// The start of an action's writing: its first busy pointer after the question.
bool g_stampBusy = false;
// The busy stamp is taken once each time g_stampBusy is set, the idle stamp at every restore, so
// after an action the idle one holds the last restore.
Clock::time_point g_busyAt, g_idleAt;
double g_busyCpuMs = 0, g_idleCpuMs = 0;

// Stamps before the pointer changes, so that change counts as part of the writing. The flag is
// dropped at once: a second busy pointer in the same action leaves the first stamp alone.
void pushBusy() {
    if (g_stampBusy) {
        g_busyAt = Clock::now();
        g_busyCpuMs = processCpuMs();
        g_stampBusy = false;
    }
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
}

void popBusy() {
    QGuiApplication::restoreOverrideCursor();
    g_idleAt = Clock::now();
    g_idleCpuMs = processCpuMs();
}
} // namespace

// The order matters: DM is set and the hooks are in before the window is built, and the two
// connections to readingEnded stand on either side of the window's construction, because Qt calls
// directly connected slots in the order they were connected. A reading that ends with the dataset
// inactive leaves both stamps as they were.
WindowBench::WindowBench(const Config& config, BenchBoxes& boxes, const QByteArray& database,
                         const QString& dir)
    : m_config(config), m_boxes(boxes), m_dm(std::make_unique<TDM>(installConnectionDefaults())) {
    DM = m_dm.get();
    // The settings file has no port: the connection keeps the one set here.
    m_dm->Conexao.setPort(config.port);
    m_dm->Conexao.setLogin(config.user);
    // The journal is on, as in the program: in the user's own kind of folder
    // (ACERTO_BENCH_JOURNAL=0 leaves it off, to see what it costs).
    if (qEnvironmentVariable("ACERTO_BENCH_JOURNAL") != QLatin1String("0"))
        m_dm->Diario.setFolder(
            std::filesystem::path(QFile::encodeName(dir).toStdString()) / "diario", true);
    BusyCursor::setHooks(pushBusy, popBusy);
    // The end of the dataset's reading is stamped before the views hear of
    // it (this connection comes first) and after (the window's come between).
    ReceitaDataset& ds = m_dm->QReceita;
    QObject::connect(&ds, &ReceitaDataset::readingEnded, &ds, [this, &ds] {
        if (ds.active())
            m_readCpuMs = processCpuMs();
    });
    m_window = std::make_unique<TFAcerto>(windowStartup(writeSettings(config, database, dir)));
    QObject::connect(&ds, &ReceitaDataset::readingEnded, &ds, [this, &ds] {
        if (ds.active())
            m_viewCpuMs = processCpuMs();
    });
    m_window->show();
    m_window->dtInicio->setDate(config.start);
    m_window->dtFim->setDate(config.end);
    QApplication::processEvents();
    paint();
}

// The window goes first, while DM still points at a live data module; the module itself is
// destroyed after this body, with the members.
WindowBench::~WindowBench() {
    m_window.reset();
    DM = nullptr;
}

// Pending events are delivered first, then repaint() paints before it returns instead of posting
// an update, so a clock read after this call includes the painting.
void WindowBench::paint() {
    QApplication::processEvents();
    m_window->DBGrid1->repaint();
}

// The rows and the transaction are closed under the old database before the name changes.
// boundStatement() calls connect() itself, so it can follow directly.
void WindowBench::useDatabase(const QByteArray& database) {
    m_dm->QReceita.close();
    m_dm->Conexao.transacao().close();
    m_dm->Conexao.setDatabase(database);
}

// Connects first, since the values are bound through the transaction. The dates come from the
// configuration, the same ones the constructor typed into the window, so the floor runs the
// window's own search.
QByteArray WindowBench::boundStatement() {
    m_dm->Conexao.connect();
    return searchStatement(m_window->codLogica(), m_config.start, m_config.end)
        .bind(m_dm->Conexao.transacao());
}

Timing WindowBench::search() {
    m_boxes.texts.clear();
    return measure([&] {
        if (!attempt("the search", [&] { m_window->BitBtn1Click(); }))
            return false;
        // The clock keeps running until the rows are read, even if the click returns while they
        // are still coming.
        waitForReading();
        paint();
        return true;
    });
}

WindowBench::KeySearch WindowBench::searchByKey() {
    m_boxes.texts.clear();
    // Zeroed so that stamps of an earlier search cannot pass for this one's: a stamp still at zero
    // makes the search count as failed.
    m_readCpuMs = m_viewCpuMs = 0;
    QWidget* target = QApplication::focusWidget();
    if (!target)
        target = m_window.get();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_F3, Qt::NoModifier);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_F3, Qt::NoModifier);
    // The usage readings lie outside the wall clock's two readings, so their own cost stays out of
    // wallMs.
    const Usage start = bench::usage();
    const auto wall = Clock::now();
    QApplication::sendEvent(target, &press);
    QApplication::sendEvent(target, &release);
    waitForReading();
    paint();
    KeySearch k;
    k.wallMs = msSince(wall);
    const Usage end = bench::usage();
    k.used = {end.cpuMs - start.cpuMs, end.userMs - start.userMs, end.sysMs - start.sysMs,
              end.faults - start.faults};
    k.ok = rows() > 0 && m_boxes.texts.isEmpty() && m_readCpuMs > 0 && m_viewCpuMs > 0;
    if (!k.ok) {
        std::fprintf(stderr, "acerto-bench: F3 did not show the rows (%s)\n",
                     qPrintable(m_boxes.last()));
        return k;
    }
    // The three parts add up to the whole. With CPU readings of 100 at the start, 340 at the rows
    // read, 390 after the views and 410 at the end, they are 240, 50 and 20, and used.cpuMs is
    // 310.
    k.readCpuMs = m_readCpuMs - start.cpuMs;
    k.viewCpuMs = m_viewCpuMs - m_readCpuMs;
    k.paintCpuMs = end.cpuMs - m_viewCpuMs;
    return k;
}

// Blocks between events instead of polling, so the waiting itself adds almost no CPU time to the
// figures. Returns at once when nothing is being read.
void WindowBench::waitForReading() {
    // The event loop runs meanwhile, as the operator's does.
    while (m_dm->QReceita.reading())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

namespace {
// Ticks of the event loop: the longest gap between two, less the interval,
// is the longest the window's thread was kept from its events.
class StallWatch {
  public:
    // With ticks at 0, 2 and 19 ms the gaps are 2 and 17, and the longest stall is 15. A stall
    // counts only once the tick after it arrives. The handler keeps a pointer to this object, so
    // it must stay where it was built.
    StallWatch() {
        m_timer.setInterval(kIntervalMs);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const auto now = Clock::now();
            const double gap = std::chrono::duration<double, std::milli>(now - m_last).count();
            m_longest = std::max(m_longest, gap - kIntervalMs);
            m_last = now;
        });
        m_last = Clock::now();
        m_timer.start();
    }
    double longest() const { return std::max(0.0, m_longest); }

  private:
    static constexpr int kIntervalMs = 2;
    QTimer m_timer;
    Clock::time_point m_last;
    double m_longest = 0;
};

// The key goes to the widget with the focus, or to the fallback when none has it. sendEvent()
// returns after the handlers have run. Escape carries its control character as text; other keys
// carry none.
void sendKey(QWidget* fallback, int key) {
    QWidget* target = QApplication::focusWidget();
    if (!target)
        target = fallback;
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier,
                    key == Qt::Key_Escape ? QStringLiteral("\x1b") : QString());
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QApplication::sendEvent(target, &release);
}
} // namespace

WindowBench::Streamed WindowBench::searchStreamed(bool watchStalls) {
    m_boxes.texts.clear();
    ReceitaDataset& ds = m_dm->QReceita;
    Streamed s;
    const double cpu = processCpuMs();
    const auto start = Clock::now();
    sendKey(m_window.get(), Qt::Key_F3);
    // The key's own handling connects and sends the statement; the watch
    // starts when the window's thread is back in its event loop.
    std::optional<StallWatch> watch;
    if (watchStalls)
        watch.emplace();
    // Also ends when the reading stops without a row, so an empty or failed search does not hang
    // here.
    while (ds.reading() && ds.visibleCount() == 0)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // A bare repaint, not paint(): turning the event loop here could take in more rows before the
    // first screen's time is read.
    m_window->DBGrid1->repaint();
    s.firstScreenMs = msSince(start);
    while (ds.reading())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    paint();
    s.wholeMs = msSince(start);
    s.wholeCpuMs = processCpuMs() - cpu;
    s.longestStallMs = watch ? watch->longest() : -1;
    s.ok = ds.complete() && rows() > 0 && m_boxes.texts.isEmpty();
    return s;
}

double WindowBench::stopLatency(RawDb& watcher) {
    ReceitaDataset& ds = m_dm->QReceita;
    sendKey(m_window.get(), Qt::Key_F3);
    while (ds.reading() && ds.visibleCount() == 0)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    paint();
    // Checked after paint(), whose event processing may itself bring the reading to its end; there
    // is then nothing left to stop.
    if (!ds.reading())
        return -1;
    // An idle session also counts as gone, because only a running query matches. The watcher needs
    // a connection of its own, as the program's is busy with the search.
    const QByteArray running = "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = " +
                               QByteArray::number(quint64(sessionId(m_dm->Conexao.transacao()))) +
                               " AND COMMAND = 'Query'";
    const auto start = Clock::now();
    sendKey(m_window.get(), Qt::Key_Escape);
    double ms = -1;
    // Gives up after ten seconds with -1, the same value as for a search that ended first. Each
    // look costs a round trip to the server, which is part of the figure.
    while (msSince(start) < 10000) {
        QApplication::processEvents();
        if (watcher.number(running) == 0) {
            ms = msSince(start);
            break;
        }
    }
    while (ds.reading())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return ms;
}

int WindowBench::rows() const {
    return m_dm->QReceita.isEmpty() ? 0 : m_dm->QReceita.visibleCount();
}

double WindowBench::scrollRepaint(int repaints) {
    DbGrid* grid = m_window->DBGrid1;
    // The bar's value is expected to be a row number: with 100,000 rows it is set to 50,000, and
    // the check below wants that row at the top.
    grid->verticalScrollBar()->setValue(rows() / 2);
    paint();
    if (grid->rowAt(0) != rows() / 2)
        std::fprintf(stderr, "acerto-bench: the grid shows row %d, not %d\n", grid->rowAt(0),
                     rows() / 2);
    // Ten repaints go untimed, so that first-time costs stay out of the median.
    for (int i = 0; i < 10; ++i)
        grid->viewport()->repaint();
    QList<double> times;
    for (int i = 0; i < repaints; ++i)
        times.append(timeMs([&] { grid->viewport()->repaint(); }));
    grid->verticalScrollBar()->setValue(0);
    paint();
    return median(times);
}

// Sent straight to the grid, whatever has the focus. The event loop is turned inside the timing,
// so updates the key only posted are painted within it.
double WindowBench::key(int key, Qt::KeyboardModifiers modifiers) {
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers);
    DbGrid* grid = m_window->DBGrid1;
    return timeMs([&] {
        QApplication::sendEvent(grid, &press);
        QApplication::sendEvent(grid, &release);
        QApplication::processEvents();
    });
}

// Press, move and release as a mouse drag does them, so the value ends up changed whether the bar
// tracks the slider or waits for its release.
double WindowBench::dragBar(bool toEnd) {
    QScrollBar* bar = m_window->DBGrid1->verticalScrollBar();
    return timeMs([&] {
        bar->setSliderDown(true);
        bar->setSliderPosition(toEnd ? bar->maximum() : bar->minimum());
        bar->setSliderDown(false);
        QApplication::processEvents();
    });
}

WindowBench::Scrolling WindowBench::scrolling(int times) {
    DbGrid* grid = m_window->DBGrid1;
    Scrolling s;
    QList<double> down, page, ends, bar;
    key(Qt::Key_Home, Qt::ControlModifier);
    // The current row on the last whole row of the screen: each Down scrolls.
    const int height = grid->viewport()->height();
    // In a view 405 pixels high with rows of 20, the pixel 404 falls in row 20, which would end at
    // 420, so the last whole row is 19. Record numbers count from 1, hence the +1 below.
    int last = grid->rowAt(height - 1);
    if (last < 0 || grid->rowViewportPosition(last) + grid->rowHeight(last) > height)
        --last;
    m_dm->QReceita.setRecNo(last + 1);
    paint();
    // Stops one row short of the end: with 1,000 rows and last at 19, at most 979 presses. Each
    // should scroll by one row, so the top row must then equal the number of presses.
    const int downs = std::min(times, rows() - last - 2);
    for (int i = 0; i < downs; ++i)
        down.append(key(Qt::Key_Down));
    if (grid->rowAt(0) != downs)
        std::fprintf(stderr, "acerto-bench: Down scrolled to row %d, not %d\n", grid->rowAt(0),
                     downs);
    key(Qt::Key_Home, Qt::ControlModifier);
    // Each move is followed by its opposite, so the next round starts from the same place; each
    // list gets two samples a round.
    for (int i = 0; i < times; ++i) {
        page.append(key(Qt::Key_PageDown));
        page.append(key(Qt::Key_PageUp));
        ends.append(key(Qt::Key_End, Qt::ControlModifier));
        ends.append(key(Qt::Key_Home, Qt::ControlModifier));
        bar.append(dragBar(true));
        bar.append(dragBar(false));
    }
    s.down = median(down);
    s.page = median(page);
    s.ends = median(ends);
    s.bar = median(bar);
    key(Qt::Key_Home, Qt::ControlModifier);
    return s;
}

double WindowBench::jumpToEnd() {
    DbGrid* grid = m_window->DBGrid1;
    const double ms = key(Qt::Key_End, Qt::ControlModifier);
    // On the last record recNo() equals rows(), as it counts from 1; the grid's rows count from 0.
    // The check and the way back are outside the time returned.
    if (m_dm->QReceita.recNo() != rows() || !lastRowShown())
        std::fprintf(stderr, "acerto-bench: Ctrl+End reached row %d of %d, the grid shows row %d\n",
                     m_dm->QReceita.recNo(), rows(), grid->rowAt(0) + 1);
    key(Qt::Key_Home, Qt::ControlModifier);
    return ms;
}

// The row's top edge inside the viewport is enough; a last row cut off at the bottom counts as
// shown.
bool WindowBench::lastRowShown() const {
    const DbGrid* grid = m_window->DBGrid1;
    const int y = grid->rowViewportPosition(rows() - 1);
    return y >= 0 && y < grid->viewport()->height();
}

double WindowBench::dragToEnd() {
    const double ms = dragBar(true);
    if (!lastRowShown())
        std::fprintf(stderr, "acerto-bench: the scroll bar did not bring row %d into view\n",
                     rows());
    dragBar(false);
    return ms;
}

double WindowBench::applyNothingEdited() {
    m_boxes.texts.clear();
    const auto start = Clock::now();
    if (!attempt("the apply action", [&] { m_window->BitBtn2Click(); }))
        return -1;
    const double ms = msSince(start);
    // The last box's text decides the outcome, so this string must match the window's wording
    // letter for letter.
    if (m_boxes.last() != QStringLiteral("Quantidades atualizada com sucesso!!!")) {
        std::fprintf(stderr, "acerto-bench: the apply action ended with \"%s\"\n",
                     qPrintable(m_boxes.last()));
        return -1;
    }
    return ms;
}

// Each row is posted to the dataset and stays pending for applyEdited(). An error ends the loop
// there, with the earlier rows already posted. Painting here keeps the edits' repainting out of
// the apply's time.
bool WindowBench::editRows(const QList<int>& recNos, int value) {
    ReceitaDataset& ds = m_dm->QReceita;
    const bool edited = attempt("editing", [&] {
        for (int recNo : recNos) {
            ds.setRecNo(recNo);
            ds.edit();
            ds.setQuantity(value);
            ds.post();
        }
        ds.setRecNo(1);
    });
    paint();
    return edited;
}

// With Yes at 100 ms, the busy pointer at 105, its last restore at 380 and the success box at 400,
// whole is 300, writing 295 and tail 20. Edits still pending afterwards make it a failure even if
// the success box was shown.
WindowBench::Apply WindowBench::applyEdited() {
    ReceitaDataset& ds = m_dm->QReceita;
    m_boxes.texts.clear();
    g_stampBusy = true;
    const bool done = attempt("the apply action", [&] { m_window->BitBtn2Click(); });
    // Cleared even if no busy pointer came, so that a later action cannot take the stamp.
    g_stampBusy = false;
    if (!done || ds.hasPendingEdits() ||
        m_boxes.last() != QStringLiteral("Quantidades atualizada com sucesso!!!"))
        return {};
    const auto ms = [](Clock::time_point a, Clock::time_point b) {
        return std::chrono::duration<double, std::milli>(b - a).count();
    };
    Apply a;
    a.writing = {ms(g_busyAt, m_boxes.shown), m_boxes.shownCpuMs - g_busyCpuMs};
    a.whole = {ms(m_boxes.answered, m_boxes.shown), m_boxes.shownCpuMs - m_boxes.answeredCpuMs};
    a.tail = {ms(g_idleAt, m_boxes.shown), m_boxes.shownCpuMs - g_idleCpuMs};
    return a;
}

// For record 5 with value 7 over 6, the new quantity is 7, the old one 6, the branch comes from
// the configuration, and other names are looked up in the dataset's row 4, which counts from 0.
// The expected value must be what the server's row holds at that moment, not what the dataset
// shows.
QByteArray WindowBench::updateStatement(int recNo, int value, int expected) const {
    // The row's own values but the quantity, quoted as the dataset quotes them.
    ReceitaDataset& ds = m_dm->QReceita;
    DbTransaction& tx = m_dm->Conexao.transacao();
    return UpdateSql::compose(
        m_dm->UReceita.modifySql,
        [&](QByteArrayView name, UpdateSql::Value& out) {
            if (name == QByteArrayView("qtd_prod_receita"))
                out = {value, false, {}};
            else if (name == QByteArrayView("OLD_qtd_prod_receita"))
                out = {expected, false, {}};
            else if (name == QByteArrayView("CodLogica"))
                out = {m_config.branch.toLongLong(), false, {}};
            else
                return ds.fieldValue(recNo - 1, name, out);
            return true;
        },
        [&](QByteArray& out, QByteArrayView text) { tx.appendQuoted(out, text); });
}

} // namespace bench
