/*
 * Finds positional arguments of `Scene.play` that Manim cannot turn into an animation. `check`
 * visits each play once, whether it was confirmed directly or came from `modelled_scene_plays`,
 * and hands its positional arguments to `unconvertible`. That function picks a test by the form of
 * the argument: a call result, a literal or a name. The chosen test returns a `Conversion` with
 * the message, extra evidence and perhaps a fix, or nothing when the argument is fine or cannot be
 * judged. `check` then merges this with the evidence about the play itself into one diagnostic per
 * argument.
 */
#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "rules/builders.hpp"
#include "rules/context.hpp"
#include "rules/lifecycle/calls.hpp"
#include "rules/lifecycle/lifecycle.hpp"
#include "rules/lifecycle/membership.hpp"
#include "source/source_file.hpp"

namespace vesk::rules::lifecycle {

static std::vector<Diagnostic> check(const RuleContext& context);
namespace {

// "lifecycle": a play on a scene that a helper receives is known only to the scene runs.
constexpr std::string_view kCapabilities[] = {"qualified-calls", "lifecycle"};
constexpr RuleMetadata kMetadata{
    .id = "MLC102",
    .title = "Scene.play argument cannot be converted to an Animation",
    .required_capabilities = kCapabilities,
    .supersedes = {},
    .implementation_phase = 1,
    .minimum_confidence = Confidence::High,
    .default_severity = Severity::Error,
    .default_enabled = true,
    .status = RuleStatus::Implemented,
    .checks = check_after_scenes<check>,
};

using frontend::names::ArgumentValue;
using frontend::names::CallArgument;
using frontend::names::CallSite;
using frontend::names::LiteralValue;

// What is wrong with one play argument: the message, the evidence it adds and the fix.
struct Conversion {
  std::string message;
  util::json::Object evidence;
  std::optional<Fix> fix;
};

// Judges an argument that is itself a call, such as `square.shift(UP)` or `Square()`. The argument
// must be of kind `CallResult`, which `unconvertible` ensures, because its `call_site` is used as
// an index into the call list without a check.
std::optional<Conversion> call_argument(const RuleContext& context, const source::SourceFile& file,
                                        const CallArgument& argument) {
  const CallSite& nested = context.queries().calls()[argument.value.call_site];
  auto result = play_args::animate_access(context.queries(), file.text, nested);
  if (!result) return std::nullopt;
  Conversion out;
  switch (result->first) {
    case play_args::ArgumentCallKind::FluentMethod: {
      const std::string_view callee =
          file.slice(nested.callee_range.start, nested.callee_range.end);
      // Only a plain dotted name can be rewritten by text. For `self.square.shift` the last dot
      // splits off `shift`, giving `self.square.animate.shift`. Any other callee text gets a
      // worded hint, which is not valid code and so must not reach the fix.
      const bool dotted = play_args::is_dotted_identifier(callee);
      std::string suggestion;
      if (dotted) {
        const auto dot = callee.rfind('.');
        suggestion = fmt::format("{}.animate.{}", callee.substr(0, dot), callee.substr(dot + 1));
      } else {
        suggestion = fmt::format("{} via .animate", callee);
      }
      out.message = fmt::format(
          "`{}(...)` mutates the mobject immediately and returns the mobject itself, not an "
          "Animation; use `.animate` (e.g. `{}(...)`) inside `Scene.play()`.",
          callee, suggestion);
      out.evidence.insert_or_assign("argument_kind", "mobject-method-result");
      out.evidence.insert_or_assign("resolved_argument", std::move(result->second));
      // A fix needs both a real rewrite and a callee resolved as an instance method. The edit
      // replaces only the callee, so the parentheses and arguments after it stay as written.
      if (dotted && nested.callee.kind == frontend::names::CalleeKind::InstanceMethod) {
        out.fix = Fix{Applicability::Unsafe,
                      fmt::format("Replace `{}(...)` with `{}(...)`", callee, suggestion),
                      {TextEdit{file.display_path,
                                {file.position_at(nested.callee_range.start),
                                 file.position_at(nested.callee_range.end)},
                                suggestion}}};
      }
      return out;
    }
    case play_args::ArgumentCallKind::MobjectClass:
      out.message = fmt::format(
          "`{}` constructs a bare mobject; wrap it in an animation (e.g. `Create(...)` or "
          "`FadeIn(...)`) before passing it to `Scene.play()`.",
          file.slice(argument.range.start, argument.range.end));
      out.evidence.insert_or_assign("argument_kind", "constructed-mobject");
      out.evidence.insert_or_assign("resolved_argument", std::move(result->second));
      return out;
    // An animation is what `Scene.play` expects, so there is nothing to report.
    case play_args::ArgumentCallKind::AnimationClass: return std::nullopt;
  }
  return std::nullopt;
}

// Numbers and strings are certain errors wherever they stand. `play(2)` gets the evidence
// `literal-number`.
std::optional<Conversion> literal_argument(const source::SourceFile& file,
                                           const CallArgument& argument) {
  if (!argument.literal) return std::nullopt;
  std::string_view kind;
  switch (argument.literal->kind) {
    case LiteralValue::Kind::Int:
    case LiteralValue::Kind::Float: kind = "number"; break;
    case LiteralValue::Kind::Str: kind = "string"; break;
    // Other literal kinds, such as `None` or a bool, are left unreported.
    default: return std::nullopt;
  }
  Conversion out;
  out.message = fmt::format(
      "Remove the {} literal `{}` from `Scene.play()`: play arguments must be animations or "
      "`.animate` builders.",
      kind, file.slice(argument.range.start, argument.range.end));
  out.evidence.insert_or_assign("argument_kind", fmt::format("literal-{}", kind));
  return out;
}

// Judges a plain name by the classes its value may have. With no known class there is no ground
// for a report.
std::optional<Conversion> name_argument(const RuleContext& context, const source::SourceFile& file,
                                        const CallArgument& argument) {
  const auto classes = argument.instance_classes();
  if (classes.empty()) return std::nullopt;
  for (const std::string_view name : classes) {
    // Each candidate must be a definite mobject. If a name may hold a `Square` or a `FadeIn`, the
    // second candidate ends the check, and so does a class whose category is unknown.
    if (context.queries().is_a(name, knowledge::ClassCategory::Mobject) !=
        frontend::ClassAnswer::Yes)
      return std::nullopt;
  }
  // Sorting makes the evidence independent of the order in which the candidates are stored.
  std::vector<std::string_view> sorted(classes.begin(), classes.end());
  std::sort(sorted.begin(), sorted.end());
  util::json::Array names;
  for (const std::string_view name : sorted) names.emplace_back(name);
  Conversion out;
  out.message = fmt::format(
      "Wrap the bare mobject `{0}` in an animation (e.g. `Create({0})` or `FadeIn({0})`) before "
      "passing it to `Scene.play()`.",
      file.slice(argument.range.start, argument.range.end));
  out.evidence.insert_or_assign("argument_kind", "bare-mobject");
  out.evidence.insert_or_assign("kind_candidates", std::move(names));
  return out;
}

// Returns nothing for argument forms outside these three, so attribute references are not judged
// here; MLC103 looks at those.
std::optional<Conversion> unconvertible(const RuleContext& context, const source::SourceFile& file,
                                        const CallArgument& argument) {
  switch (argument.value.kind) {
    case ArgumentValue::Kind::CallResult: return call_argument(context, file, argument);
    case ArgumentValue::Kind::Literal: return literal_argument(file, argument);
    case ArgumentValue::Kind::NameRef: return name_argument(context, file, argument);
    default: return std::nullopt;
  }
}

}  // namespace

const RuleMetadata& Mlc102::metadata() const { return kMetadata; }

static std::vector<Diagnostic> check(const RuleContext& context) {
  std::vector<Diagnostic> out;
  if (!context.queries().has_profile()) return out;
  const auto& calls = context.queries().calls();
  // Reports each bad argument on its own range, so `play(1, "a")` gives two findings from one
  // call.
  const auto examine = [&](const CallSite& call) {
    // A starred argument's value is `Other` and never reported.
    const source::SourceFile& file = context.sources.file(call.file);
    for (const CallArgument& argument : positional_arguments(call)) {
      auto conversion = unconvertible(context, file, argument);
      if (!conversion) continue;
      util::json::Object evidence = play_args::is_scene_play(call);
      // On an equal key the argument's value replaces the one from the play. Only the evidence
      // values are moved out here; the message and the fix are still intact and are moved later.
      for (auto& [key, value] : conversion->evidence) evidence.insert_or_assign(key, std::move(value));
      Diagnostic finding = make_diagnostic(
          kMetadata, context, file, argument.range.start, argument.range.end,
          std::move(conversion->message),
          "`Scene.play` converts each positional argument during compilation: Animation "
          "instances pass through and `.animate` builders become animations; every other value "
          "raises `TypeError` at render time (DESIGN §3.2).",
          std::move(evidence));
      finding.fix = std::move(conversion->fix);
      out.push_back(std::move(finding));
    }
  };
  // Holds every play already looked at, with or without a finding, so the second loop does not
  // examine its arguments again.
  std::set<std::size_t> examined;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if (!is_confirmed_scene_play(context, calls[i])) continue;
    examined.insert(i);
    examine(calls[i]);
  }
  // A play on a scene a helper receives, or in a method of a class the scene inherits.
  for (const std::size_t index : modelled_scene_plays(context)) {
    if (examined.insert(index).second) examine(calls[index]);
  }
  return out;
}

}  // namespace vesk::rules::lifecycle
