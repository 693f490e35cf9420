/*
 * Finds TeX constructor calls whose literal arguments add up to markup with a definite brace or
 * environment error. Each recorded call is narrowed to a known TeX class, then the separator and
 * environment that surround its text are worked out from the class defaults and the keywords. The
 * positional literals are gathered with their source spans, and tex_balance::scan gives the
 * verdict on them. An input that can't be read as a literal drops the whole call, so a report
 * rests only on text present in the source.
 */
#include <algorithm>

#include "knowledge/api_facts.hpp"
#include "rules/builders.hpp"
#include "rules/context.hpp"
#include "rules/rendering/literals.hpp"
#include "rules/rendering/rendering.hpp"
#include "rules/rendering/tex_balance.hpp"
#include "source/source_file.hpp"
#include "util/number_text.hpp"

namespace vesk::rules::rendering {

// Declared ahead of kMetadata because the metadata takes this function as a template argument of
// check_once.
static std::vector<Diagnostic> check(const RuleContext& context);
namespace {

constexpr std::string_view kCapabilities[] = {"qualified-calls"};
constexpr RuleMetadata kMetadata{
    .id = "MLR110",
    .title = "Literal TeX has a definite brace/environment imbalance",
    .required_capabilities = kCapabilities,
    .supersedes = {},
    .implementation_phase = 4,
    .minimum_confidence = Confidence::High,
    .default_severity = Severity::Error,
    .default_enabled = true,
    .status = RuleStatus::Implemented,
    .checks = check_once<check>,
};

using knowledge::api::TexClass;

using frontend::names::LiteralValue;

}  // namespace

const RuleMetadata& Mlr110::metadata() const { return kMetadata; }

static std::vector<Diagnostic> check(const RuleContext& context) {
  std::vector<Diagnostic> out;
  if (!context.queries().has_profile()) return out;
  const auto profiles = all_profiles(context.config);
  for (const auto& call : context.queries().calls()) {
    // The profile target is the one candidate itself: only the constructors' names are looked up.
    if (call.callee.candidates.size() != 1) continue;
    const std::string_view candidate = *call.callee.candidates.begin();
    const auto constructors = knowledge::api::tex_classes();
    // A plain name comparison weeds out unrelated calls before the profile lookup is made.
    if (std::none_of(constructors.begin(), constructors.end(),
                     [&](const TexClass& c) { return c.name == candidate; })) {
      continue;
    }
    const auto symbol = context.queries().unique_profile_symbol(call);
    if (!symbol) continue;
    // The entry is picked by the resolved symbol's name, not the candidate's, so the default
    // separator and environment belong to the class the profile resolves to.
    const auto constructor =
        std::find_if(constructors.begin(), constructors.end(),
                     [&](const TexClass& c) { return c.name == symbol->name; });
    // Star arguments could bring in more strings or override a keyword, so the full text would be
    // unknown.
    if (constructor == constructors.end() || call.has_star_args || call.has_star_kwargs) continue;
    // The mere presence of either keyword ends the judgement, whatever its value is.
    if (call.arguments.keyword(knowledge::api::kSubstringsToIsolateParameter) != nullptr ||
        call.arguments.keyword(knowledge::api::kTexToColorMapParameter) != nullptr) {
      continue;
    }
    std::string_view separator = constructor->separator;
    if (const auto* argument = call.arguments.keyword(knowledge::api::kArgSeparatorParameter)) {
      const auto* literal = text_literal(*argument);
      if (literal == nullptr) continue;
      separator = literal->text;
    }
    // A separator with a backslash, brace or percent sign would add TeX syntax of its own between
    // the pieces. A single space passes, while "\\," skips the call.
    if (separator.find_first_of("\\{}%") != std::string_view::npos) continue;
    std::optional<std::string_view> wrapper = constructor->environment;
    // Three outcomes: a literal None removes the wrapper, a text literal replaces the class
    // default, and anything else skips the call because the environment is unknown.
    if (const auto* argument = call.arguments.keyword(knowledge::api::kTexEnvironmentParameter)) {
      if (!argument->literal) continue;
      if (argument->literal->kind == LiteralValue::Kind::None) {
        wrapper.reset();
      } else if (const auto* literal = text_literal(*argument)) {
        wrapper = literal->text;
      } else {
        continue;
      }
    }
    if (call.positional_count == 0) continue;
    std::vector<std::string> number_texts;  // owns the texts of number arguments
    // The reserve is needed for correctness, not only speed. At most one text is pushed per
    // positional argument, so the vector never reallocates and the references handed to the scan
    // keep pointing at live characters.
    number_texts.reserve(call.positional_count);
    std::vector<tex_balance::TexArgument> arguments;
    bool judged = true;
    for (std::size_t i = 0; i < call.positional_count && i < call.arguments.size(); ++i) {
      const auto& argument = call.arguments[i];
      if (const auto* literal = text_literal(argument)) {
        // A text literal carries its own start and end, which lets the verdict point into the
        // string. Numbers below use the span of the whole argument.
        arguments.push_back({literal->text, literal->start, literal->end});
        continue;
      }
      if (!argument.literal) {
        judged = false;
        break;
      }
      // Numbers are judged by their printed text, so an integer 3 enters the scan as "3". Other
      // literal kinds, such as None, end the judgement of this call.
      const LiteralValue& literal = *argument.literal;
      if (literal.kind == LiteralValue::Kind::Int) {
        number_texts.push_back(std::to_string(literal.int_value));
      } else if (literal.kind == LiteralValue::Kind::Float) {
        number_texts.push_back(util::display_float(literal.float_value));
      } else {
        judged = false;
        break;
      }
      arguments.push_back({number_texts.back(), argument.range.start, argument.range.end});
    }
    if (!judged) continue;
    const auto verdict = tex_balance::scan(arguments, separator, wrapper);
    if (!verdict) continue;
    const source::SourceFile& file = context.sources.file(call.file);
    util::json::Object evidence;
    evidence.insert_or_assign("constructor", std::string(symbol->name));
    evidence.insert_or_assign("error", std::string(verdict->code()));
    if (auto environment = verdict->environment()) {
      evidence.insert_or_assign("environment", std::move(*environment));
    }
    // The span comes from the verdict rather than the call, so the report marks the place of the
    // error inside the arguments.
    out.push_back(make_diagnostic_explicit(
        kMetadata, file, verdict->start, verdict->end, Confidence::High,
        "`" + std::string(short_name(symbol->name)) +
            "()` literal has a definite TeX error: " + verdict->message(),
        "Manim repairs pure brace-count imbalances (stray braces are re-balanced before "
        "compiling), but a closing brace that arrives before its group opens, or a mismatched "
        "\\begin/\\end pair, survives the repair and fails the TeX compile at render time. Only "
        "the conservative literal subset is judged: macros, comments, verbatim, conditionals, "
        "and custom environments are left alone.",
        std::move(evidence), profiles, std::nullopt));
  }
  return out;
}

}  // namespace vesk::rules::rendering
