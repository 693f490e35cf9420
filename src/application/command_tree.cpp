/*
 * Holds the command line as constant tables: argument entries, one argument array per subcommand
 * that takes any, and the subcommand list that ties them together. The list and the lookup at the
 * end are the way in for the parser, which uses the entries for matching, value checks, defaults
 * and help alike. Entries are positional initializers, so their values must follow the field order
 * of ArgDef. Row order is visible to users, as it sets the order in help and usage texts.
 */
#include "application/command_tree.hpp"

namespace vesk::application {

namespace {

// Without any path the parsed list stays empty. The current directory named in the help text is
// not a table default, so the code that consumes the list has to supply it.
constexpr ArgDef kPathsArg = {"paths",
                              ArgForm::Positional,
                              "",
                              "PATHS",
                              ValueKind::Path,
                              false,
                              true,
                              "",
                              "Files or directories to analyze (default: current directory)"};
// As a Text value this only has to be valid UTF-8 here; whether such a profile exists is not
// checked while parsing.
constexpr ArgDef kProfileArg = {"profile",
                                ArgForm::Option,
                                "profile",
                                "PROFILE",
                                ValueKind::Text,
                                false,
                                false,
                                "",
                                "Render profile to analyze, or `all`"};
// No default is set, so the record's field stays absent and an override can be told from an option
// that was not given.
constexpr ArgDef kRendererArg = {"renderer",
                                 ArgForm::Option,
                                 "renderer",
                                 "RENDERER",
                                 ValueKind::Renderer,
                                 false,
                                 false,
                                 "",
                                 "Override the renderer (cairo|opengl)"};
// The kind selects parse_fps, which runs once when the value is stored and again when the record
// is filled.
constexpr ArgDef kFpsArg = {
    "fps", ArgForm::Option,          "fps", "FPS", ValueKind::Fps, false, false,
    "",    "Override the frame rate"};
// Expects one token with both dimensions, for example `1920x1080`.
constexpr ArgDef kResolutionArg = {"resolution",
                                   ArgForm::Option,
                                   "resolution",
                                   "RESOLUTION",
                                   ValueKind::Resolution,
                                   false,
                                   false,
                                   "",
                                   "Override the resolution as `WIDTHxHEIGHT`"};

// The ids are the keys that check_args_from_matches reads, while the dashed names are what users
// type. A new row needs a matching read there, or the option is accepted without effect. `select`
// and `ignore` gather one value per occurrence, so `--select A --select B` gives two. `format` has
// no default, which leaves the choice by terminal open, while `color` needs its `auto` because its
// field is not optional. That `--unsafe-fixes` goes with `--fix` is stated in the help text and is
// no parser rule.
constexpr ArgDef kCheckArgs[] = {
    kPathsArg,
    {"select", ArgForm::Option, "select", "SELECT", ValueKind::Text, false, true, "",
     "Enable only these rule selectors (repeatable)"},
    {"ignore", ArgForm::Option, "ignore", "IGNORE", ValueKind::Text, false, true, "",
     "Disable these rule selectors (repeatable)"},
    {"min_confidence", ArgForm::Option, "min-confidence", "MIN_CONFIDENCE", ValueKind::Confidence,
     false, false, "", "Minimum confidence to report (certain|high|medium|low)"},
    {"fail_level", ArgForm::Option, "fail-level", "FAIL_LEVEL", ValueKind::Severity, false, false,
     "", "Severity threshold for exit code 1 (error|warning|info)"},
    kProfileArg,
    kRendererArg,
    kFpsArg,
    kResolutionArg,
    {"format", ArgForm::Option, "format", "FORMAT", ValueKind::OutputFormat, false, false, "",
     "Output format (rich|concise|full|json|sarif|github). Defaults to `rich` when stdout is a "
     "terminal and `concise` otherwise, so piped and redirected output stays machine-readable "
     "and unstyled"},
    {"color", ArgForm::Option, "color", "COLOR", ValueKind::ColorMode, false, false, "auto",
     "When to style terminal output (auto|always|never). `auto` styles only a terminal, and "
     "`NO_COLOR` disables styling regardless"},
    {"fix", ArgForm::Flag, "fix", "", ValueKind::None, false, false, "", "Apply safe fixes"},
    {"unsafe_fixes", ArgForm::Flag, "unsafe-fixes", "", ValueKind::None, false, false, "",
     "Also apply unsafe fixes (requires --fix)"},
    {"baseline", ArgForm::Option, "baseline", "BASELINE", ValueKind::Path, false, false, "",
     "Filter out diagnostics recorded in this baseline file"},
    {"write_baseline", ArgForm::Option, "write-baseline", "WRITE_BASELINE", ValueKind::Path, false,
     false, "", "Write the current diagnostics to this baseline file"},
    {"no_cache", ArgForm::Flag, "no-cache", "", ValueKind::None, false, false, "",
     "Disable all analysis-cache reads and writes"},
    {"statistics", ArgForm::Flag, "statistics", "", ValueKind::None, false, false, "",
     "Print per-rule diagnostic counts to stderr"},
    {"analysis_summary", ArgForm::Flag, "analysis-summary", "", ValueKind::None, false, false, "",
     "Print an analysis-coverage summary to stderr after the diagnostics (never changes stdout "
     "or the exit code)"},
};

// The rule is plain text at this stage, so an unknown ID passes parsing.
constexpr ArgDef kExplainArgs[] = {
    {"rule", ArgForm::Positional, "", "RULE", ValueKind::Text, true, false, "",
     "Rule ID, e.g. MLC000"},
};

// Unlike the shared paths entry, this takes exactly one path and has no fallback: `vesk cost
// [OPTIONS] <PATH>`.
constexpr ArgDef kCostArgs[] = {
    {"path", ArgForm::Positional, "", "PATH", ValueKind::Path, true, false, "",
     "File or directory to analyze"},
    {"scene", ArgForm::Option, "scene", "SCENE", ValueKind::Text, false, false, "",
     "Restrict the report to one scene"},
};

// Shares the id `format` with the check command but has its own value kind, so `sarif` is refused
// here. The default is needed because the conversion requires a value.
constexpr ArgDef kCoverageArgs[] = {
    kPathsArg,
    {"format", ArgForm::Option, "format", "FORMAT", ValueKind::CoverageFormat, false, false, "text",
     "Output format (text|json)"},
};

// The four entries after the paths are the ones render_options_from_matches reads; the same holds
// for the two tables below.
constexpr ArgDef kStaticFactsArgs[] = {
    kPathsArg, kProfileArg, kRendererArg, kFpsArg, kResolutionArg,
};

// Both sides are required options rather than positionals, so their order on the command line does
// not matter and a bare path is refused. The profile row is written out for its different help
// text but keeps the shared id, which the common conversion depends on.
constexpr ArgDef kChangeImpactArgs[] = {
    {"before", ArgForm::Option, "before", "BEFORE", ValueKind::Path, true, false, "",
     "Base source file or project directory (the state before the edit)"},
    {"after", ArgForm::Option, "after", "AFTER", ValueKind::Path, true, false, "",
     "Target source file or project directory (the state after the edit)"},
    {"profile", ArgForm::Option, "profile", "PROFILE", ValueKind::Text, false, false, "",
     "Render profile to analyze, or `all`, applied independently in both projects"},
    kRendererArg,
    kFpsArg,
    kResolutionArg,
};

// Mixes a required positional with a required option, and either may come first on the command
// line.
constexpr ArgDef kSourceBridgeArgs[] = {
    {"path", ArgForm::Positional, "", "PATH", ValueKind::Path, true, false, "",
     "Source file or project directory to analyze"},
    {"request", ArgForm::Option, "request", "REQUEST", ValueKind::Path, true, false, "",
     "Versioned patch request JSON"},
    kProfileArg,
    kRendererArg,
    kFpsArg,
    kResolutionArg,
};

// Every name here needs a branch in convert() in cli.cpp. The empty argument lists of `rules` and
// `config` make the parser refuse any option or value other than a help request. The entries hold
// spans over the arrays above, which live as long as the program.
constexpr SubcommandDef kSubcommands[] = {
    {"check", "Analyze Python sources and report diagnostics", kCheckArgs},
    {"explain", "Print the documentation for a rule ID", kExplainArgs},
    {"rules", "List every reserved rule ID with phase and implementation status", {}},
    {"config", "Print the resolved effective configuration", {}},
    {"cost", "Report the symbolic cost breakdown for a scene (Phase 3)", kCostArgs},
    {"coverage",
     "Report what the analysis could and could not resolve (unresolved imports and calls, "
     "unknown durations, profile gaps)",
     kCoverageArgs},
    {"static-facts", "Emit the versioned static facts v0 semantic projection as JSON",
     kStaticFactsArgs},
    {"change-impact",
     "Compare two source snapshots and emit conservative `ChangeImpact` v0 candidates as JSON",
     kChangeImpactArgs},
    {"source-bridge", "Generate and semantically validate bounded source patch candidates",
     kSourceBridgeArgs},
};

}  // namespace

// The span refers to static storage, so callers may keep it and the entries it leads to.
std::span<const SubcommandDef> subcommands() { return kSubcommands; }

// Matches the whole name with case; abbreviations are not accepted. Null means unknown, which
// includes `help`, so callers must handle that word first.
const SubcommandDef* find_subcommand(std::string_view name) {
  for (const SubcommandDef& sub : kSubcommands) {
    if (sub.name == name) return &sub;
  }
  return nullptr;
}

}  // namespace vesk::application
