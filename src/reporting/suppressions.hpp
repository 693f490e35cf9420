#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "diagnostics/diagnostic.hpp"
#include "python/ast.hpp"

namespace vesk::source {
struct SourceFile;
}

namespace vesk::reporting::suppressions {

// Inline suppression comments: the grammar of one comment, the per-file table and its query,
// the statement line ranges an ignore comment targets, and the MLC001 findings of comments that
// cannot take effect.

enum class CommentKind : std::uint8_t {
  None,       // no "vesk:" marker: not a suppression comment at all
  Malformed,  // has the marker but not the form `ignore[...]` / `file-ignore[...]`
  Ignore,
  FileIgnore,
};

struct ParsedComment {
  CommentKind kind = CommentKind::None;
  std::vector<std::string> items;  // trimmed, empty pieces dropped, duplicates kept
};

// Reads one comment's text ("# vesk: ignore[MLC101, MLR]"). The marker may stand anywhere in
// the comment; text after the closing "]" is ignored.
ParsedComment parse_comment(std::string_view comment);

// An item takes effect when it is a reserved rule ID or a family prefix, exactly as written.
bool is_accepted_item(std::string_view item);

// (first line, last line), 1-based, both inclusive.
using LineRange = std::pair<std::uint64_t, std::uint64_t>;

struct SuppressionTable {
  std::vector<std::string> file_selectors;
  std::map<LineRange, std::vector<std::string>> line_selectors;

  bool empty() const { return file_selectors.empty() && line_selectors.empty(); }

  // True when a file selector, or a selector of a range holding the diagnostic's start line,
  // matches its rule ID (an ID or a family prefix).
  bool suppresses(const rules::Diagnostic& diagnostic) const;
};

// The statement line ranges of a parsed file, prepared for finding the target of an ignore
// comment.
class StatementRanges {
 public:
  // Sorts the ranges and drops repeats.
  explicit StatementRanges(std::vector<LineRange> ranges);

  const std::vector<LineRange>& ranges() const { return ranges_; }

  // The range an ignore comment on `line` targets. A range holding the line wins (the one with
  // the greatest first line, then the smallest last line: the innermost statement); otherwise an
  // own-line comment targets the next statement and a trailing comment its own line. None when
  // an own-line comment has no statement after it.
  std::optional<LineRange> ignore_target(std::uint64_t line, bool own_line) const;

 private:
  std::vector<LineRange> ranges_;
  std::vector<std::uint64_t> max_last_;  // greatest last line among ranges_[0..i]
};

// The same for a file without a syntax tree: an own-line comment targets the next line that
// starts a significant token (`token_lines` sorted, without repeats).
std::optional<LineRange> ignore_target_without_tree(std::span<const std::uint64_t> token_lines,
                                                    std::uint64_t line, bool own_line);

// The table of one loaded file and the MLC001 findings of its invalid comments: in comment
// order, and within a comment one per unknown item in list order. A file that could not be read
// has no comments; one that could not be parsed accepts file-ignore anywhere and targets ignore
// comments by its token lines.
struct FileSuppressions {
  SuppressionTable table;
  std::vector<rules::Diagnostic> diagnostics;
};
FileSuppressions parse_suppressions(const source::SourceFile& file);

// Start offsets of the ":" tokens outside every bracket, ascending.
std::vector<std::uint32_t> depth_zero_colons(const source::SourceFile& file);

// Appends the line range of every statement of `statements` and of the statements in their
// bodies: a compound statement covers its header up to the line of its ":", a simple statement
// all its lines. `colons` is depth_zero_colons of the file.
void statement_line_ranges(const source::SourceFile& file,
                           const python::NodeList<python::Stmt>& statements,
                           std::span<const std::uint32_t> colons, std::vector<LineRange>& out);

// The last line on which a file-ignore comment is allowed: the end of a leading docstring, else
// the line before the first statement; every line of a file without statements or tree.
std::uint64_t header_end_line(const source::SourceFile& file);

// The accepted items of one comment, in order; every other item becomes an MLC001 finding
// spanning the comment, appended to `out`.
std::vector<std::string> check_rule_ids(std::span<const std::string> items,
                                        const source::SourceFile& file, std::uint32_t start,
                                        std::uint32_t end, std::vector<rules::Diagnostic>& out);

// The MLC001 finding of the comment at [start, end).
rules::Diagnostic suppression_diagnostic(const source::SourceFile& file, std::uint32_t start,
                                         std::uint32_t end, std::string message);

// Messages and explanation of the MLC001 findings.
inline constexpr std::string_view kMalformedMessage =
    "malformed suppression comment; expected `vesk: ignore[RULE, ...]` or "
    "`vesk: file-ignore[RULE, ...]`";
inline constexpr std::string_view kFileIgnoreOutsideHeaderMessage =
    "file-ignore is only allowed in the file header (shebang, encoding declaration, module "
    "docstring)";
inline constexpr std::string_view kUnknownRuleIdMessage = "unknown rule ID in suppression: {}";
inline constexpr std::string_view kExplanation =
    "Invalid suppression comments never suppress diagnostics.";

}  // namespace vesk::reporting::suppressions
