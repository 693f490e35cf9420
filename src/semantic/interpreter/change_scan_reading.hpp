#pragma once

// The reading of a body that the change judgement makes, shared by its units: the walk over its
// syntax and what it runs (change_scan.cpp), the classes a receiver may be of and the methods
// that may run on it (change_scan_receivers.cpp), over the memo of `judgement_memo.hpp` and the
// facts of `library_changes.hpp`.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "python/ast.hpp"
#include "python/implicit_calls.hpp"
#include "semantic/interpreter/callable_index.hpp"
#include "semantic/interpreter/change_scan.hpp"
#include "semantic/interpreter/judgement_memo.hpp"
#include "semantic/interpreter/library_changes.hpp"
#include "semantic/interpreter/state.hpp"

namespace vesk::semantic::interpreter {

namespace exec {

// How a body binds a name: only to the defs and lambdas it makes, only to new values it makes
// (`n = 0`, `xs = []`), or in any other way (a parameter, a loop's element, what it read).
enum class Bound : std::uint8_t { Made, Fresh, Other };
using Binds = std::unordered_map<std::string_view, Bound>;

inline const Bound* bound_as(const Binds& binds, std::string_view name) {
  const auto at = binds.find(name);
  return at == binds.end() ? nullptr : &at->second;
}

// A def or lambda of the run as a question asks of it: its body, the activation that made it,
// the aspect, and where it runs.
struct LocalKey {
  const void* body = nullptr;
  std::uint64_t activation = 0;
  Aspect aspect = Aspect::Any;
  // In the activation that made it, whose locals its free names read.
  bool own = false;
  // With its `self` the scene.
  bool scene = false;
  auto operator<=>(const LocalKey&) const = default;
};

}  // namespace exec

// What the run has judged, and what the judging reads that the run's inputs give once: one
// store for each thread that asks, kept by the run's index for the run, so every scene a thread
// runs takes the answers another scene of it made where they hold for it.
struct RunJudgements {
  exec::JudgementMemo judged;
  // What each definition around a def binds anywhere in it.
  std::unordered_map<const dependency::CallableDefinition*, exec::Binds> around;
  // The classes of the project along each class's order, the class first; none where the order
  // is not known whole.
  std::map<std::string, std::optional<std::vector<std::string_view>>, std::less<>> orders;
  // The scenes' orders a judgement of a scene definition is keyed by.
  std::map<std::vector<std::string>, std::uint32_t> scene_orders;
  // Whether the project defines a method of a name `api::keeps_updaters` relies on.
  std::optional<bool> keeping_redefined;
  // The view of the run with every file in it, that judges those lists' bodies.
  std::shared_ptr<ChangeJudgements> whole;
  // A name's methods of the project by the class whose body defines them.
  std::unordered_map<std::string_view,
                     std::unordered_map<std::string_view, std::vector<std::string_view>>>
      methods_by_class;
};

// What the questions of one scene's run share: where its renders run, kept by the run's
// context, so no two threads share it.
struct ChangeJudgements {
  RunJudgements* run = nullptr;
  std::uint32_t order = 0;
  exec::RenderView renders;
  // The defs and lambdas of the run judged with no look at the state.
  std::map<exec::LocalKey, bool> locals;
};

namespace exec {

// The classes an object may be of, as far as the reading tells: `any`, or each of `classes`.
struct Receivers {
  bool any = false;
  // The scene the running function's `self` is: its methods are judged with `self` the scene.
  bool scene = false;
  std::vector<std::string_view> classes;
};

// What of a value a construct works on: the value itself, what a container of Python's own that
// it is holds, or what iterating it gives.
enum class Portion : std::uint8_t { Own, Held, Elements };

// A reading of a body that answers "may it change something" with no only where every statement
// stores into local names alone, or changes in place only values the body made, and all the
// code it may run reads: a Manim getter (`get_center`, `copy`), a builtin that reads with what
// it is given to call, the numeric functions that give a new value, and the project's
// functions, methods, special methods, generators, the scene's own methods and the defs and
// lambdas it calls, judged by their bodies. Code Python runs where no call is written counts
// where it may be what the receiver's classes run. Anything else may change.
class ChangeScan {
 public:
  ChangeScan(const InterpreterContext& context, const AbstractState& state, Aspect aspect)
      : ChangeScan(context, state, aspect, view_of(context)) {}

  // The questions `may_change` asks, of what the running function runs (change_scan.cpp): a
  // def or lambda of the run, what a builtin is given to call, what evaluating an expression or
  // a use of a value runs itself, a numeric function's reading of its arguments, a definition
  // of the project, and what a builtin runs itself.
  bool local(const LocalBody& local);
  bool called_here(const python::Expr& given, const frontend::names::CallArgument* stated);
  bool evaluated_here(const python::Expr& e);
  bool used_here(const python::implicit::Use& use) { return implicit_use_may_change(use, here()); }
  bool numeric_here(const python::Call& call) { return reads_may_run(call, here()); }
  bool definition_here(std::string_view qualified) {
    return definition_may_change(qualified, false);
  }
  bool decorator_here(std::string_view qualified) { return decorator_may_change(qualified); }
  bool builtin_here(const python::Call& call, const frontend::names::CallSite* record);

  // The question asked under another view of the judgements than the scene's own: the run's
  // with every file in it.
  ChangeScan(const InterpreterContext& context, const AbstractState& state, Aspect aspect,
             ChangeJudgements& view)
      : context_(context),
        inputs_(*context.inputs),
        state_(state),
        view_(view),
        memo_(*view_.run),
        aspect_(aspect),
        own_(context.own_class),
        judging_(memo_.judged, view_.renders, context.inputs->project_index.renders) {}

 private:
  // Where a body runs. `own`: in the activation that made it, whose locals its free names read;
  // else in `enclosing`'s scope, or the module's where that is null and `scope_known`.
  // `scene`: its `self` is the scene.
  struct Where {
    source::FileId file = 0;
    bool own = false;
    bool scene = false;
    bool scope_known = true;
    const dependency::CallableDefinition* enclosing = nullptr;
    Binds binds;
  };

  // What the state holds, counted as a look at it.
  const Value* looked(const Value* value) {
    ++looked_at_state_;
    return value;
  }

  // The walk over a body's syntax, and what it runs (change_scan.cpp).
  Where here() const;
  bool runs_own(const LocalBody& local) const;
  bool read_local(const LocalBody& local);
  const dependency::CallableDefinition* enclosing_definition(const AllocationSite& site) const;
  bool bound_around(std::string_view name, const Where& where);
  const Binds& around(const dependency::CallableDefinition& outer);
  bool defaults(const python::Arguments& parameters, const Where& maker);
  bool body(const python::NodeList<python::Stmt>& statements, const Where& where);
  bool statement(const python::Stmt& s, const Where& where);
  bool expression(const python::Expr& e, const Where& where);
  bool definition_may_change(std::string_view qualified, bool scene);
  std::string_view module_of(source::FileId file) const;
  bool class_construction_may_change(std::string_view cls);
  bool decorators_may_change(const dependency::CallableDefinition& definition);
  bool decorator_may_change(std::string_view qualified);
  const python::Name* builtin_called(const python::Call& call, const Where& where);
  bool implicit_may_change(const std::vector<python::implicit::Use>& uses, const Where& where);
  bool implicit_use_may_change(const python::implicit::Use& use, const Where& where);
  bool specials_may_change();
  bool special_may_change(std::string_view qualified);
  bool iterates_generator(const python::Expr& value, const Where& where);
  bool generator_may_change(const python::Expr& e, Where where);
  bool iterates_any_generator();
  bool generator_may_change(const GeneratorDef& generator);
  bool nested_generator_may_change(const python::FunctionDef& nested,
                                   const dependency::CallableDefinition& definition);
  bool may_be_generator(const python::Expr& value, const Where& where);
  bool callee_may_change(const python::Expr& callee, const frontend::names::TextList& candidates,
                         const python::Call* call, const frontend::names::CallSite* record,
                         const Where& where);
  bool value_call_may_change(const Value& value);
  bool copies_attributes(const python::Expr& decorator, const Where& where) const;
  bool new_list(const python::Expr& value, const Where& where);
  bool builtin_call_may_change(std::string_view name, const python::Call* call,
                               const frontend::names::CallSite* record, const Where& where);
  bool hasattr_may_change(const python::Call& call, const Where& where);
  bool reads_may_run(const python::Call& call, const Where& where);
  bool handed_may_change(const python::Call& call, const Where& where);

  // The classes a receiver may be of, and the methods of the project that may run on it
  // (change_scan_receivers.cpp).
  const std::optional<std::vector<std::string_view>>& order_of(std::string_view name);
  bool methods_may_change(std::string_view name, const Receivers& receivers, bool read = false);
  bool method_may_change(std::string_view qualified, bool read);
  bool any_method_may_change(std::span<const std::string_view> named, const Receivers& receivers,
                             bool read);
  const std::unordered_map<std::string_view, std::vector<std::string_view>>& methods_by_class(
      std::span<const std::string_view> named);
  void receivers_of(const python::Expr* value, Portion part, const Where& where, Receivers& out);
  void receivers_for(const python::implicit::Use& use, python::implicit::Whose whose,
                     const Where& where, Receivers& out);
  bool defines_along(const Receivers& receivers, std::string_view method);
  bool attribute_may_change(std::string_view name, const Receivers& receivers);

  // The store of the thread for the run and the scene's view of it (change_scan.cpp), and the
  // memo by the keys of this question.
  static ChangeJudgements& view_of(const InterpreterContext& context);
  static RunJudgements& thread_store(const CallableIndex& inputs);

  // The judgement of the key, completed by what the answer depends on besides: see `Judging`.
  std::optional<bool> open(JudgedKey key) {
    key.aspect = aspect_;
    key.own = own_;
    if (key.what == Judged::SceneDefinition) key.order = view_.order;
    return judging_.open(key);
  }
  bool close(bool changes) { return judging_.close(changes); }
  // Whether the renders the run is part of may load the file.
  bool in_run(source::FileId file) { return judging_.in_run(file); }
  // Whether one of the `count` bodies of a list may change something (`judge`; `name` gives
  // its qualified name), by `Judging::any_body`: the live bodies are judged under the view of
  // the run with every file in it.
  template <typename Judge, typename Name>
  bool any_body(Judged list, const void* at, std::size_t count, const Judge& judge,
                const Name& name) {
    std::optional<ChangeScan> whole;
    const auto everywhere = [&](std::uint32_t i) {
      if (!whole) {
        if (!memo_.whole) {
          memo_.whole = std::make_shared<ChangeJudgements>();
          memo_.whole->run = &memo_;
        }
        memo_.whole->order = view_.order;
        whole.emplace(context_, state_, aspect_, *memo_.whole);
      }
      return judge(*whole, i);
    };
    const auto file_of = [&](std::uint32_t i) -> std::optional<source::FileId> {
      const auto it = inputs_.definitions.find(name(i));
      if (it == inputs_.definitions.end()) return std::nullopt;
      return it->second.site.file;
    };
    return judging_.any_body(
        {at, list, aspect_, own_}, count, [&](std::uint32_t i) { return judge(*this, i); },
        everywhere, file_of);
  }

  // What Manim's method of the name changes of the aspect alone (library_changes.hpp).
  std::optional<bool> changes_one_aspect(std::string_view method) const {
    return exec::changes_one_aspect(inputs_, aspect_, method, memo_.keeping_redefined);
  }

  const InterpreterContext& context_;
  const CallableIndex& inputs_;
  const AbstractState& state_;
  ChangeJudgements& view_;
  RunJudgements& memo_;
  const Aspect aspect_;
  const void* const own_;
  Judging judging_;
  // The defs and lambdas of the run read or being read for this question.
  std::unordered_set<const void*> seen_;
  // How often the reading looked at what the state holds.
  std::size_t looked_at_state_ = 0;
};

}  // namespace exec
}  // namespace vesk::semantic::interpreter
