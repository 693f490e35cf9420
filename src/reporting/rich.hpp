#pragma once

// The rich terminal report: per finding a header, the wrapped message, a few source lines with
// carets under the flagged characters and the wrapped explanation; then a summary line.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "diagnostics/diagnostic.hpp"

namespace vesk::reporting::rich {

// The report width from COLUMNS: white space trimmed, an optional "+", decimal digits; below 40
// (or unset, or anything else) 80; 100 and more 100.
std::size_t width_from_columns(std::optional<std::string_view> columns);
// width_from_columns of the process's COLUMNS.
std::size_t report_width();

// The text wrapped into lines of at most `width` scalar values (at least 20), words separated by
// any Unicode white space; line feeds start paragraphs; empty lines at the end are dropped.
std::vector<std::string> wrap_text(std::string_view text, std::size_t width);

using Lines = std::vector<std::string>;

// The lines of the file at `display_path` (joined to `root` unless absolute): nothing when it is
// not a regular file, is larger than a source may be, cannot be read or is not UTF-8.
std::optional<Lines> source_lines(const std::filesystem::path& root, std::string_view display_path);

// Line `number` (1-based) as shown: control characters escaped, bidirectional controls shown
// as "<U+202E>", tabs expanded to the next multiple of 4 columns. Nothing for 0 or a number past the last line.
std::optional<std::string> expand_tabs(const Lines& lines, std::uint64_t number);

// (number, expand_tabs) for the lines first..last that exist.
std::vector<std::pair<std::uint64_t, std::string>> snippet_lines(const Lines& lines,
                                                                 std::uint64_t first,
                                                                 std::uint64_t last);

// The shown width of the first `n` characters of `line` (tabs to the next multiple of 4, an
// escaped control character or bidirectional control as wide as its escape).
std::size_t visual_column(std::string_view line, std::size_t n);

// Which files a report may read for snippets.
enum class SnippetFiles : std::uint8_t {
  Any,         // any path the diagnostics name (an analysed run produced them)
  InsideRoot,  // only relative paths without ".." that resolve inside the root (cache hits)
};

std::string render_rich(std::span<const rules::Diagnostic> diagnostics,
                        const std::filesystem::path& root, bool plain, std::uint64_t files_checked,
                        SnippetFiles files = SnippetFiles::Any);

}  // namespace vesk::reporting::rich
