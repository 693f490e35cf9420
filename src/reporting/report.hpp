#pragma once

// The report writer of `check`: one text, the whole standard output, in one of six formats.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "diagnostics/diagnostic.hpp"
#include "reporting/output_format.hpp"

namespace vesk::reporting {

// What the writer gets besides the format and the diagnostics.
struct ReportContext {
  std::string tool_version;           // util::tool_version()
  std::string project_root;           // the root as reports show it: "."
  std::vector<std::string> profiles;  // active render profiles, in configuration order
  std::filesystem::path root;         // the root on disk; the rich report re-reads sources here
  // Files the rich summary counts: the loaded sources of an analysed run; on a cache hit the
  // distinct display paths among the diagnostics.
  std::uint64_t files_checked = 0;
  bool plain = true;  // no ANSI styling
  // The diagnostics were read back from the project's cache database, which lives in the
  // checkout: their paths are not trusted to point at files worth showing.
  bool from_cache = false;
};

// The report in `format`. The diagnostics are in report order, which every format keeps.
std::string write_diagnostics(reporting::OutputFormat format,
                              std::span<const rules::Diagnostic> diagnostics,
                              const ReportContext& context);

// One "{path}:{line}:{column}: {rule} {severity} {message}" line per diagnostic.
std::string render_concise(std::span<const rules::Diagnostic> diagnostics);
// The concise line, then the explanation, evidence and profiles indented by four blanks.
std::string render_full(std::span<const rules::Diagnostic> diagnostics);
// GitHub Actions workflow commands ("::warning file=…,line=…::message").
std::string render_github(std::span<const rules::Diagnostic> diagnostics);

// "%" -> "%25", CR -> "%0D", LF -> "%0A".
std::string escape_github_data(std::string_view text);
// The data escaping, then "," -> "%2C" and ":" -> "%3A".
std::string escape_github_property(std::string_view text);

}  // namespace vesk::reporting
