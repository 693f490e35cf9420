/*
 * Checks the form of the semantic build hash, not which value it has.
 */
#include <gtest/gtest.h>

#include "util/build_hash.hpp"

namespace {

TEST(BuildHash, IsSixtyFourLowerHexDigits) {
  auto hash = vesk::util::semantic_build_hash();
  ASSERT_EQ(hash.size(), 64u);
  for (char c : hash) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << c;
}

}  // namespace
