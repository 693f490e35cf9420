/*
 * Turns findings into entries that carry no line number, writes them as JSON, reads them back and
 * hides the findings they match. EntryDeriver builds each entry: it looks up the scene that
 * encloses the finding's line and asks FileHashes for a hash of the tokens around it. Writing and
 * applying share that deriver, because an entry matches only when all four of its fields come out
 * equal on both sides. Reading folds the entries into a count per distinct entry, and applying
 * spends those counts finding by finding.
 */
#include "reporting/baseline.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <unordered_map>

#include <fmt/format.h>

#include "reporting/token_lines.hpp"
#include "util/hash.hpp"
#include "util/invariant.hpp"
#include "util/json.hpp"
#include "util/number_text.hpp"
#include "util/unicode.hpp"

namespace vesk::reporting::baseline {

namespace json = util::json;
using python::TokenKind;

namespace {

// Written into each baseline and required exactly on reading, so raising it makes read_baseline
// refuse files with the former number.
constexpr std::uint64_t kSchemaVersion = 1;
// The marker's one accepted text. A file with no marker is accepted too, but gets the second,
// scene-less match in apply_baseline.
constexpr std::string_view kAttributed = "attributed";

std::string scene_of(const SceneTable& scenes, std::string_view path, std::uint64_t line) {
  auto it = scenes.find(path);
  if (it == scenes.end()) return {};
  const SceneLineRange* best = nullptr;
  for (const SceneLineRange& scene : it->second) {
    if (scene.first_line > line || scene.last_line < line) continue;
    if (best == nullptr || scene.first_line >= best->first_line) best = &scene;
  }
  return best ? best->name : std::string();
}

// The keys must stay the same as the names in read_entry's field table, or a written baseline
// can't be read back.
void write_entry(json::Writer& out, const BaselineEntry& entry) {
  out.begin_object();
  out.key("rule_id").string(entry.rule_id);
  out.key("path").string(entry.path);
  out.key("scene").string(entry.scene);
  out.key("token_hash").string(entry.token_hash);
  out.end_object();
}

// The callback's case numbers are positions in kFields, so the table and the switch have to be
// changed together.
bool read_entry(json::Reader& in, BaselineEntry& entry) {
  static constexpr json::FieldSpec kFields[] = {{"rule_id"}, {"path"}, {"scene"}, {"token_hash"}};
  static constexpr json::RecordSpec kSpec{"struct BaselineEntry", kFields};
  return in.read_record(kSpec, [&](std::size_t field) {
    switch (field) {
      case 0: return in.read_string(entry.rule_id);
      case 1: return in.read_string(entry.path);
      case 2: return in.read_string(entry.scene);
      default: return in.read_string(entry.token_hash);
    }
  });
}

// The parsed text before its version and marker are judged; read_baseline does that once the whole
// document has been read.
struct Document {
  std::uint64_t schema_version = 0;
  std::optional<std::string> scene_attribution;
  std::vector<BaselineEntry> entries;
};

bool read_document(json::Reader& in, Document& doc) {
  using json::Presence;
  static constexpr json::FieldSpec kFields[] = {
      {"schema_version"}, {"scene_attribution", Presence::Defaulted}, {"entries"}};
  static constexpr json::RecordSpec kSpec{"struct BaselineDocument", kFields};
  return in.read_record(kSpec, [&](std::size_t field) {
    switch (field) {
      case 0: return in.read_u64(doc.schema_version);
      case 1: {
        // A null marker ends up like a missing one: the optional stays empty, and read_baseline
        // reports the attribution as absent.
        bool present = false;
        if (!in.read_option(present)) return false;
        if (!present) {
          doc.scene_attribution.reset();
          return true;
        }
        std::string text;
        if (!in.read_string(text)) return false;
        doc.scene_attribution = std::move(text);
        return true;
      }
      default:
        doc.entries.clear();
        return in.read_seq([&] {
          BaselineEntry entry;
          if (!read_entry(in, entry)) return false;
          doc.entries.push_back(std::move(entry));
          return true;
        });
    }
  });
}

// What the token hash reads of one file, built once however many findings the file has: its
// significant tokens grouped by start line, the hashed bytes of each line asked for, and the
// hash of each window asked for. A window is hashed once and a token's kind text (a long hex
// literal turned into decimal) made once, so a file with many findings stays linear.
class FileHashes {
 public:
  explicit FileHashes(const SourceTokens& source) : source_(source) {
    std::size_t line = 0;  // index into line_starts of the current token's line
    const auto& starts = source.line_starts;
    for (std::size_t i = 0; i < source.tokens.size(); ++i) {
      const python::Token& token = source.tokens[i];
      if (!is_significant(token)) continue;
      // Tokens come in text order, so the line only moves forward.
      while (line + 1 < starts.size() && starts[line + 1] <= token.start) ++line;
      // The index counts from zero, while lines_ holds line numbers that count from one.
      const std::uint64_t number = line + 1;
      if (lines_.empty() || lines_.back() != number) {
        lines_.push_back(number);
        first_.push_back(static_cast<std::uint32_t>(significant_.size()));
      }
      significant_.push_back(static_cast<std::uint32_t>(i));
    }
    // The closing entry lets line_bytes read first_[index + 1] for the last line as well.
    first_.push_back(static_cast<std::uint32_t>(significant_.size()));
  }

  std::string hash(std::uint64_t line) {
    // The significant lines of the window, ascending: the nearest below, the line itself when
    // it holds a significant token, the nearest above. Tokens come in line order.
    Key window{kNone, kNone, kNone};
    std::size_t count = 0;
    auto at = static_cast<std::size_t>(std::lower_bound(lines_.begin(), lines_.end(), line) -
                                       lines_.begin());
    if (at > 0) window[count++] = at - 1;
    if (at < lines_.size() && lines_[at] == line) window[count++] = at++;
    if (at < lines_.size()) window[count++] = at;
    // Unused slots keep kNone, so a shorter window can't share a key with a full one. Different
    // lines may share a window: 6 and 7 in the example above do.
    auto [cached, inserted] = windows_.try_emplace(window);
    if (inserted) {
      util::Fnv1a64 hash;
      // An empty window feeds nothing, which gives the same text as token_hash without a source.
      for (std::size_t i = 0; i < count; ++i) hash.update(line_bytes(window[i]));
      cached->second = util::fnv1a64_text(hash.value());
    }
    return cached->second;
  }

 private:
  static constexpr std::size_t kNone = SIZE_MAX;
  using Key = std::array<std::size_t, 3>;

  // The hash input of the tokens of one significant line: kind text, 0, source text, 0 each.
  const std::string& line_bytes(std::size_t index) {
    // Neighbouring windows overlap, so a line's bytes are kept for reuse. The returned reference
    // stays valid when the map grows, as unordered_map doesn't move its elements.
    auto [cached, inserted] = bytes_.try_emplace(index);
    if (!inserted) return cached->second;
    std::string& out = cached->second;
    const std::string_view text = source_.text;
    for (std::uint32_t k = first_[index]; k < first_[index + 1]; ++k) {
      const python::Token& token = source_.tokens[significant_[k]];
      out += token_kind_text(text, token);
      out += '\0';
      // Offsets are cut to the text, so substr can't throw and clamp's lower bound never exceeds
      // its upper one. In a text of 10 bytes, a token from 8 to 12 gives 2 bytes and one starting
      // at 15 gives none.
      const std::size_t start = std::min<std::size_t>(token.start, text.size());
      const std::size_t end = std::clamp<std::size_t>(token.end, start, text.size());
      out.append(text.substr(start, end - start));
      out += '\0';
    }
    return out;
  }

  // Only a reference: the source must outlive this object.
  const SourceTokens& source_;
  std::vector<std::uint64_t> lines_;        // distinct start lines of significant tokens
  std::vector<std::uint32_t> first_;        // per line, its first entry in significant_; one more
  std::vector<std::uint32_t> significant_;  // token indexes of the significant tokens
  // Keyed by position in lines_, not by line number.
  std::unordered_map<std::size_t, std::string> bytes_;
  // An ordered map, because the standard library has no hash for std::array.
  std::map<Key, std::string> windows_;
};

// Derives the entries of one run and keeps the per-file tables between findings. It stores views,
// references and addresses of the sources and scenes, so these must stay in place while it lives.
class EntryDeriver {
 public:
  EntryDeriver(std::span<const SourceTokens> sources, const SceneTable& scenes)
      : sources_(sources), scenes_(scenes) {}

  BaselineEntry entry(const rules::Diagnostic& d) {
    const std::uint64_t line = d.span.start.line;
    // The entry stores the display path; the tokens and scenes are the finding's own file's,
    // which another file whose name shows alike must not stand in for.
    const std::string_view file = rules::file_key(d);
    BaselineEntry e{d.rule_id, d.path, scene_of(scenes_, file, line), {}};
    const SourceTokens* source = find_source(file);
    e.token_hash = source ? hashes_of(*source).hash(line) : token_hash(nullptr, line);
    return e;
  }

 private:
  // The first source with that file key.
  const SourceTokens* find_source(std::string_view file) {
    // Filled on the first lookup. try_emplace keeps the earlier source when two have the same key,
    // and a non-empty byte path takes precedence over the display path as that key.
    if (by_path_.empty()) {
      for (const SourceTokens& source : sources_) {
        by_path_.try_emplace(source.byte_path.empty() ? source.display_path : source.byte_path,
                             &source);
      }
    }
    auto it = by_path_.find(file);
    return it == by_path_.end() ? nullptr : it->second;
  }

  // Builds a file's tables at its first finding. Map nodes don't move, so the reference survives
  // later insertions.
  FileHashes& hashes_of(const SourceTokens& source) {
    auto it = files_.find(&source);
    if (it == files_.end()) it = files_.try_emplace(&source, source).first;
    return it->second;
  }

  std::span<const SourceTokens> sources_;
  const SceneTable& scenes_;
  std::unordered_map<std::string_view, const SourceTokens*> by_path_;
  std::map<const SourceTokens*, FileHashes> files_;
};

}  // namespace

// This text goes into the token hash, so a change in its format makes recorded entries stop
// matching. The literals 0x10 and 16 have the same kind text, yet hash differently because the
// source text is hashed too.
std::string token_kind_text(std::string_view text, const python::Token& token) {
  std::string_view source = python::token_text(text, token);
  switch (token.kind) {
    case TokenKind::Name: return fmt::format("Name {{ name: {} }}", util::quote_text(source));
    case TokenKind::Int:
      return fmt::format("Int {{ value: {} }}", python::integer_literal_decimal(source));
    case TokenKind::Float:
      return fmt::format("Float {{ value: {} }}",
                         util::debug_float(python::float_literal_value(source)));
    case TokenKind::Complex:
      // An imaginary literal such as 2j has no real part, so that part is fixed at zero.
      return fmt::format("Complex {{ real: {}, imag: {} }}", util::debug_float(0.0),
                         util::debug_float(python::float_literal_value(source)));
    case TokenKind::String: {
      python::StringTokenParts parts = python::string_token_parts(text, token);
      return fmt::format("String {{ value: {}, kind: {}, triple_quoted: {} }}",
                         util::quote_text(parts.body), util::enum_name(parts.kind),
                         parts.triple_quoted);
    }
    default: return std::string(python::token_kind_name(token.kind));
  }
}

// Builds the file's tables for a single question; EntryDeriver is the way to ask about many lines.
std::string token_hash(const SourceTokens* source, std::uint64_t line) {
  if (source == nullptr) return util::fnv1a64_text(util::Fnv1a64().value());
  return FileHashes(*source).hash(line);
}

BaselineEntry baseline_entry(const rules::Diagnostic& diagnostic,
                             std::span<const SourceTokens> sources, const SceneTable& scenes) {
  return EntryDeriver(sources, scenes).entry(diagnostic);
}

std::string write_baseline(std::span<const rules::Diagnostic> diagnostics,
                           std::span<const SourceTokens> sources, const SceneTable& scenes) {
  EntryDeriver deriver(sources, scenes);
  std::vector<BaselineEntry> entries;
  entries.reserve(diagnostics.size());
  for (const rules::Diagnostic& d : diagnostics) entries.push_back(deriver.entry(d));
  // Makes the text independent of the order of the findings. Equal entries are kept as repeats,
  // which read_baseline adds up.
  std::stable_sort(entries.begin(), entries.end());

  std::string text;
  json::Writer out(text, json::Writer::Layout::Pretty, "  ");
  out.begin_object();
  out.key("schema_version").unsigned_int(kSchemaVersion);
  out.key("scene_attribution").string(kAttributed);
  out.key("entries").begin_array();
  for (const BaselineEntry& entry : entries) write_entry(out, entry);
  out.end_array();
  out.end_object();
  text += '\n';
  return text;
}

// Checks run from syntax to version to marker, and the first failure is the one reported.
Result<BaselineCounts, std::string> read_baseline(std::string_view text) {
  Document doc;
  auto read = json::read_document(text, [&](json::Reader& in) { return read_document(in, doc); });
  if (!read.ok()) {
    return make_err(fmt::format("not a valid baseline file: {}", read.error().to_string()));
  }
  if (doc.schema_version != kSchemaVersion) {
    return make_err(
        fmt::format("unsupported baseline schema_version {} (this build reads version {})",
                    doc.schema_version, kSchemaVersion));
  }
  if (doc.scene_attribution && *doc.scene_attribution != kAttributed) {
    return make_err(fmt::format(
        "unsupported baseline scene_attribution {} (this build reads {} or an absent marker)",
        util::quote_text(*doc.scene_attribution), util::quote_text(kAttributed)));
  }
  BaselineCounts counts;
  counts.attribution_absent = !doc.scene_attribution.has_value();
  // Three equal entries become one key with count 3. The local document isn't used afterwards, so
  // its entries can be moved from.
  for (BaselineEntry& entry : doc.entries) ++counts.counts[std::move(entry)];
  return counts;
}

std::vector<rules::Diagnostic> apply_baseline(const BaselineCounts& baseline,
                                              std::vector<rules::Diagnostic> diagnostics,
                                              std::span<const SourceTokens> sources,
                                              const SceneTable& scenes) {
  // A copy to spend from, since the caller's baseline must not change.
  auto counts = baseline.counts;
  // Uses up one recorded occurrence. With a count of 2 and three equal findings, the first two are
  // hidden and the third is kept.
  auto take = [&counts](const BaselineEntry& entry) {
    auto it = counts.find(entry);
    if (it == counts.end() || it->second == 0) return false;
    --it->second;
    return true;
  };
  EntryDeriver deriver(sources, scenes);
  std::vector<rules::Diagnostic> kept;
  for (rules::Diagnostic& d : diagnostics) {
    BaselineEntry entry = deriver.entry(d);
    if (take(entry)) continue;
    // Without the marker, a recorded entry may lack its scene, so a finding inside a scene gets a
    // second try with the scene cleared. The full entry goes first, so the scene-less count is
    // spent only when needed.
    if (baseline.attribution_absent && !entry.scene.empty()) {
      entry.scene.clear();
      if (take(entry)) continue;
    }
    kept.push_back(std::move(d));
  }
  return kept;
}

std::string cannot_use_error(std::string_view path, std::string_view reason) {
  return fmt::format("cannot use baseline {}: {}", path, reason);
}

}  // namespace vesk::reporting::baseline
