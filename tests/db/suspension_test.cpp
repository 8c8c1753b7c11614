// While its display controls are suspended the dataset holds its signals
// back; resuming announces the cursor's row, and the rows' values again only
// when a value or the editing state changed meanwhile.
#include "data/UDM.h"
#include "support/DbFixture.h"

#include <QDate>
#include <QSignalSpy>

using namespace testdb;

namespace {
const QDate kDay(2024, 3, 10);

class Suspension : public DbTest {
  protected:
    void SetUp() override {
        DbTest::SetUp();
        if (IsSkipped())
            return;
        configure(dm);
        for (int i = 1; i <= 4; ++i)
            insertSale(admin(), {.numlanc = i});
        dm.MontaSqlPesquisa("1", kDay, kDay);
        ds.open();
    }

    TDM dm;
    ReceitaDataset& ds = dm.QReceita;
};
} // namespace

TEST_F(Suspension, ResumingShowsAgainOnlyWhatChanged) {
    struct Case {
        const char* name;
        std::function<void(ReceitaDataset&)> whileSuspended;
        bool refreshed, reset;
        int current; // 0-based row announced on resuming
    };
    const Case cases[] = {
        {"nothing", [](ReceitaDataset&) {}, false, false, 0},
        {"moves only",
         [](ReceitaDataset& d) {
             d.last();
             d.setRecNo(2);
         },
         false, false, 1},
        {"a value posted",
         [](ReceitaDataset& d) {
             d.setRecNo(3);
             d.edit();
             d.setQuantity(9);
             d.post();
         },
         true, false, 2},
        {"an edit begun", [](ReceitaDataset& d) { d.edit(); }, true, false, 0},
        {"a row deleted", [](ReceitaDataset& d) { d.deleteRecord(); }, false, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ds.close();
        ds.open();
        QSignalSpy refreshed(&ds, &ReceitaDataset::refreshed);
        QSignalSpy reset(&ds, &ReceitaDataset::reset);
        QSignalSpy moved(&ds, &ReceitaDataset::currentMoved);
        QSignalSpy rowChanged(&ds, &ReceitaDataset::rowChanged);
        ds.disableControls();
        c.whileSuspended(ds);
        EXPECT_EQ(refreshed.count() + reset.count() + moved.count() + rowChanged.count(), 0);
        ds.enableControls();
        EXPECT_EQ(refreshed.count(), c.refreshed ? 1 : 0);
        EXPECT_EQ(reset.count(), c.reset ? 1 : 0);
        ASSERT_EQ(moved.count(), 1);
        EXPECT_EQ(moved.at(0).at(0).toInt(), c.current);
        // A later resume has nothing left to show again.
        refreshed.clear();
        ds.disableControls();
        ds.enableControls();
        EXPECT_EQ(refreshed.count(), 0);
        ds.cancel();
    }
}
