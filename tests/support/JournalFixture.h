#pragma once
// A small writer of journal files of the tests' own, following the journal's
// format (not acerto's writer): the verifier's tests make their journals with
// it and then tamper with the bytes.
#include <QByteArray>
#include <QCryptographicHash>
#include <QList>

namespace journalfixture {

inline const QByteArray kHeader =
    "data_hora;usuario;estacao;servidor;banco;filial;movment_id;num_receita;"
    "data_venda;produto;qtde_anterior;qtde_nova;resultado;mensagem;sessao;id;"
    "seq;hash";
inline const QByteArray kZeros(64, '0');

// A journal file: its lines without their endings, the header first.
struct FileImage {
    QList<QByteArray> lines{kHeader};
    bool bom = true;
    QByteArray eol = "\r\n";
    bool finalEol = true;

    QByteArray bytes() const {
        QByteArray out = bom ? QByteArray("\xEF\xBB\xBF") : QByteArray();
        for (qsizetype i = 0; i < lines.size(); ++i) {
            out += lines[i];
            if (i + 1 < lines.size() || finalEol)
                out += eol;
        }
        return out;
    }
};

// RFC 4180: a field holding `;`, `"`, CR or LF between quotes.
inline QByteArray csvField(const QByteArray& value) {
    if (!value.contains(';') && !value.contains('"') && !value.contains('\r') &&
        !value.contains('\n'))
        return value;
    QByteArray quoted = value;
    quoted.replace("\"", "\"\"");
    return '"' + quoted + '"';
}

// Appends a line after `previous`, which becomes the line's hash.
inline void append(FileImage& f, const QList<QByteArray>& fields, QByteArray& previous) {
    QList<QByteArray> quoted;
    for (const QByteArray& v : fields)
        quoted.append(csvField(v));
    const QByteArray body = quoted.join(';') + ';' + QByteArray::number(f.lines.size());
    previous = QCryptographicHash::hash(previous + body, QCryptographicHash::Sha256).toHex();
    f.lines.append(body + ';' + previous);
}

// The sixteen fields before seq and hash.
inline QList<QByteArray> row(const QByteArray& when, const QByteArray& desk, const QByteArray& id,
                             const QByteArray& result, const QByteArray& message = {},
                             const QByteArray& produto = "Clonazepam 2 mg") {
    return {when,
            "maria",
            desk,
            "192.168.0.10",
            "farmacia",
            "1",
            "1234",
            "0001234",
            "2026-04-02 10:00:00",
            produto,
            "1",
            "3",
            result,
            message,
            "77",
            id};
}

} // namespace journalfixture
