#pragma once

// The read-only lookups that every interpretation run of a project shares: the project index,
// the callable definitions, the method summaries, the knowledge profile and the name resolution,
// with the class-hierarchy questions the call models ask of them. Built once before the
// parallel stages; every query walks with its own stack and visited set, so any number of
// threads may ask at once.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "frontend/classes.hpp"
#include "frontend/index/project_index.hpp"
#include "frontend/names/call_records.hpp"
#include "frontend/names/resolution.hpp"
#include "knowledge/api_facts.hpp"
#include "knowledge/profile.hpp"
#include "semantic/dependency/definitions.hpp"
#include "semantic/heap/values.hpp"
#include "semantic/interpreter/mro.hpp"
#include "semantic/summaries/animation.hpp"
#include "semantic/summaries/table.hpp"

namespace vesk::semantic::summaries {
class SummaryPlan;
}

namespace vesk::semantic::interpreter {

using heap::TriState;
using summaries::SuspendBehavior;

// The lifecycle facts of an animation class. The default is the unknown facts.
struct AnimationClassFacts {
  bool requires_target = false;
  bool requires_saved_state = false;
  TriState introducer = TriState::Maybe;
  TriState remover = TriState::Maybe;
  TriState replacement = TriState::Maybe;
  SuspendBehavior suspend = SuspendBehavior::Unknown;
  bool operator==(const AnimationClassFacts&) const = default;
};

// The lifecycle methods of a scene class, in the order Manim calls them.
inline const std::vector<std::string> kLifecycleMethods(
    knowledge::api::kSceneLifecycleMethods.begin(), knowledge::api::kSceneLifecycleMethods.end());

// Which animation effect `CallableIndex::inherited_effect` reads.
enum class EffectSelector : std::uint8_t { Introducer, Remover, Replacement };

// A curated symbol found by a lookup: the key under which it is stored, and its entry.
using ProfileHit = std::pair<std::string, const knowledge::SymbolEntry*>;

// A def of the project whose call makes a generator: a definition's own body (`nested` null),
// or a def inside that definition.
struct GeneratorDef {
  std::string_view definition;  // qualified name
  const python::FunctionDef* nested = nullptr;
};

// The project's code that Python may run where no call is written (`len(h)`, `f"{h}"`, a `for`
// over a generator): the methods whose names begin and end with two underscores, by qualified
// name, and the defs whose calls make generators.
struct UnwrittenCalls {
  std::vector<std::string_view> special_methods;
  std::vector<GeneratorDef> generators;
};

// The curated classes through its hashed tables, for the classifier's questions the call models
// ask (`frontend::is_curated_mobject`, `frontend::all_ancestors_mobjects`).
struct RunJudgements;  // change_scan.cpp

// What the change judgement keeps for a run, one store per thread that asks, so that no two
// threads share one; `run` tells this run's stores from a later run's at the same address.
struct JudgementStores {
  std::mutex mutex;
  std::uint64_t run = 0;
  std::vector<std::pair<std::thread::id, std::shared_ptr<RunJudgements>>> by_thread;
};

class CallableIndex final : public frontend::CuratedClasses {
 public:
  CallableIndex(const frontend::index::ProjectIndex& project_index,
                const dependency::CallableDefinitions& definitions,
                const summaries::SummaryTable& summaries,
                const knowledge::KnowledgeProfile* profile,
                const frontend::names::NameResolution& names);

  const frontend::index::ProjectIndex& project_index;
  // The interpreter takes the last record of a call site.
  const frontend::names::NameResolution& names;
  const dependency::CallableDefinitions& definitions;
  const knowledge::KnowledgeProfile* profile;  // null: every profile query answers no
  // The project orders of the index's scene classes, with their lifecycle methods' definers.
  mro::MroTable scene_orders;

  // Whether some project definition has this last name: a `self` method no definition names
  // needs no walk along the order.
  bool project_defines(std::string_view name) const { return defined_names_.contains(name); }
  // The qualified names of the project's definitions with this last name, in name order.
  std::span<const std::string_view> definitions_named(std::string_view name) const;
  // This and `definitions_named` are found on first use: few runs need them. The generators are
  // found on a first use of their own, since finding them walks every body.
  std::span<const std::string_view> special_methods() const;
  std::span<const GeneratorDef> generators() const;
  // Whether the project defines a class of this qualified name; hashed, since calls of library
  // classes ask it on every construction.
  bool is_project_class(std::string_view name) const { return class_names_.contains(name); }

  // The summary of this callable in the table the index reads. While a summary plan completes
  // that table, its runs read summaries through their own `SummarySource` only: asking here
  // then is an internal failure. A plan that serves the table computes the summary first.
  const summaries::MethodSummary* summary(std::string_view qualified_name) const;
  bool reads(const summaries::SummaryTable& table) const { return &summaries_ == &table; }

  // The profile's entry stored under exactly this name (`KnowledgeProfile::symbol`), through a
  // hash index built with this index: the interpreter asks for class and method entries on
  // every call it models.
  const knowledge::SymbolEntry* profile_symbol(std::string_view qualified_name) const override;

  // Whether the class is `base` or derives from it through the profile's curated bases.
  bool profile_inherits(std::string_view class_name, std::string_view base) const override;
  // The member of the class or of its first curated ancestor that has it, in method resolution
  // order (`knowledge::walk_mro`).
  std::optional<ProfileHit> resolve_profile_method(std::string_view class_name,
                                                   std::string_view member) const;
  // The symbol stored under the name, else the member looked up on its owner.
  std::optional<ProfileHit> resolve_profile_symbol(std::string_view qualified_name) const;
  // Whether the call models take an instance of the class, curated or the project's, for a
  // mobject (a vectorized one): `frontend::all_ancestors_mobjects`.
  bool is_mobject_class_name(std::string_view class_name, bool vectorized) const {
    return frontend::all_ancestors_mobjects(project_index, *this, class_name, vectorized);
  }
  // The first stated introducer, remover or replacement effect of the class's profile
  // hierarchy; Maybe when none is stated or there is no profile.
  TriState inherited_effect(std::string_view class_name, EffectSelector selector) const;
  AnimationClassFacts profile_animation_facts(std::string_view class_name) const;
  AnimationClassFacts project_animation_facts(std::string_view class_name) const;
  JudgementStores& judgement_stores() const { return *judgement_stores_; }
  // This index's number among the process's: what a thread keeps for one run it keeps by it.
  std::uint64_t run_number() const { return judgement_stores_->run; }

 private:
  friend class summaries::SummaryPlan;  // marks its run, or serves its summaries

  const summaries::SummaryTable& summaries_;
  // Set by the plan's thread before its tasks start and cleared after they are joined.
  mutable bool plan_running_ = false;
  // A plan that computes each summary when it is first asked for: it answers instead of the
  // table while it lives.
  mutable summaries::SummarySource* on_demand_ = nullptr;
  std::unordered_set<std::string_view> defined_names_;
  std::unordered_set<std::string_view> class_names_;
  struct LazyUnwritten {
    std::once_flag found;
    std::once_flag generators_found;
    UnwrittenCalls calls;
    std::unordered_map<std::string_view, std::vector<std::string_view>> by_name;
  };
  const LazyUnwritten& found_on_first_use() const;
  std::unique_ptr<LazyUnwritten> unwritten_ = std::make_unique<LazyUnwritten>();
  std::unique_ptr<JudgementStores> judgement_stores_;
  std::unordered_map<std::string_view, const knowledge::SymbolEntry*> profile_symbols_;
  // `profile_animation_facts` of every animation class of the profile, made once: each
  // animation the interpreter constructs asks for them.
  std::unordered_map<std::string_view, AnimationClassFacts> animation_facts_;
  // The names of each profile class's curated hierarchy in walk order, itself first, made once:
  // method look-ups and inherits tests walk them on every modelled call.
  std::unordered_map<std::string_view, std::vector<std::string_view>> class_hierarchies_;
  // The profile's entries by the name before their last dot, then by the text after it.
  std::unordered_map<std::string_view,
                     std::unordered_map<std::string_view, const knowledge::SymbolEntry*>>
      members_by_owner_;

  AnimationClassFacts walk_animation_facts(std::string_view class_name) const;
};

// The index over the project's inputs; it keeps references to all of them.
CallableIndex build_callable_index(const frontend::index::ProjectIndex& index,
                                   const frontend::names::NameResolution& names,
                                   const knowledge::KnowledgeProfile* profile,
                                   const dependency::CallableDefinitions& definitions,
                                   const summaries::SummaryTable& summaries);

}  // namespace vesk::semantic::interpreter
