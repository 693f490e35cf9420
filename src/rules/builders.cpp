#include "rules/builders.hpp"

#include <algorithm>
#include <mutex>

#include "config/config.hpp"
#include "cost/estimator.hpp"
#include "frontend/index/project_index.hpp"
#include "frontend/names/call_records.hpp"
#include "knowledge/profile.hpp"
#include "rules/context.hpp"
#include "semantic/interpreter/records.hpp"
#include "source/source_file.hpp"
#include "util/invariant.hpp"
#include "util/pool.hpp"

namespace vesk::rules {

namespace {

Diagnostic base_diagnostic(const RuleMetadata& rule, const source::SourceFile& file,
                           std::uint32_t start, std::uint32_t end, std::string message,
                           util::json::Object evidence) {
  Diagnostic d;
  d.rule_id = std::string(rule.id);
  d.severity = rule.default_severity;
  d.confidence = rule.minimum_confidence;
  d.path = file.display_path;
  d.byte_path = file.byte_path;
  d.span = source::SourceSpan{file.position_at(start), file.position_at(end)};
  d.message = std::move(message);
  // Findings compare and serialize the same whatever order a check inserted its facts in.
  evidence.sort_keys();
  d.evidence = std::move(evidence);
  return d;
}

}  // namespace

Diagnostic make_diagnostic(const RuleMetadata& rule, const RuleContext& context,
                           const source::SourceFile& file, std::uint32_t start, std::uint32_t end,
                           std::string message, std::optional<std::string> explanation,
                           util::json::Object evidence) {
  Diagnostic d = base_diagnostic(rule, file, start, end, std::move(message), std::move(evidence));
  d.explanation = std::move(explanation);
  d.applicable_profiles.reserve(context.config.active_profiles.size());
  for (const auto& profile : context.config.active_profiles) {
    d.applicable_profiles.push_back(profile.name);
  }
  return d;
}

Diagnostic make_diagnostic_explicit(const RuleMetadata& rule, const source::SourceFile& file,
                                    std::uint32_t start, std::uint32_t end, Confidence confidence,
                                    std::string message, std::string explanation,
                                    util::json::Object evidence,
                                    std::vector<std::string> applicable_profiles,
                                    std::optional<Fix> fix) {
  Diagnostic d = base_diagnostic(rule, file, start, end, std::move(message), std::move(evidence));
  d.confidence = confidence;
  d.explanation = std::move(explanation);
  d.applicable_profiles = std::move(applicable_profiles);
  d.fix = std::move(fix);
  return d;
}

std::optional<std::string> call_target_name(const knowledge::KnowledgeProfile& profile,
                                            const frontend::index::ProjectIndex& index,
                                            const frontend::names::CallSite& call) {
  using frontend::names::CalleeKind;
  const auto& callee = call.callee;
  if (callee.candidates.empty() || callee.kind == CalleeKind::Unresolved) return std::nullopt;
  std::optional<std::string_view> receiver;
  if (callee.kind == CalleeKind::SelfMethod && call.enclosing_class)
    receiver = *call.enclosing_class;
  if (callee.kind == CalleeKind::InstanceMethod) receiver = callee.receiver_class.view();
  if (receiver) {
    const auto cls = index.classes.find(*receiver);
    if (cls != index.classes.end() && !cls->second.ancestors_complete) return std::nullopt;
  }
  std::optional<std::string> found;
  for (const std::string_view candidate : callee.candidates) {
    auto match = profile.find_symbol(candidate);
    if (!match) return std::nullopt;
    if (!found) {
      found = std::move(match->name);
    } else if (*found != match->name) {
      return std::nullopt;
    }
  }
  return found;
}

namespace {

const std::string* const* call_targets_of(const RuleContext& context, bool on_pool) {
  RuleContext::CallTargets& table = *context.call_targets;
  std::call_once(table.once, [&] {
    const auto& calls = context.analysis.names.call_sites;
    const knowledge::KnowledgeProfile& profile = *context.knowledge_profile;
    table.targets = std::make_unique_for_overwrite<const std::string*[]>(calls.size());
    const auto fill = [&](std::size_t i) {
      const auto name = call_target_name(profile, context.analysis.index, calls[i]);
      const std::string* target = nullptr;
      if (name) {
        const auto symbol = profile.symbols.find(*name);
        VESK_ASSERT(symbol != profile.symbols.end(), "a found profile name is one of its symbols");
        target = &symbol->first;
      }
      table.targets[i] = target;
    };
    // On the pool before the checks start: a worker waiting for the fill takes up only its
    // items, no task of the cost facts built beside it, and no check that would wait on this
    // same table. A check that asks first fills it alone.
    if (on_pool) {
      util::parallel_for(calls.size(), fill);
    } else {
      for (std::size_t i = 0; i < calls.size(); ++i) fill(i);
    }
  });
  return table.targets.get();
}

}  // namespace

void fill_call_targets(const RuleContext& context) {
  if (context.knowledge_profile != nullptr) call_targets_of(context, true);
}

std::optional<std::string_view> call_target(const RuleContext& context,
                                            const frontend::names::CallSite& call) {
  if (context.knowledge_profile == nullptr) return std::nullopt;
  const auto& calls = context.analysis.names.call_sites;
  VESK_ASSERT(&call >= calls.data() && &call < calls.data() + calls.size(),
              "a call target is asked of a call of the run");
  const std::string* target =
      call_targets_of(context, false)[static_cast<std::size_t>(&call - calls.data())];
  if (target == nullptr) return std::nullopt;
  return std::string_view(*target);
}

std::span<const frontend::names::CallSite* const> calls_in_class(const RuleContext& context,
                                                                 std::string_view class_name) {
  RuleContext::ClassCallsSlot& slot = *context.class_calls;
  std::call_once(slot.once, [&] {
    for (const frontend::names::CallSite& call : context.analysis.names.call_sites) {
      if (call.enclosing_class)
        slot.calls[std::string_view(*call.enclosing_class)].push_back(&call);
    }
  });
  const auto found = slot.calls.find(class_name);
  if (found == slot.calls.end()) return {};
  return found->second;
}

std::optional<ProfileSymbol> profile_symbol_named(const knowledge::KnowledgeProfile& profile,
                                                  std::string_view name) {
  auto it = profile.symbols.find(name);
  if (it == profile.symbols.end()) return std::nullopt;
  return ProfileSymbol{it->first, &it->second};
}

semantic::heap::Num play_frames(const RuleContext& context,
                                const semantic::heap::AllocationSite& site,
                                const semantic::heap::Num& duration) {
  // The frames stored for the first record of the play's site.
  const auto records = context.analysis.names.call_index.at(site.file, site.start, site.end);
  if (!records.empty()) {
    const auto& stored = context.cost_facts().play_frames;
    if (const auto found = stored.find(records.front());
        found != stored.end() && !found->second.is_unknown())
      return found->second;
  }
  return cost::frames_over_profiles(duration, context.config.active_profiles);
}

}  // namespace vesk::rules
