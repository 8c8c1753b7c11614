#pragma once

// acerto-bench --diario [LINES]: the journal's verifier over a generated
// journal of LINES lines (100,000 by default), intact and saved again by a
// spreadsheet, each timed ACERTO_BENCH_REPEATS times. Needs no server.
namespace bench {
int runJournalVerifier(long long lines, int repeats);
}
