#include "ui/ReceitaModel.h"

#include "data/ReceitaDataset.h"

#include <QTimer>

namespace {
// Rows shown before further ones wait for the next announcement.
constexpr int kScreenRows = 64;
constexpr int kAnnounceEveryMs = 250;

constexpr ReceitaField kColumns[ReceitaModel::kColumnCount] = {
    ReceitaField::data_hora,   ReceitaField::descricao,       ReceitaField::nome_cliente_receita,
    ReceitaField::nome_medico, ReceitaField::num_receita,     ReceitaField::operacao,
    ReceitaField::quanti_uni,  ReceitaField::qtd_prod_receita};
} // namespace

ReceitaModel::ReceitaModel(ReceitaDataset* dataset, QObject* parent)
    : QAbstractTableModel(parent), m_dataset(dataset), m_rows(datasetRows()) {
    connect(dataset, &ReceitaDataset::reset, this, &ReceitaModel::onReset);
    connect(dataset, &ReceitaDataset::rowRemoved, this, &ReceitaModel::onRowRemoved);
    connect(dataset, &ReceitaDataset::rowChanged, this, &ReceitaModel::onRowChanged);
    connect(dataset, &ReceitaDataset::refreshed, this, &ReceitaModel::onRefreshed);
    connect(dataset, &ReceitaDataset::rowsAppended, this, &ReceitaModel::onRowsAppended);
    connect(dataset, &ReceitaDataset::readingEnded, this, &ReceitaModel::announceRows);
}

ReceitaField ReceitaModel::fieldOf(int column) {
    return kColumns[column];
}

QString ReceitaModel::titleOf(int column) {
    static const QString titles[kColumnCount] = {
        QStringLiteral("Data Hora"),    QStringLiteral("Produto"),     QStringLiteral("Cliente"),
        QStringLiteral("Médico"),       QStringLiteral("Nº Receita"),  QStringLiteral("Operação"),
        QStringLiteral("Qtde Vendida"), QStringLiteral("Qtde Receita")};
    return titles[column];
}

bool ReceitaModel::hasRow(int row) const {
    return !m_dataset->isEmpty() && row >= 0 && row < m_dataset->visibleCount();
}

int ReceitaModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_rows;
}

int ReceitaModel::datasetRows() const {
    return m_dataset->isEmpty() ? 1 : m_dataset->visibleCount();
}

void ReceitaModel::onReset() {
    // The views drop their state (editor, current cell) in every case.
    beginResetModel();
    m_announcePending = false;
    if (m_dataset->active()) {
        // A search that starts reading keeps the rows the last one showed,
        // blank until its own come, and gives up those left over at its end.
        const bool keep = m_dataset->reading() && m_dataset->visibleCount() == 0 &&
                          (m_shrinkPending || m_rows > 1);
        if (!keep)
            m_rows = datasetRows();
        m_shrinkPending = false;
    } else if (!m_shrinkPending) {
        m_shrinkPending = true;
        // Ahead of the painting, which is posted at a lower priority.
        QMetaObject::invokeMethod(this, &ReceitaModel::shrinkAfterClose, Qt::QueuedConnection);
    }
    endResetModel();
}

void ReceitaModel::shrinkAfterClose() {
    if (!m_shrinkPending)
        return;
    m_shrinkPending = false;
    beginResetModel();
    m_rows = datasetRows();
    endResetModel();
}

int ReceitaModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumnCount;
}

QVariant ReceitaModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || !hasRow(index.row()))
        return {};
    const ReceitaField field = fieldOf(index.column());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole: {
        QString text;
        m_dataset->appendDisplayText(index.row(), field, text);
        return text;
    }
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(Qt::AlignVCenter |
                                   (fieldDef(field).rightAligned ? Qt::AlignRight : Qt::AlignLeft));
    default:
        return {};
    }
}

QVariant ReceitaModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal || section < 0 ||
        section >= kColumnCount)
        return {};
    return titleOf(section);
}

Qt::ItemFlags ReceitaModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (!fieldDef(fieldOf(index.column())).readOnly && hasRow(index.row()))
        f |= Qt::ItemIsEditable;
    return f;
}

void ReceitaModel::onRowRemoved(int row) {
    // The last row gone leaves the blank row in its place.
    if (m_dataset->visibleCount() == 0) {
        onRefreshed();
        return;
    }
    // Rows that came and wait for their announcement are not the views' yet.
    beginRemoveRows({}, row, row);
    m_rows -= 1;
    endRemoveRows();
}

void ReceitaModel::onRowsAppended(int count) {
    // Up to a screen at once; the rest a few times a second.
    if (m_dataset->visibleCount() - count >= kScreenRows) {
        if (!m_announcePending) {
            m_announcePending = true;
            QTimer::singleShot(kAnnounceEveryMs, this, &ReceitaModel::announceRows);
        }
        return;
    }
    announceRows();
}

void ReceitaModel::announceRows() {
    m_announcePending = false;
    if (!m_dataset->active() || m_shrinkPending)
        return;
    const int rows = datasetRows();
    if (rows > m_rows) {
        beginInsertRows({}, m_rows, rows - 1);
        m_rows = rows;
        endInsertRows();
    } else if (rows < m_rows && !m_dataset->reading()) {
        beginRemoveRows({}, rows, m_rows - 1);
        m_rows = rows;
        endRemoveRows();
    }
    // Rows shown blank, or the blank row of an empty list, now have values.
    emit dataChanged(index(0, 0), index(m_rows - 1, kColumnCount - 1));
}

void ReceitaModel::onRefreshed() {
    emit dataChanged(index(0, 0), index(rowCount() - 1, kColumnCount - 1));
}

void ReceitaModel::onRowChanged(int row) {
    emit dataChanged(index(row, 0), index(row, kColumnCount - 1));
}
