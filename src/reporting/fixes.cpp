#include "reporting/fixes.hpp"

#include <algorithm>

#include "util/unicode.hpp"

namespace vesk::reporting::fixes {
namespace {

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Characters before each line start, computed once per file.
class CharIndex {
 public:
  explicit CharIndex(const FixSource& source) : source_(source) {
    before_line_.reserve(source.line_starts.size());
    std::uint64_t chars = 0;
    std::size_t previous = 0;
    for (std::size_t start : source.line_starts) {
      std::size_t clamped = std::min(start, source.text.size());
      chars += util::count_scalars(source.text.substr(previous, clamped - previous));
      previous = std::max(previous, clamped);
      before_line_.push_back(chars);
    }
  }

  // The character offset of a 1-based (line, column), or none when it lies off the table.
  std::optional<std::uint64_t> offset(const source::SourcePosition& position) const {
    const auto& starts = source_.line_starts;
    if (position.line < 1 || position.line > starts.size()) return std::nullopt;
    std::size_t index = position.line - 1;
    std::size_t begin = starts[index];
    if (begin > source_.text.size()) return std::nullopt;
    std::size_t next = index + 1 < starts.size() ? std::min(starts[index + 1], source_.text.size())
                                                 : source_.text.size();
    std::uint64_t length = util::count_scalars(source_.text.substr(begin, next - begin));
    if (position.column < 1 || position.column - 1 > length) return std::nullopt;
    return before_line_[index] + position.column - 1;
  }

 private:
  const FixSource& source_;
  std::vector<std::uint64_t> before_line_;
};

const FixSource* find_source(std::span<const FixSource> sources, std::string_view path) {
  for (const FixSource& source : sources) {
    if (source.display_path == path) return &source;
  }
  return nullptr;
}

std::optional<ResolvedEdit> resolve_with(const rules::TextEdit& edit, const CharIndex& index) {
  auto start = index.offset(edit.span.start);
  auto end = index.offset(edit.span.end);
  if (!start || !end || *end < *start) return std::nullopt;
  return ResolvedEdit{edit.path, edit.replacement, 0, *start, *end};
}

}  // namespace

bool overlaps(const ResolvedEdit& a, const ResolvedEdit& b) {
  return a.path == b.path && a.start < b.end && b.start < a.end;
}

std::vector<const rules::Fix*> collect_fixes(std::span<const rules::Diagnostic> diagnostics) {
  std::vector<const rules::Fix*> fixes;
  for (const rules::Diagnostic& d : diagnostics) {
    if (d.fix) fixes.push_back(&*d.fix);
  }
  return fixes;
}

std::optional<ResolvedEdit> resolve_edit(const rules::TextEdit& edit,
                                         std::span<const FixSource> sources) {
  const FixSource* source = find_source(sources, edit.path);
  if (source == nullptr) return std::nullopt;
  return resolve_with(edit, CharIndex(*source));
}

FixSelection select_fixes(std::span<const rules::Diagnostic> diagnostics,
                          std::span<const FixSource> sources, bool allow_unsafe) {
  FixSelection selection;
  std::map<const FixSource*, CharIndex> indexes;
  auto resolve = [&](const rules::TextEdit& edit) -> std::optional<ResolvedEdit> {
    const FixSource* source = find_source(sources, edit.path);
    if (source == nullptr) return std::nullopt;
    auto it = indexes.try_emplace(source, *source).first;
    return resolve_with(edit, it->second);
  };

  std::vector<const rules::Fix*> fixes = collect_fixes(diagnostics);
  for (std::size_t ordinal = 0; ordinal < fixes.size(); ++ordinal) {
    const rules::Fix& fix = *fixes[ordinal];
    if (fix.applicability == rules::Applicability::Unsafe && !allow_unsafe) {
      ++selection.skipped_unsafe;
      continue;
    }
    std::vector<ResolvedEdit> resolved;
    bool located = !fix.edits.empty();
    for (const rules::TextEdit& edit : fix.edits) {
      auto r = located ? resolve(edit) : std::nullopt;
      if (!r) {
        located = false;
        break;
      }
      r->ordinal = ordinal;
      resolved.push_back(std::move(*r));
    }
    if (!located) {
      ++selection.skipped_unresolvable;
      continue;
    }
    bool collides = false;
    for (std::size_t i = 0; i < resolved.size() && !collides; ++i) {
      for (std::size_t j = i + 1; j < resolved.size() && !collides; ++j) {
        collides = overlaps(resolved[i], resolved[j]);
      }
      auto accepted = selection.edits.find(resolved[i].path);
      if (accepted == selection.edits.end()) continue;
      for (const ResolvedEdit& earlier : accepted->second) {
        if (overlaps(resolved[i], earlier)) {
          collides = true;
          break;
        }
      }
    }
    if (collides) {
      ++selection.skipped_overlapping;
      continue;
    }
    for (ResolvedEdit& edit : resolved) selection.edits[edit.path].push_back(std::move(edit));
    selection.accepted.insert(ordinal);
  }
  return selection;
}

void sort_edits(std::vector<ResolvedEdit>& edits) {
  std::stable_sort(edits.begin(), edits.end(), [](const ResolvedEdit& a, const ResolvedEdit& b) {
    return std::pair(a.start, a.end) < std::pair(b.start, b.end);
  });
}

std::string apply_edits(std::string_view text, std::span<const ResolvedEdit> sorted_edits) {
  // Byte offsets of all edit ends, found in one walk of the text: every edit applies to text
  // that no later-applied edit has changed, so offsets of the original text stay valid.
  std::vector<std::pair<std::size_t, std::size_t>> bytes(sorted_edits.size());
  std::vector<std::pair<std::uint64_t, std::size_t*>> marks;  // character offset -> byte slot
  marks.reserve(sorted_edits.size() * 2);
  for (std::size_t i = 0; i < sorted_edits.size(); ++i) {
    marks.emplace_back(sorted_edits[i].start, &bytes[i].first);
    marks.emplace_back(sorted_edits[i].end, &bytes[i].second);
  }
  std::sort(marks.begin(), marks.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  std::size_t byte = 0;
  std::uint64_t chars = 0;
  for (const auto& [target, slot] : marks) {
    while (chars < target && byte < text.size()) {
      ++byte;
      while (byte < text.size() && is_continuation(text[byte])) ++byte;
      ++chars;
    }
    *slot = byte;  // an offset past the end maps to the end of the text
  }

  std::string out(text);
  for (std::size_t i = sorted_edits.size(); i-- > 0;) {
    out.replace(bytes[i].first, bytes[i].second - bytes[i].first, sorted_edits[i].replacement);
  }
  return out;
}

}  // namespace vesk::reporting::fixes
