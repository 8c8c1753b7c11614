/*
 * Checks a journal file against its hash chain and puts what departs from it into words. check
 * first judges by the header whether the chain can be followed, then turns each record into a Line
 * and picks the hash the first line starts from. Checker::run walks the lines and leaves Marks,
 * which report joins into findings. Checker also notes, while it links lines, whether quotes were
 * changed, so check asks for that only after the run. Lines and Checker point into the input's
 * bytes, which must stay in place throughout.
 */
#include "data/JournalFileCheck.h"

#include "data/JournalChain.h"
#include "data/JournalCsv.h"

#include <QHash>
#include <QStringList>
#include <vector>

namespace journalcheck {

namespace {

using journalchain::Linker;

// Lines sharing one seq that are looked at: a file whose seq repeats
// throughout is not the journal's, and must not take quadratic time.
constexpr int kSameSeq = 64;

// A data line as read: where its bytes are, its seq and its stored hash.
struct Line {
    qsizetype begin = 0;
    qsizetype bodyEnd = 0; // the `;` before the hash
    qsizetype end = 0;
    int line = 0;
    qint64 seq = -1; // -1: not a number
    // A view into the file's bytes, valid only as long as they are. It stays empty when the record
    // has no `;`.
    QByteArrayView hash;
    bool crlf = false;
    bool ended = false;
};

// Takes off one outer pair only and leaves doubled quotes inside alone, which is enough for a seq
// or a hash. A lone quote stays, since a pair needs two characters.
QByteArrayView unquoted(QByteArrayView field) {
    if (field.size() >= 2 && field.front() == '"' && field.back() == '"')
        return field.sliced(1, field.size() - 2);
    return field;
}

qint64 seqOf(QByteArrayView field) {
    field = unquoted(field);
    // Fifteen digits stay far below the limit of 64 bits, so neither the sum below nor a later seq
    // + 1 can overflow.
    if (field.isEmpty() || field.size() > 15)
        return -1;
    qint64 value = 0;
    for (const char c : field) {
        if (c < '0' || c > '9')
            return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

Line lineOf(const QByteArray& bytes, const journalcsv::Record& r) {
    Line l;
    l.begin = r.begin;
    l.end = r.end;
    l.line = r.line;
    l.crlf = r.crlf;
    l.ended = r.ended;
    const char* data = bytes.constData();
    // The search runs from the end because the hash and the seq are the last two fields. A `;`
    // inside a quoted message earlier in the line is not reached as long as those two stand.
    qsizetype last = r.end - 1;
    while (last >= r.begin && data[last] != ';')
        --last;
    if (last < r.begin) {
        // With no `;` the whole record is body, and the hash is empty and the seq -1. Such a line
        // links to nothing, as links wants 64 characters.
        l.bodyEnd = r.end;
        return l;
    }
    l.bodyEnd = last;
    l.hash = unquoted(QByteArrayView(data + last + 1, r.end - last - 1));
    // The seq stands between the last two `;`: a line ending in `;7;<hash>` gives 7. The hash
    // covers the seq too, since the body runs up to the last `;`.
    qsizetype before = last - 1;
    while (before >= r.begin && data[before] != ';')
        --before;
    if (before >= r.begin)
        l.seq = seqOf(QByteArrayView(data + before + 1, last - before - 1));
    return l;
}

// What a line was found to be, grouped into findings afterwards.
enum class Event { Changed, Inserted, OutOfOrder, Copy, Removed, SeqJump, Start };

// run leaves at most one mark for a line, in the order of the lines; report relies on that order
// to join neighbours.
struct Mark {
    Event event;
    int index;    // the line
    qint64 a = 0; // Copy: the line copied; Removed: first seq missing; others: seq expected
    qint64 b = 0; // Removed: last seq missing
};

// Walks the chain over lines already cut. Lines are found by seq through an index of the first
// line with each seq and a list from each line to the next with the same one. Bodies with the
// journal's own quotes are made only when a line needs one.
class Checker {
  public:
    Checker(const QByteArray& bytes, QList<Line> lines)
        : m_bytes(bytes), m_lines(std::move(lines)) {
        const int n = int(m_lines.size());
        // These are sized before the early return below, because nextSame and canonicalBody use
        // them for files in perfect order too.
        m_nextSame.assign(size_t(n), -1);
        m_canonical.resize(size_t(n));
        m_canonicalDone.assign(size_t(n), 0);
        // Lines numbered 1, 2, 3, ... in order need no index.
        m_dense = true;
        // Seq 5 must stand at index 4, and so on. One line out of step, or one without a number,
        // calls for the index.
        for (int i = 0; i < n && m_dense; ++i)
            m_dense = m_lines[i].seq == i + 1;
        if (m_dense)
            return;
        QHash<qint64, int> last;
        for (int i = 0; i < n; ++i) {
            const qint64 seq = m_lines[i].seq;
            if (seq < 0)
                continue;
            // `last` holds the latest line of each seq, so a new one is hung behind it. Seq 7 at
            // indexes 3, 5 and 9 gives first 3, then 3 to 5, 5 to 9, and -1 after 9.
            const auto found = last.constFind(seq);
            if (found == last.cend())
                m_firstOfSeq.insert(seq, i);
            else
                m_nextSame[size_t(*found)] = i;
            last.insert(seq, i);
        }
    }

    bool requoted() const { return m_requoted; }

    // The line's bytes link to `previous`, as written or with the quotes the
    // journal writes (another program may have quoted differently).
    bool links(QByteArrayView previous, int i) {
        const Line& l = m_lines[i];
        const QByteArrayView body(m_bytes.constData() + l.begin, l.bodyEnd - l.begin);
        // Only the order of the two tries differs here, to spare a hash per line; the answer is
        // the same.
        if (m_requoted) {
            // Once the file shows other quotes, its lines are tried with acerto's first.
            const QByteArray& canonical = canonicalBody(i);
            if (!canonical.isNull() && canonical != body &&
                m_linker.links(previous, canonical, l.hash))
                return true;
            return m_linker.links(previous, body, l.hash);
        }
        if (m_linker.links(previous, body, l.hash))
            return true;
        const QByteArray& canonical = canonicalBody(i);
        // A canonical body equal to the written one would only give the same failed hash again, so
        // it is not tried.
        if (canonical.isNull() || canonical == body || !m_linker.links(previous, canonical, l.hash))
            return false;
        m_requoted = true;
        return true;
    }

    // First line with this seq, then the next one with it: -1 at the end.
    int firstOfSeq(qint64 seq) const {
        // In a dense file the index of a line is its seq less one; a seq outside the file gives
        // -1, as a missing one does in the map.
        if (m_dense)
            return seq >= 1 && seq <= m_lines.size() ? int(seq - 1) : -1;
        return m_firstOfSeq.value(seq, -1);
    }
    int nextSame(int i) const { return m_nextSame[size_t(i)]; }
    // The first line after `index` with this seq; -1 when none.
    int seqAfter(qint64 seq, int index) const {
        // kSameSeq bounds the steps, so a file repeating one seq on every line still takes a fixed
        // effort for each line.
        for (int k = firstOfSeq(seq), steps = 0; k >= 0 && steps < kSameSeq;
             k = nextSame(k), ++steps) {
            if (k > index)
                return k;
        }
        return -1;
    }

    // How many lines from `from`, before `limit`, run on in seq one by one.
    int runLength(int from, int limit) const {
        // Seqs 5, 6, 7, 3 give 3 from the first line. The result is at least 1, since the line
        // itself counts.
        int k = from + 1;
        while (k < limit && m_lines[k].seq == m_lines[from].seq + (k - from))
            ++k;
        return k - from;
    }

    // Walks the lines holding the hash the next one must follow and the last seq taken. A line
    // that does not link is tried as a copy, as moved, as followed by the true next line, as
    // coming after a gap, and last as changed. The order matters: a copy, for one, also follows
    // its predecessor and would otherwise be called out of order. With no start known, the first
    // line is taken without a check.
    QList<Mark> run(const QByteArray& start, bool startKnown) {
        QList<Mark> marks;
        QByteArray previous = start;
        bool known = startKnown;
        qint64 prevSeq = 0;
        bool accepted = false;
        const int n = int(m_lines.size());
        // Takes the line's stored hash as the next link even when the line was found changed, so
        // that one edit is not reported again on every line after it.
        auto accept = [&](int i, qint64 seq) {
            previous = m_lines[i].hash.toByteArray();
            prevSeq = seq;
            known = true;
            accepted = true;
        };
        for (int i = 0; i < n; ++i) {
            const Line& l = m_lines[i];
            const qint64 expected = prevSeq + 1;
            if (!known || links(previous, i)) {
                if (l.seq != expected && !(l.seq > expected && !known))
                    marks.append({Event::SeqJump, i, expected});
                else if (l.seq > expected)
                    marks.append({Event::Removed, i, expected, l.seq - 1});
                // A missing or zero seq is replaced by the expected one, so the count goes on from
                // the right number.
                accept(i, l.seq > 0 ? l.seq : expected);
                continue;
            }
            // A copy of an earlier line.
            int copied = -1;
            for (int k = firstOfSeq(l.seq), steps = 0; k >= 0 && k < i && steps < kSameSeq;
                 k = nextSame(k), ++steps) {
                // The whole line is compared, its hash included. The chain does not move for a
                // copy: in 1, 2, 2, 3 the second 2 is marked and 3 still follows the first.
                if (sameBytes(k, i)) {
                    copied = k;
                    break;
                }
            }
            if (copied >= 0) {
                marks.append({Event::Copy, i, copied});
                continue;
            }
            // Whole but out of place: it follows its seq's predecessor elsewhere.
            if (l.seq > 0 && followsItsPredecessor(i, start, startKnown)) {
                // When the line expected here comes later, either it was moved
                // down or the lines from here to it were moved up: the fewer
                // lines moved is what is said.
                const int later = l.seq != expected ? seqAfter(expected, i) : -1;
                // In 1 2 5 3 4 6 the run from 5 up to 3 is one line, so 5 is out of order and 3
                // goes on after 2. In 1 2 4 5 3 6 the run is two lines, so 4 and 5 are accepted
                // and 3 is marked when it comes, its seq being below the last one taken.
                if (l.seq <= prevSeq || (later > 0 && runLength(i, later) == 1)) {
                    marks.append({Event::OutOfOrder, i, expected});
                    continue;
                }
                accept(i, l.seq); // the line before it was moved away
                continue;
            }
            // Lines inserted: a later line takes the chain up where it was.
            int resume = -1;
            for (int k = firstOfSeq(expected), steps = 0; k >= 0 && steps < kSameSeq;
                 k = nextSame(k), ++steps) {
                // The later line must have the expected seq and follow the last accepted hash.
                // Both together show that nothing between them belonged there.
                if (k > i && links(previous, k)) {
                    resume = k;
                    break;
                }
            }
            if (resume > 0) {
                for (int k = i; k < resume; ++k)
                    marks.append({Event::Inserted, k});
                // The loop's own increment lands on the resuming line, which then links in the
                // ordinary way and gets no mark.
                i = resume - 1;
                continue;
            }
            // A gap in seq that no line fills: lines removed, unless the next
            // line shows that this one's own seq was edited.
            if (l.seq > expected && firstOfSeq(expected) < 0) {
                // Suppose 5 is expected and the line says 8. If the next line says 6 and follows
                // this line's hash, nothing is missing and only the seq here was edited, so it
                // falls through to Changed. Otherwise 5 to 7 are reported as removed.
                const bool nextFollows =
                    i + 1 < n && m_lines[i + 1].seq == expected + 1 && links(l.hash, i + 1);
                if (!nextFollows) {
                    marks.append({Event::Removed, i, expected, l.seq - 1});
                    accept(i, l.seq);
                    continue;
                }
            }
            // A failure on the very first line concerns what the file starts from, and its text
            // comes from the input. Anywhere else it is a change in the line.
            marks.append({!accepted && i == 0 ? Event::Start : Event::Changed, i, expected});
            // Computed before accept, which replaces `previous` with the line's stored hash.
            const QByteArray computed = m_linker.hash(previous, body(i));
            accept(i, expected);
            // Only its hash edited: the next line follows what it should hold.
            if (i + 1 < n && !links(previous, i + 1) && links(computed, i + 1))
                previous = computed;
        }
        return marks;
    }

  private:
    bool followsItsPredecessor(int i, const QByteArray& start, bool startKnown) {
        const qint64 seq = m_lines[i].seq;
        // Seq 1 has no line before it in the file, so it is held against the start hash. At index
        // 0 that was already tried by run.
        if (seq == 1)
            return startKnown && i > 0 && links(start, i);
        for (int k = firstOfSeq(seq - 1), steps = 0; k >= 0 && steps < kSameSeq;
             k = nextSame(k), ++steps) {
            // Lines sharing the seq are tried in turn, and one whose last field is not a hash
            // cannot be a predecessor.
            if (k != i && journalchain::isHash(m_lines[k].hash) && links(m_lines[k].hash, i))
                return true;
        }
        return false;
    }

    QByteArrayView body(int i) const {
        const Line& l = m_lines[i];
        return QByteArrayView(m_bytes.constData() + l.begin, l.bodyEnd - l.begin);
    }

    bool sameBytes(int a, int b) const {
        const Line& x = m_lines[a];
        const Line& y = m_lines[b];
        return QByteArrayView(m_bytes.constData() + x.begin, x.end - x.begin) ==
               QByteArrayView(m_bytes.constData() + y.begin, y.end - y.begin);
    }

    // The line's body re-quoted as the journal writes it; null when the
    // line's last field is not a hash.
    const QByteArray& canonicalBody(int i) {
        if (!m_canonicalDone[size_t(i)]) {
            // A null result is an answer too, so a separate flag records that the work was done
            // and a line is not split again.
            m_canonicalDone[size_t(i)] = 1;
            const Line& l = m_lines[i];
            QList<QByteArray> f =
                journalcsv::fields(QByteArrayView(m_bytes.constData() + l.begin, l.end - l.begin));
            if (f.size() >= 2) {
                // The last field is the hash, which is not part of what it covers.
                f.removeLast();
                m_canonical[size_t(i)] = journalcsv::join(f);
            }
        }
        return m_canonical[size_t(i)];
    }

    // Held by reference and not copied, so the bytes must outlive the Checker.
    const QByteArray& m_bytes;
    QList<Line> m_lines;
    bool m_dense = false;
    QHash<qint64, int> m_firstOfSeq;
    std::vector<int> m_nextSame;
    std::vector<QByteArray> m_canonical;
    std::vector<char> m_canonicalDone;
    Linker m_linker;
    // Set by links when a line fits only with the journal's own quotes, and not cleared
    // afterwards.
    bool m_requoted = false;
};

QString range(int first, int last, const QString& one, const QString& many) {
    if (first == last)
        return one;
    return many.arg(first).arg(last);
}

// Consecutive lines found alike make one finding.
void report(const QList<Mark>& marks, const QList<Line>& lines, const Input& in, Result& out) {
    auto add = [&](int line, const QString& text,
                   JournalFinding::Kind kind = JournalFinding::Changed) {
        out.findings.append({kind, in.shown, line, text});
    };
    for (qsizetype m = 0; m < marks.size(); ++m) {
        const Mark& mark = marks[m];
        const Line& l = lines[mark.index];
        if (mark.event == Event::Changed || mark.event == Event::Inserted ||
            mark.event == Event::OutOfOrder) {
            qsizetype last = m;
            while (last + 1 < marks.size() && marks[last + 1].event == mark.event &&
                   marks[last + 1].index == marks[last].index + 1)
                ++last;
            const int firstLine = l.line;
            const int lastLine = lines[marks[last].index].line;
            // With no line after it, a last line that fails may equally be an edited one or one
            // added by hand, so the text for a single line names both.
            const bool atEnd = marks[last].index == lines.size() - 1;
            switch (mark.event) {
            case Event::Changed:
                add(firstLine,
                    range(firstLine, lastLine,
                          atEnd
                              ? QStringLiteral("linha alterada ou acrescentada por outro programa")
                              : QStringLiteral("linha alterada"),
                          QStringLiteral("linhas %1 a %2 alteradas")));
                break;
            case Event::Inserted:
                add(firstLine, range(firstLine, lastLine, QStringLiteral("linha inserida"),
                                     QStringLiteral("linhas %1 a %2 inseridas")));
                break;
            default:
                add(firstLine,
                    range(firstLine, lastLine,
                          QStringLiteral("linha fora de ordem (seq %1 onde se esperava a seq %2)")
                              .arg(l.seq)
                              .arg(mark.a),
                          QStringLiteral("linhas %1 a %2 fora de ordem")));
            }
            // The loop's increment then steps past the whole group.
            m = last;
            continue;
        }
        switch (mark.event) {
        case Event::Copy:
            add(l.line,
                QStringLiteral("linha inserida: cópia da linha %1").arg(lines[int(mark.a)].line));
            break;
        case Event::Removed:
            add(l.line, mark.a == mark.b
                            ? QStringLiteral("1 linha removida antes desta (seq %1)").arg(mark.a)
                            : QStringLiteral("%1 linhas removidas antes desta (seq %2 a %3)")
                                  .arg(mark.b - mark.a + 1)
                                  .arg(mark.a)
                                  .arg(mark.b));
            break;
        case Event::SeqJump:
            add(l.line, QStringLiteral("seq %1 onde se esperava a seq %2").arg(l.seq).arg(mark.a));
            break;
        case Event::Start:
            add(l.line, in.startProblem,
                in.startIsNote ? JournalFinding::Note : JournalFinding::Changed);
            break;
        default:
            break;
        }
    }
}

bool startsWith(const QByteArray& bytes, const char* prefix) {
    return bytes.startsWith(prefix);
}

} // namespace

Result check(const Input& in) {
    Result out;
    const QByteArray& bytes = in.bytes;
    auto add = [&](int line, const QString& text,
                   JournalFinding::Kind kind = JournalFinding::Changed) {
        out.findings.append({kind, in.shown, line, text});
    };
    if (bytes.isEmpty()) {
        out.format = Result::Unverifiable;
        add(1, QStringLiteral("arquivo vazio: nem o cabeçalho ficou"));
        return out;
    }
    // Tested before splitting, because the split looks for single bytes and UTF-16 spreads each
    // character over at least two.
    if (startsWith(bytes, "\xFF\xFE") || startsWith(bytes, "\xFE\xFF")) {
        out.format = Result::Unverifiable;
        add(1,
            QStringLiteral("gravado de novo por outro programa em UTF-16: as linhas não podem ser "
                           "conferidas"));
        return out;
    }
    // The mark's three bytes are skipped so that the header compares equal from its first name.
    const bool bom = startsWith(bytes, "\xEF\xBB\xBF");
    const QList<journalcsv::Record> records = journalcsv::split(bytes, bom ? 3 : 0);
    const journalcsv::Record& head = records.first();
    const QByteArrayView header(bytes.constData() + head.begin, head.end - head.begin);
    bool headerRequoted = false;
    if (header != QByteArrayView(journalchain::kHeader)) {
        const QList<QByteArray> names = journalcsv::fields(header);
        // Joined without quotes, a header that another program only quoted still counts as the
        // journal's own, and the quoting is remembered for the note on resaving.
        const QByteArray plain = names.join(';');
        if (plain == journalchain::kUnchainedHeader) {
            out.format = Result::Unchained;
            return out;
        }
        if (plain == journalchain::kHeader) {
            // The first name still stands, so the file is taken for a journal with an edited
            // header and its lines are checked all the same.
            headerRequoted = true;
        } else if (!names.isEmpty() && names.first() == "data_hora") {
            add(head.line, QStringLiteral("cabeçalho alterado"));
        } else if (header.contains("data_hora,") || header.contains("data_hora\t")) {
            out.format = Result::Unverifiable;
            add(head.line,
                QStringLiteral("gravado de novo por outro programa com outro separador: as "
                               "linhas não podem ser conferidas"));
            return out;
        } else {
            out.format = Result::NotJournal;
            add(0, QStringLiteral("não é um arquivo do diário (o cabeçalho não é o do diário)"),
                JournalFinding::Unreadable);
            return out;
        }
    }
    out.format = Result::Chained;

    QList<Line> lines;
    lines.reserve(records.size() - 1);
    for (qsizetype r = 1; r < records.size(); ++r)
        lines.append(lineOf(bytes, records[r]));
    out.dataLines = int(lines.size());

    Checker checker(bytes, lines);
    QByteArray start;
    const bool startKnown = !in.starts.isEmpty();
    if (startKnown) {
        // `starts` holds possible start hashes end to end, 64 characters each. The first serves
        // when none fits; otherwise the first one that the opening line follows is used, and only
        // then is out.start filled.
        start = in.starts.left(64);
        for (qsizetype at = 0; !lines.isEmpty() && at + 64 <= in.starts.size(); at += 64) {
            const QByteArrayView candidate(in.starts.constData() + at, 64);
            if (checker.links(candidate, 0)) {
                start = candidate.toByteArray();
                out.start = start;
                break;
            }
        }
    }
    const QList<Mark> marks = checker.run(start, startKnown);
    report(marks, lines, in, out);

    // A spreadsheet that saves the file again is said once, not line by line.
    QStringList resaved;
    if (!bom)
        resaved << QStringLiteral("sem a marca de início (BOM)");
    // One line ended by LF alone is enough. A line with no ending at all is left out here and has
    // its own note below.
    bool lf = !head.crlf && head.ended;
    for (const Line& l : lines)
        lf = lf || (l.ended && !l.crlf);
    if (lf)
        resaved << QStringLiteral("linhas terminadas só com LF em vez de CR LF");
    if (checker.requoted() || headerRequoted)
        resaved << QStringLiteral("aspas mudadas");
    if (!lines.isEmpty() && !lines.last().ended)
        resaved << QStringLiteral("sem quebra de linha no fim");
    if (!resaved.isEmpty())
        out.findings.prepend({JournalFinding::Changed, in.shown, 0,
                              QStringLiteral("gravado de novo por outro programa: %1")
                                  .arg(resaved.join(QStringLiteral(", ")))});

    out.hashes.reserve(lines.size() * 64);
    for (const Line& l : lines) {
        // Every line takes exactly 64 characters, so the hash of the line at index n begins at n *
        // 64. The '-' filler keeps the places and cannot pass for hex digits.
        if (l.hash.size() == 64)
            out.hashes.append(l.hash);
        else
            out.hashes.append(64, '-');
    }
    if (!lines.isEmpty()) {
        // Taken as it stands in the file, even when the line was found changed or the text is not
        // a hash.
        out.lastHash = lines.last().hash.toByteArray();
        out.lastLine = lines.last().line;
    }
    if (in.collectLines) {
        out.lines.reserve(lines.size());
        for (const Line& l : lines) {
            const QList<QByteArray> f =
                journalcsv::fields(QByteArrayView(bytes.constData() + l.begin, l.end - l.begin));
            LineInfo info;
            info.line = l.line;
            // The highest field read is index 15. A shorter record still gets its entry, with only
            // the line number, so entries and data lines stay in step.
            if (f.size() >= 16) {
                info.when = f[0];
                info.desk = f[2];
                info.result = f[12];
                info.id = f[15];
            }
            out.lines.append(info);
        }
    }
    return out;
}

} // namespace journalcheck
