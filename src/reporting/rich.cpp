/*
 * Renders diagnostics for a terminal: a header, the wrapped message, a source snippet with carets
 * and the explanation for each finding, then a summary. Snippets are re-read from disk and kept
 * per path for the length of one call, and a finding whose source can't be shown is printed
 * without one. Positions in a diagnostic count source characters, whereas the shown line has tabs
 * expanded and controls escaped. One width function therefore serves both the expansion of the
 * line and the placing of the carets, and the two have to stay in step.
 */
#include "reporting/rich.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <iterator>
#include <map>

#include <fmt/format.h>

#include "source/limits.hpp"
#include "source/read.hpp"
#include "util/control_escape.hpp"
#include "util/paths.hpp"
#include "util/unicode.hpp"

namespace vesk::reporting::rich {

using util::control_escape_length;
using util::escape_control_characters;
using util::needs_control_escape;

namespace {

// A width below the minimum is replaced by the default, not raised to the minimum, while one above
// the maximum is cut to it.
constexpr std::size_t kDefaultWidth = 80;
constexpr std::size_t kMinWidth = 40;
constexpr std::size_t kMaxWidth = 100;
constexpr std::size_t kTabStop = 4;

// Widths are unsigned, so a plain subtraction would wrap to a huge number when the header is
// longer than the report is wide.
std::size_t saturating_sub(std::size_t a, std::size_t b) { return a > b ? a - b : 0; }

// With `plain` set the views stay empty, so the same format strings print no escape sequences and
// callers need no second code path.
struct Styles {
  std::string_view bold, dim, reset, error, warning, info, success;

  explicit Styles(bool plain) {
    if (plain) return;
    bold = "\x1b[1m";
    dim = "\x1b[2m";
    reset = "\x1b[0m";
    error = "\x1b[31m";
    warning = "\x1b[33m";
    info = "\x1b[34m";
    success = "\x1b[32m";
  }

  std::string_view colour(rules::Severity severity) const {
    switch (severity) {
      case rules::Severity::Error: return error;
      case rules::Severity::Warning: return warning;
      case rules::Severity::Info: return info;
    }
    // A value outside the enumerators is shown as an error, and glyph does the same.
    return error;
  }
};

std::string_view glyph(rules::Severity severity) {
  switch (severity) {
    case rules::Severity::Error: return "✖";
    case rules::Severity::Warning: return "⚠";
    case rules::Severity::Info: return "ℹ";
  }
  return "✖";
}

std::string repeat(std::string_view unit, std::size_t count) {
  std::string out;
  out.reserve(unit.size() * count);
  for (std::size_t i = 0; i < count; ++i) out += unit;
  return out;
}

// Zero counts as one digit; 99 gives 2 and 100 gives 3.
std::size_t decimal_digits(std::uint64_t n) {
  std::size_t digits = 1;
  while (n >= 10) {
    n /= 10;
    ++digits;
  }
  return digits;
}

// A bidirectional control shown as written would reorder the shown line, so that the code seen
// is not the code read: it is shown as "<U+202E>", as compilers that warn about it do.
std::string bidi_escape(char32_t c) {
  // The result is plain ASCII, so its byte size is also its width, which advance relies on.
  return fmt::format("<U+{:04X}>", static_cast<std::uint32_t>(c));
}

// Width added by one character at column `column` of the shown line.
std::size_t advance(std::size_t column, char32_t c) {
  // A tab reaches the next multiple of four: at column 0 it adds 4, at column 5 it adds 3. The
  // cases here have to match, in order and in width, what expand_tabs writes, or the carets drift
  // away from the text they mark.
  if (c == U'\t') return kTabStop - column % kTabStop;
  if (needs_control_escape(c)) return control_escape_length(c);
  if (util::is_bidi_control(c)) return bidi_escape(c).size();
  return 1;
}

// What the snippet reader may open when the diagnostics came from the cache.
bool trusted_snippet_path(const std::filesystem::path& root, std::string_view display_path) {
  const std::filesystem::path relative(display_path);
  if (display_path.empty() || !relative.is_relative()) return false;
  // A ".." or any other special component is refused from the path's text alone, before
  // is_within_root is asked about the joined path.
  for (const auto& component : util::path_components(relative)) {
    if (component.kind != util::PathComponent::Kind::Normal &&
        component.kind != util::PathComponent::Kind::CurDir) {
      return false;
    }
  }
  return util::is_within_root(root, root / relative);
}

}  // namespace

// Reads a decimal number with optional surrounding blanks and one leading plus sign. " +72 " gives
// 72, "120" gives 100, and "39", "-90" and "wide" all give 80.
std::size_t width_from_columns(std::optional<std::string_view> columns) {
  if (!columns || !util::is_valid_utf8(*columns)) return kDefaultWidth;
  std::string_view text = util::trim_white_space(*columns);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return kDefaultWidth;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return kDefaultWidth;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests for overflow before multiplying, since `value * 10 + digit` fits exactly when `value`
    // is at most this quotient. A number too large for 64 bits gives the default width, not the
    // maximum.
    if (value > (UINT64_MAX - digit) / 10) return kDefaultWidth;
    value = value * 10 + digit;
  }
  if (value < kMinWidth) return kDefaultWidth;
  return value >= kMaxWidth ? kMaxWidth : static_cast<std::size_t>(value);
}

std::size_t report_width() {
  const char* columns = std::getenv("COLUMNS");
  return width_from_columns(columns ? std::optional<std::string_view>(columns) : std::nullopt);
}

// Fills lines greedily, treating each line feed as a paragraph end and any other run of white
// space as one blank. Lengths count characters, not bytes. A word longer than the width is not
// broken but gets a line of its own, so a line can exceed the width.
std::vector<std::string> wrap_text(std::string_view text, std::size_t width) {
  width = std::max<std::size_t>(width, 20);
  std::vector<std::string> lines;
  std::size_t paragraph_start = 0;
  while (true) {
    const std::size_t lf = text.find('\n', paragraph_start);
    const std::string_view paragraph =
        text.substr(paragraph_start,
                    lf == std::string_view::npos ? std::string_view::npos : lf - paragraph_start);
    std::string line;
    std::size_t line_chars = 0;
    std::size_t i = 0;
    while (i < paragraph.size()) {
      util::Decoded d = util::decode_utf8(paragraph, i);
      if (util::is_white_space(d.value)) {
        i += d.length;
        continue;
      }
      const std::size_t word_start = i;
      std::size_t word_chars = 0;
      while (i < paragraph.size()) {
        d = util::decode_utf8(paragraph, i);
        if (util::is_white_space(d.value)) break;
        i += d.length;
        ++word_chars;
      }
      if (line_chars > 0) {
        // The extra one is the blank before the word: at width 20, words of 10 and 9 characters
        // share a line, but two of 10 would need 21 and are split.
        if (line_chars + word_chars + 1 > width) {
          lines.push_back(std::move(line));
          // A moved-from string has no specified content, so it is cleared before the next word is
          // appended.
          line.clear();
          line_chars = 0;
        } else {
          line += ' ';
          ++line_chars;
        }
      }
      line.append(paragraph.substr(word_start, i - word_start));
      line_chars += word_chars;
    }
    // Pushed even when empty, which keeps blank lines between paragraphs; those at the end are
    // dropped after the loop, so an empty text yields no lines.
    lines.push_back(std::move(line));
    if (lf == std::string_view::npos) break;
    paragraph_start = lf + 1;
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

std::optional<Lines> source_lines(const std::filesystem::path& root,
                                  std::string_view display_path) {
  // An absolute display path (a file outside the root) replaces the root in the join.
  auto bytes = source::read_regular_file(root / std::filesystem::path(display_path));
  // The UTF-8 check belongs here because the lines are later decoded character by character
  // without further checks. A file that fails any of these tests has no snippet.
  if (!bytes || bytes->size() > source::kMaxSourceBytes || !util::is_valid_utf8(*bytes)) {
    return std::nullopt;
  }
  Lines lines;
  std::string_view text = *bytes;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t lf = text.find('\n', start);
    if (lf == std::string_view::npos) {
      lines.emplace_back(text.substr(start));
      break;
    }
    std::size_t end = lf;
    // A CR is dropped only as part of a CR LF pair, and the guard keeps an empty first line from
    // reading before the text.
    if (end > start && text[end - 1] == '\r') --end;
    lines.emplace_back(text.substr(start, end - start));
    start = lf + 1;
  }
  return lines;
}

// Takes a line number counted from 1 and returns nothing for 0 or a number past the last line. For
// "a\tb" the tab starts at column 1 and becomes three blanks, so "b" lands at column 4.
std::optional<std::string> expand_tabs(const Lines& lines, std::uint64_t number) {
  if (number == 0 || number > lines.size()) return std::nullopt;
  const std::string_view line = lines[number - 1];
  std::string out;
  out.reserve(line.size());
  std::size_t column = 0;
  for (std::size_t i = 0; i < line.size();) {
    const util::Decoded d = util::decode_utf8(line, i);
    // Measured before anything is appended, because a tab's width depends on the column where it
    // starts.
    const std::size_t width = advance(column, d.value);
    if (d.value == U'\t') {
      out.append(width, ' ');
    } else if (needs_control_escape(d.value)) {
      util::append_control_escaped(out, line.substr(i, d.length));
    } else if (util::is_bidi_control(d.value)) {
      out += bidi_escape(d.value);
    } else {
      util::append_utf8(out, d.value);
    }
    column += width;
    i += d.length;
  }
  return out;
}

// Clamps the range to lines that exist, which is why the result of expand_tabs can be dereferenced
// unchecked. An empty file gives an empty list.
std::vector<std::pair<std::uint64_t, std::string>> snippet_lines(const Lines& lines,
                                                                 std::uint64_t first,
                                                                 std::uint64_t last) {
  std::vector<std::pair<std::uint64_t, std::string>> shown;
  const std::uint64_t end = std::min<std::uint64_t>(last, lines.size());
  for (std::uint64_t n = std::max<std::uint64_t>(first, 1); n <= end; ++n) {
    shown.emplace_back(n, *expand_tabs(lines, n));
  }
  return shown;
}

// Gives the shown column reached after the first `n` characters of an unexpanded line: 4 for "\tx"
// and `n` = 1. An `n` past the end stops at the line's full width.
std::size_t visual_column(std::string_view line, std::size_t n) {
  std::size_t column = 0;
  std::size_t i = 0;
  for (std::size_t k = 0; k < n && i < line.size(); ++k) {
    const util::Decoded d = util::decode_utf8(line, i);
    column += advance(column, d.value);
    i += d.length;
  }
  return column;
}

std::string render_rich(std::span<const rules::Diagnostic> diagnostics,
                        const std::filesystem::path& root, bool plain, std::uint64_t files_checked,
                        SnippetFiles files) {
  const std::size_t width = report_width();
  const Styles style(plain);
  std::string out;
  auto emit = std::back_inserter(out);
  // Holds failed reads too, as an empty optional, so a file with many findings is tried only once.
  std::map<std::string, std::optional<Lines>, std::less<>> loaded;

  for (const auto& d : diagnostics) {
    const std::string_view colour = style.colour(d.severity);
    const std::string_view mark = glyph(d.severity);

    // Header.
    const std::string rule_id = escape_control_characters(d.rule_id);
    const std::string location =
        fmt::format("{}:{}:{}", util::escape_line(d.path), d.span.start.line, d.span.start.column);
    // Counted in characters, as the glyph takes several bytes; the three ones are the blanks after
    // the mark, the rule id and the location.
    const std::size_t header_chars = util::count_scalars(mark) + 1 + util::count_scalars(rule_id) +
                                     1 + util::count_scalars(location) + 1;
    // Fills the line up to one column short of the width. At width 80, a 6-character rule id and a
    // 12-character location make a header of 22, leaving a rule of 57. A long header still gets
    // three.
    const std::size_t rule_length =
        std::max<std::size_t>(3, saturating_sub(width, header_chars + 1));
    fmt::format_to(emit, "{}{}{} {}{} {}{}{} {}{}{}\n", colour, style.bold, mark, rule_id,
                   style.reset, style.dim, location, style.reset, style.dim,
                   repeat("─", rule_length), style.reset);
    out += '\n';

    // Message.
    for (const auto& line :
         wrap_text(escape_control_characters(d.message), saturating_sub(width, 4))) {
      fmt::format_to(emit, "  {}\n", line);
    }
    out += '\n';

    // Snippet.
    auto found = loaded.find(d.path);
    if (found == loaded.end()) {
      std::optional<Lines> lines;
      // A path refused here is stored like an unreadable file: nothing is opened and the finding
      // has no snippet.
      if (files == SnippetFiles::Any || trusted_snippet_path(root, d.path)) {
        lines = source_lines(root, d.path);
      }
      found = loaded.emplace(d.path, std::move(lines)).first;
    }
    const std::uint64_t start_line = d.span.start.line;
    // The file is read anew and may no longer have the reported line, in which case the snippet is
    // left out.
    if (found->second && start_line >= 1 && start_line <= found->second->size()) {
      const Lines& lines = *found->second;
      const std::uint64_t first = start_line > 2 ? start_line - 2 : 1;
      const std::uint64_t last = std::min<std::uint64_t>(start_line + 2, lines.size());
      const std::size_t gutter = decimal_digits(last);
      for (const auto& [number, text] : snippet_lines(lines, first, last)) {
        const bool flagged = number == start_line;
        if (flagged) {
          fmt::format_to(emit, "  {}>{} ", colour, style.reset);
        } else {
          out += "    ";
        }
        fmt::format_to(emit, "{}{:>{}} │{} {}\n", style.dim, number, gutter, style.reset, text);
        if (!flagged) continue;
        const std::string_view raw = lines[start_line - 1];
        // Columns count from 1 and the end is exclusive, so these become character offsets from 0.
        const std::size_t s = saturating_sub(d.span.start.column, 1);
        // A finding that ends on another line is underlined to the end of its first line only.
        const std::size_t e = d.span.end.line == d.span.start.line
                                  ? saturating_sub(d.span.end.column, 1)
                                  : util::count_scalars(raw);
        // Measured on the raw line, since the offsets count source characters and not the blanks a
        // tab expands to.
        const std::size_t indent = visual_column(raw, s);
        // For "\tx = 1" with columns 2 to 3, the offsets are 1 and 2 and the shown columns 4 and
        // 5, giving one caret after four blanks. An empty range, or an end before the start, still
        // gets one caret.
        const std::size_t carets =
            std::max<std::size_t>(1, saturating_sub(visual_column(raw, std::max(s, e)), indent));
        // Four blanks stand in for the "  > " marker and the padding for the line number, so the
        // bar lines up with the one above.
        fmt::format_to(emit, "    {}{} │{} {}{}{}{}\n", style.dim, std::string(gutter, ' '),
                       style.reset, colour, std::string(indent, ' '), std::string(carets, '^'),
                       style.reset);
      }
      out += '\n';
    }

    // Explanation.
    if (d.explanation) {
      // Two columns go to the indent, two to the glyph or the blanks that replace it on later
      // lines, and two stay free.
      const auto lines =
          wrap_text(escape_control_characters(*d.explanation), saturating_sub(width, 6));
      for (std::size_t i = 0; i < lines.size(); ++i) {
        fmt::format_to(emit, "  {}{}{}{}\n", style.dim, i == 0 ? "ℹ " : "  ", lines[i],
                       style.reset);
      }
      out += '\n';
    }
  }

  // Summary.
  const std::string files_phrase =
      fmt::format("{} {}", files_checked, files_checked == 1 ? "file" : "files");
  // Returns here because the code below takes the first diagnostic, which an empty list doesn't
  // have.
  if (diagnostics.empty()) {
    fmt::format_to(emit, "{}✔{} {}No findings{} {}in {}{}\n", style.success, style.reset,
                   style.bold, style.reset, style.dim, files_phrase, style.reset);
    return out;
  }
  std::array<std::uint64_t, 3> counts{};
  const rules::Diagnostic* smallest = &diagnostics.front();
  for (const auto& d : diagnostics) {
    // The severity's number is the index into both `counts` and `kWords`, so the severities must
    // be numbered 0 to 2 in the order of the words. A new one needs both arrays extended.
    ++counts[static_cast<std::size_t>(d.severity)];
    // Picks the smallest rule id in byte order, so the hint at the end doesn't depend on the order
    // of the findings.
    if (d.rule_id < smallest->rule_id) smallest = &d;
  }
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 3> kWords{
      {{"error", "errors"}, {"warning", "warnings"}, {"note", "notes"}}};
  bool any = false;
  for (const rules::Severity severity : util::enum_values<rules::Severity>()) {
    const auto index = static_cast<std::size_t>(severity);
    // Severities without findings are left out, and `any` puts the two blanks only between
    // entries: "✖ 2 errors  ℹ 1 note".
    if (counts[index] == 0) continue;
    if (any) out += "  ";
    any = true;
    fmt::format_to(emit, "{}{} {} {}{}", style.colour(severity), glyph(severity), counts[index],
                   counts[index] == 1 ? kWords[index].first : kWords[index].second, style.reset);
  }
  fmt::format_to(emit, "  {}in {}{}\n", style.dim, files_phrase, style.reset);
  fmt::format_to(emit, "{}Run `vesk explain {}` for the full rule documentation.{}\n", style.dim,
                 escape_control_characters(smallest->rule_id), style.reset);
  return out;
}

}  // namespace vesk::reporting::rich
