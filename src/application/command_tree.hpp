#pragma once

// The command tree as data: subcommands, their arguments and help texts. The parser
// (application/cli.cpp) interprets these tables; nothing else knows the command-line syntax.

#include <span>
#include <string_view>

namespace vesk::application {

enum class ArgForm {
  Positional,
  Option,  // --name VALUE or --name=VALUE
  Flag,    // --name
};

// How a value is checked while parsing. Paths take any bytes except the empty text; every
// other kind must be UTF-8 text and then pass its value parser.
enum class ValueKind {
  None,  // flags
  Text,
  Path,
  Fps,
  Resolution,
  Renderer,
  Severity,
  Confidence,
  OutputFormat,
  ColorMode,
  CoverageFormat,
};

struct ArgDef {
  std::string_view id;  // the field the argument fills
  ArgForm form;
  std::string_view long_name;   // options and flags, without "--"
  std::string_view value_name;  // options and positionals
  ValueKind value;
  bool required;
  bool multiple;                   // positionals: any number; options: one value per occurrence
  std::string_view default_value;  // empty: no default
  std::string_view help;
};

struct SubcommandDef {
  std::string_view name;
  std::string_view about;
  std::span<const ArgDef> args;
};

inline constexpr std::string_view kProgramName = "vesk";
inline constexpr std::string_view kProgramAbout =
    "Static lifecycle and performance analysis for Manim scenes";

// The nine subcommands in help order.
std::span<const SubcommandDef> subcommands();
const SubcommandDef* find_subcommand(std::string_view name);

}  // namespace vesk::application
