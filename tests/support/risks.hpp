#pragma once
// What the end-to-end tests read of the static facts' renderer risks.

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "support/e2e.hpp"
#include "util/json.hpp"

namespace vesk::testing {

// The certainties of the risks of `kind` that `static-facts` gives at the line of the
// project's file `scenes.py`; empty where the run fails. `other`: a second module of the
// project, `other.py`, when not empty.
inline std::vector<std::string> risk_certainties(const std::string& text, std::uint64_t at,
                                                 std::string_view kind,
                                                 const std::string& other = "") {
  const TempProject project({{"scenes.py", text}});
  if (!other.empty()) std::ofstream(project.root() / "other.py") << other;
  const RunResult r = run_vesk({"static-facts"}, {.cwd = project.root()});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const auto document = vesk::util::json::parse(r.out);
  std::vector<std::string> found;
  if (!document.ok()) return found;
  for (const auto& risk : *document->get("renderer_risks")->as_array()) {
    const auto line =
        *risk.get("anchor")->get("unicode_span")->get("start")->get("line")->as_unsigned();
    if (*risk.get("kind")->as_string() == kind && line == at)
      found.push_back(*risk.get("certainty")->as_string());
  }
  return found;
}

}  // namespace vesk::testing
