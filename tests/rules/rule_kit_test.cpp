// The rule kit: every rule fixture under tests/rules/fixtures/ runs through the real check road,
// and every implemented rule has its document and fixture. The fixture of a rule whose status
// is still reserved states no finding, and the run must find none.
//
// A fixture is tests/rules/fixtures/<family>/<ID>.py, or a folder <ID>/ with its own
// pyproject.toml and several files. Each finding it must produce is written on the line after
// the line it points at:
//
//     self.wait(-1)
//     # expect: MLC104 7:19 run_time must be positive
//
// LINE:COL are the finding's own (absolute) start; a run of expectation lines all refer to the
// line above the run. The expectation lines are emptied before the check runs, so the check
// never sees them. The findings of `vesk check --select <ID> --min-confidence low --profile all`
// must be exactly the expected ones: a folder's pyproject.toml declares the render profiles the
// run covers (two, for a rule that scopes its findings by renderer). Where a finding carries
// evidence or related locations, the JSON report is compared with <ID>.json; where one carries
// a fix, the files after `--fix --unsafe-fixes` are compared with <ID>.fixed.py (or
// <name>.fixed.py inside a folder), and a second such run over the fixed files must change
// nothing.
// VESK_UPDATE_GOLDEN=1 rewrites both.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "diagnostics/selectors.hpp"
#include "rules/documentation.hpp"
#include "rules/registry.hpp"
#include "support/e2e.hpp"
#include "support/golden.hpp"
#include "util/json.hpp"

namespace vesk::rules {
namespace {

namespace fs = std::filesystem;
namespace json = util::json;
using testing::expect_matches_golden;
using testing::run_vesk;
using testing::RunOptions;
using testing::TempProject;
using testing::update_golden;

const fs::path kFixtures = fs::path(VESK_SOURCE_DIR) / "tests/rules/fixtures";
constexpr std::string_view kExpectPrefix = "# expect:";

// The folder of each family, by the first three letters of its IDs.
std::optional<std::string> family_folder(std::string_view id) {
  if (id.starts_with("MLC")) return "lifecycle";
  if (id.starts_with("MLR")) return "rendering";
  if (id.starts_with("MLP")) return "performance";
  if (id.starts_with("MLD")) return "portability";
  return std::nullopt;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// One finding as the fixture states it and the report shows it.
struct Finding {
  std::string path;
  std::string rule;
  std::uint64_t line = 0;
  std::uint64_t column = 0;
  std::string message;

  auto operator<=>(const Finding&) const = default;
};

std::string describe(const Finding& f) {
  return f.path + ": # expect: " + f.rule + " " + std::to_string(f.line) + ":" +
         std::to_string(f.column) + " " + f.message;
}

struct Fixture {
  std::string id;
  fs::path path;  // <ID>.py, or the folder <ID>/
  bool folder = false;
};

void PrintTo(const Fixture& fixture, std::ostream* out) { *out << fixture.path; }

std::vector<Fixture> find_fixtures() {
  std::vector<Fixture> fixtures;
  std::error_code ec;
  for (const auto& family : fs::directory_iterator(kFixtures, ec)) {
    if (!family.is_directory()) continue;
    for (const auto& entry : fs::directory_iterator(family.path())) {
      const std::string name = entry.path().filename().string();
      if (entry.is_directory()) {
        fixtures.push_back({name, entry.path(), true});
      } else if (name.ends_with(".py") && !name.ends_with(".fixed.py")) {
        fixtures.push_back({name.substr(0, name.size() - 3), entry.path(), false});
      }
    }
  }
  std::sort(fixtures.begin(), fixtures.end(),
            [](const Fixture& a, const Fixture& b) { return a.id < b.id; });
  return fixtures;
}

// The text with its expectation lines emptied (line ends kept), and the expectations they
// state for the file at `display_path`. A malformed or misplaced expectation fails the test.
std::string take_expectations(std::string_view text, const std::string& display_path,
                              std::vector<Finding>& expected) {
  std::string checked;
  checked.reserve(text.size());
  std::uint64_t line = 1;
  std::uint64_t run_target = 0;  // the line a run of expectation lines refers to; 0: no run
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    std::size_t next = end;
    if (next < text.size())
      next += (text[next] == '\r' && next + 1 < text.size() && text[next + 1] == '\n') ? 2 : 1;
    std::string_view content = text.substr(start, end - start);
    std::string_view stripped =
        content.substr(std::min(content.find_first_not_of(" \t"), content.size()));
    const std::string where = display_path + ":" + std::to_string(line);
    if (stripped.starts_with(kExpectPrefix)) {
      if (run_target == 0) run_target = line - 1;
      Finding f;
      f.path = display_path;
      std::istringstream fields{std::string(stripped.substr(kExpectPrefix.size()))};
      std::string position;
      char colon = 0;
      if (!(fields >> f.rule >> position)) {
        ADD_FAILURE() << where << ": wanted `# expect: ID LINE:COL message`";
      } else if (std::istringstream p(position);
                 !(p >> f.line >> colon >> f.column) || colon != ':' || !p.eof()) {
        ADD_FAILURE() << where << ": wanted LINE:COL, found `" << position << "`";
      } else {
        std::getline(fields >> std::ws, f.message);
        if (f.line != run_target) {
          ADD_FAILURE() << where << ": an expectation for line " << f.line
                        << " belongs right after that line (this run follows line " << run_target
                        << ")";
        }
        expected.push_back(std::move(f));
      }
      checked.append(text.substr(end, next - end));
    } else {
      run_target = 0;
      checked.append(text.substr(start, next - start));
    }
    start = next;
    ++line;
  }
  return checked;
}

// The findings of a JSON report, and whether any carries evidence, related locations or a fix.
struct Report {
  std::vector<Finding> findings;
  bool has_details = false;
  bool has_fix = false;
};

// The member `key` of an object value, or null.
const json::Value* member(const json::Value* value, std::string_view key) {
  const json::Object* object = value != nullptr ? value->as_object() : nullptr;
  return object != nullptr ? object->find(key) : nullptr;
}

std::optional<Report> read_report(const std::string& text) {
  auto parsed = json::parse(text);
  if (!parsed.ok()) return std::nullopt;
  const json::Value* list = member(&parsed.value(), "diagnostics");
  if (list == nullptr || list->as_array() == nullptr) return std::nullopt;
  Report report;
  for (const json::Value& d : *list->as_array()) {
    const json::Value* start = member(member(&d, "span"), "start");
    const json::Value* path = member(&d, "path");
    const json::Value* rule = member(&d, "rule_id");
    const json::Value* line = member(start, "line");
    const json::Value* column = member(start, "column");
    const json::Value* message = member(&d, "message");
    if (path == nullptr || rule == nullptr || line == nullptr || column == nullptr ||
        message == nullptr || !path->as_string() || !rule->as_string() || !line->as_unsigned() ||
        !column->as_unsigned() || !message->as_string()) {
      return std::nullopt;
    }
    report.findings.push_back({*path->as_string(), *rule->as_string(), *line->as_unsigned(),
                               *column->as_unsigned(), *message->as_string()});
    const json::Value* evidence = member(&d, "evidence");
    const json::Value* related = member(&d, "related_locations");
    if ((evidence != nullptr && evidence->as_object() && !evidence->as_object()->empty()) ||
        (related != nullptr && related->as_array() && !related->as_array()->empty())) {
      report.has_details = true;
    }
    const json::Value* fix = member(&d, "fix");
    if (fix != nullptr && fix->as_object() != nullptr) report.has_fix = true;
  }
  return report;
}

// A project in a temporary directory holding the fixture's files with their expectation lines
// emptied; `expected` receives the expectations.
struct Project {
  TempProject dir{{}, false};
  std::vector<std::string> sources;  // display paths of the Python files
};

void lay_out(const Fixture& fixture, Project& project, std::vector<Finding>& expected) {
  if (!fixture.folder) {
    const std::string name = fixture.id + ".py";
    project.dir.write("pyproject.toml", "");
    project.dir.write(name, take_expectations(read_file(fixture.path), name, expected));
    project.sources.push_back(name);
    return;
  }
  for (const auto& entry : fs::recursive_directory_iterator(fixture.path)) {
    if (!entry.is_regular_file()) continue;
    const std::string relative = entry.path().lexically_relative(fixture.path).generic_string();
    if (relative.ends_with(".fixed.py")) continue;
    const std::string content = read_file(entry.path());
    if (relative.ends_with(".py")) {
      project.dir.write(relative, take_expectations(content, relative, expected));
      project.sources.push_back(relative);
    } else {
      project.dir.write(relative, content);
    }
  }
  std::sort(project.sources.begin(), project.sources.end());
}

// Where the fixed text of a source is kept beside the fixture.
fs::path fixed_path(const Fixture& fixture, const std::string& source) {
  if (!fixture.folder) return fixture.path.parent_path() / (fixture.id + ".fixed.py");
  return fixture.path / (source.substr(0, source.size() - 3) + ".fixed.py");
}

std::vector<std::string> check_args(const Fixture& fixture) {
  return {"check",  "--select", fixture.id,  "--min-confidence", "low",
          "--format", "json",   "--no-cache", "--profile",        "all"};
}

class RuleKitFixture : public ::testing::TestWithParam<Fixture> {};

TEST_P(RuleKitFixture, ReportsExactlyTheExpectedFindings) {
  const Fixture& fixture = GetParam();
  ASSERT_TRUE(is_reserved_rule_id(fixture.id)) << fixture.path << " names no rule";

  Project project;
  std::vector<Finding> expected;
  lay_out(fixture, project, expected);
  // A rule whose check is not written yet reports nothing, and its fixture says so.
  const RuleMetadata* metadata = find_rule_metadata(fixture.id);
  ASSERT_NE(metadata, nullptr) << fixture.path << ": " << fixture.id << " has no rule";
  if (metadata->status == RuleStatus::Implemented) {
    ASSERT_FALSE(expected.empty()) << fixture.path << ": a fixture shows at least one finding";
  } else {
    ASSERT_TRUE(expected.empty()) << fixture.path << ": the status of " << fixture.id
                                  << " is reserved, so it reports nothing yet";
  }

  const auto run = run_vesk(check_args(fixture), RunOptions{.cwd = project.dir.root()});
  ASSERT_TRUE(run.exit_code == 0 || run.exit_code == 1) << run.exit_code << "\n" << run.err;
  // Nothing on standard error but, in a fixture without a scene, the one line that names its
  // classes on a base the analysis could not see.
  const bool hint_alone =
      run.err.starts_with("vesk: hint: ") && run.err.find('\n') == run.err.size() - 1;
  EXPECT_TRUE(run.err.empty() || hint_alone) << run.err;
  const auto report = read_report(run.out);
  ASSERT_TRUE(report.has_value()) << "not a JSON report:\n" << run.out;

  // Both as sorted lists, so a finding reported twice must be expected twice.
  std::vector<Finding> actual = report->findings;
  std::sort(actual.begin(), actual.end());
  std::sort(expected.begin(), expected.end());
  std::vector<Finding> missing;
  std::vector<Finding> extra;
  std::set_difference(expected.begin(), expected.end(), actual.begin(), actual.end(),
                      std::back_inserter(missing));
  std::set_difference(actual.begin(), actual.end(), expected.begin(), expected.end(),
                      std::back_inserter(extra));
  for (const Finding& f : missing) ADD_FAILURE() << "missing: " << describe(f);
  for (const Finding& f : extra) ADD_FAILURE() << "not expected: " << describe(f);

  const fs::path golden = fixture.path.parent_path() / (fixture.id + ".json");
  if (fs::exists(golden) || (report->has_details && update_golden())) {
    expect_matches_golden(golden, run.out);
  } else {
    EXPECT_FALSE(report->has_details)
        << "findings with evidence or related locations need " << golden
        << " (run the test with VESK_UPDATE_GOLDEN=1 to write it)";
  }

  // Fixes: every source a fix changes has its fixed text, and no other source has one.
  std::vector<std::string> fix_args = check_args(fixture);
  fix_args.insert(fix_args.end(), {"--fix", "--unsafe-fixes"});
  Project fixed;
  fs::copy(project.dir.root(), fixed.dir.root(), fs::copy_options::recursive);
  fixed.sources = project.sources;
  if (report->has_fix) {
    const auto fix_run = run_vesk(fix_args, RunOptions{.cwd = fixed.dir.root()});
    EXPECT_TRUE(fix_run.exit_code == 0 || fix_run.exit_code == 1) << fix_run.err;
    // A fix fixes what it reports: fixing the fixed files again changes nothing.
    Project twice;
    fs::copy(fixed.dir.root(), twice.dir.root(), fs::copy_options::recursive);
    const auto second_run = run_vesk(fix_args, RunOptions{.cwd = twice.dir.root()});
    EXPECT_TRUE(second_run.exit_code == 0 || second_run.exit_code == 1) << second_run.err;
    for (const std::string& source : fixed.sources) {
      EXPECT_EQ(twice.dir.read(source), fixed.dir.read(source))
          << "a second --fix run changes " << source;
    }
  }
  for (const std::string& source : fixed.sources) {
    const std::string after = fixed.dir.read(source);
    const bool changed = after != project.dir.read(source);
    const fs::path want = fixed_path(fixture, source);
    if (changed && (fs::exists(want) || update_golden())) {
      expect_matches_golden(want, after);
    } else if (fs::exists(want)) {
      EXPECT_TRUE(changed) << want << " is stale: no fix changes " << source;
    } else {
      EXPECT_FALSE(changed) << "fixes change " << source << ": " << want
                            << " is missing (run the test with VESK_UPDATE_GOLDEN=1)";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(RuleKit, RuleKitFixture, ::testing::ValuesIn(find_fixtures()),
                         [](const ::testing::TestParamInfo<Fixture>& info) {
                           return info.param.id;
                         });

bool has_fixture(std::string_view id) {
  const auto folder = family_folder(id);
  if (!folder) return false;
  const fs::path base = kFixtures / *folder / std::string(id);
  return fs::is_directory(base) || fs::is_regular_file(fs::path(base) += ".py");
}

TEST(RuleKitCompleteness, ImplementedRulesHaveDocumentAndFixture) {
  std::size_t implemented = 0;
  for (const std::string& id : reserved_rule_ids()) {
    const RuleMetadata* metadata = find_rule_metadata(id);
    ASSERT_NE(metadata, nullptr) << id;
    if (metadata->status != RuleStatus::Implemented) continue;
    ++implemented;
    EXPECT_TRUE(find_rule_documentation(id).has_value()) << id << ": docs/rules/" << id << ".md";
    EXPECT_TRUE(has_fixture(id)) << id << ": tests/rules/fixtures/" << *family_folder(id) << "/"
                                 << id << ".py or the folder " << id << "/";
  }
  EXPECT_GE(implemented, 2u);  // MLC000 and MLC001
}

// Nothing in the fixture folders escapes the test: every entry belongs to a reserved rule of
// the folder's family.
TEST(RuleKitCompleteness, FixtureFilesBelongToRulesOfTheirFamily) {
  const std::set<std::string> families = {"lifecycle", "rendering", "performance", "portability"};
  for (const auto& family : fs::directory_iterator(kFixtures)) {
    const std::string folder = family.path().filename().string();
    ASSERT_TRUE(family.is_directory() && families.contains(folder)) << family.path();
    for (const auto& entry : fs::directory_iterator(family.path())) {
      std::string name = entry.path().filename().string();
      for (std::string_view suffix : {".fixed.py", ".py", ".json"}) {
        if (!entry.is_directory() && name.ends_with(suffix)) {
          name.resize(name.size() - suffix.size());
          break;
        }
      }
      EXPECT_TRUE(is_reserved_rule_id(name) && family_folder(name) == folder) << entry.path();
      if (entry.is_directory()) {
        EXPECT_TRUE(fs::is_regular_file(entry.path() / "pyproject.toml")) << entry.path();
      }
    }
  }
}

// `explain` answers "not implemented" exactly for the rules that `rules` lists as reserved.
TEST(RuleKitCompleteness, ExplainAndRulesAgree) {
  std::istringstream listing(rules_listing());
  std::string line;
  std::size_t count = 0;
  while (std::getline(listing, line)) {
    ++count;
    std::istringstream fields(line);
    std::string id, phase_word, phase, status;
    fields >> id >> phase_word >> phase >> status;
    const auto answer = explain_rule(id);
    ASSERT_TRUE(answer.ok()) << id;
    const bool says_reserved = answer.value().starts_with(id + " is reserved and not implemented");
    EXPECT_EQ(status == "reserved", says_reserved) << line;
    EXPECT_TRUE(status == "reserved" || status == "implemented") << line;
    EXPECT_EQ(status, util::enum_name(find_rule_metadata(id)->status)) << line;
  }
  EXPECT_EQ(count, reserved_rule_ids().size());
}

}  // namespace
}  // namespace vesk::rules
