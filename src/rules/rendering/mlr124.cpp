/*
 * Finds calls of Manim's plain Text class whose literal text holds Pango markup tags, and warns
 * that the tags will show on screen. Each call goes through a chain of filters, from the resolved
 * target to the text literal to the tag search, and is dropped at the first that fails. A call
 * that passes gives a diagnostic placed on the literal and, where the spelling of the callee
 * allows it, a fix that edits the callee alone.
 */
#include "knowledge/api_facts.hpp"
#include "rules/builders.hpp"
#include "rules/context.hpp"
#include "rules/rendering/literals.hpp"
#include "rules/rendering/markup.hpp"
#include "rules/rendering/support.hpp"
#include "rules/rendering/rendering.hpp"
#include "source/source_file.hpp"

namespace vesk::rules::rendering {

static std::vector<Diagnostic> check(const RuleContext& context);
namespace {

constexpr std::string_view kCapabilities[] = {"qualified-calls"};
constexpr RuleMetadata kMetadata{
    .id = "MLR124",
    .title = "Text() literal contains Pango markup that plain Text renders verbatim",
    .required_capabilities = kCapabilities,
    .supersedes = {},
    .implementation_phase = 1,
    .minimum_confidence = Confidence::High,
    .default_severity = Severity::Warning,
    .default_enabled = true,
    .status = RuleStatus::Implemented,
    .checks = check_once<check>,
};

using knowledge::api::kMarkupText;
using knowledge::api::kText;

}  // namespace

const RuleMetadata& Mlr124::metadata() const { return kMetadata; }

static std::vector<Diagnostic> check(const RuleContext& context) {
  std::vector<Diagnostic> out;
  if (!context.queries().has_profile()) return out;
  const auto profiles = all_profiles(context.config);
  for (const auto& call : context.queries().calls()) {
    // The list of wanted targets is the single constant kText, passed as a span of length one.
    if (profile_target_among(context, call, {&kText, 1}) != kText) continue;
    const auto* argument =
        call.argument_for(knowledge::api::kTextParameter, 0, frontend::names::StarArgs::AsWritten);
    // A missing argument and one that is not a text literal both end as null here, so a single
    // test below drops both.
    const auto* literal = argument == nullptr ? nullptr : text_literal(*argument);
    if (literal == nullptr) continue;
    const auto tag = find_markup_tags(literal->text);
    if (!tag) continue;
    const source::SourceFile& file = context.sources.file(call.file);
    util::json::Object evidence;
    evidence.insert_or_assign("constructor", std::string(kText));
    evidence.insert_or_assign("tag", *tag);
    std::optional<Fix> fix;
    const std::string_view callee = file.slice(call.callee_range.start, call.callee_range.end);
    std::optional<std::string> replacement;
    const std::string_view text = short_name(kText);
    const std::string_view markup_text = short_name(kMarkupText);
    // A callee written as the bare class name is replaced whole. One written under another name
    // matches neither branch, so the finding is still reported but carries no fix.
    if (callee == text) {
      replacement = std::string(markup_text);
    } else if (knowledge::api::is_member_named(callee, text)) {
      // Cuts the class name off the end and keeps the prefix. In `m.Text` the last 4 of 6
      // characters go, which leaves `m.` and gives `m.MarkupText`.
      replacement =
          std::string(callee.substr(0, callee.size() - text.size())) + std::string(markup_text);
    }
    if (replacement) {
      // The edit spans only the callee, so the arguments stay as written.
      fix = Fix{Applicability::Unsafe,
                "Use MarkupText so the tags are parsed as Pango markup. Unsafe: the rendered "
                "output changes and MarkupText must be imported.",
                {TextEdit{file.display_path,
                          {file.position_at(call.callee_range.start),
                           file.position_at(call.callee_range.end)},
                          std::move(*replacement)}}};
    }
    // The tag is a bare name that is put into both halves of the message: `b` reads as
    // `<b>...</b>`.
    out.push_back(make_diagnostic_explicit(
        kMetadata, file, literal->start, literal->end, Confidence::High,
        "`Text()` renders `<" + *tag + ">...</" + *tag +
            ">` literally on screen; use `MarkupText()` for Pango markup",
        "Plain Text passes its string to Pango without markup parsing, so the tags appear "
        "verbatim in the rendered frame. MarkupText parses the same Pango markup subset.",
        std::move(evidence), profiles, std::move(fix)));
  }
  return out;
}

}  // namespace vesk::rules::rendering
