/*
 * Builds the diagnostics that the report tests feed to the formatters. One function fills the
 * required fields, and the ready-made MLC001 finding builds on it and adds an explanation.
 */
#pragma once

// Builders of diagnostics for the report tests.

#include <string>

#include "diagnostics/diagnostic.hpp"

namespace vesk::testing {

inline rules::Diagnostic diagnostic(std::string rule_id, rules::Severity severity, std::string path,
                                    source::SourceSpan span, std::string message) {
  // Evidence, explanation, fix and applicable profiles keep their defaults, so a test sets just
  // the ones it is about.
  rules::Diagnostic d;
  d.rule_id = std::move(rule_id);
  d.severity = severity;
  d.confidence = rules::Confidence::Certain;
  d.path = std::move(path);
  d.span = span;
  d.message = std::move(message);
  return d;
}

inline source::SourceSpan span(std::uint64_t line, std::uint64_t column, std::uint64_t end_line,
                               std::uint64_t end_column) {
  return {{line, column}, {end_line, end_column}};
}

// The MLC001 finding of a malformed suppression comment spanning "# vesk: ignore" on line 1.
inline rules::Diagnostic malformed_suppression(std::string path = "a.py") {
  // The quoted text is 14 characters long and the end column is one past the last, hence 15.
  auto d = diagnostic("MLC001", rules::Severity::Warning, std::move(path), span(1, 1, 1, 15),
                      "malformed suppression comment; expected `vesk: ignore[RULE, ...]` or "
                      "`vesk: file-ignore[RULE, ...]`");
  d.explanation = "Invalid suppression comments never suppress diagnostics.";
  return d;
}

}  // namespace vesk::testing
