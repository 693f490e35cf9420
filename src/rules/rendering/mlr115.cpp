/*
 * Reports text and TeX constructor calls whose literal font_size keyword is zero or below. Each
 * recorded call is resolved to one of the listed constructors, its keyword is read as a number,
 * and the argument itself is marked in the report. Sizes that are not literal numbers are passed
 * over, which is what lets the finding claim certainty.
 */
#include <array>

#include "knowledge/api_facts.hpp"
#include "rules/builders.hpp"
#include "rules/context.hpp"
#include "rules/rendering/literals.hpp"
#include "rules/rendering/rendering.hpp"
#include "source/source_file.hpp"

namespace vesk::rules::rendering {

static std::vector<Diagnostic> check(const RuleContext& context);
namespace {

constexpr std::string_view kCapabilities[] = {"qualified-calls"};
constexpr RuleMetadata kMetadata{
    .id = "MLR115",
    .title = "Literal font_size is zero or negative",
    .required_capabilities = kCapabilities,
    .supersedes = {},
    .implementation_phase = 1,
    .minimum_confidence = Confidence::Certain,
    .default_severity = Severity::Error,
    .default_enabled = true,
    .status = RuleStatus::Implemented,
    .checks = check_once<check>,
};

// The array length is written out, so it has to be raised along with a new entry. If it were
// larger than the list, the rest would be filled with empty names.
constexpr std::array<std::string_view, 5> kConstructors = {
    knowledge::api::kTex, knowledge::api::kText, knowledge::api::kMathTex,
    knowledge::api::kMarkupText, knowledge::api::kSingleStringMathTex};

}  // namespace

const RuleMetadata& Mlr115::metadata() const { return kMetadata; }

static std::vector<Diagnostic> check(const RuleContext& context) {
  std::vector<Diagnostic> out;
  if (!context.queries().has_profile()) return out;
  const auto profiles = all_profiles(context.config);
  for (const auto& call : context.queries().calls()) {
    const auto target = profile_target_among(context, call, kConstructors);
    // The returned target is compared with the list again, so a call passes only if it really
    // resolves to one of these constructors.
    if (!target || std::find(kConstructors.begin(), kConstructors.end(), *target) ==
                       kConstructors.end()) {
      continue;
    }
    // Only the keyword form is looked at. A call that leaves it out relies on the default size and
    // has nothing to report.
    const auto* argument = call.arguments.keyword(knowledge::api::kFontSizeParameter);
    if (argument == nullptr) continue;
    const auto value = argument->literal_number();
    // Zero and -12 are reported, while 0.5 passes because fractions above zero are valid.
    if (!value || *value > 0) continue;
    const source::SourceFile& file = context.sources.file(call.file);
    util::json::Object evidence;
    evidence.insert_or_assign("constructor", std::string(*target));
    evidence.insert_or_assign("font_size", *value);
    // The message quotes the argument as it is written in the source, while the evidence holds the
    // parsed number.
    out.push_back(make_diagnostic_explicit(
        kMetadata, file, argument->range.start, argument->range.end, Confidence::Certain,
        "`" + std::string(short_name(*target)) + "(font_size=" +
            std::string(file.slice(argument->range.start, argument->range.end)) +
            ")` is not positive; text sizing requires font_size > 0",
        "Text and TeX mobjects scale their glyphs by font_size; zero or negative sizes produce "
        "empty or inverted geometry and can raise during layout.",
        std::move(evidence), profiles, std::nullopt));
  }
  return out;
}

}  // namespace vesk::rules::rendering
