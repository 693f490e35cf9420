/*
 * Fixes the set of reserved rule IDs, the phase planned for each listed ID, and the rules by which
 * a selector names one ID or a whole family. The membership test and the sorted list are checked
 * against each other, so a change to the ID ranges has to reach both. A selector matches as a
 * complete ID or as a complete three-letter family, never as some other prefix, and validation
 * reports the first one that fits neither.
 */
#include "diagnostics/selectors.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace vesk::rules {
namespace {

TEST(ReservedIds, MembershipIsExactAndCaseSensitive) {
  for (const char* id : {"MLC000", "MLC001", "MLC101", "MLC129", "MLR101", "MLR127", "MLP201",
                         "MLP227", "MLD301", "MLD307"}) {
    EXPECT_TRUE(is_reserved_rule_id(id)) << id;
  }
  // Near misses: numbers just outside each range, wrong case, wrong length, and tails such as +12
  // or 10a that a lenient integer parser would take.
  for (const char* id :
       {"mlc101", "MLC100", "MLC130", "MLR128", "MLP200", "MLP228", "MLD300", "MLD308", "MLC1010",
        "MLC1", "", "MLC002", "MLX101", " MLC101", "MLC10a", "MLC+12", "MLC\xC3\xA9"}) {
    EXPECT_FALSE(is_reserved_rule_id(id)) << id;
  }
}

TEST(ReservedIds, ListIsSortedAndComplete) {
  auto ids = reserved_rule_ids();
  // The total is 2 + 29 for MLC, 7 for MLD, 27 for MLP and 27 for MLR. The indexes below follow
  // from it: MLD starts at 31, MLP at 31 + 7 = 38 and MLR at 38 + 27 = 65.
  ASSERT_EQ(ids.size(), 92u);
  EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
  EXPECT_EQ(ids.front(), "MLC000");
  EXPECT_EQ(ids[1], "MLC001");
  EXPECT_EQ(ids[2], "MLC101");
  EXPECT_EQ(ids[31], "MLD301");
  EXPECT_EQ(ids[38], "MLP201");
  EXPECT_EQ(ids[64], "MLP227");
  EXPECT_EQ(ids[65], "MLR101");
  EXPECT_EQ(ids.back(), "MLR127");
  for (const auto& id : ids) EXPECT_TRUE(is_reserved_rule_id(id)) << id;
}

TEST(PlannedPhase, Table) {
  struct Case {
    const char* id;
    std::optional<std::uint8_t> phase;
  };
  // Phases are not contiguous within a family, so the rows sit on both sides of several changes,
  // such as MLC106, MLC107 and MLC109 with 1, 2 and 1. An unreserved ID has no phase, which
  // differs from phase 0.
  const Case cases[] = {
      {"MLC000", 0},
      {"MLC001", 0},
      {"MLC101", 1},
      {"MLC106", 1},
      {"MLC107", 2},
      {"MLC109", 1},
      {"MLC122", 1},
      {"MLC126", 1},
      {"MLC127", 1},
      {"MLC128", 2},
      {"MLC129", 2},
      {"MLR101", 1},
      {"MLR102", 1},
      {"MLR107", 4},
      {"MLR109", 4},
      {"MLR110", 1},
      {"MLR111", 4},
      {"MLR112", 4},
      {"MLR113", 1},
      {"MLR117", 1},
      {"MLR118", 4},
      {"MLR123", 4},
      {"MLR124", 1},
      {"MLR127", 1},
      {"MLP201", 3},
      {"MLP227", 3},
      {"MLD301", 4},
      {"MLD307", 4},
      {"MLC130", std::nullopt},
      {"mlr110", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(planned_phase(c.id), c.phase) << c.id;
}

TEST(Selectors, Matching) {
  struct Case {
    const char* selector;
    const char* id;
    bool matches;
  };
  const Case cases[] = {
      {"MLC101", "MLC101", true}, {"MLC", "MLC101", true},    {"MLC", "MLC000", true},
      {"MLC", "MLC001", true},    {"MLR", "MLR127", true},    {"MLP", "MLP225", true},
      {"MLD", "MLD301", true},    {"MLC", "MLR101", false},   {"ML", "MLC101", false},
      {"MLC1", "MLC101", false},  {"mlc", "MLC101", false},   {"mlc101", "MLC101", false},
      {"", "MLC101", false},      {"MLC10", "MLC101", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(selector_matches(c.selector, c.id), c.matches) << c.selector << " " << c.id;
  }
}

TEST(Selectors, Validation) {
  std::vector<std::string> good{"MLC", "MLR", "MLP", "MLD", "MLC000", "MLP225"};
  EXPECT_TRUE(validate_selectors(good, "select").ok());
  EXPECT_TRUE(validate_selectors(std::vector<std::string>{}, "select").ok());

  std::vector<std::string> bad{"MLC", "MLC1", "mlc"};
  // Two entries are bad, but the error names only MLC1, the earlier one.
  auto result = validate_selectors(bad, "select");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "unknown rule selector in select: MLC1");

  std::vector<std::string> spaced{" MLC101"};
  // The two spaces after the colon are the separator and the selector's own leading space, which
  // is kept.
  EXPECT_EQ(validate_selectors(spaced, "per-file-ignores[tests/*.py]").error(),
            "unknown rule selector in per-file-ignores[tests/*.py]:  MLC101");
}

}  // namespace
}  // namespace vesk::rules
