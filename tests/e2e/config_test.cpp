/*
 * Runs the real binary in temporary projects and pins what it makes of pyproject.toml, manim.cfg
 * and the command line. The successful cases read the printout of `config`, once as a whole
 * document and otherwise key by key. The failing cases are rows of a table, each run in a project
 * of its own and compared with the exact error text. Expected texts write ROOT for the project
 * directory, which is known only at run time and is filled in just before comparing.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/e2e.hpp"

namespace vesk {
namespace {

using testing::run_vesk;
using testing::RunResult;
using testing::TempProject;

// Replaces from left to right and goes on after the inserted text, so a replacement that itself
// contains `from` is not expanded again. `from` must not be empty: an empty string is found at
// every position and the loop would not end.
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// Kept apart from the expected document and spliced into it as a JSON string value. It holds no
// quotes or backslashes, so it needs no escaping there.
const char* const kTargetPythonNote =
    "enforced post-parse: validated for format and parser support (Python 3.6 through 3.12); the "
    "bundled parser grammar is fixed (vesk-python-parser 0.3.0, Python 3.12 grammar, no "
    "feature_version pinning), so target-python does not change parsing, but a parsed construct "
    "newer than the target (match, except*, PEP 695, walrus, positional-only parameters) is "
    "reported as MLC000 and a --fix that introduces one is rolled back";

TEST(ConfigCommand, PrintsTheWholeDocument) {
  // Only the frame rate is set, so 30.0 in the document comes from manim.cfg and the other
  // settings show their defaults.
  TempProject project({{"manim.cfg", "[CLI]\nframe_rate = 30\n"}});
  const RunResult r = run_vesk({"config"}, {.cwd = project.root()});
  // The first piece is made a std::string because two plain literals cannot be joined with +. The
  // raw literals keep the JSON quotes and the \" inside the manim-version note exactly as printed.
  const std::string expected = std::string(R"json({
  "active_profiles": [
    {
      "allowed_fonts": [],
      "antialias": "default",
      "assets_dir": ".",
      "cairo_fork_workers": 0,
      "cairo_static_layers": false,
      "frame_rate": 30.0,
      "name": "default",
      "opengl_readback": "auto",
      "pixel_height": 1080,
      "pixel_width": 1920,
      "platform": "linux",
      "renderer": "cairo",
      "transparent": false,
      "video_encoder": "libx264",
      "working_directory": "."
    }
  ],
  "all_profile_names": [
    "default"
  ],
  "default_profile": "default",
  "enforcement": {
    "frame-rate": "enforced: must be a positive finite number in every analyzed profile, from any source (CLI, profile, manim.cfg)",
    "knowledge-profile": "enforced: profile upstream_0_20 is loaded; an unknown knowledge-profile is a configuration error",
    "manim-version": "not declared; the default \"0.20\" is informational and not validated (knowledge profile upstream_0_20 supports Manim >=0.20,<0.21)",
    "resolution": "enforced: pixel width and height must be nonzero in every analyzed profile, from any source (CLI, profile, manim.cfg)",
    "stub-paths": "not implemented yet; a non-empty stub-paths is a configuration error",
    "target-python": ")json") + kTargetPythonNote +
                               R"json("
  },
  "exclude": [
    ".venv/**",
    "media/**"
  ],
  "fail_level": "warning",
  "ignore": [],
  "knowledge_profile": null,
  "manim_version": "0.20",
  "min_confidence": "high",
  "per_file_ignores": {},
  "project_root": "ROOT",
  "respect_manim_cfg": true,
  "select": [
    "MLC",
    "MLR",
    "MLP",
    "MLD"
  ],
  "source_roots": [
    "."
  ],
  "stub_paths": [],
  "target_python": "3.11"
}
)json";
  // The search is by case, so of the document only the value of "project_root" is replaced and not
  // its key.
  EXPECT_EQ(r.out, replace_all(expected, "ROOT", project.root().string()));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exit_code, 0);
}

// The value of one key of the first active profile, as printed.
std::string profile_field(const std::string& out, const std::string& key) {
  // Keys are printed in sorted order, so "active_profiles" comes first and a name found there wins
  // over later ones. A top-level key such as "respect_manim_cfg" is found as well.
  const auto at = out.find("\"" + key + "\": ");
  if (at == std::string::npos) return "<missing>";
  // The 4 covers two quotes, the colon and the space: for `"name": ` that is 4 + 4 = 8 characters.
  const auto start = at + key.size() + 4;
  // The value ends at the first comma or newline and keeps its quotes, so this suits numbers,
  // flags and plain strings, but not lists or texts with a comma.
  return out.substr(start, out.find_first_of(",\n", start) - start);
}

TEST(ConfigCommand, PrecedenceOfTheConfigurationFiles) {
  // Each source sets something the other does not. Both give a frame rate, and the 24 of the
  // profile must win over the 30 of manim.cfg. Only manim.cfg gives a width, so 1280 must come
  // through. The run starts two directories down, so the files have to be found from a parent
  // directory.
  TempProject project({{"pyproject.toml",
                        "[tool.vesk]\ndefault-profile = \"fast\"\nknowledge-profile = \"v0_20\"\n"
                        "manim-version = \"0.20.1\"\n"
                        "[[tool.vesk.profile]]\nname = \"fast\"\nframe-rate = 24\n"
                        "[[tool.vesk.profile]]\nname = \"slow\"\n"},
                       {"manim.cfg", "[CLI]\nframe_rate = 30\npixel_width = 1280\n"},
                       {"sub/dir/.keep", ""}});
  RunResult r = run_vesk({"config"}, {.cwd = project.path("sub/dir")});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(profile_field(r.out, "name"), "\"fast\"");
  EXPECT_EQ(profile_field(r.out, "frame_rate"), "24.0");
  EXPECT_EQ(profile_field(r.out, "pixel_width"), "1280");
  // The setting is printed as it was written, while the enforcement note below names the profile
  // it resolves to, upstream_0_20.
  EXPECT_EQ(profile_field(r.out, "knowledge_profile"), "\"v0_20\"");
  // Both profiles are listed here although only the default one, "fast", is active.
  EXPECT_NE(r.out.find("\"all_profile_names\": [\n    \"fast\",\n    \"slow\"\n  ],"),
            std::string::npos);
  EXPECT_NE(
      r.out.find("\"manim-version\": \"enforced: declared \\\"0.20.1\\\" is validated against "
                 "knowledge profile upstream_0_20 (supported Manim range >=0.20,<0.21)\""),
      std::string::npos);

  // Replaces the whole file, so the "fast" profile is gone too. manim.cfg is still there with 30
  // and 1280, and the 60.0 and 1920 below show that its values were not applied.
  project.write("pyproject.toml", "[tool.vesk]\nrespect-manim-cfg = false\n");
  r = run_vesk({"config"}, {.cwd = project.root()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(profile_field(r.out, "frame_rate"), "60.0");
  EXPECT_EQ(profile_field(r.out, "pixel_width"), "1920");
  EXPECT_EQ(profile_field(r.out, "respect_manim_cfg"), "false");
}

TEST(ConfigCommand, RootThatIsNotUtf8) {
  // The byte 0xff never occurs in UTF-8 but is legal in a Linux file name. The command must refuse
  // such a root and print nothing, not even part of a document.
  TempProject project({{"bad\xff/pyproject.toml", ""}});
  const RunResult r = run_vesk({"config"}, {.cwd = project.path("bad\xff")});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "vesk: error: path contains invalid UTF-8 characters\n");
}

TEST(ConfigCommand, ClosedStandardOutput) {
  TempProject project;
  const RunResult r = run_vesk({"config"}, {.cwd = project.root(), .close_stdout = true});
  EXPECT_EQ(r.exit_code, 101);
  // Only the start of the message is compared; the system's reason after it is left open.
  EXPECT_EQ(r.err.rfind("failed printing to stdout", 0), 0u) << r.err;
}

// One faulty setup and the error it must give. `files` are written into a new project, `args` is
// the whole command line, and `name` labels a failure. The message leaves out the "vesk: error: "
// prefix and the final newline, which the loop adds.
struct ErrorRow {
  const char* name;
  std::vector<std::pair<std::string, std::string>> files;
  std::vector<std::string> args;
  std::string message;  // ROOT stands for the project root
};

// Part of the expected message for an unknown key, so both the names and their order count.
const char* const kSectionList =
    "one of `manim-version`, `target-python`, `select`, `ignore`, `min-confidence`, `fail-level`, "
    "`default-profile`, `knowledge-profile`, `respect-manim-cfg`, `exclude`, `per-file-ignores`, "
    "`source-roots`, `stub-paths`, `profile`";

std::string toml_report(int line, int column, const std::string& source, int width,
                        const std::string& description) {
  return "invalid pyproject.toml at ROOT/pyproject.toml: TOML parse error at line " +
         std::to_string(line) + ", column " + std::to_string(column) + "\n  |\n" +
         std::to_string(line) + " | " + source + "\n  | " + std::string(column - 1, ' ') +
         std::string(width, '^') + "\n" + description;
}

TEST(ConfigErrors, EveryMessage) {
  // Follows the refused version: the bundled grammar ends at 3.12, so 3.13 is the first one too
  // new. At the other end 3.5 is refused with a message of its own, the minimum being 3.6.
  const std::string newer =
      " is newer than the Python grammar bundled with vesk (vesk-python-parser 0.3.0 implements "
      "the Python 3.12 grammar); lower target-python or use a vesk build with a newer parser";
  // The number after this is the resolved rate and not the text of the option, so "nan" comes back
  // as "NaN". An --fps of 0 is reported as 0 even where the profile says 24.
  const std::string frame =
      "frame rate must be a positive finite number; profile \"default\" resolved to ";
  // Two valid profiles and no default-profile. `config` then says that the default is not set,
  // while `check --profile fast` reports "default" as unknown although "fast" exists.
  const std::string two_profiles =
      "[[tool.vesk.profile]]\nname = \"fast\"\n[[tool.vesk.profile]]\nname = \"slow\"\n";
  // Several rows fix which of two faults is reported. Profile "z" has a zero height and "a" a zero
  // frame rate, and "z" is named because it comes first in the file, though "a" is the default. An
  // unreadable manim.cfg is reported before a refused stub-paths. A bad value in manim.cfg is an
  // error even when respect-manim-cfg is false.
  const std::vector<ErrorRow> rows = {
      {"unknown key",
       {{"pyproject.toml", "[tool.vesk]\nzoom = 1\n"}},
       {"config"},
       toml_report(2, 1, "zoom = 1", 4,
                   std::string("unknown field `zoom`, expected ") + kSectionList)},
      {"duplicate profile",
       {{"pyproject.toml",
         "[[tool.vesk.profile]]\nname = \"fast\"\n[[tool.vesk.profile]]\nname = \"fast\"\n"}},
       {"config"},
       "duplicate profile name: fast"},
      {"default profile missing",
       {{"pyproject.toml", two_profiles}},
       {"config"},
       "profiles are defined but default-profile is not set"},
      {"unknown profile by selection",
       {{"pyproject.toml", two_profiles}},
       {"check", "--profile", "fast"},
       "unknown profile: default"},
      {"unknown default profile",
       {{"pyproject.toml", "[tool.vesk]\ndefault-profile = \"main\"\n"}},
       {"config"},
       "unknown profile: main"},
      {"unknown profile on the command line",
       {},
       {"check", "--profile", "x"},
       "unknown profile: x"},
      {"stub-paths",
       {{"pyproject.toml", "[tool.vesk]\nstub-paths = [\"stubs\"]\n"}},
       {"config"},
       "stub-paths is not implemented yet: the configured paths would be silently ignored; remove "
       "`stub-paths` from the configuration"},
      {"target-python 3.5",
       {{"pyproject.toml", "[tool.vesk]\ntarget-python = \"3.5\"\n"}},
       {"config"},
       "cannot guarantee syntax gating for Python 3.5; minimum enforceable target-python is 3.6"},
      {"target-python 3",
       {{"pyproject.toml", "[tool.vesk]\ntarget-python = \"3\"\n"}},
       {"config"},
       "invalid target-python \"3\": expected MAJOR.MINOR, e.g. \"3.11\""},
      {"target-python 3.13",
       {{"pyproject.toml", "[tool.vesk]\ntarget-python = \"3.13\"\n"}},
       {"check"},
       "target-python 3.13" + newer},
      {"manim-version out of range",
       {{"pyproject.toml", "[tool.vesk]\nmanim-version = \" 0.19 \"\n"}},
       {"config"},
       "manim-version  0.19  is outside the range >=0.20,<0.21 supported by knowledge profile "
       "upstream_0_20; pick a matching knowledge-profile or fix manim-version"},
      {"manim-version out of range in check",
       {{"pyproject.toml", "[tool.vesk]\nmanim-version = \"0.21\"\n"}},
       {"check"},
       "manim-version 0.21 is outside the range >=0.20,<0.21 supported by knowledge profile "
       "upstream_0_20; pick a matching knowledge-profile or fix manim-version"},
      {"manim-version malformed",
       {{"pyproject.toml", "[tool.vesk]\nmanim-version = \"latest\"\n"}},
       {"config"},
       "invalid manim-version \"latest\": expected a dotted numeric version, e.g. \"0.20\""},
      {"unknown knowledge profile",
       {{"pyproject.toml", "[tool.vesk]\nknowledge-profile = \"nope\"\n"}},
       {"config"},
       "<knowledge>"},
      {"bad select",
       {{"pyproject.toml", "[tool.vesk]\nselect = [\"MLC\", \"MLX\"]\n"}},
       {"config"},
       "unknown rule selector in select: MLX"},
      {"bad select on the command line",
       {},
       {"check", "--select", "MLC", "--select", "mlr"},
       "unknown rule selector in select: mlr"},
      {"bad per-file-ignores",
       {{"pyproject.toml", "[tool.vesk.per-file-ignores]\n\"tests/**\" = [\"MLX1\"]\n"}},
       {"config"},
       "unknown rule selector in per-file-ignores[tests/**]: MLX1"},
      {"renderer Cairo",
       {{"pyproject.toml", "[[tool.vesk.profile]]\nname = \"default\"\nrenderer = \"Cairo\"\n"}},
       {"config"},
       toml_report(3, 12, "renderer = \"Cairo\"", 7,
                   "unknown variant `Cairo`, expected `cairo` or `opengl`")},
      {"fail-level Warning",
       {{"pyproject.toml", "[tool.vesk]\nfail-level = \"Warning\"\n"}},
       {"config"},
       toml_report(2, 14, "fail-level = \"Warning\"", 9,
                   "unknown variant `Warning`, expected one of `error`, `warning`, `info`")},
      {"profile without name",
       {{"pyproject.toml", "[tool.vesk]\n[[tool.vesk.profile]]\nrenderer = \"cairo\"\n"}},
       {"config"},
       toml_report(2, 1, "[[tool.vesk.profile]]", 21, "missing field `name`")},
      {"fps 0", {}, {"check", "--fps", "0"}, frame + "0"},
      {"fps -2.5", {}, {"check", "--fps", "-2.5"}, frame + "-2.5"},
      {"fps nan", {}, {"check", "--fps", "nan"}, frame + "NaN"},
      {"fps over the profile table",
       {{"pyproject.toml", "[[tool.vesk.profile]]\nname = \"default\"\nframe-rate = 24\n"}},
       {"check", "--fps", "0"},
       frame + "0"},
      {"resolution 0x10 over the profile table",
       {{"pyproject.toml", "[[tool.vesk.profile]]\nname = \"default\"\npixel-width = 800\n"}},
       {"check", "--resolution", "0x10"},
       "resolution dimensions must be nonzero; profile \"default\" resolved to 0x10"},
      {"profiles validated in file order",
       {{"pyproject.toml",
         "[tool.vesk]\ndefault-profile = \"a\"\n[[tool.vesk.profile]]\nname = \"z\"\npixel-height "
         "= 0\n"
         "[[tool.vesk.profile]]\nname = \"a\"\nframe-rate = 0\n"}},
       {"check", "--profile", "all"},
       "resolution dimensions must be nonzero; profile \"z\" resolved to 1920x0"},
      {"bad manim.cfg value",
       {{"manim.cfg", "[CLI]\npixel_width = 1280px\n"}},
       {"config"},
       "invalid manim.cfg at ROOT/manim.cfg: invalid pixel_width value: 1280px"},
      {"bad manim.cfg value not respected",
       {{"pyproject.toml", "[tool.vesk]\nrespect-manim-cfg = false\n"},
        {"manim.cfg", "[cli]\nrenderer = vulkan\n"}},
       {"config"},
       "invalid manim.cfg at ROOT/manim.cfg: unknown renderer: vulkan (expected cairo|opengl)"},
      {"pyproject.toml not UTF-8",
       {{"pyproject.toml", "[tool.vesk]\n# \xff\n"}},
       {"config"},
       "cannot read ROOT/pyproject.toml: stream did not contain valid UTF-8"},
      {"manim.cfg not UTF-8",
       {{"manim.cfg", "\xfe"}},
       {"check"},
       "cannot read ROOT/manim.cfg: stream did not contain valid UTF-8"},
      {"manim.cfg read before resolution",
       {{"pyproject.toml", "[tool.vesk]\nstub-paths = [\"x\"]\n"}, {"manim.cfg", "\xfe"}},
       {"config"},
       "cannot read ROOT/manim.cfg: stream did not contain valid UTF-8"},
      {"syntax error in another table",
       {{"pyproject.toml", "[project]\nname = \"x\nversion = 1\n"}},
       {"config"},
       "<toml syntax>"},
      {"missing input", {}, {"check", ".", "../nope/../x"}, "path does not exist: ../nope/../x"},
      {"bad exclude glob",
       {{"pyproject.toml", "[tool.vesk]\nexclude = [\"src/[z-a].py\"]\n"}},
       {"check"},
       "invalid exclude glob: error parsing glob 'src/[z-a].py': invalid range; 'z' > 'a'"},
      // The printout never shows an exclude glob that the analysing commands refuse.
      {"bad exclude glob in config",
       {{"pyproject.toml", "[tool.vesk]\nexclude = [\"build/**\", \"[!\"]\n"}},
       {"config"},
       "invalid exclude glob: error parsing glob '[!': unclosed character class; missing ']'"},
      {"bad exclude glob in check",
       {{"pyproject.toml", "[tool.vesk]\nexclude = [\"build/**\", \"[!\"]\n"}},
       {"check"},
       "invalid exclude glob: error parsing glob '[!': unclosed character class; missing ']'"},
  };
  for (const auto& row : rows) {
    TempProject project;
    // A row's pyproject.toml takes the place of the one TempProject creates; a row without files
    // runs on that one.
    for (const auto& [path, content] : row.files) project.write(path, content);
    const RunResult r = run_vesk(row.args, {.cwd = project.root()});
    EXPECT_EQ(r.exit_code, 2) << row.name;
    EXPECT_EQ(r.out, "") << row.name;
    // Two messages are markers for a looser check. Here only the start is compared, as the list of
    // available profiles follows it.
    if (row.message == "<knowledge>") {
      EXPECT_EQ(r.err.rfind("vesk: error: unknown knowledge profile `nope`", 0), 0u) << r.err;
    } else if (row.message == "<toml syntax>") {
      const std::string prefix = "vesk: error: invalid pyproject.toml at " +
                                 project.root().string() +
                                 "/pyproject.toml: TOML parse error at line 2";
      EXPECT_EQ(r.err.rfind(prefix, 0), 0u) << r.err;
    } else {
      // The whole stream is compared, so an extra warning or a missing newline fails the row too.
      EXPECT_EQ(r.err,
                "vesk: error: " + replace_all(row.message, "ROOT", project.root().string()) + "\n")
          << row.name;
    }
  }
}

// Together with the stub-paths row above, this fixes the order: the types in pyproject.toml are
// checked first, then manim.cfg is read, and only then are the settings resolved.
TEST(ConfigErrors, PyprojectOrderBeatsManimCfg) {
  // Both files faulty: the pyproject.toml error is the one reported.
  TempProject project({{"pyproject.toml", "[tool.vesk]\nselect = 1\n"}, {"manim.cfg", "\xfe"}});
  const RunResult r = run_vesk({"config"}, {.cwd = project.root()});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.err.find("invalid type: integer `1`, expected a sequence"), std::string::npos)
      << r.err;
}

TEST(ConfigFiles, LargeAndDeepDocumentsAreRead) {
  TempProject project;
  std::string text = "[project]\nname = \"big\"\n[tool.other]\n";
  int i = 0;
  // Grows the file past 10 MiB. A line takes about 114 bytes, which makes some 92,000 keys. They
  // are numbered because TOML refuses a key given twice in one table.
  while (text.size() < 10u * 1024 * 1024) {
    text += "key" + std::to_string(i++) + " = \"" + std::string(100, 'x') + "\"\n";
  }
  // Arrays nested 200 deep, which a parser with a low limit on depth would refuse.
  text += "deep = " + std::string(200, '[') + std::string(200, ']') + "\n";
  // The setting stands after all the filler, so it can only be seen if the whole document was
  // read.
  text += "[tool.vesk]\nfail-level = \"error\"\n";
  project.write("pyproject.toml", text);
  const RunResult r = run_vesk({"config"}, {.cwd = project.root()});
  // Cuts the error text, since a report may quote a source line and the input is very large.
  EXPECT_EQ(r.exit_code, 0) << r.err.substr(0, 500);
  // "error" differs from the default "warning", so finding it shows that the last table took
  // effect.
  EXPECT_NE(r.out.find("\"fail_level\": \"error\""), std::string::npos);
}

}  // namespace
}  // namespace vesk
