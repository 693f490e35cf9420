/*
 * Checks the `rules` and `explain` commands by running them and comparing their output with fixed
 * texts and with the documents in the source tree. The `rules` listing is treated as fixed
 * columns: the id fills the first six characters, the phase digit stands at offset 14 and the
 * status follows two spaces later. The test for reserved ids relies on these columns to pick its
 * subject out of the live listing, so a change to the layout affects it as well as the listing
 * test.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <iterator>

#include "support/e2e.hpp"

namespace {

using vesk::testing::run_vesk;

// Binary mode keeps `\r\n` as it is on every platform, which a comparison byte for byte needs. A
// file that cannot be opened gives an empty string, which the size checks of the caller then
// catch.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The newline ends a line and does not start another, so "a\nb\n" gives two entries, while an
// empty line in the middle is kept as an empty string.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

TEST(RulesCommand, ListsEveryReservedIdWithItsPlannedPhaseAndStatus) {
  auto r = run_vesk({"rules"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  // One newline at the end and no blank lines mean that every entry in `lines` is a rule, so the
  // count below is the number of rules. It has to be raised whenever an id is added.
  ASSERT_TRUE(r.out.ends_with("\n"));
  EXPECT_EQ(r.out.find("\n\n"), std::string::npos);
  auto lines = lines_of(r.out);
  ASSERT_EQ(lines.size(), 92u);
  EXPECT_EQ(lines.front(), "MLC000  phase 0  implemented  Python source cannot be parsed");
  EXPECT_EQ(lines.back(),
            "MLR127  phase 1  implemented  Literal by-tex key cannot occur in the MathTex literal");
  const std::map<std::string, std::string> expected = {
      {"MLC001", "MLC001  phase 0  implemented  Invalid or unknown inline suppression comment"},
      {"MLC129",
       "MLC129  phase 2  implemented  play(..., lag_ratio=...) does not stagger "
       "multiple animations"},
      // Reads the cost model's per-frame facts.
      {"MLC121",
       "MLC121  phase 2  implemented  Scene.play / wait / pause called from a per-frame "
       "callback"},
      // The planned phase, not the metadata's 4 or 2.
      {"MLR110",
       "MLR110  phase 1  implemented  Literal TeX has a definite brace/environment "
       "imbalance"},
      {"MLR102",
       "MLR102  phase 1  implemented  Bare `.animate` without a method call is played; "
       "the animation changes nothing"},
      {"MLR107",
       "MLR107  phase 4  implemented  API/mobject is unsupported under a renderer this "
       "run targets"},
      {"MLP225",
       "MLP225  phase 3  implemented  Cost-report-only explanation of features that "
       "block local-fork fast paths"},
      {"MLD301",
       "MLD301  phase 4  implemented  Updater applies a fixed per-frame step without dt "
       "scaling (FPS-dependent motion)"},
  };
  std::map<std::string, std::size_t> position;
  for (std::size_t i = 0; i < lines.size(); ++i) position[lines[i].substr(0, 6)] = i;
  for (const auto& [id, line] : expected) {
    // Without this check, `position[id]` would insert 0 for a missing id and the comparison would
    // run against the first rule.
    ASSERT_TRUE(position.contains(id)) << id;
    EXPECT_EQ(lines[position[id]], line);
  }
  // Samples from both borders show that the MLD rules come before the MLP rules, and those before
  // the MLR rules.
  EXPECT_LT(position["MLD301"], position["MLP201"]);
  EXPECT_LT(position["MLP227"], position["MLR101"]);
}

TEST(ExplainCommand, PrintsTheDocumentByteForByte) {
  const std::string mlc001 = read_file(std::string(VESK_SOURCE_DIR) + "/docs/rules/MLC001.md");
  const std::string mlc000 = read_file(std::string(VESK_SOURCE_DIR) + "/docs/rules/MLC000.md");
  // The sizes show that the files were read, and read unchanged. If a checkout had turned `\r\n`
  // into `\n`, the test would stop here with a clear cause instead of at the comparison of the
  // whole text.
  ASSERT_EQ(mlc001.size(), 902u);
  ASSERT_EQ(mlc000.size(), 6677u);
  struct Case {
    std::string argument;
    const std::string* document;
  };
  const Case cases[] = {
      {"mlc001", &mlc001}, {"MLC001", &mlc001}, {"Mlc001", &mlc001}, {"mlc000", &mlc000}};
  for (const auto& c : cases) {
    auto r = run_vesk({"explain", c.argument});
    EXPECT_EQ(r.exit_code, 0) << c.argument;
    EXPECT_EQ(r.out, *c.document) << c.argument;
    EXPECT_EQ(r.err, "") << c.argument;
  }
  EXPECT_TRUE(
      mlc001.starts_with("# MLC001: Invalid or unknown inline suppression comment\r\n\r\n"));
}

// The rules still reserved change as rules get built: the first one `rules` lists stands for them.
TEST(ExplainCommand, ReservedIdWithoutDocument) {
  std::string reserved;
  std::string phase;
  for (const std::string& line : lines_of(run_vesk({"rules"}).out)) {
    // In "MLC001  phase 0  implemented" the digit is at offset 14, so the spaces before the status
    // begin at 15. Looking for the word at exactly that place keeps a title that contains
    // "reserved" from matching.
    if (line.size() > 24 && line.find("  reserved  ") == 15) {
      reserved = line.substr(0, 6);
      phase = line.substr(14, 1);
      break;
    }
  }
  if (reserved.empty()) GTEST_SKIP() << "every rule is implemented";
  std::string lower = reserved;
  // `std::tolower` is undefined for negative values other than EOF, and a plain char may be
  // negative, hence the cast.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::string expected = reserved + " is reserved and not implemented yet (planned for phase " +
                               phase + "). It is never reported as checked.\n";
  for (const std::string& argument : {lower, reserved}) {
    auto r = run_vesk({"explain", argument});
    EXPECT_EQ(r.exit_code, 0) << argument;
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(r.err, "");
  }
}

TEST(ExplainCommand, UnknownRules) {
  // Only the case of letters is forgiven. Spaces around a valid id, an id one digit short or long
  // and an empty argument are all refused, and the message repeats the argument exactly as given.
  for (const std::string argument :
       {"mlx999", " MLC001", "MLC001 ", "MLC130", "MLC10", " mlc101", "MLC1010", ""}) {
    auto r = run_vesk({"explain", argument});
    EXPECT_EQ(r.exit_code, 2) << "[" << argument << "]";
    EXPECT_EQ(r.out, "") << "[" << argument << "]";
    EXPECT_EQ(r.err, "vesk: error: unknown rule: " + argument + "\n");
  }
}

}  // namespace
