/*
 * Checks how argument lists turn into commands or early exits, calling parse_command_line directly
 * with the arguments that follow the program name. The result holds either a Cli with its command
 * or an EarlyExit with a text, a choice of stream and an exit code. Small helpers unwrap the
 * expected one and record a test failure when the other turns up, so the tests can compare plain
 * values. Accepted input is covered first, command by command, then help, version and usage
 * errors. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "application/cli.hpp"

namespace vesk::application {
namespace {

using Args = std::vector<std::string>;
using Paths = std::vector<std::filesystem::path>;
using Texts = std::vector<std::string>;

// On an early exit this records the failure with the parser's text and returns a Rules command as
// a filler. A caller that then asks std::get for another command gets an exception, which also
// ends that test as failed.
Command parse_ok(const Args& args) {
  auto result = parse_command_line(args);
  if (auto* early = std::get_if<EarlyExit>(&result)) {
    ADD_FAILURE() << "parse stopped early:\n" << early->text;
    return Command{Command::Rules{}};
  }
  return std::get<Cli>(std::move(result)).command;
}

// Takes its arguments by value because it puts "check" in front of them: {"--fix"} is parsed as
// check --fix.
CheckArgs check_ok(Args args) {
  args.insert(args.begin(), "check");
  auto command = parse_ok(args);
  auto* check = std::get_if<CheckArgs>(&command.value);
  // An EXPECT is used because gtest's ASSERT macros return without a value and can't stand in a
  // function that returns one. The test therefore goes on, and the next line must handle the null
  // pointer.
  EXPECT_NE(check, nullptr);
  return check ? *check : CheckArgs{};
}

EarlyExit early(const Args& args) {
  auto result = parse_command_line(args);
  auto* exit = std::get_if<EarlyExit>(&result);
  if (!exit) {
    ADD_FAILURE() << "parse did not stop early";
    return {};
  }
  return *exit;
}

TEST(ParseCheck, NoArgumentsGivesDefaults) {
  CheckArgs a = check_ok({});
  EXPECT_TRUE(a.paths.empty());
  EXPECT_TRUE(a.select.empty());
  EXPECT_TRUE(a.ignore.empty());
  // These are optionals, so the line asks whether a value was given at all, not what it is. The
  // color mode has a default value instead and is compared below.
  EXPECT_FALSE(a.min_confidence || a.fail_level || a.profile || a.renderer || a.fps ||
               a.resolution || a.format || a.baseline || a.write_baseline);
  EXPECT_EQ(a.color, ColorMode::Auto);
  EXPECT_FALSE(a.fix || a.unsafe_fixes || a.no_cache || a.statistics || a.analysis_summary);
}

TEST(ParseCheck, PositionalsAnywhereInOrder) {
  CheckArgs a = check_ok({"src", "tests", "--fix", "main.py"});
  EXPECT_EQ(a.paths, (Paths{"src", "tests", "main.py"}));
  EXPECT_TRUE(a.fix);
  // After "--" everything is a path, even text that looks like an option.
  EXPECT_EQ(check_ok({"--", "--fix", "-h"}).paths, (Paths{"--fix", "-h"}));
  // A lone dash is a path, not an option without a name.
  EXPECT_EQ(check_ok({"-"}).paths, (Paths{"-"}));
}

// An option takes exactly one argument, so in "--select MLC101 src" the last word is a path. A
// list with commas stays one string at this stage, and "--select=" gives one empty string instead
// of an error.
TEST(ParseCheck, SelectorsTakeOneValuePerOccurrence) {
  CheckArgs a = check_ok({"--select", "MLC101", "--select", "MLR", "--ignore", "MLP"});
  EXPECT_EQ(a.select, (Texts{"MLC101", "MLR"}));
  EXPECT_EQ(a.ignore, (Texts{"MLP"}));
  a = check_ok({"--select", "MLC101", "src"});
  EXPECT_EQ(a.select, (Texts{"MLC101"}));
  EXPECT_EQ(a.paths, (Paths{"src"}));
  EXPECT_EQ(check_ok({"--select", "MLC101,MLR102"}).select, (Texts{"MLC101,MLR102"}));
  EXPECT_EQ(check_ok({"--select="}).select, (Texts{""}));
}

TEST(ParseCheck, ParsedValues) {
  // Names of formats, levels and renderers match in any case. The resolution allows outer and
  // inner spaces, a capital X and a plus sign, so " 1280 X +720 " becomes 1280 by 720. The profile
  // is kept as typed, "ALL", with no folding of case.
  CheckArgs a = check_ok({"--format", "JSON", "--color", "ALWAYS", "--fail-level", "Warning",
                          "--min-confidence", "LOW", "--renderer", "CAIRO", "--resolution",
                          " 1280 X +720 ", "--fps", ".5", "--profile", "ALL"});
  EXPECT_EQ(a.format, reporting::OutputFormat::Json);
  EXPECT_EQ(a.color, ColorMode::Always);
  EXPECT_EQ(a.fail_level, rules::Severity::Warning);
  EXPECT_EQ(a.min_confidence, rules::Confidence::Low);
  EXPECT_EQ(a.renderer, config::Renderer::Cairo);
  EXPECT_EQ(a.resolution, (Resolution{1280, 720}));
  EXPECT_EQ(a.fps, 0.5);
  EXPECT_EQ(a.profile, "ALL");
}

// An option that needs a value takes the next argument whatever it looks like, so "--profile
// --fix" sets the profile to "--fix". The parser checks no range for fps: -1 and nan both get
// through.
TEST(ParseCheck, ValuesMayBeginWithADash) {
  EXPECT_EQ(check_ok({"--fps", "-1"}).fps, -1.0);
  EXPECT_EQ(check_ok({"--fps=-1"}).fps, -1.0);
  EXPECT_EQ(check_ok({"--fps", "6e1"}).fps, 60.0);
  // NaN is unequal even to itself, so an equality check would fail here.
  EXPECT_TRUE(std::isnan(*check_ok({"--fps", "nan"}).fps));
  EXPECT_EQ(check_ok({"--profile", "--fix"}).profile, "--fix");
  EXPECT_EQ(check_ok({"--select", "-h"}).select, (Texts{"-h"}));
  EXPECT_EQ(check_ok({"--baseline", "-b.json"}).baseline, std::filesystem::path("-b.json"));
}

TEST(ParseCheck, FlagsAndPathOptions) {
  CheckArgs a = check_ok({"--unsafe-fixes", "--no-cache", "--statistics", "--analysis-summary",
                          "--baseline", "b.json", "--write-baseline", "b.json"});
  EXPECT_TRUE(a.unsafe_fixes && a.no_cache && a.statistics && a.analysis_summary);
  // Asking for unsafe fixes doesn't turn on fix by itself; the two flags are stored separately.
  EXPECT_FALSE(a.fix);
  EXPECT_EQ(a.baseline, std::filesystem::path("b.json"));
  EXPECT_EQ(a.write_baseline, std::filesystem::path("b.json"));
}

// The byte E9 on its own is not valid UTF-8. Paths carry it unchanged, whereas text options such
// as --profile refuse it, as the usage errors below show.
TEST(ParseCheck, PathsKeepBytesThatAreNotUtf8) {
  EXPECT_EQ(check_ok({"caf\xE9.py"}).paths, (Paths{"caf\xE9.py"}));
}

TEST(ParseOtherCommands, Coverage) {
  auto c = std::get<Command::Coverage>(parse_ok({"coverage"}).value);
  EXPECT_TRUE(c.paths.empty());
  EXPECT_EQ(c.format, CoverageFormat::Text);
  c = std::get<Command::Coverage>(parse_ok({"coverage", "--format", "JSON", "src", "tests"}).value);
  EXPECT_EQ(c.format, CoverageFormat::Json);
  EXPECT_EQ(c.paths, (Paths{"src", "tests"}));
}

TEST(ParseOtherCommands, CostExplainRulesConfig) {
  auto cost = std::get<Command::Cost>(parse_ok({"cost", "scene.py"}).value);
  EXPECT_EQ(cost.path, "scene.py");
  EXPECT_FALSE(cost.scene);
  // An empty scene name counts as given, which differs from the unset scene above.
  cost = std::get<Command::Cost>(parse_ok({"cost", "--scene", "", "scene.py"}).value);
  EXPECT_EQ(cost.scene, "");
  // The parser passes on rule names unchecked, even unknown or empty ones.
  EXPECT_EQ(std::get<Command::Explain>(parse_ok({"explain", "nope"}).value).rule, "nope");
  EXPECT_EQ(std::get<Command::Explain>(parse_ok({"explain", ""}).value).rule, "");
  EXPECT_TRUE(std::holds_alternative<Command::Rules>(parse_ok({"rules"}).value));
  EXPECT_TRUE(std::holds_alternative<Command::Config>(parse_ok({"config"}).value));
}

TEST(ParseOtherCommands, SnapshotRecords) {
  auto sf = std::get<StaticFactsArgs>(parse_ok({"static-facts"}).value);
  EXPECT_TRUE(sf.paths.empty());
  EXPECT_FALSE(sf.profile || sf.renderer || sf.fps || sf.resolution);
  // Options may stand between paths, and an empty profile or an fps of 0 is kept as a given value,
  // not treated as unset.
  sf = std::get<StaticFactsArgs>(parse_ok({"static-facts", "a", "--profile", "", "--fps", "0",
                                           "--renderer", "OpenGL", "--resolution", "1280x720", "b"})
                                     .value);
  EXPECT_EQ(sf.paths, (Paths{"a", "b"}));
  EXPECT_EQ(sf.profile, "");
  EXPECT_EQ(sf.fps, 0.0);
  EXPECT_EQ(sf.renderer, config::Renderer::Opengl);
  EXPECT_EQ(sf.resolution, (Resolution{1280, 720}));

  // The option names decide which folder is which: --after comes first here, and the fields still
  // come out right.
  auto ci = std::get<ChangeImpactArgs>(
      parse_ok({"change-impact", "--after", "new", "--before", "old", "--profile", "all"}).value);
  EXPECT_EQ(ci.before, "old");
  EXPECT_EQ(ci.after, "new");
  EXPECT_EQ(ci.profile, "all");

  auto sb = std::get<SourceBridgeArgs>(
      parse_ok({"source-bridge", "--request", "req.json", "proj", "--fps", "inf"}).value);
  EXPECT_EQ(sb.path, "proj");
  EXPECT_EQ(sb.request, "req.json");
  EXPECT_TRUE(std::isinf(*sb.fps));
}

TEST(ParseEarlyExits, HelpAndVersion) {
  const std::string top = early({"--help"}).text;
  EXPECT_EQ(early({"-h"}).text, top);
  EXPECT_EQ(early({"help"}).text, top);
  // Without arguments the text is the same as for --help, but it counts as a usage error: not on
  // stdout, and with exit code 2.
  const EarlyExit bare = early({});
  EXPECT_EQ(bare.text, top);
  EXPECT_FALSE(bare.to_stdout);
  EXPECT_EQ(bare.exit_code, 2);

  for (const Args& args : {Args{"--version"}, Args{"-V"}}) {
    EarlyExit e = early(args);
    // The version is spelled out here, so this line must change whenever the printed version does.
    EXPECT_EQ(e.text, "vesk 0.3.0\n");
    EXPECT_TRUE(e.to_stdout);
    EXPECT_EQ(e.exit_code, 0);
  }
  const EarlyExit coverage_help = early({"coverage", "--help"});
  EXPECT_TRUE(coverage_help.to_stdout);
  EXPECT_EQ(coverage_help.exit_code, 0);
  EXPECT_EQ(early({"help", "coverage"}).text, coverage_help.text);
  EXPECT_EQ(early({"coverage", "-h"}).text, coverage_help.text);
  // Help wins over what follows it, but not over an error before it.
  EXPECT_EQ(early({"coverage", "--help", "--bogus"}).text, coverage_help.text);
  EXPECT_EQ(early({"coverage", "--bogus", "--help"}).exit_code, 2);
}

TEST(ParseEarlyExits, HelpShowsEveryArgumentOnce) {
  const std::string help = early({"check", "--help"}).text;
  for (std::string_view option :
       {"--select <SELECT>", "--ignore <IGNORE>", "--min-confidence <MIN_CONFIDENCE>",
        "--fail-level <FAIL_LEVEL>", "--profile <PROFILE>", "--renderer <RENDERER>", "--fps <FPS>",
        "--resolution <RESOLUTION>", "--format <FORMAT>", "--color <COLOR>", "--fix",
        "--unsafe-fixes", "--baseline <BASELINE>", "--write-baseline <WRITE_BASELINE>",
        "--no-cache", "--statistics", "--analysis-summary", "[PATHS]..."}) {
    EXPECT_NE(help.find(option), std::string::npos) << option;
  }
  // The version option belongs to the top level alone; "check --version" is among the refused
  // lines below.
  EXPECT_EQ(help.find("--version"), std::string::npos);
}

TEST(ParseEarlyExits, UsageErrors) {
  // Among the refusals are shortened names ("chec", "--form"), an option given twice even with the
  // same value, a value on a plain flag, empty paths, text that isn't UTF-8, and missing required
  // arguments. Command names are matched with case, unlike option values, so "Check" fails too.
  const Args refused[] = {
      {"chec"},
      {"che"},
      {"static"},
      {"Check"},
      {"--color", "always", "check"},
      {"check", "--version"},
      {"check", "-V"},
      {"check", "--fix", "--fix"},
      {"check", "--format", "json", "--format", "json"},
      {"check", "--fps", "1", "--fps", "2"},
      {"check", "--fix=yes"},
      {"check", "--fps"},
      {"check", "--form", "json"},
      {"check", "-x"},
      {"check", ""},
      {"check", "--baseline", ""},
      {"check", "--write-baseline="},
      {"check", "--select", "\xFF"},
      {"check", "--profile", "caf\xE9"},
      {"cost"},
      {"cost", ""},
      {"cost", "a", "b"},
      {"cost", "a", "--profile", "p"},
      {"cost", "a", "--scene", "A", "--scene", "A"},
      {"coverage", "--renderer", "cairo"},
      {"coverage", "--format", "text", "--format", "text"},
      {"coverage", "--format", "yaml"},
      {"config", "x"},
      {"rules", "--fix"},
      {"explain"},
      {"explain", "a", "b"},
      {"static-facts", "--select", "MLC"},
      {"static-facts", "--format", "json"},
      {"change-impact", "old", "new"},
      {"change-impact", "--before", "old"},
      {"change-impact", "--before", "", "--after", "new"},
      {"source-bridge", "proj"},
      {"source-bridge", "--request", "r.json"},
      {"source-bridge", "proj", "--request", ""},
      {"help", "nope"},
      {"help", "check", "extra"},
  };
  for (const Args& args : refused) {
    EarlyExit e = early(args);
    EXPECT_FALSE(e.to_stdout) << testing::PrintToString(args);
    EXPECT_EQ(e.exit_code, 2) << testing::PrintToString(args);
    // Searching backwards from position 0 can match only at the very start, so this tests that the
    // text begins with the prefix.
    EXPECT_EQ(e.text.rfind("error: ", 0), 0u) << e.text;
  }
}

TEST(ParseEarlyExits, ValueParserMessagesReachTheUsageError) {
  EXPECT_NE(early({"check", "--format", "xml"})
                .text.find("unknown format: xml (expected concise|rich|full|json|sarif|github)"),
            std::string::npos);
  EXPECT_NE(early({"coverage", "--format", "yaml"})
                .text.find("unknown format: yaml (expected text|json)"),
            std::string::npos);
  // The leading dash doesn't make "-1x720" an option: it is taken as the value, and the resolution
  // parser then refuses it with its own message.
  EXPECT_NE(early({"check", "--resolution", "-1x720"})
                .text.find("invalid resolution: -1x720 (expected WIDTHxHEIGHT, e.g. 1920x1080)"),
            std::string::npos);
}

}  // namespace
}  // namespace vesk::application
