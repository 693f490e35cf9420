// scripts/check-layers, run on small fake trees: the checks and the cost model reach the
// knowledge profile and its registry through nothing the compiler opens, however the include is
// spelled, wherever the headers between lie and whatever they are named, each unit compiled
// with the command this build gives a rule.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/e2e.hpp"
#include "util/json.hpp"

namespace vesk::testing {
namespace {

namespace fs = std::filesystem;

// Reads a file of the checkout byte for byte, so that the trees get the script and the
// architecture document as they stand now. A file that cannot be opened gives an empty string, not
// an error.
std::string source_text(const std::string& relative) {
  std::ifstream stream(std::string(VESK_SOURCE_DIR) + "/" + relative, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(stream), {});
}

// The search goes on after the inserted text, so a replacement that contains `from` is not
// replaced again. `from` must not be empty: an empty string matches at every position and the loop
// would not end.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// The command this build compiles a rule with, from its compile_commands.json: the compiler,
// -O2 (which defines __OPTIMIZE__), the libraries' definitions (fmt's FMT_SHARED), the include
// folders.
const std::string& rule_command() {
  // The lambda runs on the first call and the result is kept for the rest of the run, so the file
  // is read and parsed once however many trees are configured. The static also keeps the returned
  // reference valid.
  static const std::string command = [] {
    // The list is looked for in the folder that holds the vesk binary, so the binary has to lie
    // directly in the build folder that CMake configured.
    const auto listed = fs::path(VESK_BINARY).parent_path() / "compile_commands.json";
    std::ifstream stream(listed, std::ios::binary);
    const std::string text(std::istreambuf_iterator<char>(stream), {});
    const auto entries = util::json::parse(text);
    // An unreadable list, one that is not an array, and one without the wanted unit all end in an
    // empty string. `configure` turns that into a failed assertion with a message.
    if (!entries.ok() || !entries->as_array()) return std::string();
    // The path has to equal the entry's `file` exactly, in the absolute form that starts with the
    // checkout's folder. This unit stands in for any rule, so moving or renaming it means changing
    // this line and the replacement in `configure` together.
    const std::string unit = std::string(VESK_SOURCE_DIR) + "/src/rules/registry.cpp";
    for (const auto& entry : *entries->as_array()) {
      const auto* file = entry.get("file");
      const auto* command = entry.get("command");
      // Entries lacking either field, or holding something other than a string there, are passed
      // over.
      if (file && command && file->as_string() && *file->as_string() == unit &&
          command->as_string()) {
        return *command->as_string();
      }
    }
    return std::string();
  }();
  return command;
}

// A configured build folder, build/, for the tree: every .cpp of its src/ but `unlisted` compiled
// as this build compiles a rule, the checkout's paths made the tree's, `extra` added to each.
void configure(const TempProject& tree, const std::string& extra = "",
               const std::string& unlisted = "") {
  // This macro needs a void function and returns from this function alone: after a failure the
  // calling test still goes on, with no command list written to the tree.
  ASSERT_FALSE(rule_command().empty()) << "no command for src/rules/registry.cpp";
  util::json::Array entries;
  // The tree is walked as it is on disk now, so a test must write its sources before it calls
  // this.
  for (const auto& item : fs::recursive_directory_iterator(tree.path("src"))) {
    // Headers get no entry of their own; the script can reach them only through a unit that
    // includes them.
    if (item.path().extension() != ".cpp") continue;
    // Forward slashes and a path from the tree's root give the same form as `unlisted` and as the
    // unit name inside the command.
    const auto relative = fs::relative(item.path(), tree.root()).generic_string();
    if (relative == unlisted) continue;
    std::string command = rule_command();
    // Two replacements turn the borrowed command into one for this unit. With a checkout at /co
    // and a tree at /t, `/co/src/rules/registry.cpp` first becomes `/co/src/rules/a.cpp` and then
    // `/t/src/rules/a.cpp`. The second also moves include folders under the checkout into the
    // tree, so the fake headers are found instead of the real ones.
    replace_all(command, "src/rules/registry.cpp", relative);
    replace_all(command, VESK_SOURCE_DIR, tree.root().string());
    // Added at the end, after everything the build itself passes to the compiler.
    if (!extra.empty()) command += " " + extra;
    util::json::Object entry;
    entry.insert_or_assign("directory", tree.path("build").string());
    entry.insert_or_assign("command", command);
    entry.insert_or_assign("file", item.path().string());
    entries.emplace_back(std::move(entry));
  }
  tree.write("build/compile_commands.json",
             util::json::to_pretty(util::json::Value(std::move(entries))));
}

// Runs the tree's own copy of the script and hands it the tree's build folder, whether or not
// `configure` has filled it. Naming bash as the program means that the copy needs no execute
// permission.
RunResult check_layers(const TempProject& tree) {
  return run_program("/bin/bash", {(tree.root() / "scripts/check-layers").string(),
                                   tree.path("build").string()});
}

// One fake tree and the exact result the script must give for it. The last two fields have
// defaults, so most cases stop after the expected output.
struct FenceCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> files;  // added to the tree below
  int exit_code;
  // The whole of standard output, not a part to search for.
  std::string out;
  std::vector<std::pair<std::string, std::string>> links = {};  // link, its target
  std::string extra = "";  // added to each unit's command
};

TEST(CheckLayersScript, RefusesAnyIncludeThatReachesTheProfileFromRulesOrCost) {
  // The ending shared by the refusals, so the cases spell out just the place and the way to the
  // header.
  const std::string refused = ": asked through frontend/queries.hpp instead\n";
  // Refusals come with near neighbours that must pass: a unit that asks the query layer, one that
  // names the profile only in dead code or in a string, and a higher folder that includes the
  // profile itself. A refusal names the include at which the way leaves the fenced folder,
  // followed by the headers passed. So when a.cpp and b.cpp both include `rules/context.hpp`, the
  // expected output is one line at `src/rules/context.hpp:2`, not one for each unit.
  const std::vector<FenceCase> cases = {
      {"rule asking the query layer, beside library headers in angle brackets",
       {{"src/rules/a.cpp",
         "#include <fmt/format.h>\n#include <tbb/task_group.h>\n#include <vector>\n"
         "#include \"frontend/queries.hpp\"\n#include <frontend/queries.hpp>\n"}},
       0,
       ""},
      {"rule including the profile",
       {{"src/rules/a.cpp", "#include <vector>\n#include \"knowledge/profile.hpp\"\n"}},
       1,
       "src/rules/a.cpp:2: rules -> knowledge/profile.hpp" + refused},
      {"rule including the profile in angle brackets",
       {{"src/rules/a.cpp", "#include <vector>\n#include <knowledge/profile.hpp>\n"}},
       1,
       "src/rules/a.cpp:2: rules -> knowledge/profile.hpp" + refused},
      {"rule including the profile through a folder and back",
       {{"src/rules/a.cpp", "#include \"frontend/../knowledge/profile.hpp\"\n"}},
       1,
       "src/rules/a.cpp:1: rules -> knowledge/profile.hpp" + refused},
      {"cost model including the profile from beside itself",
       {{"src/cost/a.cpp", "#include \"../knowledge/./profile.hpp\"\n"}},
       1,
       "src/cost/a.cpp:1: cost -> knowledge/profile.hpp" + refused},
      // The ranks are read from the text, which cannot follow a macro; the compiler does.
      {"rule including the profile through a macro",
       {{"src/rules/a.cpp", "#define PROFILE \"knowledge/profile.hpp\"\n#include PROFILE\n"}},
       1,
       "src/rules/a.cpp:2: an include through a macro cannot be checked: name the header\n"
       "src/rules/a.cpp:2: rules -> knowledge/profile.hpp" +
           refused},
      // The compiler opens the profile once, at the first of them.
      {"rule including the profile over a spliced line, a comment and a digraph",
       {{"src/rules/a.cpp",
         "#include \\\n  \"knowledge/profile.hpp\"\n"
         "# /* a */ include /* b */ \"knowledge/profile.hpp\" // c\n"
         "%:include \"knowledge/profile.hpp\"\n"}},
       1,
       "src/rules/a.cpp:1: rules -> knowledge/profile.hpp" + refused},
      {"rule including the profile after a byte-order mark",
       {{"src/rules/a.cpp", "\xEF\xBB\xBF#include \"knowledge/profile.hpp\"\n"}},
       1,
       "src/rules/a.cpp:1: rules -> knowledge/profile.hpp" + refused},
      {"rule including a fragment of another name that includes the profile",
       {{"src/rules/lifecycle/a.cpp", "#include <vector>\n#include \"rules/sneak.ipp\"\n"},
        {"src/rules/sneak.ipp", "\n#include \"knowledge/profile.hpp\"\n"}},
       1,
       "src/rules/sneak.ipp:2: rules -> knowledge/profile.hpp" + refused},
      {"rule including a header that is a link to the profile",
       {{"src/rules/a.cpp", "#include \"rules/p.hpp\"\n"}},
       1,
       "src/rules/a.cpp:1: rules -> rules/p.hpp (linked to knowledge/profile.hpp)" + refused,
       {{"src/rules/p.hpp", "../knowledge/profile.hpp"}}},
      {"rule reaching the registry through a header outside src",
       {{"src/rules/lifecycle/a.cpp", "#include \"../../../tests/support/index.hpp\"\n"},
        {"tests/support/index.hpp", "#include <string>\n#include \"knowledge/registry.hpp\"\n"}},
       1,
       "src/rules/lifecycle/a.cpp:1: rules -> ../tests/support/index.hpp -> "
       "knowledge/registry.hpp" +
           refused},
      {"cost model naming the profile in dead code and in a raw string",
       {{"src/cost/a.cpp",
         "#if 0\n#include \"knowledge/profile.hpp\"\n#endif\n"
         "const char* text = R\"(\n#include \"knowledge/profile.hpp\"\n)\";\n"}},
       0,
       ""},
      // What the compiler cannot open, it cannot follow.
      {"cost model including a header that is not there",
       {{"src/cost/a.cpp", "#include \"cost/missing.hpp\"\n#include \"knowledge/profile.hpp\"\n"}},
       1,
       "src/cost/a.cpp:1:10: fatal error: cost/missing.hpp: No such file or directory\n"},
      {"rule reaching the registry through a header of a lower layer",
       {{"src/rules/lifecycle/a.cpp", "#include \"analysis/load_error.hpp\"\n"}},
       1,
       "src/rules/lifecycle/a.cpp:1: rules -> analysis/load_error.hpp -> knowledge/registry.hpp" +
           refused},
      {"rule reaching the profile through a header of its own, named where the way leaves",
       {{"src/rules/context.hpp", "#pragma once\n#include \"analysis/project_analysis.hpp\"\n"},
        {"src/rules/a.cpp", "#include \"rules/context.hpp\"\n"},
        {"src/rules/b.cpp", "#include \"rules/context.hpp\"\n"}},
       1,
       "src/rules/context.hpp:2: rules -> analysis/project_analysis.hpp -> "
       "semantic/interpreter.hpp -> knowledge/profile.hpp" +
           refused},
      {"cost model reaching the profile through headers beside each other",
       {{"src/frontend/names/a.hpp", "#include \"b.hpp\"\n"},
        {"src/frontend/names/b.hpp", "#include \"knowledge/profile.hpp\"\n"},
        {"src/cost/a.hpp", "#pragma once\n"},
        {"src/cost/a.cpp", "#include \"cost/a.hpp\"\n#include \"frontend/names/a.hpp\"\n"}},
       1,
       "src/cost/a.cpp:2: cost -> frontend/names/a.hpp -> frontend/names/b.hpp -> "
       "knowledge/profile.hpp" +
           refused},
      // What the build defines decides: -O2 defines __OPTIMIZE__, fmt's target FMT_SHARED.
      {"rule including the profile where the build optimises",
       {{"src/rules/a.cpp", "#ifdef __OPTIMIZE__\n#include \"knowledge/profile.hpp\"\n#endif\n"}},
       1,
       "src/rules/a.cpp:2: rules -> knowledge/profile.hpp" + refused},
      {"rule including the profile where the build links fmt as a shared library",
       {{"src/rules/a.cpp", "#ifdef FMT_SHARED\n#include \"knowledge/profile.hpp\"\n#endif\n"}},
       1,
       "src/rules/a.cpp:2: rules -> knowledge/profile.hpp" + refused},
      {"cost model reaching the registry through a header of its own, as the build defines",
       {{"src/cost/h.hpp",
         "#pragma once\n#if defined(__OPTIMIZE__) && defined(FMT_SHARED)\n"
         "#include \"knowledge/registry.hpp\"\n#endif\n"},
        {"src/cost/a.cpp", "#include \"cost/h.hpp\"\n"}},
       1,
       "src/cost/h.hpp:3: cost -> knowledge/registry.hpp" + refused},
      {"rule header reached only through a unit of a higher folder",
       {{"src/rules/only.hpp", "#pragma once\n#ifdef __OPTIMIZE__\n#include \"knowledge/profile.hpp\"\n#endif\n"},
        {"src/application/a.cpp", "#include \"rules/only.hpp\"\n"}},
       1,
       "src/rules/only.hpp:3: rules -> knowledge/profile.hpp" + refused},
      {"a higher folder including the profile itself, beside a rule header",
       {{"src/rules/only.hpp", "#pragma once\n"},
        {"src/application/a.cpp", "#include \"knowledge/profile.hpp\"\n#include \"rules/only.hpp\"\n"}},
       0,
       ""},
      {"rule including the profile through a name a macro builds",
       {{"src/rules/a.cpp",
         "#define TEXT(x) #x\n#define HEADER(folder, name) TEXT(folder/name.hpp)\n"
         "#include HEADER(knowledge, profile)\n"}},
       1,
       "src/rules/a.cpp:3: an include through a macro cannot be checked: name the header\n"
       "src/rules/a.cpp:3: rules -> knowledge/profile.hpp" +
           refused},
      // No directive of the unit opens it: its command does.
      {"rule given the profile by its command",
       {{"src/rules/a.cpp", "int a;\n"}},
       1,
       "src/rules/a.cpp: rules -> knowledge/profile.hpp, by its command" + refused,
       {},
       "-include knowledge/profile.hpp"},
  };
  for (const auto& c : cases) {
    // Names the case in failures raised inside `configure` too, which knows nothing of the case it
    // serves.
    SCOPED_TRACE(c.name);
    // A lower layer may include the profile and the registry; only the fence is tested. The
    // profile's text is its own: GCC takes `#pragma once` headers of one text and time for one.
    TempProject tree(
        {{"docs/architecture.md", source_text("docs/architecture.md")},
         {"scripts/check-layers", source_text("scripts/check-layers")},
         {"src/knowledge/profile.hpp", "#pragma once\nnamespace knowledge {}\n"},
         {"src/knowledge/registry.hpp", "#include \"knowledge/profile.hpp\"\n"},
         {"src/frontend/queries.hpp", "#include \"frontend/classes.hpp\"\n"},
         {"src/frontend/classes.hpp", "#pragma once\n"},
         {"src/analysis/load_error.hpp", "#include \"knowledge/registry.hpp\"\n"},
         {"src/analysis/project_analysis.hpp", "#include \"semantic/interpreter.hpp\"\n"},
         {"src/semantic/interpreter.hpp", "#include \"knowledge/profile.hpp\"\n"}},
        false);
    // Written over the common tree, so a case can add files to it or replace one of them.
    for (const auto& [relative, content] : c.files) tree.write(relative, content);
    // The target is kept as given, and a relative one is resolved from the folder of the link:
    // `../knowledge/profile.hpp` at `src/rules/p.hpp` leads to `src/knowledge/profile.hpp`. The
    // link's folder must exist already, so the files are written first.
    for (const auto& [link, target] : c.links) std::filesystem::create_symlink(target, tree.path(link));
    // Has to follow the files, because it lists the units it finds under `src`.
    configure(tree, c.extra);
    const auto r = check_layers(tree);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.out << r.err;
    // Exact equality catches a refusal reported twice as well as one that is missing.
    EXPECT_EQ(r.out, c.out);
    // Even the compiler's own error for a header it cannot open is expected on standard output, so
    // standard error stays empty in all the cases.
    EXPECT_EQ(r.err, "");
  }
}

// Takes one tree through two states: first without a configured build, then with a command list
// that leaves one unit out.
TEST(CheckLayersScript, NeedsEachUnitsCommandFromAConfiguredBuild) {
  TempProject tree({{"docs/architecture.md", source_text("docs/architecture.md")},
                    {"scripts/check-layers", source_text("scripts/check-layers")},
                    {"src/knowledge/profile.hpp", "#pragma once\n"},
                    {"src/rules/a.cpp", "int a;\n"},
                    {"src/rules/b.cpp", "#include \"knowledge/profile.hpp\"\n"}},
                   false);
  // No command list has been written yet. This is told apart from a refusal by exit code 2, with
  // an empty standard output and a hint on standard error that names `scripts/setup`.
  auto r = check_layers(tree);
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("scripts/setup"), std::string::npos) << r.err;

  // A source added since the build was configured has no command to be checked with.
  configure(tree, "", "src/rules/b.cpp");
  // `b.cpp` includes the profile, which would be refused if it had a command. The one expected
  // line is about the missing command, so a unit that cannot be checked fails the run instead of
  // being skipped.
  r = check_layers(tree);
  EXPECT_EQ(r.exit_code, 1) << r.err;
  // The message carries the full path of the list, which differs from run to run, so it is built
  // from the tree.
  EXPECT_EQ(r.out, "src/rules/b.cpp: no command for it in " +
                       tree.path("build/compile_commands.json").string() +
                       ": configure the build again (scripts/setup)\n");
  EXPECT_EQ(r.err, "");
}

// Covers the check of one layer against another, apart from the fence around the profile: neither
// folder here is `rules` or `cost`, and the tree has no profile at all.
TEST(CheckLayersScript, ReadsTheRanksPastAByteOrderMark) {
  // The three bytes of the mark stand directly before the `#`, so a reader that expects the
  // directive at the very start of the line would miss the include. The line is still numbered 1
  // in the result.
  TempProject tree({{"docs/architecture.md", source_text("docs/architecture.md")},
                    {"scripts/check-layers", source_text("scripts/check-layers")},
                    {"src/application/run.hpp", "#pragma once\n"},
                    {"src/util/a.cpp", "\xEF\xBB\xBF#include \"application/run.hpp\"\n"}},
                   false);
  // Without a command list the script would stop with exit code 2, as the test above shows, and no
  // rank would be reported.
  configure(tree);
  const auto r = check_layers(tree);
  EXPECT_EQ(r.exit_code, 1) << r.err;
  // The lower rank includes the higher one, which is the forbidden direction. Both numbers are
  // written out here, so a change to the ranks of `util` or `application` has to be carried over.
  EXPECT_EQ(r.out, "src/util/a.cpp:1: util -> application (rank 0 includes rank 9)\n");
  EXPECT_EQ(r.err, "");
}

}  // namespace
}  // namespace vesk::testing
