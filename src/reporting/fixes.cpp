#include "reporting/fixes.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "frontend/features.hpp"
#include "python/parser.hpp"
#include "source/decode.hpp"
#include "source/source_file.hpp"
#include "source/whatwg_encoding.hpp"
#include "util/confined_path.hpp"
#include "util/file_write.hpp"
#include "util/paths.hpp"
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
    std::size_t next = index + 1 < starts.size()
                           ? std::min<std::size_t>(starts[index + 1], source_.text.size())
                           : source_.text.size();
    std::uint64_t length = util::count_scalars(source_.text.substr(begin, next - begin));
    if (position.column < 1 || position.column - 1 > length) return std::nullopt;
    return before_line_[index] + position.column - 1;
  }

 private:
  const FixSource& source_;
  std::vector<std::uint64_t> before_line_;
};

// The source with display path `path` and, when given, byte path `*byte_path`; without one,
// the only source with that display path.
const FixSource* find_source(std::span<const FixSource> sources, std::string_view path,
                             const std::string_view* byte_path) {
  const FixSource* found = nullptr;
  for (const FixSource& source : sources) {
    if (source.display_path != path) continue;
    if (byte_path != nullptr) {
      if (source.byte_path == *byte_path) return &source;
      continue;
    }
    if (found != nullptr) return nullptr;  // two files show this path: which one is unknown
    found = &source;
  }
  return found;
}

std::optional<ResolvedEdit> resolve_with(const rules::TextEdit& edit, const FixSource& source,
                                         const CharIndex& index) {
  auto start = index.offset(edit.span.start);
  auto end = index.offset(edit.span.end);
  if (!start || !end || *end < *start) return std::nullopt;
  return ResolvedEdit{edit.path, edit.replacement, 0, *start, *end, std::string(source.byte_path)};
}

}  // namespace

bool overlaps(const ResolvedEdit& a, const ResolvedEdit& b) {
  return a.path == b.path && a.byte_path == b.byte_path && a.start < b.end && b.start < a.end;
}

std::optional<ResolvedEdit> resolve_edit(const rules::TextEdit& edit,
                                         std::span<const FixSource> sources) {
  const FixSource* source = find_source(sources, edit.path, nullptr);
  if (source == nullptr) return std::nullopt;
  return resolve_with(edit, *source, CharIndex(*source));
}

FixSelection select_fixes(std::span<const rules::Diagnostic> diagnostics,
                          std::span<const FixSource> sources, bool allow_unsafe) {
  FixSelection selection;
  std::map<const FixSource*, CharIndex> indexes;
  // An edit in the finding's own file is in that file, even where another shares its display
  // path.
  auto resolve = [&](const rules::TextEdit& edit,
                     const rules::Diagnostic& owner) -> std::optional<ResolvedEdit> {
    const std::string_view owner_bytes = owner.byte_path;
    const FixSource* source =
        find_source(sources, edit.path, edit.path == owner.path ? &owner_bytes : nullptr);
    if (source == nullptr) return std::nullopt;
    auto it = indexes.try_emplace(source, *source).first;
    return resolve_with(edit, *source, it->second);
  };

  std::size_t next_ordinal = 0;
  for (const rules::Diagnostic& diagnostic : diagnostics) {
    if (!diagnostic.fix) continue;
    const rules::Fix& fix = *diagnostic.fix;
    const std::size_t ordinal = next_ordinal++;
    if (fix.applicability == rules::Applicability::Unsafe && !allow_unsafe) {
      ++selection.skipped_unsafe;
      continue;
    }
    std::vector<ResolvedEdit> resolved;
    bool located = !fix.edits.empty();
    for (const rules::TextEdit& edit : fix.edits) {
      auto r = located ? resolve(edit, diagnostic) : std::nullopt;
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
      auto accepted = selection.edits.find(FileKey(resolved[i].path, resolved[i].byte_path));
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
    for (ResolvedEdit& edit : resolved) {
      selection.edits[FileKey(edit.path, edit.byte_path)].push_back(std::move(edit));
    }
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

namespace {

bool is_c1(char32_t c) { return c >= 0x80 && c <= 0x9F; }

// ISO-8859-9 and ISO-8859-11 read 0x80-0x9F as the C1 controls and every other byte as their
// windows code page does; text goes back the same way, and a code-page character that needs one
// of those bytes has no form.
std::optional<std::string> encode_with_c1_passthrough(source::whatwg::Encoding encoding,
                                                      std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t run_start = 0;
  auto flush = [&](std::size_t run_end) {
    if (run_end == run_start) return true;
    auto bytes = source::whatwg::encode(encoding, text.substr(run_start, run_end - run_start));
    if (!bytes) return false;
    for (char b : *bytes) {
      if (is_c1(static_cast<unsigned char>(b))) return false;
    }
    out += *bytes;
    return true;
  };
  const util::Utf8View view(text);
  for (auto it = view.begin(); it != view.end(); ++it) {
    const char32_t c = *it;
    if (!is_c1(c)) continue;
    if (!flush(it.offset())) return std::nullopt;
    out.push_back(static_cast<char>(c));
    run_start = it.offset() + 2;  // a C1 control takes two bytes in UTF-8
  }
  if (!flush(text.size())) return std::nullopt;
  return out;
}

// A loaded file and the bytes of its fixed text.
struct FixedFile {
  const source::SourceFile* source = nullptr;
  std::string bytes;
};

// The bytes a loaded file was read from, as loading kept them: a UTF-8 file's are its mark and
// its text, unchanged; any other file keeps its bytes. Nothing is encoded again.
std::string loaded_bytes(const source::SourceFile& file) {
  if (file.encoding != "utf-8") return file.legacy_bytes;
  std::string bytes = file.byte_order_mark ? "\xEF\xBB\xBF" : "";
  return bytes.append(file.text);
}

// The loaded files by their paths.
std::map<FileKey, const source::SourceFile*> loaded_files(const source::SourceManager& sources) {
  std::map<FileKey, const source::SourceFile*> out;
  for (const source::SourceFile& file : sources.files) {
    out.try_emplace(FileKey(file.display_path, file.byte_path), &file);
  }
  return out;
}

// The reason a fix's new text may not replace the loaded one because it brings more constructs
// of some kind that target-python cannot run, if it does. Fewer or as many are fine.
std::optional<std::string> gated_syntax_rollback(const source::SourceFile& loaded,
                                                 std::string_view new_text,
                                                 const python::SyntaxTree& new_tree,
                                                 std::string_view target_python) {
  const auto version = frontend::features::parse_python_version(target_python);
  if (!version) return std::nullopt;
  const GatedCounts before =
      loaded.module && loaded.module->module()
          ? count_gated_syntax(loaded.tokens, loaded.text, *loaded.module->module(), *version)
          : GatedCounts{};
  const GatedCounts after =
      count_gated_syntax(source::collect_tokens(new_text), new_text, *new_tree.module(), *version);
  for (std::size_t kind = 0; kind < after.size(); ++kind) {
    if (after[kind] <= before[kind]) continue;
    const auto feature = static_cast<frontend::features::GatedFeature>(kind);
    return fmt::format("fix introduced {}, which requires Python {}.{} but target-python is {}",
                       frontend::features::feature_text(feature), 3,
                       frontend::features::feature_minimum_minor(feature), target_python);
  }
  return std::nullopt;
}

constexpr std::string_view kChangedOnDisk = "file changed on disk since it was read";

// `display_path` is the replaced file's: a file kept beside it is named the same way.
std::string replace_failure_text(const util::TreeFile::Outcome& outcome,
                                 std::string_view display_path) {
  using Status = util::TreeFile::Status;
  if (!outcome.kept.empty()) {
    const auto slash = display_path.rfind('/');
    const std::string_view folder =
        slash == std::string_view::npos ? std::string_view() : display_path.substr(0, slash + 1);
    return fmt::format(
        "file changed on disk while it was replaced, and the replacement could not be undone: "
        "{}; the changed file is kept as {}{}",
        outcome.error.message(), folder, outcome.kept);
  }
  switch (outcome.status) {
    case Status::Replaced: break;
    case Status::Changed: return std::string(kChangedOnDisk);
    case Status::ReadOnlyFile: return "file is read-only";
    case Status::ReadOnlyFolder: return "its folder is read-only";
    case Status::InUse: return "file is open for writing in another program";
    case Status::Failed: break;
  }
  return fmt::format("cannot write the fixed file: {}", outcome.error.message());
}

}  // namespace

GatedCounts count_gated_syntax(std::span<const python::Token> tokens, std::string_view text,
                               const python::Module& module,
                               frontend::features::PythonVersion target) {
  GatedCounts counts{};
  for (const auto& hit :
       frontend::features::scan_gated_syntax(tokens, text, module, target.major, target.minor)) {
    ++counts[static_cast<std::size_t>(hit.feature)];
  }
  return counts;
}

std::vector<FixSource> fix_sources(const source::SourceManager& sources) {
  std::vector<FixSource> views;
  views.reserve(sources.files.size());
  for (const source::SourceFile& file : sources.files) {
    views.push_back({file.display_path, file.text, file.line_starts, file.byte_path});
  }
  return views;
}

Result<std::string, std::string> encode_text(std::string_view encoding, bool byte_order_mark,
                                             std::string_view text) {
  std::string out = byte_order_mark ? "\xEF\xBB\xBF" : "";
  auto cannot = [&] {
    return make_err(fmt::format("fixed text cannot be encoded as {}", encoding));
  };
  if (encoding == "utf-8") {
    out += text;
    return out;
  }
  if (encoding == "latin-1") {
    for (char32_t c : util::Utf8View(text)) {
      if (c > 0xFF) return make_err(std::string("fixed text cannot be encoded as latin-1"));
      out.push_back(static_cast<char>(c));
    }
    return out;
  }
  if (encoding == "iso-8859-9" || encoding == "iso-8859-11") {
    auto bytes =
        encode_with_c1_passthrough(encoding == "iso-8859-9" ? source::whatwg::Encoding::Windows1254
                                                            : source::whatwg::Encoding::Windows874,
                                   text);
    if (!bytes) return cannot();
    return out + *bytes;
  }
  const auto converter = source::whatwg::encoding_for_label(encoding);
  if (!converter) return make_err(fmt::format("unknown source encoding {}", encoding));
  auto bytes = source::whatwg::encode(*converter, text);
  if (!bytes) return cannot();
  return out + *bytes;
}

Result<std::string, std::string> encode_fixed_text(const source::SourceFile& source,
                                                   std::string_view text) {
  return encode_text(source.encoding, source.byte_order_mark, text);
}

Result<std::string, std::string> fixed_file_bytes(const source::SourceFile& source,
                                                  std::span<const ResolvedEdit> sorted_edits,
                                                  std::string_view text) {
  if (source.encoding == "utf-8" || source.legacy_bytes.empty()) {
    return encode_fixed_text(source, text);
  }
  // A legacy decoder may read several byte sequences as one character, so encoding the whole
  // text again could change bytes no edit touches: only the replacements are encoded.
  const std::string_view original = source.legacy_bytes;
  const auto starts = source::character_starts(source.encoding, original);
  const auto cannot = [&] {
    return make_err(fmt::format("fixed text cannot be encoded as {}", source.encoding));
  };
  if (!starts) return cannot();
  const auto byte_at = [&](std::uint64_t character) -> std::size_t {
    return (*starts)[std::min<std::uint64_t>(character, starts->size() - 1)];
  };
  std::string out;
  out.reserve(original.size() + text.size() / 4);
  std::size_t kept = 0;  // the original bytes before this offset are done
  for (const ResolvedEdit& edit : sorted_edits) {
    auto replacement = encode_text(source.encoding, false, edit.replacement);
    if (!replacement.ok()) return replacement;
    const std::size_t from = std::max(kept, byte_at(edit.start));
    out.append(original.substr(kept, from - kept));
    out += replacement.value();
    kept = std::max(from, byte_at(edit.end));
  }
  out.append(original.substr(kept));
  // A stateful encoding (ISO-2022-JP) reads a replacement in the state the bytes before it set,
  // and a character can share its bytes with the next one: the result must read back as the
  // fixed text.
  auto decoded = source::decode_source(out);
  if (!decoded.ok() || decoded.value().text != text) return cannot();
  return out;
}

FixSummary summarize(const FixReport& report) {
  FixSummary summary;
  summary.fixed_files = report.written;
  for (const RolledBackFile& file : report.rolled_back) {
    summary.rollbacks.emplace_back(file.path, file.message);
  }
  summary.applied = report.applied;
  summary.skipped_unsafe = report.skipped_unsafe;
  summary.skipped_overlapping = report.skipped_overlapping;
  summary.skipped_unresolvable = report.skipped_unresolvable;
  return summary;
}

FixReport apply_fixes(const source::SourceManager& sources,
                      std::span<const rules::Diagnostic> diagnostics, bool allow_unsafe,
                      std::string_view target_python) {
  const std::vector<FixSource> views = fix_sources(sources);
  FixSelection selection = select_fixes(diagnostics, views, allow_unsafe);
  FixReport report;
  report.skipped_unsafe = selection.skipped_unsafe;
  report.skipped_overlapping = selection.skipped_overlapping;
  report.skipped_unresolvable = selection.skipped_unresolvable;

  std::set<std::size_t> not_applied;
  auto roll_back = [&](const std::string& path, const std::vector<ResolvedEdit>& edits,
                       std::string message) {
    report.rolled_back.push_back({path, std::move(message)});
    for (const ResolvedEdit& edit : edits) not_applied.insert(edit.ordinal);
  };

  // Check every file's new text; std::map keeps the files in byte order of their paths.
  std::vector<std::pair<const std::string*, FixedFile>> queue;
  const auto loaded_by_path = loaded_files(sources);
  for (auto& [key, edits] : selection.edits) {
    const std::string& path = key.first;
    const auto found = loaded_by_path.find(key);
    if (found == loaded_by_path.end()) continue;  // edits resolve only against loaded files
    const source::SourceFile* loaded = found->second;
    sort_edits(edits);
    std::string text = apply_edits(loaded->text, edits);
    if (text == loaded->text) continue;
    auto parsed = python::parse_module(text);
    if (!parsed.ok()) {
      roll_back(path, edits,
                fmt::format("fixed text no longer parses: {}", parsed.error().message));
      continue;
    }
    if (auto reason = gated_syntax_rollback(*loaded, text, parsed.value(), target_python)) {
      roll_back(path, edits, std::move(*reason));
      continue;
    }
    auto bytes = fixed_file_bytes(*loaded, edits, text);
    if (!bytes.ok()) {
      roll_back(path, edits, std::move(bytes).error());
      continue;
    }
    queue.emplace_back(&path, FixedFile{loaded, std::move(bytes).value()});
  }

  // Each file stands alone: one that cannot or may not be replaced is left as it was and said
  // so, and the others are still written. The fixes were computed from the bytes as loaded, so
  // a file that no longer holds them (an editor's save, a formatter) is left alone too.
  const util::ConfinedRoot root(sources.root);
  for (auto& [path, fixed] : queue) {
    const auto& edits = selection.edits.at(FileKey(*path, fixed.source->byte_path));
    const auto resolved = root.resolve(fixed.source->path);
    if (resolved.kind == util::ConfinedRoot::Resolved::Kind::Outside) {
      roll_back(*path, edits, "refusing to write outside the project root");
      continue;
    }
    std::optional<std::vector<std::string>> components;
    if (resolved.kind == util::ConfinedRoot::Resolved::Kind::Existing) {
      components = root.relative_components(resolved.path);
    }
    if (!components) {
      roll_back(*path, edits, std::string(kChangedOnDisk));
      continue;
    }
    auto target = util::TreeFile::open(root.canonical_root(), *components);
    const util::TreeFile::Outcome outcome =
        target.ok() ? target.value().replace(loaded_bytes(*fixed.source), fixed.bytes)
                    : target.error();
    if (outcome.status == util::TreeFile::Status::Replaced) {
      report.written.push_back(*path);
    } else {
      roll_back(*path, edits, replace_failure_text(outcome, *path));
    }
  }

  for (std::size_t ordinal : selection.accepted) {
    if (!not_applied.contains(ordinal)) ++report.applied;
  }
  return report;
}

}  // namespace vesk::reporting::fixes
