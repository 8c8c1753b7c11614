#pragma once
#include <QByteArray>
#include <QByteArrayView>
#include <QCryptographicHash>

// The journal's chain: each line's `hash` is the SHA-256, in lowercase hex,
// of the previous line's `hash` followed by the line's own bytes up to the
// `;` before its `hash`. A file's first line starts from the last line of the
// file it follows, or from 64 zeros.
namespace journalchain {

// The header every journal file starts with (after its byte-order mark).
inline constexpr char kHeader[] =
    "data_hora;usuario;estacao;servidor;banco;filial;movment_id;num_receita;data_venda;produto;"
    "qtde_anterior;qtde_nova;resultado;mensagem;sessao;id;seq;hash";
// The header of the journals written before the chain: no line can be checked.
inline constexpr char kUnchainedHeader[] =
    "data_hora;usuario;estacao;servidor;banco;filial;movment_id;num_receita;data_venda;produto;"
    "qtde_anterior;qtde_nova;resultado;mensagem";

QByteArray zeroHash();

// True for 64 lowercase hex digits.
bool isHash(QByteArrayView text);

// Computes the hashes of lines one after another; reuses one hash state.
class Linker {
  public:
    QByteArray hash(QByteArrayView previous, QByteArrayView body);
    bool links(QByteArrayView previous, QByteArrayView body, QByteArrayView hash);

  private:
    QCryptographicHash m_sha{QCryptographicHash::Sha256};
};

} // namespace journalchain
