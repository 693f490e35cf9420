// What calls of Manim's and Python's libraries change, by the names they resolve to.

#include "semantic/interpreter/library_changes.hpp"

#include <algorithm>
#include <initializer_list>

#include "frontend/classes.hpp"
#include "knowledge/api_facts.hpp"
#include "python/implicit_calls.hpp"

namespace vesk::semantic::interpreter::exec {

namespace py = python;
namespace api = knowledge::api;

bool is_wraps(const frontend::names::TextList& candidates) {
  // Exactly one candidate is required: a callee that resolves to nothing, or that may also be
  // something else, gives false.
  return candidates.size() == 1 && candidates.front() == kWraps;
}

bool shuffles_one(const frontend::names::TextList& candidates, const py::Call& call) {
  return candidates.size() == 1 && candidates.front() == kShuffle && call.args.size() == 1 &&
         call.keywords.empty();
}

bool numeric_or_random(const frontend::names::TextList& candidates) {
  // `all_of` is true of an empty list, so without this test a callee that resolves to nothing
  // would pass as numeric.
  return !candidates.empty() &&
         std::all_of(candidates.begin(), candidates.end(), [](std::string_view c) {
           return api::gives_new_numeric_value(c) || api::draws_at_random(c);
         });
}

bool writes_out(const py::Call& call, Aspect aspect) {
  return std::any_of(call.keywords.begin(), call.keywords.end(),
                     [](const py::Keyword* k) { return k->arg == "out"; }) &&
         aspect != Aspect::Updaters;
}

bool builds_new_mobject(const CallableIndex& inputs, const frontend::names::TextList& candidates,
                        const py::Call& call) {
  // With no candidates the loop below would reject nothing, and an unresolved call could pass for
  // a constructor.
  if (candidates.empty()) return false;
  for (const std::string_view candidate : candidates) {
    const knowledge::SymbolEntry* entry = inputs.profile_symbol(candidate);
    // One doubtful candidate settles it. The null test must come first, as `entry->kind` is read
    // last.
    if (entry == nullptr || inputs.is_project_class(candidate) ||
        !frontend::is_mobject_kind(entry->kind))
      return false;
  }
  // Judges the outermost syntax only. A name may stand for an object that existed before the call:
  // `VGroup(dot)` fails on its name, while `VGroup(Dot(), Dot())` passes on its two calls.
  const auto made_here = [](const py::Expr* value) {
    switch (value->kind) {
      case py::NodeKind::Constant:
      case py::NodeKind::JoinedStr:
      case py::NodeKind::Call: return true;
      default: return false;
    }
  };
  // A keyword without a name is a `**` mapping, whose entries are not visible here, so it fails
  // whatever its value is. A call with no arguments passes.
  return std::all_of(call.args.begin(), call.args.end(), made_here) &&
         std::all_of(call.keywords.begin(), call.keywords.end(),
                     [&](const py::Keyword* k) { return !k->arg.empty() && made_here(k->value); });
}

// Those that move, size, align or style a mobject keep the updaters (`api::keeps_updaters`),
// and so does `become` (mobject.py:3291-3312, with `align_data` at mobject.py:2977 and
// `interpolate_color` at mobject.py:3177); `clear_updaters`, `remove_updater` and
// `suspend_updating` change those alone (mobject.py:1102-1200). What they are given is read
// with the call.
std::optional<bool> changes_one_aspect(const CallableIndex& inputs, Aspect aspect,
                                       std::string_view method,
                                       std::optional<bool>& keeping_redefined) {
  const auto defined = [&](std::initializer_list<std::string_view> names) {
    return std::any_of(names.begin(), names.end(),
                       [&](std::string_view n) { return inputs.project_defines(n); });
  };
  // Where the project defines one of the three names, its code may run inside `become`, so this
  // shortcut is skipped and the tests below decide.
  if (aspect == Aspect::Updaters && method == "become" &&
      !defined({"become", "align_data", "interpolate_color"}))
    return false;
  if (aspect == Aspect::Updaters && api::keeps_updaters(method)) {
    // An empty optional means not asked yet; the caller holds the answer between calls. It covers
    // the whole list rather than `method`, so one project definition among the keeping methods
    // ends the shortcut for all of them.
    if (!keeping_redefined) {
      const auto kept = api::updater_keeping_methods();
      keeping_redefined = std::any_of(
          kept.begin(), kept.end(), [&](std::string_view n) { return inputs.project_defines(n); });
    }
    if (!*keeping_redefined) return false;
  }
  if (aspect == Aspect::Others &&
      (api::removes_updaters(method) || method == api::kSuspendUpdatingMethod) &&
      !defined({method}))
    return false;
  // None is no verdict, and true is not returned at all: a caller gets either a firm "changes
  // nothing" or the duty to judge the call by other means.
  return std::nullopt;
}

bool updater_list(const CallableIndex& inputs, const py::Expr& e) {
  if (const auto* attribute = py::node_as<py::Attribute>(&e))
    return attribute->attr == api::kUpdatersAttribute &&
           !inputs.project_defines(api::kUpdatersAttribute);
  const auto* call = py::node_as<py::Call>(&e);
  const auto* method = call != nullptr ? py::node_as<py::Attribute>(call->func) : nullptr;
  // `method` is null unless `e` calls an attribute, so a plain `get_updaters()` gives false. So
  // does a project that defines the name, since the result may then be something other than
  // Manim's list.
  return method != nullptr && method->attr == "get_updaters" && call->args.empty() &&
         !inputs.project_defines(method->attr);
}

bool writes_updater_list(const CallableIndex& inputs, const py::Expr& target) {
  if (updater_list(inputs, target)) return true;
  // Looks through one subscript: `m.updaters[0]` counts, but `m.updaters[0][1]` stores into an
  // element of the list, and its inner value is again a subscript.
  const auto* item = py::node_as<py::Subscript>(&target);
  return item != nullptr && updater_list(inputs, *item->value);
}

bool updater_list_method_changes(Aspect aspect, std::string_view method) {
  // A method not known to read counts as a change, so an unfamiliar name errs towards true.
  return aspect != Aspect::Others && !python::implicit::list_method_reads(method);
}

bool copies_def_attributes(const CallableIndex& inputs, const frontend::names::CallSite* record) {
  // An attribute hook defined by the project could run its code while the attributes are copied,
  // so a single one gives false, as does a missing record.
  const auto hooks = python::implicit::attribute_hooks();
  return record != nullptr && is_wraps(record->callee.candidates) &&
         std::none_of(hooks.begin(), hooks.end(),
                      [&](std::string_view hook) { return inputs.project_defines(hook); });
}

}  // namespace vesk::semantic::interpreter::exec
