#include "bench/WindowBench.h"

#include "bench/Measure.h"
#include "data/Errors.h"
#include "data/SearchSql.h"
#include "data/UDM.h"
#include "ui/DateField.h"
#include "ui/DbGrid.h"
#include "ui/FAcerto.h"

#include <QApplication>
#include <QScrollBar>
#include <cstdio>

namespace bench {

namespace {
// Runs a command as the window's guard would, but reports what went wrong.
template <typename F> bool attempt(const char* what, F&& action) {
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
} // namespace

WindowBench::WindowBench(const Config& config, BenchBoxes& boxes, const QByteArray& database,
                         const QString& dir)
    : m_config(config), m_boxes(boxes), m_dm(std::make_unique<TDM>()) {
    DM = m_dm.get();
    // The settings file has no port: the connection keeps the one set here.
    m_dm->Conexao.setPort(config.port);
    m_dm->Conexao.setLogin(config.user);
    m_window = std::make_unique<TFAcerto>(writeSettings(config, database, dir));
    m_window->show();
    m_window->dtInicio->setDate(config.start);
    m_window->dtFim->setDate(config.end);
    QApplication::processEvents();
    paint();
}

WindowBench::~WindowBench() {
    m_window.reset();
    DM = nullptr;
}

void WindowBench::paint() {
    QApplication::processEvents();
    m_window->DBGrid1->repaint();
}

void WindowBench::useDatabase(const QByteArray& database) {
    m_dm->QReceita.close();
    m_dm->Conexao.transacao().close();
    m_dm->Conexao.setDatabase(database);
}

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
        paint();
        return true;
    });
}

int WindowBench::rows() const {
    return m_dm->QReceita.isEmpty() ? 0 : m_dm->QReceita.visibleCount();
}

double WindowBench::scrollRepaint(int repaints) {
    DbGrid* grid = m_window->DBGrid1;
    grid->verticalScrollBar()->setValue(rows() / 2);
    paint();
    if (grid->rowAt(0) != rows() / 2)
        std::fprintf(stderr, "acerto-bench: the grid shows row %d, not %d\n", grid->rowAt(0),
                     rows() / 2);
    for (int i = 0; i < 10; ++i)
        grid->viewport()->repaint();
    QList<double> times;
    for (int i = 0; i < repaints; ++i)
        times.append(timeMs([&] { grid->viewport()->repaint(); }));
    grid->verticalScrollBar()->setValue(0);
    paint();
    return median(times);
}

double WindowBench::applyPass() {
    m_boxes.texts.clear();
    const auto start = Clock::now();
    if (!attempt("the apply action", [&] { m_window->BitBtn2Click(); }))
        return -1;
    const double ms = msSince(start);
    if (m_boxes.last() != QStringLiteral("Quantidades atualizada com sucesso!!!")) {
        std::fprintf(stderr, "acerto-bench: the apply action ended with \"%s\"\n",
                     qPrintable(m_boxes.last()));
        return -1;
    }
    return ms;
}

Timing WindowBench::writeRows(const QList<int>& recNos, int value) {
    ReceitaDataset& ds = m_dm->QReceita;
    const bool edited = attempt("editing", [&] {
        for (int recNo : recNos) {
            ds.setRecNo(recNo);
            ds.edit();
            ds.setQuantity(value);
            ds.post();
        }
    });
    if (!edited)
        return {};
    const Timing t = measure([&] { return attempt("writing", [&] { m_dm->ApplyUpdates(); }); });
    paint();
    return ds.hasPendingEdits() ? Timing{} : t;
}

QByteArray WindowBench::updateStatement(int recNo, int value) const {
    // The row's own values but the quantity, quoted as the dataset quotes them.
    ReceitaDataset& ds = m_dm->QReceita;
    DbTransaction& tx = m_dm->Conexao.transacao();
    return UpdateSql::compose(
        m_dm->UReceita.modifySql,
        [&](QByteArrayView name, UpdateSql::Value& out) {
            if (name == QByteArrayView("qtd_prod_receita"))
                out = {value, false, {}};
            else if (name == QByteArrayView("CodLogica"))
                out = {m_config.branch.toLongLong(), false, {}};
            else
                return ds.fieldValue(recNo - 1, name, out);
            return true;
        },
        [&](const QByteArray& text) { return tx.quoted(text); });
}

} // namespace bench
