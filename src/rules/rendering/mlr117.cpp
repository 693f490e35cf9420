/*
 * Reports `register_font` calls written as bare statements, where the context manager is created
 * but never entered. Calls that resolve to that one function are looked up by source range in the
 * table of call uses, which tells a bare statement from other uses. When the call is the first
 * thing on its line, a fix is attached that turns it into a `with` block with `pass` as its body.
 */
#include "knowledge/api_facts.hpp"
#include "rules/builders.hpp"
#include "rules/context.hpp"
#include "rules/rendering/literals.hpp"
#include "rules/rendering/rendering.hpp"
#include "source/source_file.hpp"
#include "util/unicode.hpp"

namespace vesk::rules::rendering {

static std::vector<Diagnostic> check(const RuleContext& context);
namespace {

constexpr std::string_view kCapabilities[] = {"qualified-calls"};
constexpr RuleMetadata kMetadata{
    .id = "MLR117",
    .title = "register_font() context manager is called without `with`",
    .required_capabilities = kCapabilities,
    .supersedes = {},
    .implementation_phase = 1,
    .minimum_confidence = Confidence::High,
    .default_severity = Severity::Error,
    .default_enabled = true,
    .status = RuleStatus::Implemented,
    .checks = check_once<check>,
};

using knowledge::api::kRegisterFont;

}  // namespace

const RuleMetadata& Mlr117::metadata() const { return kMetadata; }

// Needs no knowledge profile: the one function it looks for is named in full.
static std::vector<Diagnostic> check(const RuleContext& context) {
  using frontend::names::CallUse;
  std::vector<Diagnostic> out;
  // The finding does not depend on a renderer, so it is filed under all profiles.
  const auto profiles = all_profiles(context.config);
  const auto& uses = context.queries().call_uses();
  for (const auto& call : context.queries().calls()) {
    // The callee must have exactly one candidate: a name that could also mean another function is
    // skipped, as is one that resolves to nothing.
    if (call.callee.candidates.size() != 1 || call.callee.candidates.front() != kRegisterFont) {
      continue;
    }
    // The key is the file with the exact start and end of the call. A call with no entry is
    // skipped, and so is one whose value is used, as in `cm = register_font(...)`.
    const auto use = uses.find({call.file, call.range.start, call.range.end});
    if (use == uses.end() || use->second.use.kind != CallUse::Kind::ExpressionStatement) continue;
    const source::SourceFile& file = context.sources.file(call.file);
    util::json::Object evidence;
    evidence.insert_or_assign("function", std::string(kRegisterFont));
    // Stays empty when the call does not start its line; the diagnostic is still given, only
    // without an edit.
    std::optional<Fix> fix;
    const auto start = file.position_at(call.range.start);
    const std::string_view indentation =
        leading_whitespace(file.line_text(start.line));
    // The column is 1-based, so a call behind four spaces that starts its line is at column 5,
    // which is 4 + 1. In `x = 1; register_font(...)` the column is larger and no fix is built,
    // since a `with` block cannot follow another statement on one line. The indentation is counted
    // in Unicode scalars, not bytes, and is reused in front of `pass` with four more spaces.
    if (util::count_scalars(indentation) + 1 == start.column) {
      // A statement after `;` on the same line moves into the block with the call.
      fix = Fix{Applicability::Unsafe,
                "Wrap the call in `with register_font(...):`. Unsafe: the statements that use "
                "the font must be moved inside the block.",
                {TextEdit{file.display_path,
                          {start, file.position_at(call.range.end)},
                          "with " + std::string(file.slice(call.range.start, call.range.end)) +
                              ":\n" + std::string(indentation) + "    pass"}}};
    }
    out.push_back(make_diagnostic_explicit(
        kMetadata, file, call.range.start, call.range.end, Confidence::High,
        "`register_font(...)` called as a bare statement registers nothing; wrap it in a `with` "
        "block",
        "register_font is a @contextmanager generator: calling it only creates the context "
        "object. The font is registered on __enter__ and unregistered on __exit__, so a bare "
        "call has no effect and the font is never available to Text.",
        std::move(evidence), profiles, std::move(fix)));
  }
  return out;
}

}  // namespace vesk::rules::rendering
