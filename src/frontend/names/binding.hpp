#pragma once

// What a name means at a point of a module.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "frontend/common.hpp"
#include "util/persistent.hpp"

namespace vesk::frontend::names {

enum class BindingKind : std::uint8_t {
  External,  // code outside the project; `text` is its dotted qualified name
  Module,    // a module, of the project or not; `text` is its dotted name
  Class,     // a project class; `text` is its qualified name
  Function,  // a project function or method; `text` is its qualified name
  Value,     // an ordinary value; `text` names the class it is an instance of, empty when unknown
  Unknown,   // nothing is known statically
};

struct Binding {
  BindingKind kind = BindingKind::Unknown;
  std::string text;

  static Binding external(std::string name) { return {BindingKind::External, std::move(name)}; }
  static Binding module(std::string name) { return {BindingKind::Module, std::move(name)}; }
  static Binding class_(std::string name) { return {BindingKind::Class, std::move(name)}; }
  static Binding function(std::string name) { return {BindingKind::Function, std::move(name)}; }
  static Binding value() { return {BindingKind::Value, {}}; }
  static Binding value_of(std::string instance_class) {
    return {BindingKind::Value, std::move(instance_class)};
  }
  static Binding unknown() { return {BindingKind::Unknown, {}}; }

  // The class a `Value` is known to be an instance of.
  std::optional<std::string_view> instance_class() const {
    if (kind != BindingKind::Value || text.empty()) return std::nullopt;
    return std::string_view(text);
  }
  bool operator==(const Binding&) const = default;
};

using Bindings = TextMap<Binding>;

// A module's names as the walks pass them on: a copy is O(1) and a change copies one path, so a
// module that star-imports another shares that module's table and adds only its own names.
using BindingTable = util::PersistentMap<std::string, Binding>;

}  // namespace vesk::frontend::names
