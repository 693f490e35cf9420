/*
 * Answers the interpreter's questions about classes and callables from hash tables whose keys are
 * views into the project index, the definitions and the profile. The constructor fills the table
 * of profile symbols first, because the walks that then build the class hierarchies and the
 * animation facts look names up in it. Queries take a stored answer where there is one and
 * otherwise walk the profile without storing the result. For an animation class of the project,
 * the facts of its curated ancestors are merged and then corrected by what the project's own code
 * does with the suspension setting, which the helpers at the top read from the syntax tree. Name
 * lists and generators are gathered on first use, under once flags, so concurrent callers see them
 * complete.
 */
#include "semantic/interpreter/callable_index.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <set>
#include <string>

#include "knowledge/api_facts.hpp"
#include "python/implicit_calls.hpp"
#include "python/walkers.hpp"
#include "util/dotted_name.hpp"
#include "util/invariant.hpp"

namespace vesk::semantic::interpreter {

namespace {

// An effect the profile leaves unstated becomes Maybe, not No, so silence is never read as a
// denial.
TriState tri(std::optional<bool> stated) {
  if (!stated) return TriState::Maybe;
  return *stated ? TriState::Yes : TriState::No;
}

// The profile's class hierarchy through the index's hashed symbol look-up.
template <typename Visit>
bool walk_profile_classes(const CallableIndex& profile, std::string_view class_name,
                          Visit visit) {
  // A visitor ends the walk by returning true, and the result tells whether one did; a visitor
  // that returns false throughout sees the whole hierarchy.
  return knowledge::walk_mro(
      class_name, [&](std::string_view name) { return profile.profile_symbol(name); }, visit);
}

// The first stated value of one effect over the class's curated hierarchy.
template <typename Read>
std::optional<bool> first_stated(const CallableIndex& profile,
                                 std::string_view class_name, Read read) {
  std::optional<bool> stated;
  walk_profile_classes(profile, class_name,
                       [&](std::string_view, const knowledge::SymbolEntry* entry) {
                         // An ancestor without an entry, or whose entry does not state this
                         // effect, leaves `stated` empty and the walk goes on. A stated false ends
                         // it just as a stated true does, so a class can override its base's true.
                         if (entry != nullptr && entry->effects) stated = read(*entry->effects);
                         return stated.has_value();
                       });
  return stated;
}

// Each definition under the name before its last dot: a class's own methods, by class.
mro::MroTable::OwnMethods own_methods(const dependency::CallableDefinitions& definitions) {
  mro::MroTable::OwnMethods out;
  for (const auto& [qualified, definition] : definitions) {
    const std::string_view name(qualified);
    const std::size_t dot = name.rfind('.');
    // `pkg.mod.Intro.construct` is filed as `construct` under `pkg.mod.Intro`. Both parts are
    // views into the keys of `definitions`, which must therefore outlive the result.
    if (dot != std::string_view::npos) out[name.substr(0, dot)].push_back(name.substr(dot + 1));
  }
  return out;
}

// What a project class's `__init__` passes its base for `suspend_mobject_updating`: a literal
// (the suspension it gives), nothing (the base's default stands, or the caller's keyword that a
// `**` of the def's own mapping forwards), or something the analysis cannot tell.
struct PassedSuspend {
  // False is paired with Unknown wherever this file makes one, so comparing the two fields is
  // enough to tell whether two answers agree.
  bool passes = false;
  SuspendBehavior suspend = SuspendBehavior::Unknown;
};

// A base `__init__` reached from a def: `super().__init__(...)`, or `Base.__init__(self, ...)`,
// whose first argument is then the instance.
std::optional<std::size_t> base_init_offset(const python::Call& call) {
  // The result is the number of leading positional arguments taken up by the instance, 0 or 1,
  // which `passed_by_call` adds to its limit; nothing means the call is not a base `__init__`.
  const auto* callee = python::node_as<python::Attribute>(call.func);
  if (callee == nullptr || callee->attr != "__init__") return std::nullopt;
  if (const auto* receiver = python::node_as<python::Call>(callee->value)) {
    const auto* function = python::node_as<python::Name>(receiver->func);
    if (function != nullptr && function->id == "super") return 0;
    return std::nullopt;
  }
  return 1;
}

// Every expression of the body, nested statements' included.
void walk_body(const python::NodeList<python::Stmt>& body, util::ExpressionVisitor visit) {
  util::walk_statements(body, [&](const python::Stmt& statement) {
    for (const python::Expr* expression : util::statement_expressions(statement))
      util::walk_expression(*expression, visit);
  });
}

// Whether `expression` is a str literal other than the suspension keyword: a key of a mapping
// that leaves the keyword as it is.
bool other_key(const python::Expr* expression) {
  // A computed key gives false too, so callers must treat it as possibly being the suspension
  // keyword.
  const auto* literal = python::node_as<python::Constant>(expression);
  return literal != nullptr && literal->value_kind == python::ConstantKind::Str &&
         literal->text != knowledge::api::kSuspendUpdatingParameter;
}

// Whether the body may put the suspension keyword into (or take it out of) the mapping a `**`
// of it forwards (`kwargs.setdefault("suspend_mobject_updating", True)`): every use of the name
// but a read, a splat, and a write of another literal key may.
bool may_change_mapping(const python::NodeList<python::Stmt>& body, std::string_view mapping) {
  const auto is_mapping = [&](const python::Expr* e) {
    const auto* name = python::node_as<python::Name>(e);
    return name != nullptr && name->id == mapping;
  };
  // Holds the nodes, by address, of those uses of the name that are known to leave the keyword
  // alone. A parent expression marks its child here while the child is counted on its own visit,
  // so the two are compared only after the whole walk.
  std::set<const python::Expr*> harmless;
  std::size_t uses = 0;
  const auto visit = [&](const python::Expr& e) {
    if (is_mapping(&e)) ++uses;
    if (const auto* call = python::node_as<python::Call>(&e)) {
      for (const python::Keyword* keyword : call->keywords) {
        // A keyword with an empty name is a `**` splat, which copies the mapping into the call and
        // leaves the original as it was.
        if (keyword->arg.empty() && is_mapping(keyword->value)) harmless.insert(keyword->value);
      }
      const auto* method = python::node_as<python::Attribute>(call->func);
      // A call that is not a method of the mapping marks nothing more, so `helper(kwargs)` leaves
      // its argument unaccounted for and the mapping counts as possibly changed.
      if (method == nullptr || !is_mapping(method->value)) return;
      static constexpr std::string_view kKeyed[] = {"pop", "setdefault", "__setitem__",
                                                    "__delitem__"};
      const bool read = python::implicit::dict_method_reads(method->attr);
      // These methods touch the one key given first: `kwargs.pop("run_time", 1)` is harmless,
      // while `kwargs.pop(key)` is not, since `key` may be the suspension keyword.
      const bool keyed =
          std::find(std::begin(kKeyed), std::end(kKeyed), method->attr) != std::end(kKeyed) &&
          !call->args.empty() && other_key(call->args[0]);
      // `kwargs.update(run_time=2)` names its keys in the source. A positional mapping or a `**`
      // could bring in the suspension keyword unseen, so either one disqualifies the call.
      const bool updated =
          method->attr == "update" && call->args.empty() &&
          std::none_of(call->keywords.begin(), call->keywords.end(), [](const auto* keyword) {
            return keyword->arg.empty() ||
                   keyword->arg == knowledge::api::kSuspendUpdatingParameter;
          });
      if (read || keyed || updated) harmless.insert(method->value);
    } else if (const auto* item = python::node_as<python::Subscript>(&e)) {
      // Reading any key is harmless; storing or deleting is so only under another literal key.
      if (is_mapping(item->value) &&
          (item->ctx == python::ExprContext::Load || other_key(item->slice)))
        harmless.insert(item->value);
    } else if (const auto* test = python::node_as<python::Compare>(&e)) {
      for (std::size_t i = 0; i < test->comparators.size(); ++i) {
        // `ops[i]` stands directly before `comparators[i]`, so in `"run_time" in kwargs` the
        // mapping is the comparator. Other comparisons are not marked.
        const python::CmpOperator op = test->ops[i];
        if ((op == python::CmpOperator::In || op == python::CmpOperator::NotIn) &&
            is_mapping(test->comparators[i]))
          harmless.insert(test->comparators[i]);
      }
    }
  };
  walk_body(body, visit);
  // One unexplained use is enough. `kwargs.pop("run_time")` with `**kwargs` gives 2 uses and 2
  // harmless nodes, so false; `kwargs.setdefault("suspend_mobject_updating", True)` with
  // `**kwargs` gives 2 uses and 1 harmless node, so true.
  return uses > harmless.size();
}

// Reads one base call in order of certainty: the keyword written out, then positional arguments
// that may reach the parameter, then `**` mappings. The written keyword can be trusted first
// because Python raises a TypeError when the same parameter is also given another way.
PassedSuspend passed_by_call(const python::Call& call, std::size_t offset,
                             const dependency::CallableDefinition& init) {
  using python::ConstantKind;
  for (const python::Keyword* keyword : call.keywords) {
    if (keyword->arg == knowledge::api::kSuspendUpdatingParameter) {
      const auto* literal = python::node_as<python::Constant>(keyword->value);
      if (literal != nullptr && literal->value_kind == ConstantKind::True)
        return {true, SuspendBehavior::SuspendsLiveTargets};
      if (literal != nullptr && literal->value_kind == ConstantKind::False)
        return {true, SuspendBehavior::LeavesUpdatersRunning};
      // A variable, a call or another literal still replaces the base's default, so this reports a
      // passed but unknown value rather than nothing.
      return {true, SuspendBehavior::Unknown};
    }
  }
  // Past the mobject and one more, a positional argument may be it (`UpdateFromFunc`'s third).
  const bool splat = std::any_of(call.args.begin(), call.args.end(), [](const python::Expr* e) {
    return e->kind == python::NodeKind::Starred;
  });
  // `super().__init__(a, b, c)` has 3 arguments against a limit of 0 + 2 and is unknown;
  // `Base.__init__(self, a, b)` also has 3, but its limit is 1 + 2, so it passes on. A starred
  // argument hides the count and is unknown at once.
  if (splat || call.args.size() > offset + 2) return {true, SuspendBehavior::Unknown};
  const python::Arguments* parameters = init.parameters;
  for (const python::Keyword* keyword : call.keywords) {
    if (!keyword->arg.empty()) continue;
    const auto* mapping = python::node_as<python::Name>(keyword->value);
    // Only the def's own `**` parameter, left unchanged by the body, is known to hold just what
    // the caller wrote. Any other mapping, such as a local dict or a dict literal, could contain
    // the keyword.
    const bool own = mapping != nullptr && parameters != nullptr && parameters->kwarg != nullptr &&
                     parameters->kwarg->arg == mapping->id;
    if (!own || may_change_mapping(init.body, mapping->id)) return {true, SuspendBehavior::Unknown};
  }
  return {};
}

// What the `__init__` defined under this name passes its base, over every base call it makes.
PassedSuspend passed_by_init(const dependency::CallableDefinition& init) {
  std::optional<PassedSuspend> agreed;
  // The walk ignores control flow, so base calls in both branches of an `if` count. With True in
  // one and False in the other the answer becomes Unknown, and later calls cannot turn it back,
  // since they either equal it or disagree again.
  walk_body(init.body, [&](const python::Expr& e) {
    const auto* call = python::node_as<python::Call>(&e);
    if (call == nullptr) return;
    const auto offset = base_init_offset(*call);
    if (!offset) return;
    const PassedSuspend passed = passed_by_call(*call, *offset, init);
    if (!agreed) {
      agreed = passed;
    } else if (agreed->passes != passed.passes || agreed->suspend != passed.suspend) {
      agreed = PassedSuspend{true, SuspendBehavior::Unknown};
    }
  });
  // A class that never begins its base leaves Manim's animation unset.
  return agreed.value_or(PassedSuspend{true, SuspendBehavior::Unknown});
}

// Whether a method of the class sets or deletes an animation's `suspend_mobject_updating`
// itself (`self.suspend_mobject_updating = True` after its base's `__init__`), which its base's
// default then is not.
bool sets_suspension(const CallableIndex& index, const frontend::index::ClassInfo& info) {
  bool sets = false;
  const auto visit = [&](const python::Expr& e) {
    if (const auto* attribute = python::node_as<python::Attribute>(&e)) {
      // The receiver is not examined: a store or delete of this attribute on any object counts,
      // not just on `self`. That errs towards Unknown in `project_animation_facts`.
      sets = sets || (attribute->ctx != python::ExprContext::Load &&
                      attribute->attr == knowledge::api::kSuspendUpdatingParameter);
      return;
    }
    const auto* call = python::node_as<python::Call>(&e);
    const auto* function = call == nullptr ? nullptr : python::node_as<python::Name>(call->func);
    if (function == nullptr || (function->id != "setattr" && function->id != "delattr")) return;
    // A name the call computes may be it.
    sets = sets || call->args.size() < 2 || !other_key(call->args[1]);
  };
  for (const auto& [method, range] : info.methods) {
    // The index lists methods by short name while the definitions are keyed by qualified name; a
    // method that has no callable definition offers no body to scan and is passed over.
    const auto definition =
        index.definitions.find(std::string(info.qualified_name).append(".").append(method));
    if (definition == index.definitions.end()) continue;
    walk_body(definition->second.body, visit);
    if (sets) return true;
  }
  return false;
}

// What the `__init__` Python runs for the project class passes Manim's base, through the
// project bases it reaches first; nothing when no project `__init__` says.
PassedSuspend passed_by_class(const CallableIndex& index, std::string_view class_name,
                              std::set<std::string_view>& visited) {
  // `visited` is shared by the whole search, not kept per path, so it stops a cyclic hierarchy and
  // also answers Unknown when a diamond reaches the same base a second time.
  if (!visited.insert(class_name).second) return {true, SuspendBehavior::Unknown};
  const auto it = index.project_index.classes.find(class_name);
  // A class outside the project has no `__init__` to read here, so its own default is left to
  // stand.
  if (it == index.project_index.classes.end()) return {};
  const auto init = index.definitions.find(std::string(class_name).append(".__init__"));
  if (init != index.definitions.end()) {
    const PassedSuspend passed = passed_by_init(init->second);
    // An `__init__` that passes nothing only forwards, so a project base further up may still
    // decide: if `A` forwards its `**kwargs` to `B` and `B` passes False, the answer for `A` is
    // `LeavesUpdatersRunning`.
    if (passed.passes) return passed;
  }
  std::optional<PassedSuspend> agreed;
  for (const frontend::index::BaseRef& base : it->second.bases) {
    if (!base.is_resolved()) continue;
    const PassedSuspend passed = passed_by_class(index, base.text, visited);
    if (!agreed) {
      agreed = passed;
    } else if (agreed->passes != passed.passes || agreed->suspend != passed.suspend) {
      // Bases with different answers cannot be ranked here, as this search does not compute
      // Python's method resolution order; a base that passes nothing also disagrees with one that
      // does.
      return {true, SuspendBehavior::Unknown};
    }
  }
  return agreed.value_or(PassedSuspend{});
}

}  // namespace

CallableIndex::CallableIndex(const frontend::index::ProjectIndex& project_index,
                             const dependency::CallableDefinitions& definitions,
                             const summaries::SummaryTable& summaries,
                             const knowledge::KnowledgeProfile* profile,
                             const frontend::names::NameResolution& names)
    : project_index(project_index),
      names(names),
      definitions(definitions),
      profile(profile),
      scene_orders(
          project_index,
          std::vector<std::string>(project_index.scene_classes.begin(),
                                   project_index.scene_classes.end()),
          kLifecycleMethods,
          [&](std::string_view cls, std::size_t method) {
            // `method` is a position in `kLifecycleMethods`, so the list handed to the table and
            // the one indexed here must be the same.
            std::string qualified(cls);
            qualified.append(".").append(kLifecycleMethods[method]);
            return definitions.contains(qualified);
          },
          own_methods(definitions)),
      summaries_(summaries),
      judgement_stores_(std::make_unique<JudgementStores>()) {
  static std::atomic<std::uint64_t> runs{0};
  // Numbers start at 1, leaving 0 as the mark of stores no index has claimed, and the atomic
  // increment gives indexes built at the same time different numbers.
  judgement_stores_->run = ++runs;
  // The sets and maps filled from here on hold views, not copies, so the definitions, the project
  // index and the profile must stay alive and unchanged as long as this index.
  defined_names_.reserve(definitions.size());
  for (const auto& [qualified, definition] : definitions)
    defined_names_.insert(util::short_name(qualified));
  class_names_.reserve(project_index.classes.size());
  for (const auto& [name, info] : project_index.classes) class_names_.insert(name);
  if (profile != nullptr) {
    profile_symbols_.reserve(profile->symbols.size());
    // This table must be complete before the next loop starts, because a class's walk may look up
    // a base that comes later in the profile's order.
    for (const auto& [name, entry] : profile->symbols) profile_symbols_.emplace(name, &entry);
    for (const auto& [name, entry] : profile->symbols) {
      const std::string_view qualified(name);
      const std::size_t dot = qualified.rfind('.');
      // Splits at the last dot, so `lib.Circle.scale` is stored as `scale` under `lib.Circle`;
      // `resolve_profile_method` relies on the same split.
      if (dot != std::string_view::npos)
        members_by_owner_[qualified.substr(0, dot)].emplace(qualified.substr(dot + 1), &entry);
      if (!knowledge::class_category(entry.kind)) continue;
      std::vector<std::string_view> hierarchy;
      walk_profile_classes(*this, qualified, [&](std::string_view ancestor, const auto*) {
        hierarchy.push_back(ancestor);
        return false;
      });
      class_hierarchies_.emplace(qualified, std::move(hierarchy));
    }
    for (const auto& [name, entry] : profile->symbols) {
      // Classes of other kinds get no stored facts; `profile_animation_facts` walks for them when
      // asked.
      if (entry.kind == knowledge::SymbolKind::Animation)
        animation_facts_.emplace(name, walk_animation_facts(name));
    }
  }
}

const knowledge::SymbolEntry* CallableIndex::profile_symbol(std::string_view qualified_name) const {
  const auto it = profile_symbols_.find(qualified_name);
  return it != profile_symbols_.end() ? it->second : nullptr;
}

const summaries::MethodSummary* CallableIndex::summary(std::string_view qualified_name) const {
  VESK_ASSERT(!plan_running_, "a summary plan's runs read summaries through their source");
  if (on_demand_ != nullptr) return on_demand_->find(qualified_name);
  return summaries_.find(qualified_name);
}

bool CallableIndex::profile_inherits(std::string_view class_name, std::string_view base) const {
  if (profile == nullptr) return false;
  const auto known = class_hierarchies_.find(class_name);
  if (known != class_hierarchies_.end())
    return std::find(known->second.begin(), known->second.end(), base) != known->second.end();
  // A name without a stored hierarchy is walked on the spot and the result is not kept, so a const
  // query writes nothing that threads share.
  return walk_profile_classes(*this, class_name,
                              [&](std::string_view name, const auto*) { return name == base; });
}

std::optional<ProfileHit> CallableIndex::resolve_profile_method(std::string_view class_name,
                                                                std::string_view member) const {
  if (profile == nullptr) return std::nullopt;
  // "owner.member" is a stored name exactly when the owner stores `member` after its last dot.
  const auto stored = [&](std::string_view owner) -> std::optional<ProfileHit> {
    const auto members = members_by_owner_.find(owner);
    if (members == members_by_owner_.end()) return std::nullopt;
    const auto found = members->second.find(member);
    if (found == members->second.end()) return std::nullopt;
    return ProfileHit{std::string(owner).append(".").append(member), found->second};
  };
  // A member that itself contains a dot cannot be found by owner: `a.b` of `X` is stored as `b`
  // under `X.a`. Such a member takes the walk below, which looks up the joined name instead.
  if (member.find('.') == std::string_view::npos) {
    const auto known = class_hierarchies_.find(class_name);
    if (known != class_hierarchies_.end()) {
      for (const std::string_view owner : known->second) {
        if (auto hit = stored(owner)) return hit;
      }
      // The stored hierarchy is complete, so a miss here is final and the walk would find nothing
      // more.
      return std::nullopt;
    }
  }
  std::optional<ProfileHit> hit;
  std::string candidate;
  walk_profile_classes(*this, class_name, [&](std::string_view name, const auto*) {
    candidate.assign(name).append(".").append(member);
    if (const knowledge::SymbolEntry* entry = profile_symbol(candidate))
      hit = ProfileHit{candidate, entry};
    return hit.has_value();
  });
  return hit;
}

std::optional<ProfileHit> CallableIndex::resolve_profile_symbol(
    std::string_view qualified_name) const {
  if (profile == nullptr) return std::nullopt;
  if (const knowledge::SymbolEntry* entry = profile_symbol(qualified_name)) {
    return ProfileHit{std::string(qualified_name), entry};
  }
  const std::size_t dot = qualified_name.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  // The hit carries the key of the class that has the member, not the name asked for: if
  // `lib.Square.shift` is not stored but its ancestor's `lib.Mobject.shift` is, the latter comes
  // back.
  return resolve_profile_method(qualified_name.substr(0, dot), qualified_name.substr(dot + 1));
}

TriState CallableIndex::inherited_effect(std::string_view class_name,
                                         EffectSelector selector) const {
  if (profile == nullptr) return TriState::Maybe;
  return tri(first_stated(*this, class_name, [selector](const knowledge::SymbolEffects& e) {
    switch (selector) {
      case EffectSelector::Introducer: return e.introducer;
      case EffectSelector::Remover: return e.remover;
      case EffectSelector::Replacement: return e.replacement;
    }
    // Reached only by a value outside the enumerators; it counts as unstated and ends as Maybe.
    return std::optional<bool>();
  }));
}

AnimationClassFacts CallableIndex::profile_animation_facts(std::string_view class_name) const {
  if (profile == nullptr) return {};
  const auto known = animation_facts_.find(class_name);
  if (known != animation_facts_.end()) return known->second;
  return walk_animation_facts(class_name);
}

// Each fact is looked up by its own walk, so the facts of one class may come from different
// ancestors.
AnimationClassFacts CallableIndex::walk_animation_facts(std::string_view class_name) const {
  AnimationClassFacts facts;
  const auto suspends = first_stated(
      *this, class_name, [](const knowledge::SymbolEffects& e) { return e.suspends_updaters; });
  facts.suspend = !suspends   ? SuspendBehavior::Unknown
                  : *suspends ? SuspendBehavior::SuspendsLiveTargets
                              : SuspendBehavior::LeavesUpdatersRunning;
  // An unstated requirement counts as absent, unlike the three effects below, which stay Maybe.
  facts.requires_target = first_stated(*this, class_name, [](const knowledge::SymbolEffects& e) {
                            return e.requires_target;
                          }).value_or(false);
  facts.requires_saved_state =
      first_stated(*this, class_name, [](const knowledge::SymbolEffects& e) {
        return e.requires_saved_state;
      }).value_or(false);
  facts.introducer = inherited_effect(class_name, EffectSelector::Introducer);
  facts.remover = inherited_effect(class_name, EffectSelector::Remover);
  facts.replacement = inherited_effect(class_name, EffectSelector::Replacement);
  return facts;
}

// Climbs from the class through its project bases until it meets names the project does not
// define, then merges the profile's facts for those. A name that is not a project class at all is
// its own only external ancestor and simply gets its profile facts.
AnimationClassFacts CallableIndex::project_animation_facts(std::string_view class_name) const {
  // A class that overrides the animation lifecycle makes the profile's facts unreliable.
  std::vector<std::string_view> stack{class_name};
  std::set<std::string_view> visited;
  // A set, so that a curated base reached along several paths is merged once.
  std::set<std::string_view> external;
  bool unknown = false;
  bool sets_own = false;
  while (!stack.empty()) {
    const std::string_view name = stack.back();
    stack.pop_back();
    if (!visited.insert(name).second) continue;
    const auto it = project_index.classes.find(name);
    if (it == project_index.classes.end()) {
      external.insert(name);
      continue;
    }
    const frontend::index::ClassInfo& info = it->second;
    if (!info.ancestors_complete) unknown = true;
    sets_own = sets_own || sets_suspension(*this, info);
    for (const std::string_view method : knowledge::api::kAnimationLifecycleMethods) {
      if (info.methods.contains(method)) unknown = true;
    }
    for (const frontend::index::BaseRef& base : info.bases) {
      if (base.is_resolved()) stack.push_back(base.text);
    }
  }
  // With an unreliable hierarchy, or one that never leaves the project, even the requirements fall
  // back to the defaults instead of being partly filled in.
  if (unknown || external.empty()) return {};
  AnimationClassFacts combined;
  // The first ancestor's facts are copied, not merged: set against the default Maybe, a Yes would
  // count as a disagreement and be lost. From then on a disagreement is lasting, since Maybe can
  // only be matched or disagreed with.
  bool first = true;
  for (const std::string_view ancestor : external) {
    const AnimationClassFacts facts = profile_animation_facts(ancestor);
    if (first) {
      combined = facts;
      first = false;
      continue;
    }
    combined.requires_target = combined.requires_target || facts.requires_target;
    combined.requires_saved_state = combined.requires_saved_state || facts.requires_saved_state;
    if (combined.introducer != facts.introducer) combined.introducer = TriState::Maybe;
    if (combined.remover != facts.remover) combined.remover = TriState::Maybe;
    if (combined.replacement != facts.replacement) combined.replacement = TriState::Maybe;
    if (combined.suspend != facts.suspend) combined.suspend = SuspendBehavior::Unknown;
  }
  // The class's own `__init__` may give its base another default than the base's own.
  std::set<std::string_view> inits;
  // A value the project passes replaces the merged default, even one left Unknown because the
  // ancestors differ.
  if (const PassedSuspend passed = passed_by_class(*this, class_name, inits); passed.passes)
    combined.suspend = passed.suspend;
  // This must come last: an attribute written by a method may replace whatever the `__init__`
  // calls established, and its value is not tracked.
  if (sets_own) combined.suspend = SuspendBehavior::Unknown;
  return combined;
}

const CallableIndex::LazyUnwritten& CallableIndex::found_on_first_use() const {
  // The flag and the data sit behind a pointer, so this const method can fill them. Callers that
  // arrive meanwhile wait, and afterwards nothing here changes, which keeps the spans handed out
  // valid for the life of the index.
  std::call_once(unwritten_->found, [&] {
    UnwrittenCalls& out = unwritten_->calls;
    for (const auto& [qualified, definition] : definitions) {
      const std::string_view name = util::short_name(qualified);
      unwritten_->by_name[name].push_back(qualified);
      // The length test rejects names made of underscores alone, such as `____`, which pass both
      // the prefix and the suffix test. The class test leaves out module-level functions such as a
      // module's `__getattr__`.
      if (definition.class_name && name.size() > 4 && name.starts_with("__") &&
          name.ends_with("__")) {
        out.special_methods.push_back(qualified);
      }
    }
  });
  return *unwritten_;
}

std::span<const std::string_view> CallableIndex::special_methods() const {
  return found_on_first_use().calls.special_methods;
}

std::span<const GeneratorDef> CallableIndex::generators() const {
  // This flag is independent of the one in `found_on_first_use`. Both may run at once on different
  // threads, because this one writes only `generators` and the other never touches it.
  std::call_once(unwritten_->generators_found, [&] {
    std::vector<GeneratorDef>& out = unwritten_->calls.generators;
    for (const auto& [qualified, definition] : definitions) {
      if (util::yields(definition.body)) out.push_back({qualified, nullptr});
      util::walk_statements(definition.body, [&](const python::Stmt& s) {
        const auto* def = python::node_as<python::FunctionDef>(&s);
        // A nested def is recorded under the qualified name of the definition that encloses it,
        // with the node to tell it apart from that definition's own body.
        if (def != nullptr && util::yields(def->body)) out.push_back({qualified, def});
      });
    }
  });
  return unwritten_->calls.generators;
}

std::span<const std::string_view> CallableIndex::definitions_named(std::string_view name) const {
  const auto& by_name = found_on_first_use().by_name;
  const auto it = by_name.find(name);
  // A name no definition bears yields an empty span, and the look-up adds no entry to the shared
  // map.
  return it == by_name.end() ? std::span<const std::string_view>() : it->second;
}

CallableIndex build_callable_index(const frontend::index::ProjectIndex& index,
                                   const frontend::names::NameResolution& names,
                                   const knowledge::KnowledgeProfile* profile,
                                   const dependency::CallableDefinitions& definitions,
                                   const summaries::SummaryTable& summaries) {
  // The index is constructed directly in the caller's object, without a copy or a move, and refers
  // to the arguments from then on; a temporary passed here would leave it dangling.
  return CallableIndex(index, definitions, summaries, profile, names);
}

}  // namespace vesk::semantic::interpreter
