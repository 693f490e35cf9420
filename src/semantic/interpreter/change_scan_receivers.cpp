// The classes a value the change judgement reads may be of, and the methods of the project that
// may run on it.

#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "python/implicit_calls.hpp"
#include "semantic/interpreter/change_scan_reading.hpp"
#include "semantic/interpreter/exec.hpp"
#include "semantic/interpreter/mro.hpp"
#include "util/dotted_name.hpp"

namespace vesk::semantic::interpreter::exec {

namespace py = python;
namespace implicit = python::implicit;

// The classes of the project along a class's order; none where that order is not known whole.
const std::optional<std::vector<std::string_view>>& ChangeScan::order_of(std::string_view name) {
  if (const auto known = memo_.orders.find(name); known != memo_.orders.end()) return known->second;
  const auto at = memo_.orders.emplace(std::string(name), std::nullopt).first;
  const auto cls = inputs_.project_index.classes.find(name);
  if (cls == inputs_.project_index.classes.end()) {
    // A class of a library runs none of the project's code.
    if (!inputs_.project_index.definitions.contains(name)) at->second.emplace();
    return at->second;
  }
  const mro::ProjectMro order = mro::project_mro(inputs_.project_index, name);
  if (order.incomplete || !cls->second.ancestors_complete) return at->second;
  std::vector<std::string_view> classes;
  for (const std::string& member : order.classes) {
    const auto found = inputs_.project_index.classes.find(member);
    if (found == inputs_.project_index.classes.end()) return at->second;
    classes.push_back(found->first);
  }
  at->second = std::move(classes);
  return at->second;
}

// Whether a method the project defines under this name may change something, whichever may
// run on the receivers. `read`: the name is read, not called, which runs only a def that
// decorators made into something else (a property, a descriptor).
bool ChangeScan::methods_may_change(std::string_view name, const Receivers& receivers, bool read) {
  if (!inputs_.project_defines(name)) return false;
  if (receivers.scene) {
    const auto defining = defining_class(context_, context_.mro.begin(), name);
    if (defining) {
      const std::string qualified = std::string(*defining).append(".").append(name);
      // The scene's own plain def read gives a bound method and runs nothing.
      const dependency::CallableDefinition* definition =
          read ? mro_definition(context_, qualified) : nullptr;
      if ((!read || definition == nullptr || definition->decorated) &&
          definition_may_change(qualified, true))
        return true;
    }
  }
  const std::span<const std::string_view> named = inputs_.definitions_named(name);
  if (named.empty()) return false;
  if (!receivers.any) return any_method_may_change(named, receivers, read);
  // Whatever the receiver is, the answer is the name's, kept for the thread's scenes whose
  // renders agree with it.
  if (const std::optional<bool> known =
          open({named.data(), read ? Judged::Descriptors : Judged::Methods}))
    return *known;
  return close(any_method_may_change(named, receivers, read));
}

// A method of the class whose body defines it, where a render of the run may load its file.
// `read`: only a def that decorators made into something else runs where its name is read.
bool ChangeScan::method_may_change(std::string_view qualified, bool read) {
  const auto it = inputs_.definitions.find(qualified);
  return it != inputs_.definitions.end() && it->second.class_name &&
         (!read || it->second.decorated) && in_run(it->second.site.file) &&
         definition_may_change(qualified, false);
}

// Where each receiver's order is known, the methods of the classes along those orders alone;
// else every method of the name that may change something with every file in the run.
bool ChangeScan::any_method_may_change(std::span<const std::string_view> named,
                                       const Receivers& receivers, bool read) {
  std::vector<std::string_view> owners;
  bool whole = receivers.any;
  for (const std::string_view cls : receivers.classes) {
    if (whole) break;
    const auto& order = order_of(cls);
    if (!order) {
      whole = true;
      break;
    }
    for (const std::string_view member : *order) {
      if (std::find(owners.begin(), owners.end(), member) == owners.end()) owners.push_back(member);
    }
  }
  if (!whole) {
    const auto& by_class = methods_by_class(named);
    for (const std::string_view owner : owners) {
      const auto found = by_class.find(owner);
      if (found == by_class.end()) continue;
      for (const std::string_view qualified : found->second) {
        if (method_may_change(qualified, read)) return true;
      }
    }
    return false;
  }
  return any_body(
      read ? Judged::Descriptors : Judged::Methods, named.data(), named.size(),
      [&](ChangeScan& scan, std::uint32_t i) { return scan.method_may_change(named[i], read); },
      [&](std::uint32_t i) { return named[i]; });
}

// The methods of one name by the class whose body defines them, grouped once a thread.
const std::unordered_map<std::string_view, std::vector<std::string_view>>&
ChangeScan::methods_by_class(std::span<const std::string_view> named) {
  const auto [at, fresh] = memo_.methods_by_class.try_emplace(util::short_name(named.front()));
  if (!fresh) return at->second;
  for (const std::string_view qualified : named) {
    const auto it = inputs_.definitions.find(qualified);
    if (it != inputs_.definitions.end() && it->second.class_name)
      at->second[*it->second.class_name].push_back(qualified);
  }
  return at->second;
}

// The classes whose methods may run on the part of a value: none for a literal's or a def's,
// nor for Python's own containers (a display, what a builtin makes), whose elements are what
// they hold and what iterating them gives; an object's kinds and the scene's order for the
// value itself; any for what the reading cannot tell, and for what an object holds.
void ChangeScan::receivers_of(const py::Expr* value, Portion part, const Where& where,
                              Receivers& out) {
  if (out.any) return;
  if (value == nullptr) {
    out.any = true;
    return;
  }
  const auto elements = [&](const py::NodeList<py::Expr>& list) {
    if (part == Portion::Own) return;
    for (const py::Expr* element : list) {
      if (element == nullptr) continue;
      if (const auto* starred = py::node_as<py::Starred>(element)) {
        receivers_of(starred->value, Portion::Elements, where, out);
        out.any = true;  // and what those hold
        continue;
      }
      receivers_of(element, Portion::Own, where, out);
      receivers_of(element, Portion::Held, where, out);
    }
  };
  switch (value->kind) {
    case py::NodeKind::Constant:
    case py::NodeKind::JoinedStr:
    case py::NodeKind::Lambda: return;
    case py::NodeKind::List:
    case py::NodeKind::Tuple: elements(py::node_as<py::Sequence>(value)->elts); return;
    case py::NodeKind::Set: elements(py::node_as<py::Set>(value)->elts); return;
    case py::NodeKind::Dict:
      elements(py::node_as<py::Dict>(value)->keys);
      if (part == Portion::Held) elements(py::node_as<py::Dict>(value)->values);
      return;
    case py::NodeKind::IfExp:
      receivers_of(py::node_as<py::IfExp>(value)->body, part, where, out);
      receivers_of(py::node_as<py::IfExp>(value)->orelse, part, where, out);
      return;
    case py::NodeKind::NamedExpr:
      receivers_of(py::node_as<py::NamedExpr>(value)->value, part, where, out);
      return;
    case py::NodeKind::Name: break;
    case py::NodeKind::Call:
      // What Python's own builtins give is of its own classes; what it holds or gives when
      // iterated may be anything, a range's numbers aside.
      if (const auto* callee = builtin_called(*py::node_as<py::Call>(value), where)) {
        if (part == Portion::Own || callee->id == "range" || callee->id == "len") return;
      }
      out.any = true;
      return;
    default: out.any = true; return;
  }
  const auto& name = *py::node_as<py::Name>(value);
  const bool free = bound_as(where.binds, name.id) == nullptr;
  // The scene's own methods; it is no container, and what iterating it gives may be anything.
  const auto scene = [&] {
    if (part == Portion::Elements) out.any = true;
    if (part == Portion::Own) out.scene = true;
  };
  if (where.scene && free && name.id == "self") return scene();
  const Value* held =
      where.own && free ? looked(state_.locals.find(std::string_view(name.id))) : nullptr;
  if (held == nullptr) {
    out.any = true;
    return;
  }
  switch (held->kind()) {
    case Value::Kind::Literal:
    case Value::Kind::Callable: return;
    case Value::Kind::SelfRef:
      if (!self_is_scene(state_)) break;
      return scene();
    case Value::Kind::Object: {
      const heap::ObjectState* object = state_.heap.get(held->object_id());
      if (part != Portion::Own || object == nullptr || !object->kind.is_known()) break;
      for (const std::string& cls : object->kind.names()) out.classes.push_back(cls);
      return;
    }
    default: break;
  }
  out.any = true;
}

// The receivers of whose method a use runs.
void ChangeScan::receivers_for(const implicit::Use& use, implicit::Whose whose, const Where& where,
                               Receivers& out) {
  using implicit::Whose;
  switch (whose) {
    case Whose::Operand:
      return receivers_of(use.operand, use.elements ? Portion::Elements : Portion::Own, where, out);
    case Whose::Other: return receivers_of(use.other, Portion::Own, where, out);
    case Whose::Held:
      if (use.elements) {
        out.any = true;
        return;
      }
      return receivers_of(use.operand, Portion::Held, where, out);
    case Whose::OtherHeld: return receivers_of(use.other, Portion::Held, where, out);
    case Whose::Elements:
      if (use.elements) {
        out.any = true;
        return;
      }
      return receivers_of(use.operand, Portion::Elements, where, out);
    case Whose::Anyone: out.any = true; return;
    case Whose::Iterator: {
      // Python's and Manim's own iterables give Python's own iterators; a class of the
      // project that defines `__iter__` may give anything.
      Receivers iterable;
      receivers_for(use, Whose::Operand, where, iterable);
      if (iterable.any || defines_along(iterable, "__iter__") ||
          defines_along(iterable, "__aiter__"))
        out.any = true;
      return;
    }
  }
}

// Whether the project defines the method on a class along the receivers' orders.
bool ChangeScan::defines_along(const Receivers& receivers, std::string_view method) {
  if (!inputs_.project_defines(method)) return false;
  if (receivers.any) return true;
  if (receivers.scene && defining_class(context_, context_.mro.begin(), method)) return true;
  if (receivers.classes.empty()) return false;
  const std::span<const std::string_view> named = inputs_.definitions_named(method);
  if (named.empty()) return false;
  // Looked up along each order, so that the question costs the orders, not the name's methods.
  const auto& by_class = methods_by_class(named);
  for (const std::string_view cls : receivers.classes) {
    const auto& order = order_of(cls);
    if (!order) return true;
    for (const std::string_view member : *order) {
      if (by_class.contains(member)) return true;
    }
  }
  return false;
}

// Whether reading the attribute of that name on the receivers and calling what it gives (a
// mapping's `keys`) may change something: what reading an attribute runs, and the method.
bool ChangeScan::attribute_may_change(std::string_view name, const Receivers& receivers) {
  implicit::Use read;
  read.construct = implicit::Construct::AttributeRead;
  read.attribute = name;
  for (const implicit::Method& method : implicit::methods(read)) {
    Receivers any;
    any.any = true;
    if (methods_may_change(method.name.empty() ? name : method.name,
                           method.whose == implicit::Whose::Anyone ? any : receivers))
      return true;
  }
  return false;
}

}  // namespace vesk::semantic::interpreter::exec
