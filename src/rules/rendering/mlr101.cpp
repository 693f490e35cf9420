/*
 * Reports calls that hand a non-vectorized target to an animation the profile says accepts only a
 * VMobject. The check walks the project's calls, keeps those that resolve to one such curated
 * animation, and asks non_vectorized_target about the first positional argument. That helper
 * returns a target only on proof, so a doubtful class leaves the call unreported. The class
 * vectorizations are held by the check and shared by its calls, since they are built at most once
 * per run of it.
 */
#include <fmt/format.h>

#include <optional>

#include "analysis/project_analysis.hpp"
#include "knowledge/symbol_entry.hpp"
#include "rules/builders.hpp"
#include "rules/context.hpp"
#include "rules/rendering/support.hpp"
#include "rules/rendering/rendering.hpp"
#include "source/source_file.hpp"

namespace vesk::rules::rendering {

// Declared ahead because kMetadata takes it as a template argument, while its body needs kMetadata
// to build the diagnostics.
static std::vector<Diagnostic> check(const RuleContext& context);
namespace {

constexpr std::string_view kCapabilities[] = {"qualified-calls"};
constexpr RuleMetadata kMetadata{
    .id = "MLR101",
    .title = "Create/Write-style animations require a vectorized (VMobject) target",
    .required_capabilities = kCapabilities,
    .supersedes = {},
    .implementation_phase = 1,
    .minimum_confidence = Confidence::High,
    .default_severity = Severity::Error,
    .default_enabled = true,
    .status = RuleStatus::Implemented,
    .checks = check_once<check>,
};

using frontend::names::ArgumentValue;
using frontend::names::CallArgument;
using frontend::names::CallSite;
using frontend::names::StarArgs;

// The target description and kinds of a first argument proven not to be vectorized.
struct Target {
  // Completes the sentence "this target is ..." in the message, so it starts with an article and
  // carries its own backticks.
  std::string description;
  util::json::Array kinds;
};

// `vectorization` is built at the first class asked about.
std::optional<Target> non_vectorized_target(const RuleContext& context,
                                            std::optional<ClassVectorizations>& vectorization,
                                            const CallSite& call, const CallArgument& argument) {
  const auto& calls = context.queries().calls();
  // A literal is no mobject at all, so no class lookup is needed; it is quoted as written in the
  // source and its list of kinds stays empty.
  if (argument.literal) {
    const auto& file = context.sources.file(call.file);
    return Target{fmt::format("the literal `{}`",
                              file.slice(argument.range.start, argument.range.end)),
                  {}};
  }
  frontend::names::TextList classes;
  // For an argument such as `Foo()` the classes are the candidates of the inner call's callee,
  // found by its index in the same call list.
  if (argument.value.kind == ArgumentValue::Kind::CallResult) {
    classes = calls[argument.value.call_site].callee.candidates;
    // A class whose `__new__` the project defines may give anything; that is not followed.
    for (const std::string_view name : classes) {
      if (context.queries().constructs_through_new(name)) return std::nullopt;
    }
  } else if (argument.value.kind == ArgumentValue::Kind::NameRef) {
    // A name is judged by the classes its instance may have, which can be several when it is bound
    // in more than one way.
    classes = argument.instance_classes();
  } else {
    return std::nullopt;
  }
  // With no class known, the loop below would find no objection and the argument would pass as
  // proven non-vectorized.
  if (classes.empty()) return std::nullopt;
  if (!vectorization) vectorization.emplace(context.queries().classes());
  for (const std::string_view name : classes) {
    // The proof must cover each candidate: one that is vectorized or undecided drops the whole
    // argument.
    if ((*vectorization)(name) != Vectorization::NotVectorized) {
      return std::nullopt;
    }
  }
  Target target;
  std::string shown;
  for (const std::string_view name : classes) {
    // The separator closes one pair of backticks and opens the next, so classes A and B read as
    // `A` / `B` once the format string adds the outer pair.
    if (!shown.empty()) shown += "` / `";
    shown += short_name(name);
    target.kinds.emplace_back(name);
  }
  target.description = fmt::format("a plain (non-vectorized) `{}`", shown);
  return target;
}

}  // namespace

const RuleMetadata& Mlr101::metadata() const { return kMetadata; }

static std::vector<Diagnostic> check(const RuleContext& context) {
  std::vector<Diagnostic> out;
  if (!context.queries().has_profile()) return out;
  const auto profiles = all_profiles(context.config);
  std::optional<ClassVectorizations> vectorization;
  for (const CallSite& call : context.queries().calls()) {
    // What an animation accepts is curated: a project subclass's is not known.
    const auto animation = context.queries().unique_profile_symbol(call);
    // Both facts are required: the entry must restrict its target to a VMobject, and the name must
    // be proven an animation, since an undecided is_a answer is not Yes.
    if (!animation || animation->entry->accepted_target != knowledge::AcceptedTarget::VMobject ||
        context.queries().is_a(animation->name, knowledge::ClassCategory::Animation) !=
            frontend::ClassAnswer::Yes) {
      continue;
    }
    const CallArgument* first = call.positional(0, StarArgs::AsWritten);
    if (first == nullptr) continue;
    const CallArgument& argument = *first;
    auto target = non_vectorized_target(context, vectorization, call, argument);
    if (!target) continue;
    util::json::Object evidence;
    evidence.insert_or_assign("animation", std::string(animation->name));
    // Only the kinds are moved out here; the description is still read for the message below.
    evidence.insert_or_assign("target_kinds", std::move(target->kinds));
    out.push_back(make_diagnostic_explicit(
        kMetadata, context.sources.file(call.file), argument.range.start, argument.range.end,
        Confidence::High,
        fmt::format("`{}()` requires a vectorized mobject (VMobject); this target is {}",
                    short_name(animation->name), target->description),
        "Create-style animations draw the Bézier outline of a VMobject. A plain Mobject (e.g. "
        "ImageMobject or a bare Mobject) has no such curves, so Manim raises a TypeError when "
        "the animation begins.",
        std::move(evidence), profiles, std::nullopt));
  }
  return out;
}

}  // namespace vesk::rules::rendering
