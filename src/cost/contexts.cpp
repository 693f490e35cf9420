/*
 * Finds the calls in a project that are reached from callbacks run on every frame, and records for
 * each one the chain of calls that leads there. callback_contexts drives a Builder through it:
 * calls are indexed by caller, a queue is seeded with callbacks passed as arguments and with
 * interpolation methods of animation classes, and the queue is then followed breadth first.
 * Results land in two maps, one keyed by call site id and one by function name, and identical
 * records are kept once per key. The remaining functions collect sets of sites and classes, or
 * flatten a record into text. Without a profile, both callback_contexts and execution_queries
 * return an empty result.
 */
#include "cost/contexts.hpp"

#include <algorithm>
#include <deque>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

#include "frontend/index/project_index.hpp"
#include "frontend/queries.hpp"
#include "knowledge/api_facts.hpp"
#include "knowledge/symbol_entry.hpp"
#include "semantic/interpreter/state.hpp"
#include "source/source_file.hpp"

namespace vesk::cost::contexts {

namespace {

using frontend::names::ArgumentValue;
using frontend::names::BindingKind;
using frontend::names::CallArgument;
using frontend::names::CallSite;
using frontend::names::LiteralValue;
using frontend::names::StarArgs;

using knowledge::api::kAnimationInterpolateMethods;
using knowledge::api::kSceneModulePrefix;
// A chain has the callback and at most seven calls followed.
constexpr std::size_t kMaxFollowedPath = 7;

// The project classes that derive from an animation, whatever else their unknown bases add, in
// name order.
const std::vector<const std::pair<const std::string, frontend::index::ClassInfo>*>&
animation_classes(const frontend::ProjectQueries& queries) {
  // Both interpolate_overrides and execution_queries take their classes from here, so the two
  // agree on what counts as an animation.
  return queries.project_classes_of(knowledge::ClassCategory::Animation);
}

// Checks that the literal is present before reading its kind, so a literal argument without a
// recorded value answers false.
bool is_none_literal(const CallArgument& argument) {
  return argument.value.kind == ArgumentValue::Kind::Literal && argument.literal &&
         argument.literal->kind == LiteralValue::Kind::None;
}

// The argument that carries a per-frame symbol's callback, with the kind it makes.
std::optional<std::pair<CallbackKind, const CallArgument*>> per_frame_argument(
    const CallSite& call, const knowledge::SymbolMatch& match) {
  // The kind of the matched symbol decides both the callback kind and where the argument is looked
  // for. The pointer in the returned pair may be null when the call has no such argument, so a
  // caller has to test it as well as the optional.
  const knowledge::SymbolEntry& entry = *match.entry;
  switch (entry.kind) {
    case knowledge::SymbolKind::Mobject:
    case knowledge::SymbolKind::Vmobject:
      return std::pair{
          CallbackKind::TracedPointFunc,
          call.argument_for(knowledge::api::kTracedPointFuncParameter, 0, StarArgs::Unknown)};
    case knowledge::SymbolKind::Animation:
      // The update function is asked for at position 1, counted from zero, while the other kinds
      // look at position 0.
      return std::pair{
          CallbackKind::UpdateFunction,
          call.argument_for(knowledge::api::kUpdateFunctionParameter, 1, StarArgs::Unknown)};
    case knowledge::SymbolKind::Function:
      return std::pair{CallbackKind::AlwaysRedraw, call.positional(0, StarArgs::Unknown)};
    case knowledge::SymbolKind::Method: {
      // One symbol kind covers updaters on scenes and on other objects; the module prefix of the
      // matched name tells them apart.
      const bool scene = match.name.size() >= 12 && match.name.starts_with(kSceneModulePrefix);
      return std::pair{
          scene ? CallbackKind::SceneUpdater : CallbackKind::Updater,
          entry.signature && !entry.signature->params.empty()
              ? call.argument_for(entry.signature->params.front().name, 0, StarArgs::Unknown)
              : call.positional(0, StarArgs::Unknown)};
    }
    // These kinds yield no callback. They are listed rather than caught by a default label, so a
    // compiler that warns about unhandled enumerators will point here when a kind is added.
    case knowledge::SymbolKind::Scene:
    case knowledge::SymbolKind::Camera:
    case knowledge::SymbolKind::Constant: break;
  }
  return std::nullopt;
}

// Folds one value into a running hash. The result depends on the order of the calls, so the same
// parts mixed in another order generally give another hash.
void mix(std::size_t& hash, std::size_t value) {
  hash ^= value + 0x9e3779b97f4a7c15ULL + (hash << 6) + (hash >> 2);
}

// Packs the range into one word, start in the high half and end in the low half: start 2 and end 5
// become (2 << 32) | 5. This relies on a 64-bit size_t.
void mix_site(std::size_t& hash, const AllocationSite& site) {
  mix(hash, site.file);
  mix(hash, (std::size_t{site.start} << 32) | site.end);
}

// Equal records hash alike; the factors are left out, since a chain's are its callback's.
std::size_t record_hash(const CostSiteRecord& record) {
  // A collision costs only an extra comparison, since add_unique confirms a match with ==. A field
  // that takes no part in equality must not be mixed in here, or equal records would land under
  // different hashes and both be kept.
  std::size_t hash = record.path.size();
  for (const CostPathStep& step : record.path) {
    mix(hash, std::hash<std::string_view>()(step.label));
    // A missing function mixes 0 and a present one its hash plus one, which keeps a lambda step
    // apart from a named step in nearly all cases.
    mix(hash, step.function ? std::hash<std::string_view>()(*step.function) + 1 : 0);
    mix_site(hash, step.site);
  }
  mix(hash, record.scope ? std::hash<std::string_view>()(*record.scope) + 1 : 0);
  mix_site(hash, record.site);
  mix(hash, static_cast<std::size_t>(record.kind));
  mix(hash, static_cast<std::size_t>(record.context));
  return hash;
}

// Working state for one run. It is initialised as an aggregate in callback_contexts, so adding or
// reordering members means changing that initialiser list too.
struct Builder {
  const source::SourceManager& sources;
  const frontend::ProjectQueries& queries;
  const frontend::index::ProjectIndex& index;

  CallbackContexts out;
  // Chains still to be followed, each with the function or lambda it has reached. Taking from the
  // front and adding at the back means shorter chains are handled before longer ones.
  std::deque<std::pair<CallbackTarget, CostSiteRecord>> queue;
  // Site ids by caller name ("module or class" "." "function path"), ascending.
  std::map<std::string, std::vector<SiteId>, std::less<>> calls_by_caller;

  // Callee candidates repeat over a project's calls: each is resolved once.
  frontend::ProjectQueries::Resolver resolved;

  std::uint32_t line_of(source::FileId file, std::uint32_t offset) const {
    return static_cast<std::uint32_t>(sources.file(file).position_at(offset).line);
  }

  // Sets what all chains share: a frame count dimension and the frame callback context. Longer
  // chains are copies of these records, so they inherit both.
  static CostSiteRecord new_record() {
    CostSiteRecord record;
    record.dimensions[Dimension::Frames] = frames_symbol();
    record.context = InvocationContext::FrameCallback;
    return record;
  }

  // The records under one key by hash, as positions in its list: many chains may enter one
  // function (a wait's stop condition each), and each new one is compared only with those of
  // its hash rather than with every chain before it.
  using Seen = std::unordered_multimap<std::size_t, std::size_t>;
  // seen_sites mirrors out.site_records and seen_names mirrors out.named_site_records. The stored
  // positions hold only while those lists are appended to, so nothing may be erased or reordered
  // during the run.
  std::map<SiteId, Seen> seen_sites;
  std::map<std::string, Seen, std::less<>> seen_names;

  // Adds `record` under `key` unless an identical record is there; whether it was added.
  template <typename Map, typename SeenMap, typename Key>
  static bool add_unique(Map& map, SeenMap& seen_map, const Key& key,
                         const CostSiteRecord& record) {
    // The owned key is built only when the lookup misses, so looking up a known function by
    // string_view allocates no string.
    auto found = map.find(key);
    if (found == map.end()) found = map.emplace(typename Map::key_type(key), std::vector<CostSiteRecord>()).first;
    auto& list = found->second;
    auto seen = seen_map.find(key);
    if (seen == seen_map.end()) seen = seen_map.emplace(typename SeenMap::key_type(key), Seen()).first;
    const std::size_t hash = record_hash(record);
    const auto [first, last] = seen->second.equal_range(hash);
    for (auto it = first; it != last; ++it) {
      if (list[it->second] == record) return false;
    }
    // The size before the append is the position the record is about to take: with two records in
    // the list, the third is stored as position 2.
    seen->second.emplace(hash, list.size());
    list.push_back(record);
    return true;
  }

  // Resolves an argument to something whose calls can be followed: a project function by name, or
  // a lambda by its source range. Exactly one part of the result is filled, and calls_of tells
  // them apart by whether the function name is empty. Nullopt means the callback cannot be
  // followed, and registered_callbacks then drops it.
  std::optional<CallbackTarget> target_of(const CallSite& call,
                                          const CallArgument& argument) const {
    switch (argument.value.kind) {
      case ArgumentValue::Kind::NameRef: {
        const auto module = index.modules.find(call.module.view());
        if (module == index.modules.end()) return std::nullopt;
        // The source text of the argument serves as the name to look up among the module's
        // bindings, which gives the full name used by the function index.
        const std::string_view text =
            sources.file(call.file).slice(argument.range.start, argument.range.end);
        const auto* binding = module->second.bindings.find(text);
        if (binding == nullptr || binding->kind != BindingKind::Function) return std::nullopt;
        const auto function = index.functions.find(binding->text);
        // The name alone is not enough: the parameters recorded for the argument must equal those
        // of the indexed function, otherwise the two may not be the same definition.
        if (function == index.functions.end() || !argument.parameters ||
            *argument.parameters != function->second) {
          return std::nullopt;
        }
        return CallbackTarget{function->first, {}};
      }
      case ArgumentValue::Kind::AttributeRef: {
        if (!argument.value.attribute) return std::nullopt;
        // The first candidate that is a project function wins; later ones are not considered.
        for (const std::string_view name : argument.value.attribute->resolution.candidates) {
          if (index.functions.contains(name)) return CallbackTarget{std::string(name), {}};
        }
        return std::nullopt;
      }
      case ArgumentValue::Kind::LambdaRef:
        return CallbackTarget{{}, AllocationSite{call.file, argument.range.start,
                                                 argument.range.end}};
      case ArgumentValue::Kind::CallResult:
      case ArgumentValue::Kind::Literal:
      case ArgumentValue::Kind::Other: break;
    }
    return std::nullopt;
  }

  // Seeds the queue from callbacks passed as call arguments. Each accepted argument becomes a
  // chain of one step, labelled with its kind and line.
  void registered_callbacks(const std::set<AllocationSite>& modelled) {
    const auto calls = queries.calls();
    for (SiteId i = 0; i < calls.size(); ++i) {
      const CallSite& call = calls[i];
      std::vector<std::pair<CallbackKind, const CallArgument*>> candidates;
      // Several callee candidates can point at the same argument. Keying on kind and range keeps
      // it once per kind, while one argument picked under two kinds still gives two records.
      std::set<std::tuple<CallbackKind, std::uint32_t, std::uint32_t>> seen;
      const auto pick = [&](CallbackKind kind, const CallArgument* argument) {
        if (argument == nullptr) return;
        if (seen.emplace(kind, argument->range.start, argument->range.end).second) {
          candidates.emplace_back(kind, argument);
        }
      };
      for (const std::string_view name : call.callee.candidates) {
        const auto& match = resolved(name);
        if (!match) continue;
        const knowledge::SymbolEntry& entry = *match->entry;
        // An unknown effect counts as not per frame.
        if (entry.effects && entry.effects->per_frame_callback.value_or(false)) {
          if (const auto picked = per_frame_argument(call, *match)) {
            pick(picked->first, picked->second);
          }
        }
        if (entry.signature) {
          const auto& params = entry.signature->params;
          const bool has_stop = std::any_of(params.begin(), params.end(), [](const auto& p) {
            return p.name == knowledge::api::kStopConditionParameter;
          });
          if (has_stop) {
            const CallArgument* argument =
                call.arguments.keyword(knowledge::api::kStopConditionParameter);
            // An explicit None means there is no stop condition, so it starts no chain. This test
            // is separate from the per-frame one, so a single call can contribute through both.
            if (argument != nullptr && !is_none_literal(*argument)) {
              pick(CallbackKind::StopCondition, argument);
            }
          }
        }
      }
      // Fallback for calls where no candidate symbol gave an argument: the last part of the callee
      // path must be the updater method, and the caller of this pass must have listed the exact
      // call site.
      if (candidates.empty() && call.callee_path && !call.callee_path->empty() &&
          *(call.callee_path->end() - 1) == knowledge::api::kAddUpdaterMethod &&
          modelled.contains(AllocationSite{call.file, call.range.start, call.range.end})) {
        pick(CallbackKind::SceneUpdater,
             call.argument_for(knowledge::api::kSceneUpdaterParameter, 0, StarArgs::Unknown));
      }
      for (const auto& [kind, argument] : candidates) {
        const auto target = target_of(call, *argument);
        if (!target) continue;
        CostSiteRecord record = new_record();
        const AllocationSite argument_site{call.file, argument->range.start, argument->range.end};
        std::optional<std::string> function;
        if (!target->function.empty()) function = target->function;
        record.path.push_back(CostPathStep{
            fmt::format("{}:{}", util::enum_name(kind), line_of(call.file, argument->range.start)),
            function, argument_site});
        if (call.function) record.scope = std::string(*call.function);
        record.site = AllocationSite{call.file, call.range.start, call.range.end};
        record.kind = kind;
        // A lambda has no name to file the record under, so it is only queued; its calls are still
        // recorded by site in propagate. The copy into the map has to come before the record is
        // moved into the queue.
        if (function) add_unique(out.named_site_records, seen_names, *function, record);
        queue.emplace_back(*target, std::move(record));
      }
    }
  }

  // Seeds the queue from interpolation methods defined in animation classes. No call registers
  // these, so the method definition itself serves as the site and the scope stays unset.
  void interpolate_overrides() {
    for (const auto* animation : animation_classes(queries)) {
      const auto& [class_name, info] = *animation;
      for (const std::string_view method : kAnimationInterpolateMethods) {
        const auto definition = info.methods.find(method);
        if (definition == info.methods.end()) continue;
        // The name has the same "owner.function" form as the keys built in index_callers, which is
        // what lets propagate find the calls made inside the method.
        const std::string name = fmt::format("{}.{}", class_name, method);
        const AllocationSite site{info.file, definition->second.start, definition->second.end};
        CostSiteRecord record = new_record();
        record.path.push_back(CostPathStep{
            fmt::format("{}:{}", util::enum_name(CallbackKind::InterpolateOverride),
                        line_of(site.file, site.start)),
            name, site});
        record.site = site;
        record.kind = CallbackKind::InterpolateOverride;
        add_unique(out.named_site_records, seen_names, name, record);
        queue.emplace_back(CallbackTarget{name, {}}, std::move(record));
      }
    }
  }

  void index_callers() {
    const auto calls = queries.calls();
    // Calls come grouped mostly by caller: the list of the call before serves the next one
    // while the caller stays the same.
    std::vector<SiteId>* caller_list = nullptr;
    std::string_view caller_owner;
    std::string_view caller_function;
    for (SiteId i = 0; i < calls.size(); ++i) {
      const CallSite& call = calls[i];
      // Calls outside a function have no caller to be reached through, so they are left out of the
      // index.
      if (!call.function) continue;
      const std::string_view owner =
          call.enclosing_class ? *call.enclosing_class : call.module.view();
      const std::string_view function = *call.function;
      // The records keep each text once: the same view is the same caller without a compare.
      const auto same = [](std::string_view a, std::string_view b) {
        return (a.data() == b.data() && a.size() == b.size()) || a == b;
      };
      if (caller_list == nullptr || !same(owner, caller_owner) ||
          !same(function, caller_function)) {
        // Insertions into a std::map do not move existing elements, so the kept pointer stays
        // valid as more callers are added. If a caller turns up again later, its existing list is
        // continued, and ids stay ascending because i only grows.
        caller_list = &calls_by_caller[fmt::format("{}.{}", owner, function)];
        caller_owner = owner;
        caller_function = function;
      }
      caller_list->push_back(i);
    }
  }

  std::vector<SiteId> calls_of(const CallbackTarget& target) {
    if (!target.function.empty()) {
      const auto found = calls_by_caller.find(target.function);
      return found == calls_by_caller.end() ? std::vector<SiteId>() : found->second;
    }
    // A lambda is looked up by range rather than by name. Sorting gives the same ascending order
    // as the lists kept for named functions.
    const std::vector<std::uint32_t> within =
        queries.calls_within(target.lambda.file, target.lambda.start, target.lambda.end);
    std::vector<SiteId> out_ids(within.begin(), within.end());
    std::sort(out_ids.begin(), out_ids.end());
    return out_ids;
  }

  // Follows each queued chain: every call inside the target gets the record, and callees that are
  // project functions extend it. It ends because a chain has a length limit and never enters the
  // same named function twice.
  void propagate() {
    while (!queue.empty()) {
      // The pair is moved into locals before the pop, which destroys the queue's element.
      auto [target, record] = std::move(queue.front());
      queue.pop_front();
      for (const SiteId i : calls_of(target)) {
        if (!add_unique(out.site_records, seen_sites, i, record)) continue;
        // The site is recorded before this test, so calls inside the last function still count. A
        // path of 7 steps may grow to 8, the callback plus seven calls; one of 8 is not extended.
        if (record.path.size() > kMaxFollowedPath) continue;
        const CallSite& call = queries.calls()[i];
        for (const std::string_view name : call.callee.candidates) {
          if (!index.functions.contains(name)) continue;
          // Stops recursion: if a calls b and b calls a, the chain ends at b. Lambda steps carry
          // no function name and never match.
          const bool on_path = std::any_of(record.path.begin(), record.path.end(),
                                           [&](const CostPathStep& step) {
                                             return step.function && *step.function == name;
                                           });
          if (on_path) continue;
          // Each callee extends its own copy, so candidates of one call do not see each other's
          // steps. The call site is part of the step, so two calls from one function to the same
          // callee make two chains.
          CostSiteRecord next = record;
          next.path.push_back(CostPathStep{fmt::format("call:{}", name), std::string(name),
                                           AllocationSite{call.file, call.range.start,
                                                          call.range.end}});
          if (add_unique(out.named_site_records, seen_names, name, next)) {
            queue.emplace_back(CallbackTarget{std::string(name), {}}, std::move(next));
          }
        }
      }
    }
  }
};

}  // namespace

// Only calls whose site is in scene_registrations may use the updater fallback in
// registered_callbacks.
CallbackContexts callback_contexts(const source::SourceManager& sources,
                                   const frontend::ProjectQueries& queries,
                                   const std::set<AllocationSite>& scene_registrations) {
  if (!queries.has_profile()) return {};
  Builder builder{
      sources, queries, queries.index(), {}, {}, {}, frontend::ProjectQueries::Resolver(queries),
      {}, {}};
  // propagate must come last, since it needs both the caller index and a filled queue. The order
  // of the two seeding passes sets the order of records within the lists.
  builder.index_callers();
  builder.registered_callbacks(scene_registrations);
  builder.interpolate_overrides();
  builder.propagate();
  // A member of a local is not moved implicitly on return, so without std::move the maps would be
  // copied.
  return std::move(builder.out);
}

// Adds the sites of updater registrations that have no resolved target. The set is not cleared
// first, so results from several scenes can be gathered in one.
void modelled_scene_registrations(const semantic::interpreter::SceneAnalysis& scene,
                                  std::set<AllocationSite>& out) {
  for (const auto& registration : scene.updaters) {
    if (!registration.target) out.insert(registration.site);
  }
}

ExecutionQueries execution_queries(const frontend::ProjectQueries& queries) {
  ExecutionQueries out;
  if (!queries.has_profile()) return out;
  // Any call that may construct such an animation: its update function is found later, from
  // the chains.
  frontend::ProjectQueries::Resolver resolved(queries);
  for (const CallSite& call : queries.calls()) {
    for (const std::string_view name : call.callee.candidates) {
      const auto& match = resolved(name);
      // One candidate that is both per frame and definitely an animation is enough to list the
      // call; any answer other than Yes does not count.
      if (match && match->entry->effects &&
          match->entry->effects->per_frame_callback.value_or(false) &&
          queries.is_a(match->name, knowledge::ClassCategory::Animation) ==
              frontend::ClassAnswer::Yes) {
        out.update_function_calls.insert(AllocationSite{call.file, call.range.start, call.range.end});
        break;
      }
    }
  }
  for (const auto* animation : animation_classes(queries)) {
    const auto& [class_name, info] = *animation;
    for (const std::string_view method : kAnimationInterpolateMethods) {
      // Defining one of the interpolation methods is enough, so the search stops at the first.
      if (info.methods.find(method) != info.methods.end()) {
        out.interpolating_classes.insert(class_name);
        break;
      }
    }
  }
  return out;
}

// Flattens a chain into text, outermost first: the scope if there is one, then each step's label.
// A record with a scope and three steps gives four entries.
std::vector<std::string> target_names(const CostSiteRecord& record) {
  std::vector<std::string> out;
  if (record.scope) out.push_back(*record.scope);
  for (const CostPathStep& step : record.path) out.push_back(step.label);
  return out;
}

}  // namespace vesk::cost::contexts
