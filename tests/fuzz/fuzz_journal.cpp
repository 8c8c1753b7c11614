// Any bytes as a journal file or a server's log: the verifier never crashes,
// its CSV reading covers every byte once, and a journal written from the
// input's own text, whatever it holds, checks as intact.
#include "data/JournalAudit.h"
#include "data/JournalChain.h"
#include "data/JournalCsv.h"
#include "data/JournalFileCheck.h"

#include <QCryptographicHash>
#include <cstdint>
#include <cstdlib>

namespace {
void require(bool ok) {
    if (!ok)
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));

    // As a file: read without a fault, every line accounted for.
    journalcheck::Input raw;
    raw.shown = QStringLiteral("x.csv");
    raw.bytes = input;
    raw.starts = journalchain::zeroHash();
    raw.collectLines = true;
    journalcheck::check(raw);
    journalaudit::parse(input);

    qsizetype next = 0;
    for (const journalcsv::Record& r : journalcsv::split(input)) {
        require(r.begin == next && r.end >= r.begin && r.end <= input.size());
        next = r.end + (r.ended ? (r.crlf ? 2 : 1) : 0);
        const QByteArrayView bytes(input.constData() + r.begin, r.end - r.begin);
        const QList<QByteArray> fields = journalcsv::fields(bytes);
        require(journalcsv::fields(journalcsv::join(fields)) == fields);
    }
    require(next == input.size());

    // The input's pieces as cells of a journal written as acerto writes it.
    QByteArray file = "\xEF\xBB\xBF" + QByteArray(journalchain::kHeader) + "\r\n";
    QByteArray previous = journalchain::zeroHash();
    const QList<QByteArray> pieces = input.split('\x01');
    for (qsizetype i = 0; i < pieces.size() && i < 50; ++i) {
        QList<QByteArray> cells(16, pieces[i]);
        cells.append(QByteArray::number(i + 1));
        const QByteArray body = journalcsv::join(cells);
        previous = QCryptographicHash::hash(previous + body, QCryptographicHash::Sha256).toHex();
        file += body + ';' + previous + "\r\n";
    }
    journalcheck::Input written;
    written.shown = QStringLiteral("y.csv");
    written.bytes = file;
    written.starts = journalchain::zeroHash();
    const journalcheck::Result result = journalcheck::check(written);
    require(result.findings.isEmpty());
    require(result.dataLines == qMin<qsizetype>(pieces.size(), 50));
    require(result.lastHash == previous);
    return 0;
}
