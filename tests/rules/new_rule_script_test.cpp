// scripts/new-rule reads the reserved IDs and their planned phases from the selectors' source,
// and whether an ID has its rule from its family's list. Each run works on a copy of the files
// the script reads and writes, so nothing is written into the tree.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "diagnostics/selectors.hpp"
#include "rules/registry.hpp"
#include "support/e2e.hpp"

namespace vesk::rules {
namespace {

namespace fs = std::filesystem;
using testing::RunResult;
using testing::TempProject;

const fs::path kSource = VESK_SOURCE_DIR;

bool have_python() { return std::system("python3 --version > /dev/null 2>&1") == 0; }

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The script and what it reads and writes, copied into a fresh directory.
class ScriptCopy {
 public:
  ScriptCopy() : tree_({}, false) {
    for (const char* file :
         {"scripts/new-rule", "src/diagnostics/selectors.cpp", "src/rules/lifecycle/lifecycle.hpp",
          "src/rules/rendering/rendering.hpp", "src/rules/performance/performance.hpp",
          "src/rules/portability/portability.hpp", "tests/rules/data/registry_table.txt"}) {
      tree_.write(file, read_file(kSource / file));
    }
    fs::create_directories(tree_.path("docs/rules"));
  }

  const TempProject& tree() const { return tree_; }

  RunResult run(const std::vector<std::string>& args) const {
    std::vector<std::string> all{"python3", tree_.path("scripts/new-rule").string()};
    all.insert(all.end(), args.begin(), args.end());
    return testing::run_program("/usr/bin/env", all, {.cwd = tree_.root()});
  }

 private:
  TempProject tree_;
};

// Python that loads the script as the module `script`, without running its main.
constexpr std::string_view kLoadScript =
    "import sys, types\n"
    "script = types.ModuleType('new_rule')\n"
    "script.__file__ = 'scripts/new-rule'\n"
    "sys.modules['new_rule'] = script\n"
    "with open(script.__file__) as source:\n"
    "    exec(compile(source.read(), script.__file__, 'exec'), script.__dict__)\n";

std::vector<std::string> adding(const std::string& id) {
  return {id,     "--title",        "A title",  "--severity", "warning", "--confidence",
          "high", "--capabilities", "lifecycle"};
}

TEST(NewRuleScript, RefusesWhatIsNotAReservedIdWithoutItsRule) {
  if (!have_python()) GTEST_SKIP() << "no python3";
  const ScriptCopy copy;
  const std::string has_rule = " already has its rule\n";
  const std::string not_reserved =
      " is not a reserved rule ID: the reserved IDs are fixed, and `vesk rules` lists them\n";
  const std::string no_family = " is not a reserved rule ID; `vesk rules` lists them\n";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"MLC104", has_rule},
      {"MLC000", has_rule},
      {"MLD307", has_rule},
      // Past the end of a range, below its start, in another family's range.
      {"MLC130", not_reserved},
      {"MLP200", not_reserved},
      {"MLD201", not_reserved},
      // Malformed: short, long, a letter for a digit, lower case, another prefix.
      {"MLC10", not_reserved},
      {"MLC1040", not_reserved},
      {"MLC1O4", not_reserved},
      {"mlc104", no_family},
      {"XYZ101", no_family},
  };
  const std::string family_list = copy.tree().read("src/rules/lifecycle/lifecycle.hpp");
  const std::string table = copy.tree().read("tests/rules/data/registry_table.txt");
  // One process runs the script's main on every case, as the command line would.
  copy.tree().write("refuse.py",
                    std::string(kLoadScript) +
                        "import contextlib, io, sys\n"
                        "for rule_id in sys.argv[1:]:\n"
                        "    sys.argv = ['new-rule', rule_id, '--title', 'A title', '--severity',\n"
                        "                'warning', '--confidence', 'high', '--capabilities',\n"
                        "                'lifecycle']\n"
                        "    err = io.StringIO()\n"
                        "    with contextlib.redirect_stderr(err):\n"
                        "        try:\n"
                        "            script.main()\n"
                        "            code = 0\n"
                        "        except SystemExit as exit:\n"
                        "            code = exit.code\n"
                        "    print(rule_id, code, err.getvalue(), end='')\n");
  std::vector<std::string> args{"python3", "refuse.py"};
  std::string expected;
  for (const auto& [id, message] : cases) {
    args.push_back(id);
    expected += id + " 2 new-rule: " + id + message;
  }
  const RunResult r = testing::run_program("/usr/bin/env", args, {.cwd = copy.tree().root()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, expected);
  EXPECT_EQ(copy.tree().read("src/rules/lifecycle/lifecycle.hpp"), family_list);
  EXPECT_EQ(copy.tree().read("tests/rules/data/registry_table.txt"), table);
  EXPECT_FALSE(fs::exists(copy.tree().path("docs/rules/MLC130.md")));
}

// The text without the line that holds `part`, and where that line was.
std::pair<std::string, std::size_t> without_line(std::string text, const std::string& part) {
  const std::size_t at = text.find(part);
  if (at == std::string::npos) return {text, std::string::npos};
  const std::size_t start = text.rfind('\n', at) + 1;
  text.erase(start, text.find('\n', start) + 1 - start);
  return {text, start};
}

// A reserved ID whose rule was taken out gets it back where it was: its line in the family's
// list and its row in the table, with the phase the selectors plan for it (MLC104 another than
// its family's, MLC110 its family's).
TEST(NewRuleScript, AddsARuleToAReservedIdWithoutOne) {
  if (!have_python()) GTEST_SKIP() << "no python3";
  for (const auto& [id, phase] : {std::pair{"MLC104", "1"}, std::pair{"MLC110", "2"}}) {
    const std::string rule_id = id;
    const std::string lower = "mlc" + rule_id.substr(3);
    const ScriptCopy copy;
    const std::string list_path = "src/rules/lifecycle/lifecycle.hpp";
    const std::string table_path = "tests/rules/data/registry_table.txt";
    const std::string family_list = copy.tree().read(list_path);
    const auto [list_without, line] = without_line(family_list, "X(Mlc" + rule_id.substr(3) + ")");
    ASSERT_NE(line, std::string::npos) << id;
    copy.tree().write(list_path, list_without);
    const auto [table, row] = without_line(copy.tree().read(table_path), "\n" + rule_id + "|");
    ASSERT_NE(row, std::string::npos) << id;
    copy.tree().write(table_path, table);

    const RunResult r = copy.run(adding(rule_id));
    ASSERT_EQ(r.exit_code, 0) << id << ": " << r.err;
    EXPECT_EQ(copy.tree().read(list_path), family_list) << id;
    std::string expected_table = table;
    expected_table.insert(row, rule_id + "|A title|warning|high|" + phase + "|yes|lifecycle|\n");
    EXPECT_EQ(copy.tree().read(table_path), expected_table) << id;
    const std::string code = copy.tree().read("src/rules/lifecycle/" + lower + ".cpp");
    EXPECT_NE(code.find(std::string(".implementation_phase = ") + phase + ","), std::string::npos)
        << id;
    EXPECT_NE(code.find("RuleStatus::Reserved"), std::string::npos) << id;
    EXPECT_TRUE(fs::exists(copy.tree().path("docs/rules/" + rule_id + ".md"))) << id;
    EXPECT_TRUE(fs::exists(copy.tree().path("tests/rules/fixtures/lifecycle/" + rule_id + ".py")))
        << id;
  }
}

// What the script reads from the source is what the program says: the same reserved IDs, the
// same planned phases, a rule for exactly the IDs the registry holds.
TEST(NewRuleScript, ReadsTheReservedIdsTheProgramHas) {
  if (!have_python()) GTEST_SKIP() << "no python3";
  const ScriptCopy copy;
  copy.tree().write("list.py",
                    std::string(kLoadScript) +
                        "ids, file_level = script.reserved_ids()\n"
                        "for rule_id in sorted(ids):\n"
                        "    print(rule_id, ids[rule_id], script.has_rule(rule_id, file_level))\n");
  const RunResult r =
      testing::run_program("/usr/bin/env", {"python3", "list.py"}, {.cwd = copy.tree().root()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::string expected;
  for (const std::string& id : reserved_rule_ids()) {
    expected += id + " " + std::to_string(*planned_phase(id)) + " " +
                (find_rule_metadata(id) != nullptr ? "True" : "False") + "\n";
  }
  EXPECT_EQ(r.out, expected);
}

}  // namespace
}  // namespace vesk::rules
