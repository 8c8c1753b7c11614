#pragma once
#include <QByteArrayView>
#include <optional>
#include <string>
#include <unordered_map>

// The quantity this program last wrote to each prescription record while
// the rows read stay open, by sale line, prescription number and the
// quantity the search read (which tells apart records of one line with
// equal numbers, as the statements do). A later
// statement for a row that shows the same record (another row of the line,
// or the row corrected again) expects that value, not the one the search
// read.
class WrittenRecords {
  public:
    using Qtd = std::optional<qint32>;
    using Number = std::optional<QByteArrayView>;

    void clear() { m_known.clear(); }
    bool empty() const { return m_known.empty(); }
    // Null when this program wrote no value to the record.
    const Qtd* find(QByteArrayView movmentId, Number number, Qtd searched) const;
    void remember(QByteArrayView movmentId, Number number, Qtd searched, Qtd quantity);

  private:
    static std::string key(QByteArrayView movmentId, Number number, Qtd searched);
    std::unordered_map<std::string, Qtd> m_known;
};
