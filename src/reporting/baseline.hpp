#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "diagnostics/diagnostic.hpp"
#include "python/token.hpp"
#include "util/result.hpp"

namespace vesk::reporting::baseline {

// One recorded finding, identified without line numbers.
struct BaselineEntry {
  std::string rule_id;
  std::string path;
  std::string scene;       // qualified name of the innermost scene class; empty outside one
  std::string token_hash;  // "fnv1a64:" and 16 lower-case hex digits

  // Field by field, each byte by byte.
  friend auto operator<=>(const BaselineEntry&, const BaselineEntry&) = default;
};

struct BaselineCounts {
  std::map<BaselineEntry, std::uint64_t> counts;
  bool attribution_absent = false;  // the file has no (or a null) scene_attribution
};

// A scene class of a file: the lines of its class statement and its qualified name.
struct SceneLineRange {
  std::uint64_t first_line = 0;
  std::uint64_t last_line = 0;
  std::string name;
};

// File key (rules::file_key) -> that file's scene classes, sorted by first line, last line, name.
using SceneTable = std::map<std::string, std::vector<SceneLineRange>, std::less<>>;

// What the baseline reads of one loaded file.
struct SourceTokens {
  std::string_view display_path;
  std::string_view text;  // decoded text
  std::span<const std::uint32_t> line_starts;
  std::span<const python::Token> tokens;
  std::string_view byte_path{};  // the file's own bytes where its display path replaced some
};

// The name by which the token hash knows a token: "Def", "Lpar", `Name { name: "x" }`,
// `Int { value: 16 }`, `String { value: "a", kind: String, triple_quoted: false }`, ...
std::string token_kind_text(std::string_view text, const python::Token& token);

// FNV-1a-64 over the kind text and source text (each followed by a 0 byte) of every
// significant token starting on `line` or on the nearest lines above and below that start one.
// Without a source, the hash of the empty input.
std::string token_hash(const SourceTokens* source, std::uint64_t line);

// The entry of one finding. Its source is the first one of the finding's file (display path and
// byte path, rules::file_key); there may be none.
BaselineEntry baseline_entry(const rules::Diagnostic& diagnostic,
                             std::span<const SourceTokens> sources, const SceneTable& scenes);

// The whole file text (pretty JSON, two-blank indent, final line feed), one entry per finding,
// entries sorted.
std::string write_baseline(std::span<const rules::Diagnostic> diagnostics,
                           std::span<const SourceTokens> sources, const SceneTable& scenes);

// Reads a baseline file's text; the error is the reason why it cannot be used.
Result<BaselineCounts, std::string> read_baseline(std::string_view text);

// The findings that no recorded entry matches, in their order; each entry hides as many
// findings as it was recorded.
std::vector<rules::Diagnostic> apply_baseline(const BaselineCounts& baseline,
                                              std::vector<rules::Diagnostic> diagnostics,
                                              std::span<const SourceTokens> sources,
                                              const SceneTable& scenes);

// The message "cannot use baseline {path as written}: {reason}".
std::string cannot_use_error(std::string_view path, std::string_view reason);

}  // namespace vesk::reporting::baseline
