#include "application/check_cache.hpp"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <variant>

#include "util/overloaded.hpp"

namespace vesk::application {

namespace {

using semantic::summaries::MethodSummary;
using semantic::summaries::SummaryEffect;
using semantic::summaries::SummaryValue;

struct SiteCheck {
  const std::set<source::FileId>& members;
  bool ok = true;

  void site(const semantic::heap::AllocationSite& s) { ok = ok && members.contains(s.file); }
  void value(const SummaryValue& v) {
    if (v.kind() == SummaryValue::Kind::Fresh) site(v.site());
  }
  void values(const std::vector<SummaryValue>& vs) {
    for (const auto& v : vs) value(v);
  }
  void callback(const semantic::summaries::CallbackRef& c) {
    if (c.kind() == semantic::summaries::CallbackRef::Kind::Lambda) site(c.site());
  }
  void effect(const SummaryEffect& e) {
    std::visit(util::Overloaded{
                   [&](const SummaryEffect::Alloc& a) { site(a.site); },
                   [&](const SummaryEffect::SceneAdd& a) { values(a.objects); },
                   [&](const SummaryEffect::SceneRemove& a) { values(a.objects); },
                   [&](const SummaryEffect::AddChild& a) {
                     value(a.parent);
                     value(a.child);
                   },
                   [&](const SummaryEffect::RemoveChild& a) {
                     value(a.parent);
                     value(a.child);
                   },
                   [&](const SummaryEffect::RegisterUpdater& a) {
                     value(a.target);
                     callback(a.updater.callback);
                   },
                   [&](const SummaryEffect::RemoveUpdater& a) {
                     value(a.target);
                     callback(a.callback);
                   },
                   [&](const SummaryEffect::ClearUpdaters& a) { value(a.target); },
                   [&](const SummaryEffect::Mutate& a) { value(a.target); },
                   [&](const SummaryEffect::GenerateTarget& a) { value(a.target); },
                   [&](const SummaryEffect::SaveState& a) { value(a.target); },
                   [&](const SummaryEffect::CreateAnimation& a) {
                     site(a.site);
                     values(a.targets);
                     if (a.replacement_target) value(*a.replacement_target);
                   },
                   [&](const SummaryEffect::SetSelfAttr& a) { value(a.value); },
                   [&](const SummaryEffect::UnknownMutation& a) { values(a.values); },
               },
               e.value);
  }
  void summary(const MethodSummary& s) {
    ok = ok && s.file.has_value() && members.contains(*s.file);
    for (const auto& event : s.events) {
      site(event.site);
      effect(event.effect);
    }
    for (const auto& play : s.plays) {
      site(play.site);
      for (const auto& animation : play.animation_sites) site(animation);
    }
    if (s.returns.kind() == semantic::summaries::ReturnValue::Kind::Fresh) site(s.returns.site());
  }
};

}  // namespace

std::vector<cache::FileEntry> component_key_inputs(std::span<const source::SourceInput> inputs) {
  std::vector<cache::FileEntry> out;
  out.reserve(inputs.size());
  for (const auto& input : inputs) {
    if (input.bytes) out.push_back({&input.path, *input.bytes});
  }
  return out;
}

std::vector<cache::FileEntry> component_key_inputs(std::span<const source::SourceInput> inputs,
                                                   const std::set<source::FileId>& members) {
  std::vector<cache::FileEntry> out;
  out.reserve(members.size());
  for (const source::FileId id : members) {
    const auto& input = inputs[id];
    if (input.bytes) out.push_back({&input.path, *input.bytes});
  }
  return out;
}

std::vector<ComponentSelection> select_by_component(
    std::span<const rules::Diagnostic> diagnostics,
    const semantic::summaries::SummaryTable& summaries,
    std::span<const cache::components::CacheComponent* const> components) {
  std::vector<ComponentSelection> out(components.size());
  std::unordered_map<std::string_view, std::size_t> by_path;
  std::unordered_map<source::FileId, std::size_t> by_file;
  for (std::size_t i = 0; i < components.size(); ++i) {
    for (const auto& path : components[i]->display_paths) by_path.emplace(path, i);
    for (const source::FileId file : components[i]->files) by_file.emplace(file, i);
  }
  for (const auto& diagnostic : diagnostics) {
    const auto found = by_path.find(diagnostic.path);
    if (found != by_path.end()) out[found->second].diagnostics.push_back(diagnostic);
  }
  // Names come in key order, so each table grows at its end.
  for (const auto& [name, summary] : summaries.summaries) {
    if (!summary.file) continue;
    const auto found = by_file.find(*summary.file);
    if (found == by_file.end()) continue;
    auto& table = out[found->second].summaries.summaries;
    table.emplace_hint(table.end(), name, summary);
  }
  return out;
}

bool diagnostics_within(std::span<const rules::Diagnostic> diagnostics,
                        std::span<const std::string> display_paths) {
  return std::all_of(diagnostics.begin(), diagnostics.end(), [&](const rules::Diagnostic& d) {
    return std::binary_search(display_paths.begin(), display_paths.end(), d.path);
  });
}

bool summaries_within(const semantic::summaries::SummaryTable& summaries,
                      const std::set<source::FileId>& members) {
  SiteCheck check{members};
  for (const auto& [name, summary] : summaries.summaries) {
    check.summary(summary);
    if (!check.ok) return false;
  }
  return true;
}

}  // namespace vesk::application
