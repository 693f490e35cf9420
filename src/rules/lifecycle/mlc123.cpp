/*
 * Reports `ApplyFunction` calls whose callback is known to return no mobject. For each such call
 * the check picks the callback argument, and `find_callback` maps it to a return fact: a lambda by
 * its source range, a named function by its qualified name. A finding needs the definite verdict
 * `TriState::No`, so an undecided callback stays unreported. The other path facts do not affect
 * that decision; they choose the wording and fill the evidence.
 */
#include <fmt/format.h>

#include <string>

#include "analysis/project_analysis.hpp"
#include "knowledge/api_facts.hpp"
#include "rules/builders.hpp"
#include "rules/context.hpp"
#include "rules/lifecycle/calls.hpp"
#include "rules/lifecycle/lifecycle.hpp"
#include "source/source_file.hpp"

namespace vesk::rules::lifecycle {

static std::vector<Diagnostic> check(const RuleContext& context);
namespace {

constexpr std::string_view kCapabilities[] = {"qualified-calls", "lifecycle"};
constexpr RuleMetadata kMetadata{
    .id = "MLC123",
    .title = "ApplyFunction callback returns no mobject on some path",
    .required_capabilities = kCapabilities,
    .supersedes = {},
    .implementation_phase = 2,
    .minimum_confidence = Confidence::High,
    .default_severity = Severity::Error,
    .default_enabled = true,
    .status = RuleStatus::Implemented,
    .checks = check_after_scenes<check>,
};

using frontend::names::ArgumentValue;
using frontend::names::BindingKind;
using frontend::names::CallArgument;
using frontend::names::CallSite;
using semantic::heap::TriState;
using semantic::summaries::ReturnFact;

using knowledge::api::kApplyFunction;

// `Maybe` leaves the switch and shares the final return, so there is a result on each path without
// a `default` label. That lets a compiler with switch warnings point out an enumerator added
// later.
std::string_view tri_text(TriState value) {
  switch (value) {
    case TriState::No: return "no";
    case TriState::Yes: return "yes";
    case TriState::Maybe: break;
  }
  return "maybe";
}

// The `function` keyword, else the first positional argument.
const CallArgument* callback_argument(const CallSite& call) {
  return call.argument_for(knowledge::api::kApplyFunctionParameter, 0,
                           frontend::names::StarArgs::Unknown);
}

// Pairs a return fact with the word that describes the callback in the evidence. `fact` is not
// owned: it points into the context's fact maps. `find_callback` sets it whenever it returns a
// value, so the caller dereferences it without a null test.
struct Callback {
  const ReturnFact* fact = nullptr;
  std::string_view label;
};

// The return fact of a lambda written in the call, or of the module-level function that a plain
// name denotes there: the name's binding at the call must be the binding the module's own
// definition gives it, so a parameter, a local or a rebinding of the name never counts.
std::optional<Callback> find_callback(const FactsContext& context, const CallSite& call,
                                      const CallArgument& argument, std::string_view text) {
  if (argument.value.kind == ArgumentValue::Kind::LambdaRef) {
    const auto found =
        context.lambda_facts().find({call.file, argument.range.start, argument.range.end});
    // A lambda without a recorded fact is unjudged, which the caller treats as no finding.
    if (found == context.lambda_facts().end()) return std::nullopt;
    return Callback{&found->second, "lambda"};
  }
  if (argument.value.kind != ArgumentValue::Kind::NameRef || !argument.binding ||
      argument.binding->kind != BindingKind::Function)
    return std::nullopt;
  // The same key serves both lookups below. In a module `scenes.intro`, the argument `grow` gives
  // `scenes.intro.grow`.
  const std::string qualified = fmt::format("{}.{}", call.module.view(), text);
  const frontend::names::Binding* definition = context.queries().definition(qualified);
  // Without this comparison, the fact of a module-level function could be applied to a different
  // function that has the same name at the call.
  if (definition == nullptr || !(argument.binding == *definition)) return std::nullopt;
  const auto fact = context.return_facts().find(qualified);
  if (fact == context.return_facts().end()) return std::nullopt;
  return Callback{&fact->second, "function"};
}

// The tests are ordered: if a callback has both a bare `return` and a path that falls off the end,
// the bare `return` is named. The last text is a definite claim, valid because the caller has
// already required `returns_mobject` to be `No`; calling this for another verdict would give a
// wrong message.
std::string_view reason(const ReturnFact& fact) {
  if (fact.has_bare_return_path == TriState::Yes)
    return "returns nothing on some path (a bare `return` yields `None`)";
  if (fact.has_no_return_path == TriState::Yes)
    return "falls off the end without a `return` statement (yielding `None`)";
  return "provably returns a non-mobject value";
}

}  // namespace

const RuleMetadata& Mlc123::metadata() const { return kMetadata; }

static std::vector<Diagnostic> check(const RuleContext& context) {
  std::vector<Diagnostic> out;
  if (!context.queries().has_profile()) return out;
  for (const CallSite& call : context.queries().calls()) {
    if (call.arguments.empty()) continue;
    const auto target = context.queries().call_target(call);
    // An empty `target` compares unequal to the constant, so this test also makes the later
    // `*target` valid.
    if (target != kApplyFunction) continue;
    const CallArgument* argument = callback_argument(call);
    if (argument == nullptr) continue;
    const source::SourceFile& file = context.sources.file(call.file);
    const auto callback = find_callback(context, call, *argument,
                                        file.slice(argument->range.start, argument->range.end));
    // The `!callback` test must come first, since the second operand reads through the optional.
    if (!callback || callback->fact->returns_mobject != TriState::No) continue;
    const ReturnFact& fact = *callback->fact;
    util::json::Object evidence;
    evidence.insert_or_assign("resolved", *target);
    evidence.insert_or_assign("candidates", candidate_names(call));
    evidence.insert_or_assign("callback", callback->label);
    // Written as a constant because the filter above lets no other verdict through. The two path
    // entries below can still be "maybe", so they are converted.
    evidence.insert_or_assign("returns_mobject", "no");
    evidence.insert_or_assign("bare_return_path", tri_text(fact.has_bare_return_path));
    evidence.insert_or_assign("fall_off_end_path", tri_text(fact.has_no_return_path));
    out.push_back(make_diagnostic(
        kMetadata, context, file, argument->range.start, argument->range.end,
        fmt::format("This `ApplyFunction` callback {}; `ApplyFunction` uses the callback's return "
                    "value as the transform target, so the play fails. Return the (mutated) "
                    "mobject from every path.",
                    reason(fact)),
        "`ApplyFunction.create_target()` calls `function(mobject.copy())` and raises `TypeError` "
        "unless the function returns a Mobject (transform.py `ApplyFunction.create_target`). A "
        "callback that mutates its argument but returns `None` — or returns a definite "
        "non-mobject such as an Animation — breaks the transform the moment the play begins.",
        std::move(evidence)));
  }
  return out;
}

}  // namespace vesk::rules::lifecycle
