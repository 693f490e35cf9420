// Profile selection through the real binary: `config` and `check` resolve the configured
// knowledge profile and check the declared manim-version against its range.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/e2e.hpp"

namespace {

using vesk::testing::run_vesk;
using vesk::testing::RunResult;
using vesk::testing::TempProject;

// Returns the text after the key up to the next quote. The hyphen in the key picks the note under
// "enforcement" and not the "knowledge_profile" setting. Escapes are not decoded, so the note must
// hold no quotes.
std::string knowledge_note(const std::string& config_out) {
  const std::string key = "\"knowledge-profile\": \"";
  std::size_t at = config_out.find(key);
  if (at == std::string::npos) return "<missing>";
  at += key.size();
  return config_out.substr(at, config_out.find('"', at) - at);
}

TEST(ProfileSelection, Errors) {
  const std::string range_error =
      "vesk: error: manim-version 0.19 is outside the range >=0.20,<0.21 supported by knowledge "
      "profile {}; pick a matching knowledge-profile or fix manim-version\n";
  // Works on a copy, so the template keeps its two-character placeholder for the next call.
  auto with_profile = [&](const char* profile) {
    std::string text = range_error;
    return text.replace(text.find("{}"), 2, profile);
  };
  struct Case {
    const char* pyproject;
    std::string expected_err;
  };
  // Names are matched by case: "V0_20" is unknown, while "v0_20" is accepted and reported as
  // upstream_0_20. The third row names no profile, so the version is checked against the default
  // one.
  const Case cases[] = {
      {"[tool.vesk]\nknowledge-profile = \"nope\"\n",
       "vesk: error: unknown knowledge profile `nope` (available: local_0_20_1_4d25c031, "
       "upstream_0_20)\n"},
      {"[tool.vesk]\nknowledge-profile = \"V0_20\"\n",
       "vesk: error: unknown knowledge profile `V0_20` (available: local_0_20_1_4d25c031, "
       "upstream_0_20)\n"},
      {"[tool.vesk]\nmanim-version = \"0.19\"\n", with_profile("upstream_0_20")},
      {"[tool.vesk]\nknowledge-profile = \"v0_20\"\nmanim-version = \"0.19\"\n",
       with_profile("upstream_0_20")},
      {"[tool.vesk]\nknowledge-profile = \"local_0_20_1_4d25c031\"\nmanim-version = \"0.19\"\n",
       with_profile("local_0_20_1_4d25c031")},
  };
  for (const Case& c : cases) {
    for (const char* command : {"config", "check"}) {
      // A new project for each command, so that nothing `config` leaves on disk can affect
      // `check`.
      TempProject project({{"pyproject.toml", c.pyproject}});
      const RunResult r = run_vesk({command}, {.cwd = project.root()});
      EXPECT_EQ(r.exit_code, 2) << command << ": " << c.pyproject;
      EXPECT_EQ(r.out, "") << command << ": " << c.pyproject;
      EXPECT_EQ(r.err, c.expected_err) << command << ": " << c.pyproject;
    }
  }
}

TEST(ProfileSelection, ResolvedNamesInTheConfigPrintout) {
  // An empty pyproject.toml and the short name "v0_20" both lead to upstream_0_20. The local
  // profile accepts 0.20.1, which lies within its range.
  const std::pair<const char*, const char*> cases[] = {
      {"", "upstream_0_20"},
      {"[tool.vesk]\nknowledge-profile = \"v0_20\"\n", "upstream_0_20"},
      {"[tool.vesk]\nknowledge-profile = \"local_0_20_1_4d25c031\"\nmanim-version = \"0.20.1\"\n",
       "local_0_20_1_4d25c031"},
  };
  for (const auto& [pyproject, profile] : cases) {
    TempProject project({{"pyproject.toml", pyproject}});
    const RunResult r = run_vesk({"config"}, {.cwd = project.root()});
    // Stops here on failure, since without a printout the note would only be "<missing>".
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(knowledge_note(r.out), std::string("enforced: profile ") + profile +
                                         " is loaded; an unknown knowledge-profile is a "
                                         "configuration error")
        << pyproject;
  }
}

}  // namespace
