#include "rules/selection.hpp"

#include <algorithm>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <tuple>

#include "diagnostics/selectors.hpp"
#include "rules/builders.hpp"
#include "rules/context.hpp"
#include "util/invariant.hpp"
#include "util/pool.hpp"

namespace vesk::rules {
namespace {

bool any_matches(std::span<const std::string> selectors, std::string_view id) {
  return std::any_of(selectors.begin(), selectors.end(),
                     [&](const std::string& s) { return selector_matches(s, id); });
}

bool reads_cost_facts(const Rule& rule) {
  const auto& capabilities = rule.metadata().required_capabilities;
  return std::any_of(capabilities.begin(), capabilities.end(),
                     analysis::capability_needs_cost_facts);
}

}  // namespace

bool rule_is_selected(const RuleMetadata& metadata, std::span<const std::string> select,
                      std::span<const std::string> ignore) {
  if (!any_matches(select, metadata.id)) return false;
  if (any_matches(ignore, metadata.id)) return false;
  if (!metadata.default_enabled) {
    return std::find(select.begin(), select.end(), metadata.id) != select.end();
  }
  return true;
}

RuleList enabled_rules(std::span<const std::string> select, std::span<const std::string> ignore) {
  RuleList rules = all_rules();
  std::set<std::string_view> enabled;
  for (const auto& rule : rules) {
    if (rule_is_selected(rule->metadata(), select, ignore)) enabled.insert(rule->metadata().id);
  }
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& rule : rules) {
      const RuleMetadata& metadata = rule->metadata();
      if (enabled.contains(metadata.id)) continue;
      bool displaces = std::any_of(metadata.supersedes.begin(), metadata.supersedes.end(),
                                   [&](std::string_view id) { return enabled.contains(id); });
      if (displaces) {
        enabled.insert(metadata.id);
        grew = true;
      }
    }
  }
  std::erase_if(rules, [&](const auto& rule) { return !enabled.contains(rule->metadata().id); });
  return rules;
}

std::vector<std::vector<Diagnostic>> run_rule_checks(const RuleList& rules,
                                                     const RuleContext& context) {
  return run_rule_checks(rules, context, [] {});
}

std::vector<std::vector<Diagnostic>> run_rule_checks(const RuleList& rules,
                                                     const RuleContext& context,
                                                     util::FunctionRef<void()> add_cost_facts) {
  const RuleList none;
  SceneChecks done(none);
  return run_rule_checks(rules, context, add_cost_facts, done);
}

std::vector<std::vector<Diagnostic>> run_rule_checks(const RuleList& rules,
                                                     const RuleContext& context,
                                                     util::FunctionRef<void()> add_cost_facts,
                                                     SceneChecks& done) {
  done.hand_over_digest(context);
  std::vector<std::size_t> first;
  std::vector<std::size_t> then;
  for (std::size_t i = 0; i < rules.size(); ++i) {
    if (done.runs(i)) continue;
    (reads_cost_facts(*rules[i]) ? then : first).push_back(i);
  }
  std::vector<std::vector<Diagnostic>> results(rules.size());
  std::vector<std::vector<RuleParts::Part>> parts(rules.size());
  for (std::size_t i = 0; i < rules.size(); ++i) {
    if (done.takes_parts(i)) parts[i] = done.take_parts(i);
  }
  const auto run = [&](const std::vector<std::size_t>& indexes, const RuleContext& seen) {
    util::parallel_for(indexes.size(), [&](std::size_t k) {
      const std::size_t i = indexes[k];
      results[i] = done.takes_parts(i)
                       ? rules[i]->metadata().parts->check(ReportStepContext(seen), parts[i])
                       : rules[i]->check(seen);
    });
  };
  // The checks beside the build see the same tables, but not the cost facts.
  RuleContext beside = context;
  beside.cost_facts_ready = false;
  util::parallel_invoke([&] { add_cost_facts(); },
                        [&] {
                          beside.queries().fill_call_targets();
                          run(first, beside);
                        });
  run(then, context);
  return results;
}

std::vector<Diagnostic> check_in_parts(const RuleParts& parts, const RuleContext& context) {
  std::vector<RuleParts::Part> taken;
  for (const semantic::interpreter::SceneAnalysis& scene : context.scenes()) {
    taken.push_back(parts.scene_part(SceneContext(context, scene)));
  }
  return parts.check(ReportStepContext(context), taken);
}

SceneChecks::SceneChecks(const RuleList& rules) : rules_(rules) {
  for (std::size_t i = 0; i < rules.size(); ++i) {
    const RuleMetadata& metadata = rules[i]->metadata();
    if (metadata.scene_by_scene == SceneByScene::No) continue;
    VESK_ASSERT((metadata.parts != nullptr) == (metadata.scene_by_scene == SceneByScene::InParts),
                "a check in parts, and only it, has its parts' steps");
    VESK_ASSERT((metadata.scene_check != nullptr) ==
                    (metadata.scene_by_scene != SceneByScene::AfterScenes &&
                     metadata.scene_by_scene != SceneByScene::InParts),
                "a check that runs on each scene alone, and only it, has its scene step");
    if (metadata.scene_by_scene == SceneByScene::InParts) {
      parts_indexes_.push_back(i);
      continue;
    }
    VESK_ASSERT(!reads_cost_facts(*rules[i]), "a scene-by-scene check reads no cost facts");
    if (metadata.scene_by_scene == SceneByScene::AfterScenes) {
      digests_ = true;
    } else {
      indexes_.push_back(i);
    }
  }
}

bool SceneChecks::runs(std::size_t i) const {
  return std::binary_search(indexes_.begin(), indexes_.end(), i);
}

bool SceneChecks::takes_parts(std::size_t i) const {
  return std::binary_search(parts_indexes_.begin(), parts_indexes_.end(), i);
}

std::vector<RuleParts::Part> SceneChecks::take_parts(std::size_t i) {
  const auto k = static_cast<std::size_t>(
      std::lower_bound(parts_indexes_.begin(), parts_indexes_.end(), i) - parts_indexes_.begin());
  VESK_ASSERT(k < parts_indexes_.size() && parts_indexes_[k] == i, "a check in parts");
  std::vector<RuleParts::Part> out;
  out.reserve(parts_.size());
  for (auto& entry : parts_) out.push_back(std::move(entry.second[k]));
  return out;
}

void SceneChecks::check_scene(const RuleContext& context, std::size_t place,
                              const semantic::interpreter::SceneAnalysis& scene) {
  const SceneContext in_scene(context, scene);
  std::vector<std::vector<Diagnostic>> found(indexes_.size());
  for (std::size_t k = 0; k < indexes_.size(); ++k) {
    found[k] = rules_[indexes_[k]]->metadata().scene_check(in_scene);
  }
  std::vector<RuleParts::Part> parts(parts_indexes_.size());
  for (std::size_t k = 0; k < parts_indexes_.size(); ++k) {
    parts[k] = rules_[parts_indexes_[k]]->metadata().parts->scene_part(in_scene);
  }
  std::optional<SceneDigest> digest;
  if (digests_) digest = digest_scene(in_scene);
  const std::lock_guard lock(mutex_);
  found_.emplace(place, std::move(found));
  if (!parts.empty()) parts_.emplace(place, std::move(parts));
  if (digest) digest_.emplace(place, std::move(*digest));
}

void SceneChecks::hand_over_digest(const RuleContext& context) {
  if (!digests_) return;
  std::call_once(context.digest->once, [&] {
    auto joined = std::make_shared<SceneDigest>();
    for (auto& [place, digest] : digest_) joined->append(std::move(digest));
    context.digest->digest = std::move(joined);
  });
  digest_.clear();
}

namespace {

// Appends each scene's findings to `out` in scene order, dropping one that repeats a finding of
// an earlier scene by the key `mode` names.
void merge_scenes(SceneByScene mode, std::span<std::vector<Diagnostic>* const> scenes,
                  std::vector<Diagnostic>& out) {
  using Span = std::tuple<std::uint64_t, std::uint64_t, std::uint64_t, std::uint64_t>;
  using Key = std::tuple<std::string_view, std::string_view, Span, std::string_view,
                         std::string_view, Span>;
  const auto span_of = [](const source::SourceSpan& span) {
    return Span{span.start.line, span.start.column, span.end.line, span.end.column};
  };
  const auto key_of = [&](const Diagnostic& d) {
    Key key{d.path, d.byte_path, span_of(d.span), {}, {}, {}};
    if (mode == SceneByScene::MessageOnce) std::get<3>(key) = d.message;
    if (mode == SceneByScene::RelatedOnce && !d.related_locations.empty()) {
      std::get<4>(key) = d.related_locations.front().path;
      std::get<5>(key) = span_of(d.related_locations.front().span);
    }
    return key;
  };
  if (mode == SceneByScene::Every) {
    for (std::vector<Diagnostic>* found : scenes) {
      std::move(found->begin(), found->end(), std::back_inserter(out));
    }
    return;
  }
  // The keys view the kept findings' texts: no growth may move them.
  std::size_t total = out.size();
  for (const std::vector<Diagnostic>* found : scenes) total += found->size();
  out.reserve(total);
  // The keys of the scenes before the one being merged: a scene may repeat its own.
  std::set<Key> earlier;
  for (std::vector<Diagnostic>* found : scenes) {
    const std::size_t before = out.size();
    for (Diagnostic& d : *found) {
      if (!earlier.contains(key_of(d))) out.push_back(std::move(d));
    }
    for (std::size_t i = before; i < out.size(); ++i) earlier.insert(key_of(out[i]));
  }
}

}  // namespace

std::vector<Diagnostic> check_scene_by_scene(const RuleMetadata& metadata,
                                             const RuleContext& context) {
  VESK_ASSERT(metadata.scene_check != nullptr, "a check that runs scene by scene");
  std::vector<std::vector<Diagnostic>> found;
  for (const semantic::interpreter::SceneAnalysis& scene : context.scenes()) {
    found.push_back(metadata.scene_check(SceneContext(context, scene)));
  }
  std::vector<std::vector<Diagnostic>*> scenes;
  for (std::vector<Diagnostic>& list : found) scenes.push_back(&list);
  std::vector<Diagnostic> out;
  merge_scenes(metadata.scene_by_scene, scenes, out);
  return out;
}

void SceneChecks::take_results(std::vector<std::vector<Diagnostic>>& results) {
  for (std::size_t k = 0; k < indexes_.size(); ++k) {
    std::vector<std::vector<Diagnostic>*> scenes;
    scenes.reserve(found_.size());
    for (auto& entry : found_) scenes.push_back(&entry.second[k]);
    merge_scenes(rules_[indexes_[k]]->metadata().scene_by_scene, scenes, results[indexes_[k]]);
  }
  found_.clear();
}

std::vector<Diagnostic> apply_supersedes(std::vector<Diagnostic> diagnostics) {
  using Key = std::tuple<std::string_view, std::string_view, std::uint64_t, std::uint64_t,
                         std::uint64_t, std::uint64_t>;
  auto key_of = [](const Diagnostic& d) {
    return Key{d.path,           d.byte_path,     d.span.start.line,
               d.span.start.column, d.span.end.line, d.span.end.column};
  };
  std::map<Key, std::vector<std::string_view>> superseded;
  for (const Diagnostic& d : diagnostics) {
    const RuleMetadata* metadata = find_rule_metadata(d.rule_id);
    if (metadata == nullptr || metadata->supersedes.empty()) continue;
    auto& ids = superseded[key_of(d)];
    ids.insert(ids.end(), metadata->supersedes.begin(), metadata->supersedes.end());
  }
  if (superseded.empty()) return diagnostics;
  // Decide every diagnostic before removing any: the keys point into the list.
  std::vector<bool> dropped(diagnostics.size(), false);
  for (std::size_t i = 0; i < diagnostics.size(); ++i) {
    auto it = superseded.find(key_of(diagnostics[i]));
    if (it == superseded.end()) continue;
    const auto& ids = it->second;
    dropped[i] = std::find(ids.begin(), ids.end(), diagnostics[i].rule_id) != ids.end();
  }
  std::vector<Diagnostic> kept;
  kept.reserve(diagnostics.size());
  for (std::size_t i = 0; i < diagnostics.size(); ++i) {
    if (!dropped[i]) kept.push_back(std::move(diagnostics[i]));
  }
  return kept;
}

}  // namespace vesk::rules
