/*
 * Builds the finding for a file-level problem: the kind alone fixes rule ID and severity, while
 * place and texts come from the caller.
 */
#include "diagnostics/file_findings.hpp"

#include <utility>

namespace vesk::rules {

Diagnostic file_finding(FileFinding kind, std::string path, source::SourceSpan span,
                        std::string message, std::string_view explanation) {
  Diagnostic d;
  const bool unanalyzable = kind == FileFinding::Mlc000;
  d.rule_id = unanalyzable ? "MLC000" : "MLC001";
  d.severity = unanalyzable ? Severity::Error : Severity::Warning;
  d.confidence = Confidence::Certain;
  d.path = std::move(path);
  d.span = span;
  d.message = std::move(message);
  // An empty explanation still counts as present, so it is written to JSON.
  d.explanation = std::string(explanation);
  return d;
}

}  // namespace vesk::rules
