#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "diagnostics/diagnostic.hpp"
#include "python/ast.hpp"
#include "python/token.hpp"

namespace vesk::source {
struct SourceFile;
}

// The target-python syntax gate. The parser always reads the 3.12 grammar, so constructs newer
// than the configured target parse without complaint; the gate finds them afterwards in the
// syntax tree, the token stream and the raw text of f-strings, and reports each as an MLC000.
// A gated file keeps its tree and is analyzed as usual.
namespace vesk::frontend::features {

struct PythonVersion {
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  bool operator==(const PythonVersion&) const = default;
};

enum class GatedFeature : std::uint8_t {
  AsyncOutsideAsyncDef,          // 3.7
  AssignmentExpression,          // 3.8
  PositionalOnlyParameters,      // 3.8
  FStringSelfDocumenting,        // 3.8
  RelaxedDecorator,              // 3.9
  ParenthesizedContextManagers,  // 3.9
  MatchStatement,                // 3.10
  ExceptStar,                    // 3.11
  StarredSubscriptOrAnnotation,  // 3.11
  TypeAliasStatement,            // 3.12
  TypeParameterList,             // 3.12
  FStringExpressionEscape,       // 3.12
};

// The words that name the feature in messages.
std::string_view feature_text(GatedFeature feature);
// The first Python 3 minor version that accepts the feature.
std::uint32_t feature_minimum_minor(GatedFeature feature);

// One gated construct: the byte range [start, end) of the file's text.
struct GatedSyntax {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  GatedFeature feature = GatedFeature::AsyncOutsideAsyncDef;
  bool operator==(const GatedSyntax&) const = default;
};

// "MAJOR.MINOR": two non-empty runs of ASCII digits, each within 32 bits.
std::optional<PythonVersion> parse_python_version(std::string_view text);

// Every construct of the file that a Python major.minor cannot run, sorted by start, then end
// (hits with the same range keep the order tree walk, then token scan).
std::vector<GatedSyntax> scan_gated_syntax(std::span<const python::Token> tokens,
                                           std::string_view text, const python::Module& module,
                                           std::uint32_t major, std::uint32_t minor);

// The MLC000 findings of one file for the configured target-python text; none when the text is
// not a version or the file has no syntax tree.
std::vector<rules::Diagnostic> gate_syntax(const source::SourceFile& file,
                                           std::string_view target_python);

// The MLC000 finding of one hit.
rules::Diagnostic gated_syntax_diagnostic(const source::SourceFile& file, const GatedSyntax& hit,
                                          std::string_view target_python);

// Below 3.7, appends to a parse failure's message a note that the source may be older Python
// where `async` and `await` were still names, when its line (or else the message) mentions one
// of them as a word.
void add_async_keyword_note(const source::SourceFile& file, std::string_view target_python,
                            rules::Diagnostic& load_error);

}  // namespace vesk::frontend::features
