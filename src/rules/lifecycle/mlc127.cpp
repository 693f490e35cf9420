/*
 * Reports a name passed more than once to a single family call and, where the text allows it,
 * offers to delete the redundant argument. Arguments are visited from left to right, and `seen`
 * maps a name to the index of its latest occurrence, against which a repeat is compared.
 * `may_rebind_between` rules out pairs that may denote different objects, and `is_plain_separator`
 * decides whether the text can be cut. The finding marks the later occurrence, while the fix
 * removes the earlier one.
 */
#include <fmt/format.h>

#include <algorithm>
#include <map>

#include "python/token.hpp"
#include "rules/builders.hpp"
#include "rules/context.hpp"
#include "rules/lifecycle/calls.hpp"
#include "rules/lifecycle/lifecycle.hpp"
#include "rules/lifecycle/membership.hpp"
#include "source/source_file.hpp"
#include "util/unicode.hpp"

namespace vesk::rules::lifecycle {

static std::vector<Diagnostic> check(const RuleContext& context);
namespace {

constexpr std::string_view kCapabilities[] = {"qualified-calls"};
constexpr RuleMetadata kMetadata{
    .id = "MLC127",
    .title = "Duplicate child passed twice in one add() / VGroup() / Group()",
    .required_capabilities = kCapabilities,
    .supersedes = {},
    .implementation_phase = 1,
    .minimum_confidence = Confidence::Certain,
    .default_severity = Severity::Info,
    .default_enabled = true,
    .status = RuleStatus::Implemented,
    .checks = check_once<check>,
};

// Only white space and exactly one comma.
bool is_plain_separator(std::string_view gap) {
  int commas = 0;
  // Decodes whole characters, so white space outside ASCII is recognized too. A comment in the
  // gap, as in `, # note`, fails on the `#`, which keeps the fix from deleting it.
  for (const char32_t c : util::Utf8View(gap)) {
    if (c == U',') {
      ++commas;
    } else if (!util::is_white_space(c)) {
      return false;
    }
  }
  return commas == 1;
}

// Whether code between two arguments may bind `name` anew, so that its two occurrences need not
// name one object: an assignment expression to it, or any call (a helper may rebind a global).
bool may_rebind_between(const source::SourceFile& file,
                        const frontend::ProjectQueries& queries,
                        const frontend::names::CallSite& call, std::uint32_t start,
                        std::uint32_t end, std::string_view name) {
  // The binary search relies on the tokens being sorted by start offset. It finds the first token
  // at or after `start`, which the caller sets to the end of the earlier argument.
  const auto first = std::lower_bound(
      file.tokens.begin(), file.tokens.end(), start,
      [](const python::Token& token, std::uint32_t offset) { return token.start < offset; });
  // Stops at the first token that reaches past `end`, the start of the later argument, so just the
  // code between the two is examined.
  for (auto it = first; it != file.tokens.end() && it->end <= end; ++it) {
    // `it != first` must precede the use of `it - 1`, which could otherwise step before the token
    // list or outside the gap. In `VGroup(a, (a := b), a)`, the token before `:=` is `a`, so the
    // two plain uses are not treated as one object.
    if (it->kind == python::TokenKind::ColonEqual && it != first &&
        file.slice((it - 1)->start, (it - 1)->end) == name) {
      return true;
    }
  }
  // One call in the gap is enough: `VGroup(a, make(), a)` gives no finding.
  return !queries.calls_within(call.file, start, end).empty();
}

}  // namespace

const RuleMetadata& Mlc127::metadata() const { return kMetadata; }

static std::vector<Diagnostic> check(const RuleContext& context) {
  std::vector<Diagnostic> out;
  for (const auto& [call, family, positional] : membership::family_calls(context)) {
    const source::SourceFile& file = context.sources.file(call.file);
    // Created anew for each family call, so the same name in two separate calls is no duplicate.
    // The keys are views into the source text, which must outlive the map.
    std::map<std::string_view, std::size_t> seen;
    for (std::size_t i = 0; i < positional.size(); ++i) {
      const auto& argument = positional[i];
      // Other kinds of argument are skipped but still advance `i`, so the stored indexes address
      // `positional` directly.
      if (argument.value.kind != frontend::names::ArgumentValue::Kind::NameRef) continue;
      const std::string_view text = file.slice(argument.range.start, argument.range.end);
      const auto earlier_index = seen.find(text);
      if (earlier_index != seen.end() &&
          may_rebind_between(file, context.queries(), call,
                             positional[earlier_index->second].range.end, argument.range.start,
                             text)) {
        // Not known to be the same object twice: start over from this occurrence.
        seen.insert_or_assign(text, i);
        // Leaves before the report but after the update, so a third occurrence is compared with
        // this one.
        continue;
      }
      if (earlier_index != seen.end()) {
        util::json::Object evidence;
        evidence.insert_or_assign("candidates", candidate_names(call));
        evidence.insert_or_assign("duplicate_name", text);
        Diagnostic finding =
            make_diagnostic(kMetadata, context, file, argument.range.start, argument.range.end,
                            fmt::format("Remove the duplicate `{}` from this {} call: Manim warns "
                                        "and ignores repeated children of a "
                                        "single add.",
                                        text, membership::family_text(family)),
                            "`Mobject.add` skips children that are already in the family and only "
                            "emits a runtime warning, so the "
                            "second occurrence has no effect; the duplicate argument is dead "
                            "weight and usually signals a typo "
                            "(DESIGN §3.4).",
                            std::move(evidence));
        // `Mobject.add` keeps the last occurrence of a repeated child, so the fix removes the
        // nearest earlier one with the separator after it: the family's order stays as it was.
        const auto& earlier = positional[seen.at(text)];
        // The index is in range because the earlier occurrence lies before `i`, so one past it is
        // at most `i`. For `VGroup(a, b, a)`, `earlier` is 0 and `next` is 1; cutting from the
        // start of one to the start of the other leaves `VGroup(b, a)`.
        const auto& next = positional[seen.at(text) + 1];
        // The order test keeps `slice` from receiving a reversed range and must come first. If
        // either test fails, the finding is still reported, without a fix.
        if (earlier.range.end <= next.range.start &&
            is_plain_separator(file.slice(earlier.range.end, next.range.start))) {
          finding.fix = Fix{Applicability::Safe,
                            fmt::format("Remove the duplicate `{}` argument", text),
                            {TextEdit{file.display_path,
                                      {file.position_at(earlier.range.start),
                                       file.position_at(next.range.start)},
                                      ""}}};
        }
        out.push_back(std::move(finding));
      }
      // Updated after the report, since the fix above still needs the earlier index. `VGroup(a, a,
      // a)` gives two findings whose edits remove the first and the second `a`, so the cuts do not
      // overlap.
      seen.insert_or_assign(text, i);
    }
  }
  return out;
}

}  // namespace vesk::rules::lifecycle
