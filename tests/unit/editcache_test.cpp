#include "data/EditCache.h"

#include <QString>
#include <algorithm>
#include <gtest/gtest.h>
#include <random>

namespace {
// One step on the cache: post a quantity, delete, or mark written.
struct Step {
    char op; // 'p', 'd', 'w'
    qsizetype raw;
    EditCache::Qtd quantity = 0;
};

void run(EditCache& cache, const std::vector<Step>& steps) {
    for (const Step& s : steps) {
        if (s.op == 'p')
            cache.post(s.raw, s.quantity);
        else if (s.op == 'd')
            cache.markDeleted(s.raw);
        else
            cache.markWritten(s.raw);
    }
}

const char* name(RowMark m) {
    return m == RowMark::Unchanged ? "unchanged" : m == RowMark::Changed ? "changed" : "deleted";
}
} // namespace

// Applying walks the pending rows in the order of their first change since
// opening; a row keeps that place when it is changed again, written, or
// deleted later.
TEST(EditCache, PendingRowsFollowTheOrderOfFirstChanges) {
    const struct {
        const char* what;
        std::vector<Step> steps;
        std::vector<qsizetype> pending;
    } cases[] = {
        {"nothing posted", {}, {}},
        {"first changes, not row positions", {{'p', 7}, {'p', 2}, {'p', 4}}, {7, 2, 4}},
        {"a second post keeps the first place",
         {{'p', 5}, {'p', 2}, {'p', 5}, {'p', 9}},
         {5, 2, 9}},
        {"written rows leave the list", {{'p', 1}, {'p', 2}, {'p', 3}, {'w', 1}, {'w', 3}}, {2}},
        {"changed again after written: back at its first place",
         {{'p', 1}, {'p', 2}, {'p', 3}, {'w', 1}, {'w', 2}, {'w', 3}, {'p', 3}, {'p', 1}},
         {1, 3}},
        {"deleting an unchanged row adds it", {{'p', 4}, {'d', 1}, {'p', 0}}, {4, 1, 0}},
        {"deleting a changed row keeps its place", {{'p', 4}, {'p', 1}, {'d', 4}}, {4, 1}},
        {"a deleted row is never written", {{'d', 3}, {'w', 3}, {'p', 3}}, {3}},
        {"marking an untouched row written does nothing", {{'w', 6}}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EditCache cache;
        run(cache, c.steps);
        EXPECT_EQ(cache.pending(), c.pending);
        EXPECT_EQ(cache.hasPending(), !c.pending.empty());
    }
}

TEST(EditCache, MarksMoveAsPostsWritesAndDeletesHappen) {
    const struct {
        std::vector<Step> steps;
        qsizetype raw;
        RowMark mark;
    } cases[] = {
        {{}, 0, RowMark::Unchanged},
        {{{'p', 0}}, 0, RowMark::Changed},
        {{{'p', 0}}, 1, RowMark::Unchanged},
        {{{'p', 0}, {'w', 0}}, 0, RowMark::Unchanged},
        {{{'p', 0}, {'w', 0}, {'p', 0}}, 0, RowMark::Changed},
        {{{'d', 0}}, 0, RowMark::Deleted},
        {{{'p', 0}, {'d', 0}, {'w', 0}}, 0, RowMark::Deleted},
        {{{'d', 0}, {'p', 0}}, 0, RowMark::Deleted},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        EditCache cache;
        run(cache, cases[i].steps);
        EXPECT_STREQ(name(cache.mark(cases[i].raw)), name(cases[i].mark)) << "case " << i;
    }
}

// The quantity shown for a row comes from the cache only once the row was
// posted; a null quantity is a posted value too, and a written row keeps
// showing what was written.
TEST(EditCache, QuantityIsThePostedValueOnceARowWasPosted) {
    EditCache cache;
    EXPECT_EQ(cache.quantity(0), nullptr);
    cache.markDeleted(3);
    EXPECT_EQ(cache.quantity(3), nullptr) << "deleted without a post: the stored value stands";

    cache.post(1, 12);
    cache.post(2, std::nullopt);
    ASSERT_NE(cache.quantity(1), nullptr);
    EXPECT_EQ(*cache.quantity(1), 12);
    ASSERT_NE(cache.quantity(2), nullptr);
    EXPECT_FALSE(cache.quantity(2)->has_value());

    cache.post(1, -4);
    cache.markWritten(1);
    ASSERT_NE(cache.quantity(1), nullptr);
    EXPECT_EQ(*cache.quantity(1), -4);
    EXPECT_EQ(cache.quantity(0), nullptr);
}

TEST(EditCache, ClearForgetsEverything) {
    EditCache cache;
    run(cache, {{'p', 1}, {'d', 2}, {'p', 3}, {'w', 3}});
    cache.clear();
    EXPECT_FALSE(cache.hasPending());
    EXPECT_TRUE(cache.pending().empty());
    EXPECT_EQ(cache.deletedCount(), 0);
    EXPECT_EQ(cache.mark(2), RowMark::Unchanged);
    EXPECT_EQ(cache.quantity(1), nullptr);
    EXPECT_EQ(cache.rawOf(2), 2);
    // Order starts afresh after a clear.
    run(cache, {{'p', 3}, {'p', 1}});
    EXPECT_EQ(cache.pending(), (std::vector<qsizetype>{3, 1}));
}

// Deleted rows are hidden: visible positions skip them. Checked against a
// plain list for deletions in random order, each a few times over.
TEST(EditCache, VisiblePositionsSkipDeletedRows) {
    std::mt19937 rng(20240310);
    for (int round = 0; round < 40; ++round) {
        const qsizetype total = 1 + qsizetype(rng() % 60);
        EditCache cache;
        std::vector<bool> deleted(size_t(total), false);
        const int deletions = int(rng() % (total + 1));
        for (int d = 0; d < deletions; ++d) {
            const qsizetype raw = qsizetype(rng() % total);
            cache.markDeleted(raw); // repeats on purpose
            deleted[size_t(raw)] = true;
        }
        std::vector<qsizetype> visible;
        for (qsizetype raw = 0; raw < total; ++raw)
            if (!deleted[size_t(raw)])
                visible.push_back(raw);
        ASSERT_EQ(cache.deletedCount(), total - qsizetype(visible.size())) << "round " << round;
        for (size_t v = 0; v < visible.size(); ++v) {
            ASSERT_EQ(cache.rawOf(qsizetype(v)), visible[v]) << "round " << round << " row " << v;
            ASSERT_EQ(cache.visibleOf(visible[v]), qsizetype(v)) << "round " << round;
        }
    }
}
