#pragma once
#include "bench/BenchConfig.h"
#include "bench/Measure.h"

#include <QString>
#include <memory>

class QSqlQueryModel;
class QTableView;

// The conventional grid the window is compared with: a QTableView over a
// QSqlQueryModel on Qt's MySQL driver, the same statement on the same data,
// with the same font and row height.
namespace bench {

class PeerGrid {
  public:
    PeerGrid(const Config& config, const QByteArray& database);
    ~PeerGrid();
    PeerGrid(const PeerGrid&) = delete;
    PeerGrid& operator=(const PeerGrid&) = delete;

    bool ok() const { return m_ok; }
    // setQuery up to the first screen painted, every row reachable: the
    // model fetches what the driver stored.
    Timing search(const QByteArray& statement);
    int rows() const;
    // Ctrl+End in the grid up to the rows painted.
    double jumpToEnd();
    void jumpToStart();
    // Drops the rows.
    void clear();

  private:
    void paint();

    QString m_connection;
    bool m_ok = false;
    std::unique_ptr<QSqlQueryModel> m_model;
    std::unique_ptr<QTableView> m_view;
};

} // namespace bench
