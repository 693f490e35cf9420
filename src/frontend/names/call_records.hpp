#pragma once

// The call records of the name resolution: every call site with its arguments and resolved
// callee, and how the statement that holds each call expression uses it. Their texts, lists and
// argument values live in the resolution's `RecordStore`.

#include <algorithm>
#include <compare>
#include <cstdint>
#include <iterator>
#include <limits>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "frontend/common.hpp"
#include "frontend/index/records.hpp"
#include "frontend/names/binding.hpp"
#include "frontend/names/record_store.hpp"
#include "source/file_id.hpp"

namespace vesk::frontend::names {

// How a callee was resolved.
enum class CalleeKind : std::uint8_t {
  SelfMethod,       // a method called on `self` inside a method of a scene class
  InstanceMethod,   // a method called on a value known to be an instance of `receiver_class`
  ModuleAttribute,  // an attribute chain that starts with a module binding
  Direct,           // a plain name, or one attribute of an external name or of a class
  Unresolved,
};

struct CalleeResolution {
  TextRef receiver_class;  // InstanceMethod only: the receiver's class
  TextList candidates;     // the qualified names the callee may be, in byte order
  CalleeKind kind = CalleeKind::Unresolved;
  bool operator==(const CalleeResolution&) const = default;
};

// A literal argument value, kept in the resolution's `RecordStore` with its text and elements.
struct LiteralValue {
  enum class Kind : std::uint8_t { Int, Float, Str, Bool, None, Tuple, List };
  // A literal is made with its kind: no default, so nothing stands for Python's `None` unsaid.
  explicit LiteralValue(Kind made) : kind(made) {}

  // Str: the text (a bytes constant read as UTF-8, bad sequences replaced by U+FFFD), the
  // expression's range and the flags read from its string tokens.
  std::string_view text;
  StoredList<LiteralValue> elements;  // Tuple and List
  std::int64_t int_value = 0;
  double float_value = 0;
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  Kind kind;
  bool bool_value = false;
  bool raw = false;
  bool bytes = false;
  bool formatted = false;

  bool operator==(const LiteralValue&) const = default;

  // An int or a float, whose value `number` gives.
  bool is_number() const { return kind == Kind::Int || kind == Kind::Float; }
  std::optional<double> number() const {
    if (kind == Kind::Int) return static_cast<double>(int_value);
    if (kind == Kind::Float) return float_value;
    return std::nullopt;
  }
  // What Python's `bool()` gives it: `None`, a zero, and an empty text or sequence are false.
  bool truth() const {
    switch (kind) {
      case Kind::Int: return int_value != 0;
      case Kind::Float: return float_value != 0;  // NaN is true
      case Kind::Str: return !text.empty();
      case Kind::Bool: return bool_value;
      case Kind::None: return false;
      case Kind::Tuple:
      case Kind::List: return !elements.empty();
    }
    return false;
  }
};

// An attribute argument: its name, resolved as a callee with the same chain would be.
struct AttributeRef {
  std::string_view name;
  CalleeResolution resolution;
  bool operator==(const AttributeRef&) const = default;
};

struct ArgumentValue {
  enum class Kind : std::uint8_t { CallResult, Literal, NameRef, LambdaRef, AttributeRef, Other };
  StoredRef<AttributeRef> attribute;  // AttributeRef only
  std::uint32_t call_site = 0;        // CallResult: index of the argument's call in the call list
  Kind kind = Kind::Other;
  bool operator==(const ArgumentValue&) const = default;
};

// A binding as a call record keeps it, its text in the resolution's `RecordStore`.
struct BindingRef {
  BindingKind kind = BindingKind::Unknown;
  TextRef text;

  std::optional<std::string_view> instance_class() const {
    if (kind != BindingKind::Value || text.empty()) return std::nullopt;
    return text.view();
  }
  bool operator==(const BindingRef&) const = default;
  friend bool operator==(const BindingRef& a, const Binding& b) {
    return a.kind == b.kind && a.text == b.text;
  }
};

// An optional binding as wide as the binding: absent while its kind holds a value no binding has.
class OptionalBindingRef {
 public:
  OptionalBindingRef() = default;
  OptionalBindingRef(std::nullopt_t) {}  // NOLINT: implicit like std::optional
  OptionalBindingRef(BindingRef binding) : binding_(binding) {}  // NOLINT

  bool has_value() const { return binding_.kind != absent; }
  explicit operator bool() const { return has_value(); }
  const BindingRef& operator*() const { return binding_; }
  const BindingRef* operator->() const { return &binding_; }

  friend bool operator==(const OptionalBindingRef& a, const OptionalBindingRef& b) {
    return a.binding_ == b.binding_;
  }
  friend bool operator==(const OptionalBindingRef& a, std::nullopt_t) { return !a.has_value(); }
  friend bool operator==(const OptionalBindingRef& a, const BindingRef& b) {
    return a.has_value() && a.binding_ == b;
  }
  friend bool operator==(const OptionalBindingRef& a, const Binding& b) {
    return a.has_value() && a.binding_ == b;
  }

 private:
  static constexpr BindingKind absent = static_cast<BindingKind>(0xff);
  BindingRef binding_{absent, {}};
};

// One argument of a call site.
struct CallArgument {
  OptionalTextRef keyword;  // absent for positional arguments and `**` mappings
  // A name bound to a project function the index knows: its parameters; a lambda: its own.
  StoredRef<std::vector<index::ParameterInfo>> parameters;
  ArgumentValue value;
  StoredRef<LiteralValue> literal;
  ByteRange range;
  // A name: its binding at the call, when the name is bound there.
  OptionalBindingRef binding;
  // A name bound to `Value` of class C: {C}.
  TextList instance_classes() const {
    return binding && binding->instance_class() ? RecordStore::single(binding->text) : TextList();
  }
  bool operator==(const CallArgument&) const = default;

  // The value of a literal int or float passed, as a double (`semantic::heap::literal_num` keeps
  // an int an exact int); none for anything else.
  std::optional<double> literal_number() const {
    return literal ? literal->number() : std::nullopt;
  }
};

// The arguments of a call site, kept in the resolution's `RecordStore`: a view.
class CallArguments {
 public:
  CallArguments() = default;
  explicit CallArguments(std::span<const CallArgument> items) : items_(items) {}

  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }
  std::size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  const CallArgument& operator[](std::size_t i) const { return items_[i]; }
  // The first argument passed under this keyword, or null.
  const CallArgument* keyword(std::string_view name) const {
    for (const CallArgument& argument : items_) {
      if (argument.keyword && *argument.keyword == name) return &argument;
    }
    return nullptr;
  }

  friend bool operator==(const CallArguments& a, const CallArguments& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }

 private:
  std::span<const CallArgument> items_;
};

// How a call that unpacks `*args`, whose length it does not show, places its positional
// arguments when a parameter is looked up by position. Python binds the arguments before the
// first splat where they are written, so both read those exactly.
enum class StarArgs : std::uint8_t {
  Unknown,    // the first splat leaves its own position and every later one unknown
  AsWritten,  // each splat takes one position, and a splat's own argument carries no value
};

// One call expression of the project.
struct CallSite {
  CallArguments arguments;  // positional arguments in order, then keyword ones
  TextRef module;           // the walked module's dotted name
  // The innermost class whose body or method body encloses the call.
  OptionalTextRef enclosing_class;
  // The enclosing functions' names joined with "."; absent at module and class level.
  OptionalTextRef function;
  // The callee's components when it is a name or an attribute chain on a name.
  OptionalTextList callee_path;
  // The callee is an attribute of a call's result: that attribute, and the receiver call's index.
  OptionalTextRef chained_method;
  CalleeResolution callee;
  TextList keyword_names;
  source::FileId file = 0;
  ByteRange range;
  ByteRange callee_range;
  // Meaningful only with `chained_method`; without it, a position past every list.
  std::uint32_t receiver_call = std::numeric_limits<std::uint32_t>::max();
  std::uint32_t positional_count = 0;  // starred ones included
  // The position of the first `*` splat among the positional arguments; meaningful only with
  // `has_star_args`.
  std::uint32_t first_star_arg = 0;
  bool has_star_args = false;
  bool has_star_kwargs = false;
  bool operator==(const CallSite&) const = default;

  // The positional argument at `position`, read as `star_args` says; null past the positional
  // ones. `python::argument_for` answers the same of a call of the syntax tree.
  const CallArgument* positional(std::size_t position, StarArgs star_args) const {
    if (star_args == StarArgs::Unknown && has_star_args && position >= first_star_arg)
      return nullptr;
    if (position >= positional_count || position >= arguments.size() ||
        arguments[position].keyword) {
      return nullptr;
    }
    return &arguments[position];
  }
  // The argument passed for a parameter taken by `keyword` or at `position`: the keyword wins.
  const CallArgument* argument_for(std::string_view keyword, std::size_t position,
                                   StarArgs star_args) const {
    if (const CallArgument* named = arguments.keyword(keyword)) return named;
    return positional(position, star_args);
  }
};

// How the statement that holds a call uses it.
struct CallUse {
  enum class Kind : std::uint8_t {
    ExpressionStatement,
    WithItem,
    Assigned,  // `assigned_name` when the statement has exactly one target and it is a name
    Returned,
    Decorator,
    Nested,
  };
  Kind kind = Kind::Nested;
  OptionalText assigned_name;  // in the resolution's `RecordStore`
  bool operator==(const CallUse&) const = default;
};

struct CallKey {
  source::FileId file = 0;
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  auto operator<=>(const CallKey&) const = default;
};

struct CallUseEntry {
  CallUse use;
  ByteRange statement;  // the statement that holds the call
  bool operator==(const CallUseEntry&) const = default;
};

class UseList;

// The call uses of a project by call key, in key order, built once: compact records (the
// assigned names on the side, by record), read back as (key, entry) pairs.
class CallUses {
 public:
  using value_type = std::pair<CallKey, CallUseEntry>;

  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = CallUses::value_type;
    using difference_type = std::ptrdiff_t;
    using reference = value_type;
    struct pointer {
      value_type value;
      const value_type* operator->() const { return &value; }
    };

    const_iterator() = default;
    value_type operator*() const { return uses_->entry(at_); }
    pointer operator->() const { return {**this}; }
    const_iterator& operator++() {
      ++at_;
      return *this;
    }
    const_iterator operator++(int) {
      const auto before = *this;
      ++at_;
      return before;
    }
    bool operator==(const const_iterator& other) const { return at_ == other.at_; }

   private:
    friend class CallUses;
    const_iterator(const CallUses* uses, std::size_t at) : uses_(uses), at_(at) {}
    const CallUses* uses_ = nullptr;
    std::size_t at_ = 0;
  };

  CallUses() = default;

  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, records_.size()}; }
  std::size_t size() const { return records_.size(); }
  bool empty() const { return records_.empty(); }
  const_iterator find(const CallKey& key) const {
    const auto it =
        std::lower_bound(records_.begin(), records_.end(), key,
                         [](const Record& record, const CallKey& k) { return record.key() < k; });
    return it != records_.end() && it->key() == key
               ? const_iterator(this, static_cast<std::size_t>(it - records_.begin()))
               : end();
  }
  bool contains(const CallKey& key) const { return find(key) != end(); }
  bool operator==(const CallUses&) const = default;

  // Room for `count` records in all.
  void reserve(std::size_t count) { records_.reserve(count); }
  // Appends the uses of later files.
  void append(CallUses&& later) {
    const auto offset = static_cast<std::uint32_t>(records_.size());
    records_.insert(records_.end(), later.records_.begin(), later.records_.end());
    for (const Name& name : later.names_) names_.push_back({name.record + offset, name.text});
    later = CallUses();
  }

 private:
  friend class UseList;
  // One call's use as kept: the file in 32 bits, so that a record takes 24 bytes.
  struct Record {
    std::uint32_t file = 0;
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    ByteRange statement;
    CallUse::Kind kind = CallUse::Kind::Nested;
    CallKey key() const { return CallKey{file, start, end}; }
    bool operator==(const Record&) const = default;
  };
  // The name of an `Assigned` record that has one, in the resolution's `RecordStore`.
  struct Name {
    std::uint32_t record = 0;
    std::string_view text;
    bool operator==(const Name&) const = default;
  };

  value_type entry(std::size_t at) const {
    const Record& record = records_[at];
    CallUse use{record.kind, {}};
    if (record.kind == CallUse::Kind::Assigned) {
      const auto it =
          std::lower_bound(names_.begin(), names_.end(), at,
                           [](const Name& name, std::size_t i) { return name.record < i; });
      if (it != names_.end() && it->record == at) use.assigned_name = it->text;
    }
    return {record.key(), CallUseEntry{use, record.statement}};
  }

  std::vector<Record> records_;
  std::vector<Name> names_;  // by record
};

}  // namespace vesk::frontend::names
