// The executable runs on mimalloc, not on the C library's allocator.

#include "support/e2e.hpp"

#include <gtest/gtest.h>

namespace {

TEST(Allocator, MimallocServesTheProcess) {
#ifdef VESK_SANITIZED
  GTEST_SKIP() << "the sanitizers' allocator serves a sanitized build";
#endif
  const auto r = vesk::testing::run_vesk({"rules"}, {.env = {{"MIMALLOC_VERBOSE", "1"}}});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.err.find("mimalloc: process init"), std::string::npos) << r.err;
}

}  // namespace
