#include <gtest/gtest.h>

#include "chip/core_cm3.h"
#include "fixture.h"

namespace {

using namespace cm3;
using devtest::run;

TEST(SysTick, ReloadOfZeroHoldsTheCounterAtZeroUntilAReloadIsWritten) {
    sim::Board b;
    std::uint32_t csr = 1, cvr = 1;
    sim::Cycles reloaded_at = 0;
    run(b, [&] {
        SYST_RVR.write(0);
        SYST_CVR.write(0);
        SYST_CSR.write(SYST_CSR_ENABLE | SYST_CSR_CLKSOURCE);
        devtest::wait_ns(100'000);
        csr = SYST_CSR.read();
        cvr = SYST_CVR.read();
        SYST_RVR.write(999);
        reloaded_at = b.engine().now();
    });
    EXPECT_EQ(b.systick().wraps(), 0u);
    EXPECT_EQ(csr & SYST_CSR_COUNTFLAG, 0u);
    EXPECT_EQ(cvr, 0u);
    b.run_until(reloaded_at + 10'000);
    EXPECT_EQ(b.systick().wraps(), 10u);  // the counter loads 999 on the next clock
}

}  // namespace
