/*
 * Turns the suppression comments of one source file into a table that decides which diagnostics
 * are hidden, plus findings for the comments that are invalid. parse_suppressions drives the work:
 * it parses each comment, checks its items, and files the accepted ones either for the whole file
 * or under a line range. Those ranges come from the syntax tree through statement_line_ranges and
 * StatementRanges, or from token lines when there is no tree. SuppressionTable::suppresses later
 * looks up a diagnostic by its start line and rule ID.
 */
#include "reporting/suppressions.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "diagnostics/file_findings.hpp"
#include "diagnostics/selectors.hpp"
#include "reporting/token_lines.hpp"
#include "source/source_file.hpp"
#include "util/unicode.hpp"

namespace vesk::reporting::suppressions {

// Consumes the text from left to right after the first marker: keyword, "[", list, "]", with white
// space allowed between the parts. Any step that fails returns Malformed without items, so the
// caller can report the comment instead of ignoring it.
ParsedComment parse_comment(std::string_view comment) {
  constexpr std::string_view kMarker = "vesk:";
  std::size_t marker = comment.find(kMarker);
  if (marker == std::string_view::npos) return {};
  ParsedComment malformed{CommentKind::Malformed, {}};

  std::string_view rest = util::trim_white_space_start(comment.substr(marker + kMarker.size()));
  CommentKind kind;
  if (rest.starts_with("file-ignore")) {
    kind = CommentKind::FileIgnore;
    // 11 is the length of "file-ignore", as 6 below is that of "ignore". No word boundary is
    // tested here, but "ignored[X]" still fails, because "d" is left where "[" is required.
    rest.remove_prefix(11);
  } else if (rest.starts_with("ignore")) {
    kind = CommentKind::Ignore;
    rest.remove_prefix(6);
  } else {
    return malformed;
  }
  rest = util::trim_white_space_start(rest);
  if (!rest.starts_with('[')) return malformed;
  std::size_t close = rest.find(']');
  if (close == std::string_view::npos) return malformed;
  // close counts from the "[", so for "[MLR]" it is 4 and the list is the 3 characters after the
  // bracket.
  std::string_view list = rest.substr(1, close - 1);

  ParsedComment parsed{kind, {}};
  while (true) {
    std::size_t comma = list.find(',');
    // Without a comma, substr(0, npos) takes the whole remainder, so the last piece is handled
    // before the loop ends. "A, ,B" gives "A" and "B"; a list of only blanks and commas gives no
    // items and counts as malformed.
    std::string_view piece = util::trim_white_space(list.substr(0, comma));
    if (!piece.empty()) parsed.items.emplace_back(piece);
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  if (parsed.items.empty()) return malformed;
  return parsed;
}

bool is_accepted_item(std::string_view item) {
  return item == "MLC" || item == "MLR" || item == "MLP" || item == "MLD" ||
         rules::is_reserved_rule_id(item);
}

bool SuppressionTable::suppresses(const rules::Diagnostic& diagnostic) const {
  auto matches = [&](const std::vector<std::string>& selectors) {
    return std::any_of(selectors.begin(), selectors.end(), [&](const std::string& s) {
      return rules::selector_matches(s, diagnostic.rule_id);
    });
  };
  if (matches(file_selectors)) return true;
  const std::uint64_t line = diagnostic.span.start.line;
  for (const auto& [range, selectors] : line_selectors) {
    if (range.first > line) break;  // ordered by first line: no later range can hold it
    // An earlier range may end before the line, so its last line is tested too, and the search
    // goes on when its selectors do not match.
    if (range.second >= line && matches(selectors)) return true;
  }
  return false;
}

// Sorting by first line and then last line is what ignore_target's binary search and its choice of
// the innermost range rely on. max_last_ is a running maximum: ranges (1,1), (2,6), (3,3) give 1,
// 6, 6.
StatementRanges::StatementRanges(std::vector<LineRange> ranges) : ranges_(std::move(ranges)) {
  std::sort(ranges_.begin(), ranges_.end());
  ranges_.erase(std::unique(ranges_.begin(), ranges_.end()), ranges_.end());
  max_last_.reserve(ranges_.size());
  std::uint64_t max_last = 0;
  for (const LineRange& r : ranges_) {
    max_last = std::max(max_last, r.second);
    max_last_.push_back(max_last);
  }
}

std::optional<LineRange> StatementRanges::ignore_target(std::uint64_t line, bool own_line) const {
  auto after = std::upper_bound(ranges_.begin(), ranges_.end(), line,
                                [](std::uint64_t l, const LineRange& r) { return l < r.first; });
  // Walk back from the last range starting at or before the line while an earlier range can
  // still reach it. Statement ranges barely overlap, so this stops after a few steps.
  std::optional<LineRange> best;
  for (auto i = static_cast<std::size_t>(after - ranges_.begin()); i > 0; --i) {
    const LineRange& r = ranges_[i - 1];
    if (max_last_[i - 1] < line) break;
    // Once a range is found, only ranges with the same first line can be more inner; a smaller
    // first line means an enclosing one.
    if (best && r.first < best->first) break;
    if (r.second >= line) best = r;  // same first line, smaller last line: more inner
  }
  if (best) return best;
  if (!own_line) return LineRange{line, line};
  if (after == ranges_.end()) return std::nullopt;
  // The first range that starts after the line; among ranges sharing that first line, the one with
  // the smallest last line.
  return *after;
}

std::optional<LineRange> ignore_target_without_tree(std::span<const std::uint64_t> token_lines,
                                                    std::uint64_t line, bool own_line) {
  if (!own_line) return LineRange{line, line};
  // Strictly greater, so a token on the comment's own line is not taken as the next one.
  auto next = std::upper_bound(token_lines.begin(), token_lines.end(), line);
  if (next == token_lines.end()) return std::nullopt;
  return LineRange{*next, *next};
}

namespace {

std::uint64_t line_at(const source::SourceFile& file, std::size_t offset) {
  return line_of_offset(file.line_starts, offset);
}

// Queues the statement lists nested in a compound statement. It has to stay in step with
// is_compound: for a kind listed there but not matched here, only the header gets a range and the
// statements inside get none. The queued pointers refer into the syntax tree, which has to outlive
// the walk.
void push_bodies(std::vector<const python::NodeList<python::Stmt>*>& pending,
                 const python::Stmt& statement) {
  using python::node_as;
  if (const auto* def = node_as<python::FunctionDef>(&statement)) {
    pending.push_back(&def->body);
  } else if (const auto* cls = node_as<python::ClassDef>(&statement)) {
    pending.push_back(&cls->body);
  } else if (const auto* loop = node_as<python::For>(&statement)) {
    pending.push_back(&loop->body);
    pending.push_back(&loop->orelse);
  } else if (const auto* loop = node_as<python::While>(&statement)) {
    pending.push_back(&loop->body);
    pending.push_back(&loop->orelse);
  } else if (const auto* branch = node_as<python::If>(&statement)) {
    pending.push_back(&branch->body);
    pending.push_back(&branch->orelse);
  } else if (const auto* with = node_as<python::With>(&statement)) {
    pending.push_back(&with->body);
  } else if (const auto* match = node_as<python::Match>(&statement)) {
    for (const python::MatchCase* arm : match->cases) pending.push_back(&arm->body);
  } else if (const auto* attempt = node_as<python::Try>(&statement)) {
    pending.push_back(&attempt->body);
    for (const python::ExceptHandler* handler : attempt->handlers) {
      pending.push_back(&handler->body);
    }
    pending.push_back(&attempt->orelse);
    pending.push_back(&attempt->finalbody);
  }
}

bool is_compound(python::NodeKind kind) {
  using K = python::NodeKind;
  switch (kind) {
    case K::FunctionDef:
    case K::AsyncFunctionDef:
    case K::ClassDef:
    case K::For:
    case K::AsyncFor:
    case K::While:
    case K::If:
    case K::With:
    case K::AsyncWith:
    case K::Match:
    case K::Try:
    case K::TryStar: return true;
    default: return false;
  }
}

}  // namespace

std::vector<std::uint32_t> depth_zero_colons(const source::SourceFile& file) {
  using K = python::TokenKind;
  std::vector<std::uint32_t> colons;
  std::uint64_t depth = 0;
  for (const python::Token& token : file.tokens) {
    switch (token.kind) {
      case K::Lpar:
      case K::Lsqb:
      case K::Lbrace: ++depth; break;
      case K::Rpar:
      case K::Rsqb:
      case K::Rbrace:
        // A closing bracket without an opener leaves the depth at 0; the unsigned counter would
        // otherwise wrap and hide the colons that follow.
        if (depth > 0) --depth;
        break;
      case K::Colon:
        if (depth == 0) colons.push_back(token.start);
        break;
      default: break;
    }
  }
  return colons;
}

// The stack yields nested lists last in, first out, so the ranges are not appended in source
// order; StatementRanges sorts them afterwards.
void statement_line_ranges(const source::SourceFile& file,
                           const python::NodeList<python::Stmt>& statements,
                           std::span<const std::uint32_t> colons, std::vector<LineRange>& out) {
  // Bodies nest as deep as the source does: walk them with a stack of their own.
  std::vector<const python::NodeList<python::Stmt>*> pending{&statements};
  while (!pending.empty()) {
    const python::NodeList<python::Stmt>& list = *pending.back();
    pending.pop_back();
    for (const python::Stmt* statement : list) {
      const std::uint64_t first = line_at(file, statement->start);
      if (!is_compound(statement->kind)) {
        out.emplace_back(first, line_at(file, statement->end));
        continue;
      }
      std::uint64_t last = first;
      auto colon = std::lower_bound(colons.begin(), colons.end(), statement->start);
      if (colon != colons.end() && *colon < statement->end) {
        last = std::max(last, line_at(file, *colon));
      }
      out.emplace_back(first, last);
      push_bodies(pending, *statement);
    }
  }
}

std::uint64_t header_end_line(const source::SourceFile& file) {
  const python::Module* module = file.module ? file.module->module() : nullptr;
  if (module == nullptr || module->body.empty()) return UINT64_MAX;
  const python::Stmt* first = module->body.front();
  if (const auto* expression = python::node_as<python::ExprStmt>(first)) {
    const auto* constant = python::node_as<python::Constant>(expression->value);
    if (constant != nullptr && constant->value_kind == python::ConstantKind::Str) {
      return line_at(file, first->end);
    }
  }
  return line_at(file, first->start) - 1;
}

rules::Diagnostic suppression_diagnostic(const source::SourceFile& file, std::uint32_t start,
                                         std::uint32_t end, std::string message) {
  rules::Diagnostic d =
      rules::file_finding(rules::FileFinding::Mlc001, file.display_path,
                          source::SourceSpan{file.position_at(start), file.position_at(end)},
                          std::move(message), kExplanation);
  // Keeps the raw path bytes with the finding; the SARIF writer prefers them to the display path
  // when it builds the URI.
  d.byte_path = file.byte_path;
  return d;
}

std::vector<std::string> check_rule_ids(std::span<const std::string> items,
                                        const source::SourceFile& file, std::uint32_t start,
                                        std::uint32_t end, std::vector<rules::Diagnostic>& out) {
  std::vector<std::string> accepted;
  for (const std::string& item : items) {
    if (is_accepted_item(item)) {
      accepted.push_back(item);
    } else {
      // fmt::runtime turns off the compile-time check of the format string, so a wrong placeholder
      // in kUnknownRuleIdMessage would show only as an exception here. One rejected item does not
      // drop the accepted ones beside it.
      out.push_back(suppression_diagnostic(file, start, end,
                                           fmt::format(fmt::runtime(kUnknownRuleIdMessage), item)));
    }
  }
  return accepted;
}

FileSuppressions parse_suppressions(const source::SourceFile& file) {
  FileSuppressions result;
  if (file.comments.empty()) return result;

  // The line tables are built at the first line suppression: most files have none.
  const python::Module* module = file.module ? file.module->module() : nullptr;
  std::optional<StatementRanges> ranges;
  std::vector<std::uint64_t> token_lines;
  bool lines_built = false;
  // Fills exactly one of the two: ranges when there is a tree, token_lines otherwise. The Ignore
  // case picks its lookup by whether ranges is set, so this has to run before it.
  const auto build_lines = [&] {
    if (lines_built) return;
    lines_built = true;
    if (module != nullptr) {
      std::vector<LineRange> collected;
      statement_line_ranges(file, module->body, depth_zero_colons(file), collected);
      ranges.emplace(std::move(collected));
    } else {
      token_lines = significant_token_lines(file.line_starts, file.tokens);
      std::sort(token_lines.begin(), token_lines.end());
      token_lines.erase(std::unique(token_lines.begin(), token_lines.end()), token_lines.end());
    }
  };
  const std::uint64_t header_end = header_end_line(file);

  for (const source::SourceComment& comment : file.comments) {
    ParsedComment parsed = parse_comment(comment.text);
    switch (parsed.kind) {
      case CommentKind::None: break;
      case CommentKind::Malformed:
        result.diagnostics.push_back(suppression_diagnostic(file, comment.start, comment.end,
                                                            std::string(kMalformedMessage)));
        break;
      case CommentKind::FileIgnore: {
        // Tested before the items, so a misplaced file-ignore gives this one finding and its
        // unknown IDs are not reported as well.
        if (comment.line > header_end) {
          result.diagnostics.push_back(suppression_diagnostic(
              file, comment.start, comment.end, std::string(kFileIgnoreOutsideHeaderMessage)));
          break;
        }
        auto accepted =
            check_rule_ids(parsed.items, file, comment.start, comment.end, result.diagnostics);
        for (auto& item : accepted) result.table.file_selectors.push_back(std::move(item));
        break;
      }
      case CommentKind::Ignore: {
        auto accepted =
            check_rule_ids(parsed.items, file, comment.start, comment.end, result.diagnostics);
        build_lines();
        const auto target =
            ranges ? ranges->ignore_target(comment.line, comment.own_line)
                   : ignore_target_without_tree(token_lines, comment.line, comment.own_line);
        // Leaves before operator[] below, which would create an entry without selectors and make
        // the table's empty() return false. Unknown items have already been reported by then, even
        // if the comment has no target.
        if (!target || accepted.empty()) break;
        // Comments that target the same range share one entry, and their selectors are appended to
        // it.
        auto& selectors = result.table.line_selectors[*target];
        for (auto& item : accepted) selectors.push_back(std::move(item));
        break;
      }
    }
  }
  return result;
}

}  // namespace vesk::reporting::suppressions
