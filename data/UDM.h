#pragma once
#include "data/CorrectionJournal.h"
#include "data/DbConnection.h"
#include "data/ReceitaDataset.h"
#include "data/UpdateSql.h"

#include <QDate>
#include <QObject>

// The data module: the connection, the prescription dataset and its update
// object, with the dataset's event handlers. It never touches a widget.
class TDM : public QObject {
    Q_OBJECT
  public:
    explicit TDM(const ConnectionDefaults& defaults = {}, QObject* parent = nullptr);

    // Composes the search for a branch and two whole days and installs it,
    // closing the dataset first. Refuses a branch code that is not a whole
    // number before anything else happens.
    void MontaSqlPesquisa(const QByteArray& codLogica, const QDate& inicio, const QDate& fim);
    // Set-text handler of the quantity field: the entry rules.
    void QReceitaqtd_prod_receitaSetText(const QByteArray& text);
    // Refuses every new row.
    void QReceitaBeforeInsert();
    // Writes the cached edits of QReceita through UReceita, each statement
    // recorded in the journal when it has a folder.
    void ApplyUpdates();
    // Settles the journal's statements whose outcome is unknown (connecting
    // when needed). Throws as the connection or the journal fails.
    void SettleJournal();

    DbConnection Conexao;
    ReceitaDataset QReceita;
    UpdateSql UReceita;
    CorrectionJournal Diario;

  private:
    QByteArray m_branchCode;
};

// The data module of the running program.
extern TDM* DM;
