/*
 * Renders diagnostics as text, choosing the renderer from the requested format. The concise, full
 * and GitHub forms are built here by appending to one string, while the rich, JSON and SARIF forms
 * are handed to their own writers. Text taken from a diagnostic passes through an escaping step
 * before it is appended, because the concise and GitHub forms rely on one line per finding. The
 * full form starts each finding with its concise line, so a change to that line shows in both.
 */
#include "reporting/report.hpp"

#include <algorithm>
#include <iterator>

#include <fmt/format.h>

#include "reporting/json.hpp"
#include "reporting/rich.hpp"
#include "reporting/sarif.hpp"
#include "util/control_escape.hpp"
#include "util/json.hpp"

namespace vesk::reporting {

namespace {

using util::append_control_escaped;

void append_concise_line(std::string& out, const rules::Diagnostic& d) {
  // A line feed in a path would split the line and could forge a finding.
  util::append_line_escaped(out, d.path);
  fmt::format_to(std::back_inserter(out), ":{}:{}: ", d.span.start.line, d.span.start.column);
  append_control_escaped(out, d.rule_id);
  out += ' ';
  out += util::enum_name(d.severity);
  out += ' ';
  append_control_escaped(out, d.message);
  out += '\n';
}

// Lines split at line feeds; a CR before a LF goes with it; a final LF adds no empty line.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t lf = text.find('\n', start);
    if (lf == std::string_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    std::size_t end = lf;
    // Without the `end > start` test, a text that begins with a line feed would read the byte
    // before its start. "a\r\nb\n" gives "a" and "b", while a CR with no LF after it stays in its
    // line. The views point into `text`, which has to outlive them.
    if (end > start && text[end - 1] == '\r') --end;
    lines.push_back(text.substr(start, end - start));
    start = lf + 1;
  }
  return lines;
}

// Builds a new string in a single pass, so a replacement that itself contains `from`, such as
// "%25" for '%', is not replaced again.
void replace_all(std::string& text, char from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == from) {
      out += to;
    } else {
      out += c;
    }
  }
  text = std::move(out);
}

std::string_view github_level(rules::Severity severity) {
  switch (severity) {
    case rules::Severity::Error: return "error";
    case rules::Severity::Warning: return "warning";
    case rules::Severity::Info: return "notice";
  }
  // Reached only by a value outside the enumerators, which is reported at the highest level.
  return "error";
}

}  // namespace

std::string write_diagnostics(reporting::OutputFormat format,
                              std::span<const rules::Diagnostic> diagnostics,
                              const ReportContext& context) {
  using reporting::OutputFormat;
  switch (format) {
    case OutputFormat::Concise: return render_concise(diagnostics);
    case OutputFormat::Rich:
      // Diagnostics read back from the cache limit the snippet reader to files inside the root;
      // those of a fresh run may show any file.
      return rich::render_rich(
          diagnostics, context.root, context.plain, context.files_checked,
          context.from_cache ? rich::SnippetFiles::InsideRoot : rich::SnippetFiles::Any);
    case OutputFormat::Full: return render_full(diagnostics);
    case OutputFormat::Json: return json::write_json_report(diagnostics, context);
    case OutputFormat::Sarif: return sarif::write_sarif(diagnostics, context.tool_version);
    case OutputFormat::Github: return render_github(diagnostics);
  }
  // An unknown format value falls back to the concise form instead of failing.
  return render_concise(diagnostics);
}

std::string render_concise(std::span<const rules::Diagnostic> diagnostics) {
  std::string out;
  for (const auto& d : diagnostics) append_concise_line(out, d);
  return out;
}

std::string render_full(std::span<const rules::Diagnostic> diagnostics) {
  std::string out;
  for (const auto& d : diagnostics) {
    append_concise_line(out, d);
    if (d.explanation) {
      for (std::string_view line : split_lines(*d.explanation)) {
        out += "    ";
        append_control_escaped(out, line);
        out += '\n';
      }
    }
    // Pointers are sorted rather than the members, so the diagnostic stays unchanged and no JSON
    // value is copied.
    std::vector<const util::json::Object::Member*> evidence;
    evidence.reserve(d.evidence.size());
    for (const auto& member : d.evidence) evidence.push_back(&member);
    // Ordering by key makes the output independent of the order in which a rule added its
    // evidence; the stable sort keeps equal keys in that order.
    std::stable_sort(evidence.begin(), evidence.end(),
                     [](const auto* a, const auto* b) { return a->first < b->first; });
    for (const auto* member : evidence) {
      // One line each; values name files and quote source text.
      out += "    evidence.";
      util::append_line_escaped(out, member->first);
      out += ": ";
      util::append_line_escaped(
          out, util::json::to_compact(member->second, util::json::KeyOrder::Sorted));
      out += '\n';
    }
    if (!d.applicable_profiles.empty()) {
      out += "    applies to profiles: ";
      for (std::size_t i = 0; i < d.applicable_profiles.size(); ++i) {
        if (i > 0) out += ", ";
        append_control_escaped(out, d.applicable_profiles[i]);
      }
      out += '\n';
    }
  }
  return out;
}

std::string render_github(std::span<const rules::Diagnostic> diagnostics) {
  std::string out;
  for (const auto& d : diagnostics) {
    // The path and rule id sit among the command's properties, where ',' and ':' are separators,
    // so they get the stricter escaping; the message after the last "::" needs only the data
    // escaping.
    fmt::format_to(std::back_inserter(out),
                   "::{} file={},line={},col={},endLine={},endColumn={},title={}::{}\n",
                   github_level(d.severity), escape_github_property(d.path), d.span.start.line,
                   d.span.start.column, d.span.end.line, d.span.end.column,
                   escape_github_property(d.rule_id), escape_github_data(d.message));
  }
  return out;
}

namespace {

// Carriage returns and line feeds get the workflow commands' own escapes; the other controls
// not kept get ours.
std::string github_escaped(std::string out) {
  // The percent sign has to go first: done last, it would turn the "%0D" made for a carriage
  // return into "%250D".
  replace_all(out, '%', "%25");
  replace_all(out, '\r', "%0D");
  replace_all(out, '\n', "%0A");
  return out;
}

}  // namespace

std::string escape_github_data(std::string_view text) {
  // Line breaks are kept by the control escaping so that github_escaped can still find them and
  // write "%0D" and "%0A".
  return github_escaped(util::escape_control_characters(text, util::KeepLayout::TabAndLineBreaks));
}

std::string escape_github_property(std::string_view text) {
  // A property names a file or a title, shown on one line: a tab or a bidirectional control in
  // it is escaped as the other controls are.
  std::string out = github_escaped(util::escape_line(text, util::KeepLayout::LineBreaks));
  // These come after the percent step for the same reason, so "a:b,50%" becomes "a%3Ab%2C50%25".
  replace_all(out, ',', "%2C");
  replace_all(out, ':', "%3A");
  return out;
}

}  // namespace vesk::reporting
