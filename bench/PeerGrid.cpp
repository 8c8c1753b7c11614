/*
 * Times a stock Qt table view so that acerto's window has an ordinary grid to be measured against.
 * The constructor opens a named database connection and, once that succeeds, builds and shows the
 * view; search, the jumps and clear then work on that one model and view. Each timed action ends
 * in paint, so the time includes drawing the rows. Check ok() before searching or jumping: after a
 * failed connection the model and view stay null.
 */
#include "bench/PeerGrid.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QTableView>
#include <cstdio>

namespace bench {

PeerGrid::PeerGrid(const Config& config, const QByteArray& database)
    : m_connection(QStringLiteral("peer")) {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), m_connection);
    db.setHostName(QString::fromLatin1(config.host));
    db.setPort(config.port.toInt());
    db.setUserName(QString::fromLatin1(config.user));
    db.setPassword(QString::fromLatin1(config.password));
    db.setDatabaseName(QString::fromLatin1(database));
    m_ok = db.open();
    if (!m_ok) {
        std::fprintf(stderr, "acerto-bench: the conventional grid cannot connect: %s\n",
                     qPrintable(db.lastError().text()));
        return;
    }
    m_model = std::make_unique<QSqlQueryModel>();
    m_view = std::make_unique<QTableView>();
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(11);
    m_view->setFont(font);
    const QFontMetrics fm(font);
    m_view->verticalHeader()->setDefaultSectionSize(fm.height() + 4);
    m_view->horizontalHeader()->setFixedHeight(fm.height() + 5);
    m_view->setModel(m_model.get());
    m_view->resize(839, 333);
    m_view->show();
    paint();
}

// Order matters: the view goes before the model it shows, and the model before the connection,
// because removeDatabase expects no query on that connection to be left.
PeerGrid::~PeerGrid() {
    m_view.reset();
    m_model.reset();
    QSqlDatabase::database(m_connection, false).close();
    QSqlDatabase::removeDatabase(m_connection);
}

// Events run first so that pending layout and scrolling are done; repaint then draws at once
// instead of queueing an update that would fall outside the time.
void PeerGrid::paint() {
    QApplication::processEvents();
    m_view->viewport()->repaint();
}

Timing PeerGrid::search(const QByteArray& statement) {
    return measure([&] {
        // Passing false keeps a lookup from reopening a closed connection.
        QSqlQuery query(QSqlDatabase::database(m_connection, false));
        if (!query.exec(QString::fromLatin1(statement))) {
            std::fprintf(stderr, "acerto-bench: the conventional grid's query failed: %s\n",
                         qPrintable(query.lastError().text()));
            return false;
        }
        m_model->setQuery(std::move(query));
        m_view->setCurrentIndex(m_model->index(0, 0));
        paint();
        return true;
    });
}

int PeerGrid::rows() const {
    return m_model ? m_model->rowCount() : 0;
}

double PeerGrid::jumpToEnd() {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_End, Qt::ControlModifier);
    return timeMs([&] {
        QApplication::sendEvent(m_view.get(), &press);
        paint();
    });
}

void PeerGrid::jumpToStart() {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Home, Qt::ControlModifier);
    QApplication::sendEvent(m_view.get(), &press);
    paint();
}

void PeerGrid::clear() {
    if (m_model)
        m_model->clear();
    QApplication::processEvents();
}

} // namespace bench
