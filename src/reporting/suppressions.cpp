#include "reporting/suppressions.hpp"

#include <algorithm>

#include "rules/selectors.hpp"
#include "util/unicode.hpp"

namespace vesk::reporting::suppressions {

ParsedComment parse_comment(std::string_view comment) {
  constexpr std::string_view kMarker = "vesk:";
  std::size_t marker = comment.find(kMarker);
  if (marker == std::string_view::npos) return {};
  ParsedComment malformed{CommentKind::Malformed, {}};

  std::string_view rest = util::trim_white_space_start(comment.substr(marker + kMarker.size()));
  CommentKind kind;
  if (rest.starts_with("file-ignore")) {
    kind = CommentKind::FileIgnore;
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
  std::string_view list = rest.substr(1, close - 1);

  ParsedComment parsed{kind, {}};
  while (true) {
    std::size_t comma = list.find(',');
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
    if (range.second >= line && matches(selectors)) return true;
  }
  return false;
}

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
    if (best && r.first < best->first) break;
    if (r.second >= line) best = r;  // same first line, smaller last line: more inner
  }
  if (best) return best;
  if (!own_line) return LineRange{line, line};
  if (after == ranges_.end()) return std::nullopt;
  return *after;
}

std::optional<LineRange> ignore_target_without_tree(std::span<const std::uint64_t> token_lines,
                                                    std::uint64_t line, bool own_line) {
  if (!own_line) return LineRange{line, line};
  auto next = std::upper_bound(token_lines.begin(), token_lines.end(), line);
  if (next == token_lines.end()) return std::nullopt;
  return LineRange{*next, *next};
}

}  // namespace vesk::reporting::suppressions
