#include "data/Errors.h"
#include "data/MessageBox.h"
#include "data/SearchSql.h"
#include "data/UDM.h"
#include "ui/DateField.h"
#include "ui/DbGrid.h"
#include "ui/FAcerto.h"
#include "ui/Guard.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLocale>
#include <utility>

namespace {
// Marks a command that opens the message loop; cleared on every way out.
class CommandScope {
  public:
    explicit CommandScope(bool& flag) : m_flag(flag) { m_flag = true; }
    ~CommandScope() { m_flag = false; }
    CommandScope(const CommandScope&) = delete;
    CommandScope& operator=(const CommandScope&) = delete;

  private:
    bool& m_flag;
};

// Resumes the display controls once, on whichever way out comes first.
class ControlsSuspension {
  public:
    explicit ControlsSuspension(ReceitaDataset& ds) : m_ds(ds) { m_ds.disableControls(); }
    ~ControlsSuspension() { resume(); }
    void resume() {
        if (m_active && m_ds.controlsDisabled())
            m_ds.enableControls();
        m_active = false;
    }
    ControlsSuspension(const ControlsSuspension&) = delete;
    ControlsSuspension& operator=(const ControlsSuspension&) = delete;

  private:
    ReceitaDataset& m_ds;
    bool m_active = true;
};

// What the journal has to say without stopping the work (its lines went to
// a continuation file): a quiet line beside the legend, made when needed.
void showJournalNotice(QGroupBox* box) {
    const QString notice = DM->Diario.takeNotice();
    if (notice.isEmpty())
        return;
    auto* line = box->findChild<QLabel*>(QStringLiteral("journalNotice"));
    if (!line) {
        line = new QLabel(box);
        line->setObjectName(QStringLiteral("journalNotice"));
        line->setWordWrap(true);
        // Above the reading's line, in the free space before the buttons.
        line->setGeometry(466, 8, 228, 26);
        line->show();
    }
    line->setText(notice);
    line->setToolTip(notice);
}
} // namespace

void TFAcerto::refuseIfBusy() {
    // A command started from inside the apply's message loop.
    if (m_commandRunning) {
        QApplication::beep();
        throw SilentAbort{};
    }
}

void TFAcerto::drainInput() {
    // The writing blocked the thread, so what the operator typed or clicked
    // meanwhile still waits in the window system's queue. Handle it now,
    // while the command still refuses input, so that it cannot answer the
    // box that comes next.
    QGuiApplication::sync();
}

void TFAcerto::BitBtn1Click() {
    refuseIfBusy();
    const QDate inicio = dtInicio->date();
    const QDate fim = dtFim->date();
    if (fim < inicio) {
        showAtencao(this,
                    QStringLiteral("Você não pode definir a data inicial maior que a data final."));
        dtInicio->setFocus();
        throw SilentAbort{};
    }
    if (!isBranchCode(FCodLogica)) {
        showAtencao(this, branchCodeMessage());
        throw SilentAbort{};
    }
    // Closing the dataset hides the cell editor, and Qt hands its focus on
    // down the tab order; a search that then fails leaves the focus where
    // the operator had it. A search still reading is stopped on the server
    // first: the connection carries one statement at a time.
    QWidget* const focused = QApplication::focusWidget();
    const bool inGrid = focused && (focused == DBGrid1 || DBGrid1->isAncestorOf(focused));
    try {
        DM->MontaSqlPesquisa(FCodLogica, inicio, fim);
        dataset().startOpen();
    } catch (...) {
        if (inGrid)
            DBGrid1->setFocus();
        throw;
    }
    // The rows come while the window goes on answering: the first of them
    // take the focus, the end tells the count or what went wrong.
    m_searchFromGrid = inGrid;
    m_awaitingRows = true;
    showReading();
}

void TFAcerto::rowsCame() {
    showReading();
    if (!std::exchange(m_awaitingRows, false))
        return;
    DBGrid1->setFocus();
    guarded([this] { DBGrid1->selectQuantityColumn(); });
}

void TFAcerto::readingEnded() {
    ReceitaDataset& ds = dataset();
    const ReadingEnd end = ds.readingEnd();
    const bool awaiting = std::exchange(m_awaitingRows, false);
    showReading();
    if (end.kind == ReadingEnd::Kind::Failed) {
        if (!ds.active() && m_searchFromGrid)
            DBGrid1->setFocus();
        showDefaultError(end.message);
        return;
    }
    if (end.kind == ReadingEnd::Kind::Complete && ds.rowsRead() == 0) {
        showAtencao(this, QStringLiteral("Não existem dados para essa seleção"));
        dtInicio->setFocus();
        return;
    }
    if (awaiting && !ds.isEmpty()) {
        DBGrid1->setFocus();
        guarded([this] { DBGrid1->selectQuantityColumn(); });
    }
}

void TFAcerto::showReading() {
    const ReceitaDataset& ds = dataset();
    const QLocale brazil(QLocale::Portuguese, QLocale::Brazil);
    const qsizetype n = ds.rowsRead();
    const QString count = brazil.toString(qint64(n));
    QString text;
    if (ds.reading()) {
        text = QStringLiteral("Pesquisando… %1 linhas lidas").arg(count);
    } else if (ds.active()) {
        switch (ds.readingEnd().kind) {
        case ReadingEnd::Kind::Complete:
            text = n == 1 ? QStringLiteral("1 linha") : QStringLiteral("%1 linhas").arg(count);
            break;
        case ReadingEnd::Kind::Stopped:
            text = QStringLiteral("Pesquisa interrompida: %1 linhas lidas").arg(count);
            break;
        case ReadingEnd::Kind::Failed:
            text = QStringLiteral("Pesquisa incompleta: %1 linhas lidas").arg(count);
            break;
        case ReadingEnd::Kind::Running:
            break;
        }
    }
    LabelLeitura->setText(text);
}

void TFAcerto::BitBtn2Click() {
    refuseIfBusy();
    ReceitaDataset& ds = dataset();
    if (ds.isEmpty())
        return;
    // The connection carries the search's rows; nothing else goes on it.
    if (ds.reading()) {
        showAtencao(this, QStringLiteral("A pesquisa ainda está lendo as linhas. Espere o fim da "
                                         "leitura ou interrompa-a com Esc."));
        return;
    }
    if (showAtencao(this, QStringLiteral("Deseja atualizar as quantidades das receitas?"),
                    MbButtons::YesNo) != MbResult::Yes)
        return;
    if (ds.state() == ReceitaDataset::State::Edit) {
        // Text still in the cell editor goes through the entry rules first.
        DBGrid1->commitEditor();
        ds.post();
    }
    const int remembered = ds.recNo();
    CommandScope running(m_commandRunning);
    ControlsSuspension suspension(ds);
    // Every row's quantity is checked, but only the rows edited and those
    // that came empty or negative from the server can fail: the check does
    // not go through a long list row by row.
    const int failing = ds.firstInvalidQuantityRow();
    if (failing >= 0) {
        ds.setRecNo(failing + 1);
        drainInput();
        showAtencao(this, QStringLiteral("Quantidade inválida."));
        DBGrid1->setFocus();
        DBGrid1->selectQuantityColumn();
        suspension.resume();
        throw SilentAbort{};
    }
    // The cursor goes where a check row by row leaves it, the last row,
    // where the grid shows it should the writing fail.
    ds.last();
    try {
        DM->ApplyUpdates();
    } catch (...) {
        showJournalNotice(GroupBox1);
        drainInput();
        throw;
    }
    showJournalNotice(GroupBox1);
    // Back on the remembered row before the display resumes, so the grid
    // never goes to the last row and back; with the rows shown as they were,
    // not with that row scrolled to the top. The text of the cell editor
    // has been written: the next key starts a new one.
    const int firstShown = DBGrid1->firstRowShown();
    if (ds.recNo() != remembered)
        ds.setRecNo(remembered);
    DBGrid1->closeCellEditor();
    suspension.resume();
    DBGrid1->showFromRow(firstShown);
    drainInput();
    showAtencao(this, QStringLiteral("Quantidades atualizada com sucesso!!!"));
}
