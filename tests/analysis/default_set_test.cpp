// Every formula a new installation gets evaluates over a long random series with a value on every
// bar from its first valid one, and never a NaN or an infinity.

#include <gtest/gtest.h>

#include <cmath>

#include "eval_fixture.h"
#include "formula/default_formulas.h"
#include "formula/formula_store.h"
#include "platform/gbk.h"
#include "support/process.h"

namespace lq::analysis::test {
namespace {

TEST(DefaultSet, EveryFormulaHasValuesWhereTheyAreDue) {
    lq::test::TempDir dir;
    const Installation home(dir.path());
    ASSERT_EQ(formula::importDefaultFormulas(home), "");
    formula::FormulaStore store(home);
    ASSERT_TRUE(store.load());
    ASSERT_GT(store.size(), 20u);
    const auto bars = randomBars(10000, 2024);
    for (std::size_t i = 0; i < store.size(); ++i) {
        const auto* rec = store.record(i);
        if (!rec) continue;
        const std::string name = gbkToUtf8(store.entry(i).name);
        Faults faults;
        FormerSetup setup;
        setup.futures = true;
        setup.fault = faults.sink();
        CTechObjFormer f;
        ASSERT_EQ(f.setUp(store.entry(i), *rec, setup), "") << name;
        f.calculate(dataOf(bars), 0, static_cast<int>(bars.size()));
        EXPECT_TRUE(faults.seen.empty()) << name;
        ASSERT_GT(f.lineCount(), 0) << name;
        for (int k = 0; k < f.lineCount(); ++k) {
            const auto& l = f.line(k);
            if (l.isSignal()) {
                EXPECT_EQ(l.signal.size(), bars.size()) << name;
                continue;
            }
            ASSERT_EQ(l.values.size(), bars.size()) << name;
            ASSERT_LT(l.startCount, 500) << name;
            for (std::size_t h = 0; h < bars.size(); ++h) {
                const float v = l.values[h];
                ASSERT_TRUE(std::isfinite(v)) << name << " line " << k << " bar " << h;
                if (static_cast<int>(h) >= l.startCount - 1)
                    ASSERT_NE(v, kNoValue) << name << " line " << k << " bar " << h;
                else
                    ASSERT_EQ(v, kNoValue) << name << " line " << k << " bar " << h;
            }
        }
    }
}

}  // namespace
}  // namespace lq::analysis::test
