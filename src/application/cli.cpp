/*
 * Turns the argument list into a Command record or into an EarlyExit text, driven by the argument
 * tables. The first token selects top-level help, the version, the help command or a table entry,
 * and a SubcommandParser then walks the remaining tokens. Accepted raw strings gather in Matches
 * under their argument id and are checked as they are stored; defaults and required arguments are
 * handled once the tokens run out. MatchReader then parses the strings a second time into typed
 * fields. That second pass relies on check_value and the conversion functions using the same
 * parser for an argument, so the two must change together.
 */
#include "application/cli.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string_view>
#include <utility>

#include "application/command_tree.hpp"
#include "application/value_parsers.hpp"
#include "util/control_escape.hpp"
#include "util/unicode.hpp"
#include "util/version.hpp"

namespace vesk::application {

namespace {

// Shared by the help row in the command list and the help command's own page, so both show the
// same text.
constexpr std::string_view kHelpAbout = "Print this message or the help of the given subcommand(s)";

// ---------------------------------------------------------------------------------------------
// Help and usage texts

std::string arg_display(const ArgDef& arg) {
  // The result serves usage lines, help rows and error messages alike. Examples from the tables:
  // `--fix`, `--fps <FPS>`, `<RULE>` and `[PATHS]...`.
  switch (arg.form) {
    case ArgForm::Flag: return fmt::format("--{}", arg.long_name);
    case ArgForm::Option: return fmt::format("--{} <{}>", arg.long_name, arg.value_name);
    case ArgForm::Positional:
      if (arg.required) return fmt::format("<{}>", arg.value_name);
      return fmt::format("[{}]{}", arg.value_name, arg.multiple ? "..." : "");
  }
  return {};
}

// Optional options collapse into `[OPTIONS]`, while required ones are spelled out before the
// positionals. For source-bridge this gives `vesk source-bridge [OPTIONS] --request <REQUEST>
// <PATH>`.
std::string usage_of(const SubcommandDef& sub) {
  std::string usage = fmt::format("{} {}", kProgramName, sub.name);
  // The built-in help option is not in the tables and does not count here, so a subcommand without
  // arguments gets a bare usage such as `vesk rules`.
  const bool has_optional = std::any_of(sub.args.begin(), sub.args.end(), [](const ArgDef& a) {
    return a.form != ArgForm::Positional && !a.required;
  });
  if (has_optional) usage += " [OPTIONS]";
  for (const ArgDef& a : sub.args) {
    if (a.form != ArgForm::Positional && a.required) usage += " " + arg_display(a);
  }
  for (const ArgDef& a : sub.args) {
    if (a.form == ArgForm::Positional) usage += " " + arg_display(a);
  }
  return usage;
}

std::string top_usage() { return fmt::format("{} <COMMAND>", kProgramName); }
std::string help_usage() { return fmt::format("{} help [COMMAND]", kProgramName); }

// Each row is a left column, with its indentation already included, and a description.
struct HelpSection {
  std::string_view title;
  std::vector<std::pair<std::string, std::string>> rows;
};

// Lays out all sections with one common column width, so the descriptions line up across section
// borders as well.
std::string render_help(std::string_view about, const std::string& usage,
                        const std::vector<HelpSection>& sections) {
  // The width is the longest left column in bytes, indentation included. This matches the padding
  // below as long as the left columns stay ASCII.
  std::size_t width = 0;
  for (const auto& section : sections) {
    for (const auto& row : section.rows) width = std::max(width, row.first.size());
  }
  std::string out = fmt::format("{}\n\nUsage: {}\n", about, usage);
  for (const auto& section : sections) {
    // An empty section gets no title, which is how subcommands without positionals avoid a bare
    // Arguments heading.
    if (section.rows.empty()) continue;
    out += fmt::format("\n{}:\n", section.title);
    for (const auto& [left, right] : section.rows) {
      // The nested width takes the second automatic argument, so the order left, width, right must
      // stay.
      out += fmt::format("{:<{}}  {}\n", left, width, right);
    }
  }
  return out;
}

std::string subcommand_help(const SubcommandDef& sub) {
  HelpSection arguments{"Arguments", {}};
  HelpSection options{"Options", {}};
  for (const ArgDef& a : sub.args) {
    std::string help(a.help);
    // A default is shown from the same table entry the parser fills in, for example `[default:
    // auto]` for the color option.
    if (!a.default_value.empty()) help += fmt::format(" [default: {}]", a.default_value);
    if (a.form == ArgForm::Positional) {
      arguments.rows.emplace_back("  " + arg_display(a), std::move(help));
    } else {
      // Six spaces take the place of `  -h, `, so the long names start in the same column as
      // `--help` below.
      options.rows.emplace_back("      " + arg_display(a), std::move(help));
    }
  }
  options.rows.emplace_back("  -h, --help", "Print help");
  return render_help(sub.about, usage_of(sub), {arguments, options});
}

std::string top_help() {
  HelpSection commands{"Commands", {}};
  for (const SubcommandDef& sub : subcommands()) {
    commands.rows.emplace_back(fmt::format("  {}", sub.name), std::string(sub.about));
  }
  // The help command has no table entry, since parse_command_line handles it itself, so its row is
  // added by hand after the table's rows.
  commands.rows.emplace_back("  help", std::string(kHelpAbout));
  HelpSection options{"Options",
                      {{"  -h, --help", "Print help"}, {"  -V, --version", "Print version"}}};
  return render_help(kProgramAbout, top_usage(), {commands, options});
}

std::string help_command_help() {
  HelpSection arguments{"Arguments", {{"  [COMMAND]", "Print help for the subcommand"}}};
  HelpSection options{"Options", {{"  -h, --help", "Print help"}}};
  return render_help(kHelpAbout, help_usage(), {arguments, options});
}

bool starts_with(std::string_view s, std::string_view prefix) {
  // substr clamps the length, so a string shorter than the prefix simply compares unequal.
  return s.substr(0, prefix.size()) == prefix;
}

// An argument echoed in a usage error, shown on one line with its control characters escaped.
std::string quoted_token(std::string_view token) {
  return fmt::format("'{}'", util::escape_line(util::lossy_utf8(token)));
}

// For requested output such as help and version, which ends the run successfully.
EarlyExit print_stdout(std::string text) { return EarlyExit{std::move(text), true, 0}; }

// Callers pass the usage line that fits how far parsing got: top level, help command or one
// subcommand. Tokens from the command line must go through quoted_token before they are placed in
// the message.
EarlyExit usage_error(std::string_view message, const std::string& usage) {
  return EarlyExit{fmt::format("error: {}\n\nUsage: {}\n\nFor more information, try '--help'.\n",
                               message, usage),
                   false, 2};
}

// ---------------------------------------------------------------------------------------------
// Values

// The message of a refused value, or nothing when the value is acceptable.
std::optional<std::string> check_value(ValueKind kind, std::string_view value) {
  // Reduces results of different value types to their error text alone; the parsed value is
  // dropped here and produced again during conversion.
  auto message = [](const auto& result) -> std::optional<std::string> {
    if (result.ok()) return std::nullopt;
    return result.error();
  };
  switch (kind) {
    // These kinds have no parser of their own. Text is still checked for UTF-8 and Path for
    // emptiness in SubcommandParser::store.
    case ValueKind::None:
    case ValueKind::Text:
    case ValueKind::Path: return std::nullopt;
    case ValueKind::Fps: return message(parse_fps(value));
    case ValueKind::Resolution: return message(parse_resolution(value));
    case ValueKind::Renderer: return message(config::parse_renderer(value));
    case ValueKind::Severity: return message(rules::parse_severity(value));
    case ValueKind::Confidence: return message(rules::parse_confidence(value));
    case ValueKind::OutputFormat: return message(parse_output_format(value));
    case ValueKind::ColorMode: return message(parse_color_mode(value));
    case ValueKind::CoverageFormat: return message(parse_coverage_format(value));
  }
  return std::nullopt;
}

// The raw values of one subcommand's arguments, by argument id, in command-line order.
// Flags hold one empty value when given.
using Matches = std::map<std::string_view, std::vector<std::string>>;

template <typename Parsed>
auto expect(Parsed parsed, std::string_view id) {
  // SubcommandParser::store has already run check_value on values given by the user, but table
  // defaults skip that step. A default its parser refuses would therefore first show up here.
  VESK_ASSERT(parsed.ok(), fmt::format("argument `{}` holds a value its parser refuses", id));
  return std::move(parsed).value();
}

// Typed access to the matches by argument id. It keeps a reference, so the map must outlive the
// reader; the records it fills receive their own strings and paths.
class MatchReader {
 public:
  explicit MatchReader(const Matches& m) : matches_(m) {}

  // Null means that the argument was neither given nor filled from a default.
  const std::vector<std::string>* values(std::string_view id) const {
    auto it = matches_.find(id);
    return it == matches_.end() ? nullptr : &it->second;
  }
  std::optional<std::string> text(std::string_view id) const {
    const auto* v = values(id);
    if (!v) return std::nullopt;
    // front() needs a non-empty list. That holds because store adds a value before it returns
    // success, and a failed store ends the parse before any reader exists.
    return v->front();
  }
  std::vector<std::string> texts(std::string_view id) const {
    const auto* v = values(id);
    // An absent argument and an empty list look the same to the caller, which suits repeatable
    // arguments.
    return v ? *v : std::vector<std::string>{};
  }
  std::optional<std::filesystem::path> path(std::string_view id) const {
    auto t = text(id);
    if (!t) return std::nullopt;
    return std::filesystem::path(*t);
  }
  std::vector<std::filesystem::path> paths(std::string_view id) const {
    std::vector<std::filesystem::path> out;
    for (const auto& t : texts(id)) out.emplace_back(t);
    return out;
  }
  // Presence alone counts; the stored value of a flag is an empty string.
  bool flag(std::string_view id) const { return values(id) != nullptr; }

  // A value that must be present. When it is not, the conversion fails with the first such
  // argument (the parser enforces required arguments and defaults, so this is unreachable).
  template <typename T>
  T require(std::optional<T> value, std::string_view id) {
    if (value) return std::move(*value);
    // Conversion goes on after a missing value, so the first id is kept and later ones do not
    // overwrite it.
    if (!missing_) {
      missing_ = fmt::format("the following required argument was not provided: {}", id);
    }
    // A placeholder that lets the record be completed. command_from_matches checks missing()
    // before it returns the command, so the placeholder does not reach a caller.
    return T{};
  }
  const std::optional<std::string>& missing() const { return missing_; }
  // Applies the parser to the first stored value and yields nothing when the argument is absent.
  // The return type is deduced from an unevaluated call, so the parser is not run on the empty
  // view.
  template <typename Parser>
  auto parsed(std::string_view id, Parser parser) const
      -> std::optional<decltype(expect(parser(std::string_view{}), id))> {
    auto t = text(id);
    if (!t) return std::nullopt;
    return expect(parser(*t), id);
  }

 private:
  const Matches& matches_;
  std::optional<std::string> missing_;
};

// ---------------------------------------------------------------------------------------------
// Conversion of matches into records

CheckArgs check_args_from_matches(MatchReader& m) {
  // The ids are the underscore forms from the table, such as `min_confidence`, not the dashed
  // option names. A misspelled id would read as an absent option rather than fail.
  CheckArgs args;
  args.paths = m.paths("paths");
  args.select = m.texts("select");
  args.ignore = m.texts("ignore");
  args.min_confidence = m.parsed("min_confidence", rules::parse_confidence);
  args.fail_level = m.parsed("fail_level", rules::parse_severity);
  args.profile = m.text("profile");
  args.renderer = m.parsed("renderer", config::parse_renderer);
  args.fps = m.parsed("fps", parse_fps);
  args.resolution = m.parsed("resolution", parse_resolution);
  args.format = m.parsed("format", parse_output_format);
  // Color is not optional in the record; the table default `auto` makes sure that a value is
  // present when the user gives none.
  args.color = m.require(m.parsed("color", parse_color_mode), "color");
  args.fix = m.flag("fix");
  args.unsafe_fixes = m.flag("unsafe_fixes");
  args.baseline = m.path("baseline");
  args.write_baseline = m.path("write_baseline");
  args.no_cache = m.flag("no_cache");
  args.statistics = m.flag("statistics");
  args.analysis_summary = m.flag("analysis_summary");
  return args;
}

// Fills the four render overrides that several records share by field name. A Record type needs
// `profile`, `renderer`, `fps` and `resolution` with matching optional types.
template <typename Record>
void render_options_from_matches(const MatchReader& m, Record& record) {
  record.profile = m.text("profile");
  record.renderer = m.parsed("renderer", config::parse_renderer);
  record.fps = m.parsed("fps", parse_fps);
  record.resolution = m.parsed("resolution", parse_resolution);
}

// Maps a subcommand name to its record. The names must match the subcommand table: an entry added
// there without a branch here parses its arguments and then ends as an unrecognized subcommand.
std::optional<Command> convert(std::string_view name, MatchReader& m) {
  if (name == "check") return Command{check_args_from_matches(m)};
  if (name == "explain") return Command{Command::Explain{m.require(m.text("rule"), "rule")}};
  if (name == "rules") return Command{Command::Rules{}};
  if (name == "config") return Command{Command::Config{}};
  if (name == "cost")
    return Command{Command::Cost{m.require(m.path("path"), "path"), m.text("scene")}};
  if (name == "coverage") {
    auto format = m.require(m.parsed("format", parse_coverage_format), "format");
    return Command{Command::Coverage{m.paths("paths"), format}};
  }
  if (name == "static-facts") {
    StaticFactsArgs args;
    args.paths = m.paths("paths");
    render_options_from_matches(m, args);
    return Command{std::move(args)};
  }
  if (name == "change-impact") {
    ChangeImpactArgs args;
    args.before = m.require(m.path("before"), "before");
    args.after = m.require(m.path("after"), "after");
    render_options_from_matches(m, args);
    return Command{std::move(args)};
  }
  if (name == "source-bridge") {
    SourceBridgeArgs args;
    args.path = m.require(m.path("path"), "path");
    args.request = m.require(m.path("request"), "request");
    render_options_from_matches(m, args);
    return Command{std::move(args)};
  }
  return std::nullopt;
}

// The one Command of a parsed subcommand. A failure is reported as a usage error against the
// top-level usage.
ParseResult command_from_matches(std::string_view name, const Matches& matches) {
  MatchReader m(matches);
  auto command = convert(name, m);
  if (!command) {
    return usage_error(fmt::format("unrecognized subcommand {}", quoted_token(name)), top_usage());
  }
  // Tested after the conversion, because require() records its failure only while the record is
  // being built.
  if (m.missing()) return usage_error(*m.missing(), top_usage());
  return Cli{std::move(*command)};
}

// ---------------------------------------------------------------------------------------------
// Parsing

class SubcommandParser {
 public:
  // An instance serves one parse, since matches_ collects values and is not reset. The usage text
  // is built up front for use in its error messages.
  explicit SubcommandParser(const SubcommandDef& sub) : sub_(sub), usage_(usage_of(sub)) {}

  // Goes through the tokens from `first` on and stops at the first error or help request, so a
  // help option after a bad token is not reached.
  ParseResult parse(const std::vector<std::string>& tokens, std::size_t first) {
    bool only_positionals = false;
    for (std::size_t i = first; i < tokens.size(); ++i) {
      const std::string& token = tokens[i];
      // The first `--` is dropped and turns option recognition off. A second one is then taken as
      // a positional value.
      if (!only_positionals && token == "--") {
        only_positionals = true;
        continue;
      }
      if (!only_positionals && starts_with(token, "--")) {
        // Only the first equals sign splits the token. In `--select=a=b` it is at index 8, so the
        // name is the 6 characters from index 2, `select`, and the value is `a=b`.
        const std::size_t eq = token.find('=');
        const std::string_view name =
            std::string_view(token).substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
        // `--help=x` does not count as a help request; it goes on to the table lookup, which has
        // no such option, and is refused.
        if (name == "help" && eq == std::string::npos) return print_stdout(subcommand_help(sub_));
        const ArgDef* def = find_option(name);
        if (!def) return unexpected(token.substr(0, eq));
        if (def->form == ArgForm::Flag) {
          // Even an empty value, as in `--fix=`, is refused for a flag.
          if (eq != std::string::npos) {
            return error(fmt::format("unexpected value {} for '--{}' found; no more were expected",
                                     quoted_token(std::string_view(token).substr(eq + 1)),
                                     def->long_name));
          }
          // The empty string marks the flag as present. It also makes a repeated flag fail the
          // duplicate check in store.
          if (auto e = store(*def, std::string())) return *e;
          continue;
        }
        std::string value;
        if (eq != std::string::npos) {
          // This may be empty, as in `--select=`; store decides whether the kind allows it.
          value = token.substr(eq + 1);
        } else if (i + 1 < tokens.size()) {
          // The next token is taken whatever it looks like, so `--select --fix` stores `--fix` as
          // the selector and does not set the flag. Advancing i keeps it from being read again.
          value = tokens[++i];
        } else {
          return error(
              fmt::format("a value is required for '{}' but none was supplied", arg_display(*def)));
        }
        if (auto e = store(*def, std::move(value))) return *e;
        continue;
      }
      // A lone `-` falls through to the positionals. Other tokens with a leading dash, such as a
      // file named `-a.py`, need a preceding `--`.
      if (!only_positionals && token.size() > 1 && token[0] == '-') {
        if (token == "-h") return print_stdout(subcommand_help(sub_));
        return unexpected(token);
      }
      const ArgDef* def = next_positional();
      if (!def) return unexpected(token);
      if (auto e = store(*def, token)) return *e;
    }
    // Defaults come after the tokens, so that an explicit value is not rejected as a duplicate,
    // and before the required check, so that a default would satisfy it.
    for (const ArgDef& a : sub_.args) {
      if (!a.default_value.empty() && !matches_.count(a.id)) {
        matches_[a.id].emplace_back(a.default_value);
      }
    }
    // Gathers every missing argument into one message; change-impact without options lists both
    // `--before <BEFORE>` and `--after <AFTER>`.
    std::string missing;
    for (const ArgDef& a : sub_.args) {
      if (a.required && !matches_.count(a.id)) missing += "\n  " + arg_display(a);
    }
    if (!missing.empty()) {
      return error("the following required arguments were not provided:" + missing);
    }
    return command_from_matches(sub_.name, matches_);
  }

 private:
  const ArgDef* find_option(std::string_view name) const {
    for (const ArgDef& a : sub_.args) {
      // Positionals have an empty long name in the tables. The form test keeps a token like
      // `--=x`, whose name part is empty, from matching one of them.
      if (a.form != ArgForm::Positional && a.long_name == name) return &a;
    }
    return nullptr;
  }

  // The positional argument that takes the next positional value, if any.
  const ArgDef* next_positional() const {
    for (const ArgDef& a : sub_.args) {
      if (a.form != ArgForm::Positional) continue;
      // A repeatable positional accepts value after value and so hides any positional behind it;
      // such an entry has to come last in its table.
      if (a.multiple || !matches_.count(a.id)) return &a;
    }
    return nullptr;
  }

  // Checks one value and appends it, or returns the error that ends the parse.
  std::optional<EarlyExit> store(const ArgDef& def, std::string value) {
    // Creates the entry before the checks run. A refused value leaves an empty list behind, which
    // is harmless because the caller returns at once. The key is a view of the table's id literal
    // and stays valid.
    auto& values = matches_[def.id];
    if (!values.empty() && !def.multiple) {
      return error(
          fmt::format("the argument '{}' cannot be used multiple times", arg_display(def)));
    }
    // `--baseline=` and an empty positional path end here, which keeps empty paths out of the
    // records.
    if (def.value == ValueKind::Path && value.empty()) {
      return error(
          fmt::format("a value is required for '{}' but none was supplied", arg_display(def)));
    }
    // Paths skip the UTF-8 check because file names may hold arbitrary bytes; flags carry no text
    // to check.
    if (def.value != ValueKind::Path && def.value != ValueKind::None) {
      if (!util::is_valid_utf8(value)) {
        return error("invalid UTF-8 was detected in one or more arguments");
      }
      if (auto message = check_value(def.value, value)) {
        // The parser's message is escaped as well as the value, so control characters in either
        // cannot reach the output raw.
        return error(fmt::format("invalid value {} for '{}': {}", quoted_token(value),
                                 arg_display(def), util::escape_line(*message)));
      }
    }
    values.push_back(std::move(value));
    return std::nullopt;
  }

  EarlyExit error(std::string_view message) const { return usage_error(message, usage_); }
  EarlyExit unexpected(std::string_view token) const {
    return error(fmt::format("unexpected argument {} found", quoted_token(token)));
  }

  const SubcommandDef& sub_;
  std::string usage_;
  Matches matches_;
};

// tokens[0] is the word `help` itself. An unknown subcommand is reported before surplus tokens,
// and neither case falls back to the general help.
ParseResult parse_help_command(const std::vector<std::string>& tokens) {
  if (tokens.size() == 1) return print_stdout(top_help());
  const std::string& name = tokens[1];
  // `vesk help help` describes the help command. It is handled before the lookup because the table
  // has no such entry.
  if (name == "-h" || name == "--help" || name == "help") {
    if (tokens.size() > 2) {
      return usage_error(fmt::format("unexpected argument {} found", quoted_token(tokens[2])),
                         help_usage());
    }
    return print_stdout(help_command_help());
  }
  const SubcommandDef* sub = find_subcommand(name);
  if (!sub) {
    return usage_error(fmt::format("unrecognized subcommand {}", quoted_token(name)), help_usage());
  }
  if (tokens.size() > 2) {
    return usage_error(fmt::format("unexpected argument {} found", quoted_token(tokens[2])),
                       help_usage());
  }
  return print_stdout(subcommand_help(*sub));
}

}  // namespace

ParseResult parse_command_line(const std::vector<std::string>& args) {
  // Shows the same text as a help request, but as a failure: on standard error with exit code 2.
  if (args.empty()) return EarlyExit{top_help(), false, 2};
  const std::string& first = args.front();
  // Top-level help and version look at the first token alone; whatever follows them is ignored.
  if (first == "-h" || first == "--help") return print_stdout(top_help());
  if (first == "-V" || first == "--version") {
    return print_stdout(fmt::format("{} {}\n", kProgramName, util::tool_version()));
  }
  if (first == "help") return parse_help_command(args);
  // A lone `-` or an empty token is not treated as an option and ends as an unrecognized
  // subcommand below.
  if (first.size() > 1 && first[0] == '-') {
    return usage_error(fmt::format("unexpected argument {} found", quoted_token(first)),
                       top_usage());
  }
  const SubcommandDef* sub = find_subcommand(first);
  if (!sub) {
    return usage_error(fmt::format("unrecognized subcommand {}", quoted_token(first)), top_usage());
  }
  // Parsing starts at index 1, just after the subcommand name.
  return SubcommandParser(*sub).parse(args, 1);
}

}  // namespace vesk::application
