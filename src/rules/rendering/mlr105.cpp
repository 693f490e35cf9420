/*
 * Reports string literals passed as the text of MarkupText calls when they are proven to be
 * invalid Pango markup. The check walks the project's calls, narrows them to that constructor,
 * extracts the literal and hands its text to the validator. A markup error becomes a diagnostic
 * over the literal's own range, with the validator's description in both message and evidence. For
 * an unclosed tag, closing_tag_fix may add an edit, but it can decline, so a finding can come
 * without a fix. Without a knowledge profile nothing is reported.
 */
#include "knowledge/api_facts.hpp"
#include "rules/builders.hpp"
#include "rules/context.hpp"
#include "rules/rendering/literals.hpp"
#include "rules/rendering/markup.hpp"
#include "rules/rendering/rendering.hpp"
#include "source/source_file.hpp"

namespace vesk::rules::rendering {

// Declared ahead of its definition because kMetadata below names it as a template argument.
static std::vector<Diagnostic> check(const RuleContext& context);
namespace {

constexpr std::string_view kCapabilities[] = {"qualified-calls"};
constexpr RuleMetadata kMetadata{
    .id = "MLR105",
    .title = "MarkupText literal contains provably invalid Pango markup",
    .required_capabilities = kCapabilities,
    .supersedes = {},
    .implementation_phase = 1,
    .minimum_confidence = Confidence::High,
    .default_severity = Severity::Error,
    .default_enabled = true,
    .status = RuleStatus::Implemented,
    .checks = check_once<check>,
};

using knowledge::api::kMarkupText;

// Appends the closing tag just before the literal's closing quote or quotes, when the literal is
// one string token that ends in a quote.
std::optional<Fix> closing_tag_fix(const source::SourceFile& file,
                                   const frontend::names::LiteralValue& literal,
                                   const std::string& name) {
  const std::string_view source = file.slice(literal.start, literal.end);
  // Adjacent strings such as "a" "b" form one literal from several tokens and are left without a
  // fix. The empty test has to come before source.back(), which needs at least one character.
  if (string_tokens_in(file, literal.start, literal.end) != 1 || source.empty() ||
      (source.back() != '\'' && source.back() != '"')) {
    return std::nullopt;
  }
  const char quote = source.back();
  // The size test guards both index reads. For "<b>hi" in single quotes marks of length one, the
  // edit lands at end - 1; for a triple-quoted literal it lands at end - 3. An empty literal of
  // two quotes has size 2, so it is not taken for a triple one.
  const bool triple = source.size() >= 3 && source[source.size() - 2] == quote &&
                      source[source.size() - 3] == quote;
  const auto at = file.position_at(literal.end - (triple ? 3 : 1));
  // The range starts and ends at the same position, so the edit inserts text and replaces nothing.
  return Fix{Applicability::Unsafe,
             "Append `</" + name + ">` at the end of the literal. Unsafe: the intended close "
                                   "position may be earlier.",
             {TextEdit{file.display_path, {at, at}, "</" + name + ">"}}};
}

}  // namespace

const RuleMetadata& Mlr105::metadata() const { return kMetadata; }

static std::vector<Diagnostic> check(const RuleContext& context) {
  std::vector<Diagnostic> out;
  if (!context.queries().has_profile()) return out;
  const auto profiles = all_profiles(context.config);
  for (const auto& call : context.queries().calls()) {
    if (profile_target_among(context, call, {&kMarkupText, 1}) != kMarkupText) continue;
    const auto* argument =
        call.argument_for(knowledge::api::kTextParameter, 0, frontend::names::StarArgs::AsWritten);
    const auto* literal = argument == nullptr ? nullptr : text_literal(*argument);
    if (literal == nullptr) continue;
    const MarkupVerdict verdict = validate_pango_markup(literal->text);
    const auto* error = std::get_if<MarkupError>(&verdict);
    // Any verdict other than a MarkupError, including one that reaches no decision, produces no
    // finding.
    if (error == nullptr) continue;
    const source::SourceFile& file = context.sources.file(call.file);
    const std::string display = error->display();
    util::json::Object evidence;
    evidence.insert_or_assign("constructor", std::string(kMarkupText));
    evidence.insert_or_assign("error", display);
    std::optional<Fix> fix;
    if (error->kind == MarkupError::Kind::Unclosed) fix = closing_tag_fix(file, *literal, error->name);
    out.push_back(make_diagnostic_explicit(
        kMetadata, file, literal->start, literal->end, Confidence::High,
        "`MarkupText()` literal is invalid Pango markup: " + display,
        "Pango parses the markup when the text is laid out, so MarkupText raises a rendering "
        "error for mismatched or unclosed tags and unknown entities. Only the validated Pango "
        "subset is judged; anything outside it is left alone.",
        std::move(evidence), profiles, std::move(fix)));
  }
  return out;
}

}  // namespace vesk::rules::rendering
