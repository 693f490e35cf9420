#pragma once

// The parsed command line: one subcommand with its arguments.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "config/values.hpp"
#include "diagnostics/levels.hpp"
#include "reporting/output_format.hpp"
#include "util/enum_names.hpp"

namespace vesk::application {

enum class ColorMode : std::uint8_t { Auto, Always, Never };
VESK_ENUM_NAMES(ColorMode, "auto", "always", "never")

enum class CoverageFormat : std::uint8_t { Text, Json };
VESK_ENUM_NAMES(CoverageFormat, "text", "json")

struct Resolution {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const Resolution&) const = default;
};

// Paths stay exactly as the command line gave them (never empty); texts are valid UTF-8.
// Optional fields are absent exactly when their option was not given.
struct CheckArgs {
  std::vector<std::filesystem::path> paths;
  std::vector<std::string> select;
  std::vector<std::string> ignore;
  std::optional<rules::Confidence> min_confidence;
  std::optional<rules::Severity> fail_level;
  std::optional<std::string> profile;
  std::optional<config::Renderer> renderer;
  std::optional<double> fps;
  std::optional<Resolution> resolution;
  std::optional<reporting::OutputFormat> format;
  ColorMode color = ColorMode::Auto;
  bool fix = false;
  bool unsafe_fixes = false;
  std::optional<std::filesystem::path> baseline;
  std::optional<std::filesystem::path> write_baseline;
  bool no_cache = false;
  bool statistics = false;
  bool analysis_summary = false;
};

struct StaticFactsArgs {
  std::vector<std::filesystem::path> paths;
  std::optional<std::string> profile;
  std::optional<config::Renderer> renderer;
  std::optional<double> fps;
  std::optional<Resolution> resolution;
};

struct ChangeImpactArgs {
  std::filesystem::path before;
  std::filesystem::path after;
  std::optional<std::string> profile;
  std::optional<config::Renderer> renderer;
  std::optional<double> fps;
  std::optional<Resolution> resolution;
};

struct SourceBridgeArgs {
  std::filesystem::path path;
  std::filesystem::path request;
  std::optional<std::string> profile;
  std::optional<config::Renderer> renderer;
  std::optional<double> fps;
  std::optional<Resolution> resolution;
};

// The chosen subcommand; alternatives in the order the subcommands are listed in help.
struct Command {
  struct Explain {
    std::string rule;
  };
  struct Rules {};
  struct Config {};
  struct Cost {
    std::filesystem::path path;
    std::optional<std::string> scene;
  };
  struct Coverage {
    std::vector<std::filesystem::path> paths;  // empty: the current directory
    CoverageFormat format = CoverageFormat::Text;
  };
  using Variant = std::variant<CheckArgs, Explain, Rules, Config, Cost, Coverage, StaticFactsArgs,
                               ChangeImpactArgs, SourceBridgeArgs>;

  Variant value;
};

struct Cli {
  Command command;
};

}  // namespace vesk::application
