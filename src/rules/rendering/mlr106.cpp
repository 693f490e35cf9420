/*
 * Finds arguments that are certainly NaN or infinity and are passed to calls that place mobjects.
 * For every call in a known module, non_finite first classifies the arguments and stores a word,
 * "NaN" or "infinity", at the same index as the argument. If at least one word was found, the
 * callee is matched against the placing methods, and each marked argument then gets its own
 * diagnostic. Expressions that cannot be proven non-finite are passed over silently.
 */
#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "knowledge/api_facts.hpp"
#include "rules/builders.hpp"
#include "rules/context.hpp"
#include "rules/rendering/literals.hpp"
#include "rules/rendering/rendering.hpp"
#include "source/source_file.hpp"
#include "util/ascii.hpp"
#include "util/unicode.hpp"

namespace vesk::rules::rendering {

static std::vector<Diagnostic> check(const RuleContext& context);
namespace {

constexpr std::string_view kCapabilities[] = {"qualified-calls"};
constexpr RuleMetadata kMetadata{
    .id = "MLR106",
    .title = "Literal NaN/inf flows into mobject geometry",
    .required_capabilities = kCapabilities,
    .supersedes = {},
    .implementation_phase = 1,
    .minimum_confidence = Confidence::High,
    .default_severity = Severity::Error,
    .default_enabled = true,
    .status = RuleStatus::Implemented,
    .checks = check_once<check>,
};

using knowledge::api::kPlacingMethods;

using frontend::names::ArgumentValue;
using frontend::names::CallArgument;
using frontend::names::CallSite;

// Follows the spellings Python's float() accepts for these values: surrounding white space, letter
// case and one leading sign do not matter. " -Inf " is trimmed and folded to "-inf", loses its
// sign and gives "infinity"; "+-inf" keeps its second sign and gives nothing. The returned views
// point at string literals, so they outlive the local folded string.
std::optional<std::string_view> value_word_of_text(std::string_view text) {
  std::string folded = util::ascii_lower(util::trim_white_space(text));
  if (!folded.empty() && (folded[0] == '+' || folded[0] == '-')) folded.erase(0, 1);
  if (folded == "nan") return "NaN";
  if (folded == "inf" || folded == "infinity") return "infinity";
  return std::nullopt;
}

std::optional<std::string_view> value_word_of_name(std::string_view name) {
  if (name == "math.inf") return "infinity";
  if (name == "math.nan") return "NaN";
  return std::nullopt;
}

// "NaN" or "infinity" for an argument that certainly is one: `float("nan")` of the builtin,
// `math.inf`, or a name imported from math.
std::optional<std::string_view> non_finite(const RuleContext& context,
                                           const frontend::names::ModuleNames& names,
                                           const source::SourceFile& file,
                                           const CallArgument& argument) {
  const auto& calls = context.queries().calls();
  switch (argument.value.kind) {
    case ArgumentValue::Kind::CallResult: {
      // call_site is an index into the same call list, checked here before it is used. Every break
      // in this switch leads to the empty result at the end.
      if (argument.value.call_site >= calls.size()) break;
      const CallSite& nested = calls[argument.value.call_site];
      // The callee counts as the builtin only if nothing resolved it to another symbol, it is
      // written as plain float, and the module does not bind that name itself. A module with its
      // own float function therefore gets no finding.
      if (!nested.callee.candidates.empty() ||
          nested.callee.kind != frontend::names::CalleeKind::Direct ||
          file.slice(nested.callee_range.start, nested.callee_range.end) != "float" ||
          !names.is_unbound("float")) {
        break;
      }
      // Exactly one plain positional argument is required. With star arguments, as in
      // float(*values), the text that reaches float is not known from the call alone.
      if (nested.has_star_args || nested.has_star_kwargs || nested.positional_count != 1 ||
          nested.arguments.size() != 1 || nested.arguments[0].keyword) {
        break;
      }
      const auto* literal = text_literal(nested.arguments[0]);
      if (literal == nullptr) break;
      // An ordinary number such as float("1.5") yields an empty result here too.
      return value_word_of_text(literal->text);
    }
    case ArgumentValue::Kind::NameRef: {
      const auto bound =
          names.resolve_alias(file.slice(argument.range.start, argument.range.end));
      // The name is judged by what it was imported as: after "from math import inf as big", the
      // name big resolves to math.inf and gives "infinity".
      if (bound) return value_word_of_name(*bound);
      break;
    }
    case ArgumentValue::Kind::AttributeRef: {
      const auto& candidates = argument.value.attribute->resolution.candidates;
      // With several candidates the attribute could mean different things, so only a single one
      // counts as proof.
      if (candidates.size() == 1) return value_word_of_name(candidates.front());
      break;
    }
    default: break;
  }
  return std::nullopt;
}

}  // namespace

const RuleMetadata& Mlr106::metadata() const { return kMetadata; }

static std::vector<Diagnostic> check(const RuleContext& context) {
  std::vector<Diagnostic> out;
  if (!context.queries().has_profile()) return out;
  const auto profiles = all_profiles(context.config);
  std::vector<std::optional<std::string_view>> words;
  for (const CallSite& call : context.queries().calls()) {
    const auto* names = context.queries().module_names(call.file);
    if (names == nullptr) continue;
    const source::SourceFile& file = context.sources.file(call.file);
    // Most calls pass no non-finite value: the callee is recognised only for those that do.
    words.assign(call.arguments.size(), std::nullopt);
    bool any = false;
    for (std::size_t i = 0; i < call.arguments.size(); ++i) {
      const CallArgument& argument = call.arguments[i];
      // An unnamed argument beyond positional_count is not judged and its slot stays empty. With a
      // count of 2, an unnamed argument at index 2 is skipped, while a keyword argument at index 2
      // is still examined.
      if (!argument.keyword && i >= call.positional_count) continue;
      words[i] = non_finite(context, *names, file, argument);
      any = any || words[i].has_value();
    }
    if (!any) continue;
    const auto recognised = recognise_style_call(context, call, kPlacingMethods);
    if (!recognised) continue;
    // Two non-finite arguments in one call give two diagnostics, each over its own argument's
    // range.
    for (std::size_t i = 0; i < call.arguments.size(); ++i) {
      const CallArgument& argument = call.arguments[i];
      const auto& word = words[i];
      if (!word) continue;
      const std::string expression(file.slice(argument.range.start, argument.range.end));
      util::json::Object evidence;
      evidence.insert_or_assign("target", recognised->display);
      evidence.insert_or_assign("value", std::string(*word));
      evidence.insert_or_assign("expression", expression);
      out.push_back(make_diagnostic_explicit(
          kMetadata, file, argument.range.start, argument.range.end, Confidence::High,
          "`" + expression + "` is " + std::string(*word) + "; passing it to `" +
              recognised->display + "` puts a non-finite value into the mobject's geometry",
          "NaN and infinity propagate through the points array: bounding boxes, alignment, and "
          "camera transforms all become non-finite, so the mobject disappears or the renderer "
          "crashes with no obvious source location.",
          std::move(evidence), profiles, std::nullopt));
    }
  }
  return out;
}

}  // namespace vesk::rules::rendering
