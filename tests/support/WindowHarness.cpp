/*
 * Gives tests a throwaway database and the real correction window working on it. ScratchDatabase
 * creates the database, fills it through its own admin connection and drops it when destroyed.
 * WindowHarness writes a settings file naming a database, points the global DM at its own data
 * module and only then builds the window from the file. By default search() and key() return once
 * the rows have been read.
 */
#include "support/WindowHarness.h"

#include "app/CriptoSenha.h"
#include "app/SenhaTool.h"
#include "app/Startup.h"
#include "ui/DateField.h"
#include "ui/DbGrid.h"
#include "ui/FAcerto.h"
#include "ui/Guard.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <stdexcept>

namespace testdb {

ScratchDatabase::ScratchDatabase(const QByteArray& name) : m_name(name) {
    {
        // This connection names no database, since the wanted one may not exist yet; m_admin can
        // open it only after the CREATE. Dropping first clears what an interrupted run left.
        AdminDb server;
        server.exec("DROP DATABASE IF EXISTS " + m_name);
        server.exec("CREATE DATABASE " + m_name +
                    " DEFAULT CHARACTER SET latin1 COLLATE latin1_swedish_ci");
    }
    m_admin = std::make_unique<AdminDb>(m_name);
    reload();
}

ScratchDatabase::~ScratchDatabase() {
    try {
        m_admin->exec("DROP DATABASE IF EXISTS " + m_name);
    } catch (const std::exception&) {
        // Dropped by the next run anyway.
    }
}

void ScratchDatabase::reload() {
    loadSchema(*m_admin);
}

void ScratchDatabase::insertNumbered(int count) {
    for (int i = 1; i <= count; ++i) {
        SaleLine l;
        l.numlanc = i;
        l.descricao = QStringLiteral("Produto %1").arg(i);
        l.qtde = i;
        insertSale(*m_admin, l);
    }
}

void ScratchDatabase::insertCopies(const SaleLine& line, int count) {
    if (count <= 0)
        return;
    const InsertedSale first = insertSale(*m_admin, line);
    // seq_1_to_0 would not be empty: MariaDB counts down from 1 to 0 and would add rows.
    if (count == 1)
        return;
    const QByteArray m = QByteArray::number(first.movmentId);
    // MariaDB's sequence table multiplies the first sale. With count 3, movment_id 10 and numlanc
    // 5, seq_1_to_2 adds movment_id 11 and 12 with numlanc 6 and 7 and numero R6 and R7.
    const QByteArray seq = "seq_1_to_" + QByteArray::number(count - 1);
    m_admin->exec("INSERT INTO movment (movment_id, filial_id, dafilial_id, numlanc, produto_id,"
                  " oper, quanti_uni, data_hora, apagado, cancelado)"
                  " SELECT movment_id + seq, filial_id, dafilial_id, numlanc + seq, produto_id,"
                  " oper, quanti_uni, data_hora, apagado, cancelado FROM movment JOIN " +
                  seq + " WHERE movment_id = " + m);
    m_admin->exec("INSERT INTO venda_receita (movment_id, filial_id, medico_id, numero, qtde,"
                  " apagado) SELECT movment_id + seq, filial_id, medico_id,"
                  " CONCAT('R', " +
                  QByteArray::number(line.numlanc) +
                  " + seq), qtde, apagado FROM venda_receita JOIN " + seq +
                  " WHERE movment_id = " + m);
    m_admin->exec("INSERT INTO venda_sngpc (movment_id, filial_id, comprador_nome, apagado)"
                  " SELECT movment_id + seq, filial_id, comprador_nome, apagado"
                  " FROM venda_sngpc JOIN " +
                  seq + " WHERE movment_id = " + m);
}

} // namespace testdb

WindowHarness::WindowHarness(const QByteArray& database, const QByteArray& codLogica) {
    DM = &dm;
    // The settings file has no port; the connection keeps the one set here.
    dm.Conexao.setPort(testdb::port());
    const QByteArray password = testdb::password();
    QFile ini(dir.filePath(QStringLiteral("sistema_kuv.ini")));
    if (ini.open(QIODevice::WriteOnly)) {
        ini.write("[ip]\r\ndatabase=" + database + "\r\nlocal=" + testdb::host() + "\r\n");
        if (!password.isEmpty())
            ini.write("senha=" + CriptoSenha("E", password, installScrambleKey()) + "\r\n");
        ini.write("[FilialMatriz]\r\nCodLogica=" + codLogica + "\r\n");
        ini.close();
    }
    window = std::make_unique<TFAcerto>(windowStartup(ini.fileName()));
    if (!dm.Conexao.connected()) {
        // Without a password the settings file falls back to the built-in one.
        boxes.clear();
        // The retry takes the environment's password, even an empty one. The boxes recorded so far
        // were cleared so that a test does not count those of the first attempt.
        dm.Conexao.setPassword(password);
        guarded([this] { dm.Conexao.connect(); });
    }
}

WindowHarness::~WindowHarness() {
    // The window goes first, while DM still points to a living data module; the members are
    // destroyed only after this body.
    window.reset();
    DM = nullptr;
}

bool WindowHarness::showActive() {
    window->show();
    QApplication::setActiveWindow(window.get());
    return QTest::qWaitForWindowActive(window.get());
}

void WindowHarness::search(const QDate& from, const QDate& to) {
    window->dtInicio->setDate(from);
    window->dtFim->setDate(to);
    guarded([this] { window->BitBtn1Click(); });
    if (waitForReading)
        finishReading();
}

void WindowHarness::finishReading() {
    guarded([this] { dm.QReceita.finishReading(); });
    settle();
}

void WindowHarness::settle() {
    // What the event loop does between two key presses, widgets released
    // with deleteLater included.
    QCoreApplication::processEvents();
    // processEvents() outside a running event loop leaves DeferredDelete events queued, so they
    // are sent by hand, for all receivers.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void WindowHarness::key(int key, Qt::KeyboardModifiers modifiers) {
    // A focus change still waiting from the last key must be applied before the target is chosen.
    settle();
    QWidget* target = QApplication::focusWidget();
    QTest::keyClick(target ? target : window.get(), Qt::Key(key), modifiers);
    if (waitForReading)
        finishReading();
}

void WindowHarness::type(const QString& text) {
    settle();
    QTest::keyClicks(grid(), text);
}

void WindowHarness::pressWhileBlocked(const QList<int>& keys) {
    for (const int key : keys) {
        // Each key is a queued call of its own that looks up the focus only when it runs, so if
        // the first key opens a box, the second can go to that box.
        QMetaObject::invokeMethod(
            qApp,
            [key] {
                QWidget* target = QApplication::focusWidget();
                if (!target)
                    target = QApplication::activeWindow();
                if (target)
                    QTest::keyClick(target, Qt::Key(key));
            },
            Qt::QueuedConnection);
    }
}

DbGrid* WindowHarness::grid() const {
    return window->DBGrid1;
}

QModelIndex WindowHarness::current() const {
    return grid()->currentIndex();
}

QModelIndex WindowHarness::cell(int row, int column) const {
    return grid()->model()->index(row, column);
}

QString WindowHarness::text(int row, int column) const {
    return cell(row, column).data(Qt::DisplayRole).toString();
}

bool WindowHarness::focusIn(const QWidget* widget) {
    const QWidget* focused = QApplication::focusWidget();
    // isAncestorOf() is false for the widget itself, hence the separate comparison.
    return focused && (focused == widget || widget->isAncestorOf(focused));
}
