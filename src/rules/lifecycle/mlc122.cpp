/*
 * Finds `ApplyMethod` calls whose first argument is the result of a fluent method call, as in
 * `ApplyMethod(square.shift(UP))`. The check filters calls by target, follows the first argument
 * to its nested call site and lets `play_args::animate_access` classify that call. `split_call`
 * then provides the text for an optional fix; when it returns nothing, the finding is still
 * reported, without a fix.
 */
#include <fmt/format.h>

#include "knowledge/api_facts.hpp"
#include "rules/builders.hpp"
#include "rules/context.hpp"
#include "rules/lifecycle/calls.hpp"
#include "rules/lifecycle/lifecycle.hpp"
#include "source/source_file.hpp"

namespace vesk::rules::lifecycle {

static std::vector<Diagnostic> check(const RuleContext& context);
namespace {

constexpr std::string_view kCapabilities[] = {"qualified-calls"};
constexpr RuleMetadata kMetadata{
    .id = "MLC122",
    .title = "ApplyMethod receives a method call result, not the bound method",
    .required_capabilities = kCapabilities,
    .supersedes = {},
    .implementation_phase = 1,
    .minimum_confidence = Confidence::High,
    .default_severity = Severity::Error,
    .default_enabled = true,
    .status = RuleStatus::Implemented,
    .checks = check_once<check>,
};

using knowledge::api::kApplyMethod;

// `method, arg, ...` for a call written `method(arg, ...)`; none when an argument is a keyword
// or a splat, which cannot stand as a positional argument of `ApplyMethod`.
std::optional<std::string> split_call(const source::SourceFile& file,
                                      const frontend::names::CallSite& nested,
                                      std::string_view callee) {
  if (!play_args::is_dotted_identifier(callee) || nested.has_star_args ||
      nested.has_star_kwargs) {
    return std::nullopt;
  }
  // For `square.move_to(a, b)` the text starts as `square.move_to` and ends as `square.move_to, a,
  // b`. A call without arguments leaves the callee alone.
  std::string replacement(callee);
  for (const auto& argument : nested.arguments) {
    if (argument.keyword) return std::nullopt;
    replacement += ", ";
    // The argument is copied verbatim from the source, so nested expressions keep their spelling.
    replacement += file.slice(argument.range.start, argument.range.end);
  }
  return replacement;
}

}  // namespace

const RuleMetadata& Mlc122::metadata() const { return kMetadata; }

static std::vector<Diagnostic> check(const RuleContext& context) {
  std::vector<Diagnostic> out;
  if (!context.queries().has_profile()) return out;
  const auto& calls = context.queries().calls();
  for (const auto& call : calls) {
    // `arguments[0]` is read below and is meant to be the method argument, so calls without
    // positional arguments are dropped first.
    if (call.positional_count == 0 || call.arguments.empty()) continue;
    if (context.queries().call_target(call) !=
        kApplyMethod) {
      continue;
    }
    const auto& first = call.arguments[0];
    if (first.value.kind != frontend::names::ArgumentValue::Kind::CallResult) continue;
    // `call_site` indexes the same `calls` list. It is read after the kind test above, which
    // establishes that the argument is a call result.
    const auto& nested = calls[first.value.call_site];
    const source::SourceFile& file = context.sources.file(call.file);
    auto result = play_args::animate_access(context.queries(), file.text, nested);
    // Another kind of nested call, or one that cannot be classified, is left alone.
    if (!result || result->first != play_args::ArgumentCallKind::FluentMethod) continue;
    const std::string_view callee = file.slice(nested.callee_range.start, nested.callee_range.end);
    util::json::Object evidence;
    evidence.insert_or_assign("resolved", std::string(kApplyMethod));
    evidence.insert_or_assign("resolved_argument", std::move(result->second));
    Diagnostic finding = make_diagnostic(
        kMetadata, context, file, first.range.start, first.range.end,
        fmt::format("Pass the bound method and its arguments separately: `ApplyMethod({0}, "
                    "...)`. `{0}(...)` runs the mutation immediately and hands `ApplyMethod` a "
                    "mobject, not a method.",
                    callee),
        "`ApplyMethod(method, *args)` expects an uncalled bound mobject method; it calls the "
        "method itself during interpolation. Passing the call *result* mutates the mobject "
        "before the play starts and raises at animation build time because a mobject is not "
        "callable the way `ApplyMethod` requires.",
        std::move(evidence));
    if (auto replacement = split_call(file, nested, callee)) {
      // The edit covers the first argument and leaves the rest of the outer call as written:
      // `ApplyMethod(square.shift(UP), run_time=2)` becomes `ApplyMethod(square.shift, UP,
      // run_time=2)`. The title reads `*replacement` before the edit moves from it; braced
      // initializers are evaluated left to right, so these fields must keep their order.
      finding.fix = Fix{
          Applicability::Unsafe,
          fmt::format("Split `{}(...)` into `{}`", callee, *replacement),
          {TextEdit{file.display_path,
                    {file.position_at(first.range.start), file.position_at(first.range.end)},
                    std::move(*replacement)}}};
    }
    out.push_back(std::move(finding));
  }
  return out;
}

}  // namespace vesk::rules::lifecycle
