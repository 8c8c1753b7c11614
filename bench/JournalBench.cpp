/*
 * Times the journal verifier on a generated month of journal and checks its verdict. The month is
 * written twice under one name, first as the program writes it and then with every field quoted,
 * and each form is verified several times from a fresh verifier. The run fails when the exit code
 * or the number of findings is not the expected one, so a fast but wrong verifier does not pass.
 */
#include "bench/JournalBench.h"

#include "bench/Measure.h"
#include "data/JournalVerifier.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

namespace bench {

namespace {

// The order must match the list in journal(): its 17 fields, then the hash as the eighteenth. The
// header takes no part in the hash chain.
const char kHeader[] =
    "data_hora;usuario;estacao;servidor;banco;filial;movment_id;num_receita;data_venda;"
    "produto;qtde_anterior;qtde_nova;resultado;mensagem;sessao;id;seq;hash";

// A month's file as acerto writes it: each sent statement's line and the line
// that settles it, the chain from 64 zeros. `quoteAll` quotes every field,
// as some spreadsheets save a file again.
QByteArray journal(long long lines, bool quoteAll) {
    QByteArray out("\xEF\xBB\xBF");
    out += kHeader;
    out += "\r\n";
    QByteArray previous(64, '0');
    for (long long seq = 1; seq <= lines; ++seq) {
        // Two lines share one correction: seq 3 and 4 both give n = 2, hence the same movment_id,
        // 100002, and the same id. The odd line is "enviada", the even one "gravada".
        const long long n = (seq + 1) / 2;
        QList<QByteArray> f = {"2026-05-04 08:00:00",
                               "maria",
                               "CAIXA-1",
                               "192.168.0.10",
                               "farmacia",
                               "1",
                               QByteArray::number(100000 + n),
                               "'0001234",
                               "2026-05-02 10:00:00",
                               "Clonazepam 2 mg 30 comprimidos",
                               "1",
                               "3",
                               seq % 2 ? "enviada" : "gravada",
                               seq % 20 == 0 ? "O servidor recusou; \"motivo\"" : "",
                               "77",
                               "0123456789abcdef-" + QByteArray::number(n),
                               QByteArray::number(seq)};
        QList<QByteArray> written;
        // A field is quoted only if it holds a separator or a quote, as the message on every
        // twentieth line does; inner quotes are doubled. The copy of v matters, because replace()
        // works in place and the quoteAll branch needs the plain values.
        for (const QByteArray& v : f) {
            if (v.contains(';') || v.contains('"'))
                written.append('"' + QByteArray(v).replace("\"", "\"\"") + '"');
            else
                written.append(v);
        }
        const QByteArray body = written.join(';');
        // The hash covers the previous line's 64 hex digits followed by this body, without the
        // last separator or the line end. It is both this line's last field and the start of the
        // next hash, so a changed line breaks the chain after it.
        previous = QCryptographicHash::hash(previous + body, QCryptographicHash::Sha256).toHex();
        // The hash stays that of the sparsely quoted body, so this form holds the same values but
        // not the bytes that were hashed.
        if (quoteAll) {
            for (QByteArray& v : f)
                v = '"' + v.replace("\"", "\"\"") + '"';
            out += f.join(';') + ";\"" + previous + "\"\r\n";
        } else {
            out += body + ';' + previous + "\r\n";
        }
    }
    return out;
}

struct Figures {
    QList<double> ms, cpuMs;
    int exitCode = -1;
    int findings = 0;
};

Figures timeVerifier(const QString& folder, int repeats) {
    Figures f;
    for (int i = 0; i < repeats; ++i) {
        // A new verifier for each run keeps folders from adding up, and only run() falls inside
        // the timing.
        JournalVerifier v;
        v.addFolder(folder);
        JournalVerifier::Report report;
        const Timing t = measure([&] {
            report = v.run();
            return true;
        });
        f.ms.append(t.ms);
        f.cpuMs.append(t.cpuMs);
        // Each run overwrites the last, so the caller checks the final run's verdict.
        f.exitCode = report.exitCode();
        f.findings = int(report.findings.size());
    }
    return f;
}

void print(const char* what, long long lines, const Figures& f) {
    // The smallest and largest are read without a test for an empty list; runJournalVerifier has
    // already refused repeats below 1.
    std::printf("journal verifier, %s, %lld lines: median %.1f ms (min %.1f, max %.1f; cpu %.1f "
                "ms) over %lld "
                "runs; exit code %d, %d finding(s)\n",
                what, lines, median(f.ms), *std::min_element(f.ms.begin(), f.ms.end()),
                *std::max_element(f.ms.begin(), f.ms.end()), median(f.cpuMs),
                static_cast<long long>(f.ms.size()), f.exitCode, f.findings);
}

} // namespace

int runJournalVerifier(long long lines, int repeats) {
    QTemporaryDir dir;
    if (!dir.isValid() || lines < 1 || repeats < 1) {
        std::fprintf(stderr, "acerto-bench: cannot make the journal to verify\n");
        return 1;
    }
    struct Variant {
        const char* name;
        bool quoteAll;
    };
    for (const Variant& variant :
         {Variant{"intact", false}, Variant{"saved again with every field quoted", true}}) {
        // Both variants use one name and truncate it, so the folder never holds two journals at a
        // time. flush() is tested too, since write() may only have filled the buffer.
        QFile file(dir.filePath(QStringLiteral("correcoes-2026-05.csv")));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(journal(lines, variant.quoteAll)) < 0 || !file.flush()) {
            std::fprintf(stderr, "acerto-bench: cannot write the journal to verify\n");
            return 1;
        }
        file.close();
        const Figures f = timeVerifier(dir.path(), repeats);
        print(variant.name, lines, f);
        // Quoting everything must give code 1 and a single finding for the whole file, not one for
        // each line.
        if (f.exitCode != (variant.quoteAll ? 1 : 0) || f.findings != (variant.quoteAll ? 1 : 0)) {
            std::fprintf(stderr, "acerto-bench: the verifier did not find what it should\n");
            return 1;
        }
    }
    std::fflush(stdout);
    return 0;
}

} // namespace bench
