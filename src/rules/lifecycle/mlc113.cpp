#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

#include "rules/builders.hpp"
#include "rules/context.hpp"
#include "rules/lifecycle/lifecycle.hpp"
#include "source/source_file.hpp"

namespace vesk::rules::lifecycle {
namespace {

constexpr std::string_view kCapabilities[] = {"qualified-calls", "lifecycle"};
constexpr RuleMetadata kMetadata{
    .id = "MLC113",
    .title = "Animation kwargs passed after a .animate method access",
    .required_capabilities = kCapabilities,
    .supersedes = {},
    .implementation_phase = 2,
    .minimum_confidence = Confidence::Certain,
    .default_severity = Severity::Error,
    .default_enabled = true,
    .status = RuleStatus::Implemented,
};

using frontend::names::CallSite;
using semantic::heap::AllocationSite;
using Range = std::tuple<source::FileId, std::uint32_t, std::uint32_t>;

Range range_of(source::FileId file, std::uint32_t start, std::uint32_t end) {
  return {file, start, end};
}

}  // namespace

const RuleMetadata& Mlc113::metadata() const { return kMetadata; }

std::vector<Diagnostic> Mlc113::check(const RuleContext& context) const {
  std::set<AllocationSite> builders;
  for (const auto& scene : context.analysis.semantics.scenes) {
    for (const auto& [site, builder] : scene.builder_sites) {
      if (!builder.methods.empty() && builder.receiver) builders.insert(site);
    }
  }
  const auto& calls = context.analysis.names.call_sites;
  std::map<Range, const CallSite*> by_range;
  std::set<Range> callees;
  for (const CallSite& call : calls) {
    by_range.insert_or_assign(range_of(call.file, call.range.start, call.range.end), &call);
    callees.insert(range_of(call.file, call.callee_range.start, call.callee_range.end));
  }

  std::vector<Diagnostic> out;
  std::set<Range> reported;
  for (const CallSite& call : calls) {
    const auto inner_entry =
        by_range.find(range_of(call.file, call.callee_range.start, call.callee_range.end));
    if (inner_entry == by_range.end()) continue;
    const CallSite& inner = *inner_entry->second;
    // The inner call is a call on a chain that begins with the builder.
    const auto builder = std::find_if(builders.begin(), builders.end(), [&](const auto& site) {
      return site.file == call.file && site.start == inner.callee_range.start &&
             site.end <= inner.callee_range.end;
    });
    if (builder == builders.end()) continue;
    if (!reported.insert(range_of(call.file, call.callee_range.end, call.range.end)).second)
      continue;

    const source::SourceFile& file = context.sources.file(call.file);
    const std::string builder_text(file.slice(builder->start, builder->end));
    const std::string trailing(file.slice(call.callee_range.end, call.range.end));
    util::json::Object evidence;
    evidence.insert_or_assign("builder", builder_text);
    evidence.insert_or_assign("trailing_call", trailing);
    Diagnostic finding = make_diagnostic(
        kMetadata, context, file, call.callee_range.end, call.range.end,
        fmt::format("Pass animation kwargs on `animate` itself, before any method access: "
                    "`{}{}.<method>(...)`. Calling the builder after a method access raises "
                    "`ValueError` at run time.",
                    builder_text, trailing),
        "`_AnimationBuilder.__call__` accepts animation kwargs only before the first method "
        "access; every method access (and a first call) sets `cannot_pass_args`, after which "
        "calling the builder raises `ValueError` (mobject.py `_AnimationBuilder`, DESIGN §3.2).",
        std::move(evidence));
    // Moving the call is a fix only where it is the chain's one call of the builder: onto a
    // builder called already, or beside another trailing call, a second call raises the same.
    const bool one_call =
        !callees.contains(range_of(call.file, builder->start, builder->end)) &&
        !by_range.contains(range_of(call.file, inner.callee_range.start, inner.callee_range.end)) &&
        !callees.contains(range_of(call.file, call.range.start, call.range.end));
    if (call.positional_count == 0 && !call.has_star_args && one_call) {
      const source::SourcePosition at = file.position_at(builder->end);
      finding.fix = Fix{Applicability::Safe,
                        fmt::format("Move `{}` onto `.animate` itself", trailing),
                        {TextEdit{file.display_path, {at, at}, trailing},
                         TextEdit{file.display_path,
                                  {file.position_at(call.callee_range.end),
                                   file.position_at(call.range.end)},
                                  ""}}};
    }
    out.push_back(std::move(finding));
  }
  return out;
}

}  // namespace vesk::rules::lifecycle
