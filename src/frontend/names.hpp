#pragma once

// Name resolution: every call site of the project with its arguments and resolved callee, how
// each call expression is used by its statement, and every file's import and binding tables.
// Built once per analysis, right after the project index; read-only afterwards.

#include <algorithm>
#include <compare>
#include <initializer_list>
#include <iterator>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "frontend/index.hpp"

namespace vesk::python {
struct Expr;
struct Pattern;
struct Stmt;
struct Comprehension;
struct ImportFrom;
struct Import;
template <typename T>
class Array;
}  // namespace vesk::python

namespace vesk::frontend {

class RecordStore;
class OptionalTextList;

// A text laid out as a `RecordStore` lays out its texts: as a list of one.
struct StoredTextEntry {
  std::size_t size;
  std::string_view text;
};

// A text kept in a `RecordStore`, one pointer wide: the store keeps one view per distinct text
// and this points at it. Default: the empty text.
class TextRef {
 public:
  TextRef() = default;

  std::string_view view() const { return *view_; }
  operator std::string_view() const { return *view_; }  // NOLINT: reads as the text
  const char* data() const { return view_->data(); }
  std::size_t size() const { return view_->size(); }
  bool empty() const { return view_->empty(); }

  friend bool operator==(TextRef a, TextRef b) { return *a.view_ == *b.view_; }
  friend bool operator==(TextRef a, std::string_view b) { return *a.view_ == b; }

 private:
  friend class RecordStore;
  friend class OptionalTextRef;
  explicit TextRef(const std::string_view* view) : view_(view) {}

  static constexpr StoredTextEntry empty_entry{1, {}};
  const std::string_view* view_ = &empty_entry.text;
};

// An optional `TextRef`, as wide: absent while null.
class OptionalTextRef {
 public:
  OptionalTextRef() = default;
  OptionalTextRef(std::nullopt_t) {}     // NOLINT: implicit like std::optional
  OptionalTextRef(TextRef text) : view_(text.view_) {}  // NOLINT

  bool has_value() const { return view_ != nullptr; }
  explicit operator bool() const { return has_value(); }
  const std::string_view& operator*() const { return *view_; }
  const std::string_view* operator->() const { return view_; }
  TextRef value() const { return TextRef(view_); }  // only with a value
  std::string_view value_or(std::string_view fallback) const { return view_ ? *view_ : fallback; }

  friend bool operator==(OptionalTextRef a, OptionalTextRef b) {
    return a.view_ ? (b.view_ && *a.view_ == *b.view_) : !b.view_;
  }
  friend bool operator==(OptionalTextRef a, std::nullopt_t) { return !a.view_; }
  friend bool operator==(OptionalTextRef a, std::string_view b) { return a.view_ && *a.view_ == b; }
  friend bool operator==(OptionalTextRef a, TextRef b) { return a.view_ && *a.view_ == b.view(); }

 private:
  const std::string_view* view_ = nullptr;
};

// A list of texts kept in a `RecordStore`, one pointer wide: the store lays a list out as its
// length followed by its views. Sets are kept sorted and without duplicates.
class TextList {
 public:
  TextList() = default;

  const std::string_view* begin() const { return items(); }
  const std::string_view* end() const { return items() + size(); }
  std::size_t size() const { return head_ ? *head_ : 0; }
  bool empty() const { return size() == 0; }
  std::string_view operator[](std::size_t i) const { return items()[i]; }
  std::string_view front() const { return items()[0]; }
  std::span<const std::string_view> span() const { return {items(), size()}; }
  bool contains(std::string_view text) const { return std::find(begin(), end(), text) != end(); }

  friend bool operator==(const TextList& a, const TextList& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }

 private:
  friend class RecordStore;
  friend class OptionalTextList;
  explicit TextList(const std::size_t* head) : head_(head) {}
  const std::string_view* items() const {
    return head_ ? reinterpret_cast<const std::string_view*>(reinterpret_cast<const char*>(head_) + sizeof(std::size_t))
                 : nullptr;
  }

  const std::size_t* head_ = nullptr;
};

// An optional text one view wide: absent while the view's data pointer is null.
class OptionalText {
 public:
  OptionalText() = default;
  OptionalText(std::nullopt_t) {}  // NOLINT: implicit like std::optional
  OptionalText(std::string_view text) : text_(text.data() ? text : std::string_view("", 0)) {}  // NOLINT

  bool has_value() const { return text_.data() != nullptr; }
  explicit operator bool() const { return has_value(); }
  const std::string_view& operator*() const { return text_; }
  const std::string_view* operator->() const { return &text_; }
  std::string_view value_or(std::string_view fallback) const { return has_value() ? text_ : fallback; }

  friend bool operator==(const OptionalText& a, const OptionalText& b) {
    return a.has_value() == b.has_value() && a.text_ == b.text_;
  }
  friend bool operator==(const OptionalText& a, std::nullopt_t) { return !a.has_value(); }
  friend bool operator==(const OptionalText& a, std::string_view b) { return a.has_value() && a.text_ == b; }

 private:
  std::string_view text_;
};

// An optional value kept in the resolution's `RecordStore`: one pointer wide, absent or not;
// equal when both are absent or both hold equal values.
template <typename T>
class StoredRef {
 public:
  StoredRef() = default;
  explicit StoredRef(const T* value) : value_(value) {}

  bool has_value() const { return value_ != nullptr; }
  explicit operator bool() const { return has_value(); }
  const T& operator*() const { return *value_; }
  const T* operator->() const { return value_; }

  friend bool operator==(const StoredRef& a, const StoredRef& b) {
    return a.value_ ? (b.value_ && *a.value_ == *b.value_) : !b.value_;
  }

 private:
  const T* value_ = nullptr;
};

// An optional text list one pointer wide: absent while null.
class OptionalTextList {
 public:
  OptionalTextList() = default;
  OptionalTextList(std::nullopt_t) {}  // NOLINT: implicit like std::optional
  OptionalTextList(TextList list) : list_(list.head_ ? list : TextList(&no_items)) {}  // NOLINT

  bool has_value() const { return list_.head_ != nullptr; }
  explicit operator bool() const { return has_value(); }
  const TextList& operator*() const { return list_; }
  const TextList* operator->() const { return &list_; }

  friend bool operator==(const OptionalTextList& a, const OptionalTextList& b) {
    return a.has_value() == b.has_value() && a.list_ == b.list_;
  }
  friend bool operator==(const OptionalTextList& a, std::nullopt_t) { return !a.has_value(); }

 private:
  static constexpr std::size_t no_items = 0;
  TextList list_;
};

// How a callee was resolved.
enum class CalleeKind : std::uint8_t {
  SelfMethod,      // a method called on `self` inside a method of a scene class
  InstanceMethod,  // a method called on a value known to be an instance of `receiver_class`
  ModuleAttribute, // an attribute chain that starts with a module binding
  Direct,          // a plain name, or one attribute of an external name or of a class
  Unresolved,
};

struct CalleeResolution {
  TextRef receiver_class;  // InstanceMethod only: the receiver's class
  TextList candidates;     // the qualified names the callee may be, in byte order
  CalleeKind kind = CalleeKind::Unresolved;
  bool operator==(const CalleeResolution&) const = default;
};

// A list of values kept in a `RecordStore`: a view, cheap to copy.
template <typename T>
class StoredList {
 public:
  StoredList() = default;
  StoredList(const T* data, std::size_t size) : data_(data), size_(size) {}

  const T* begin() const { return data_; }
  const T* end() const { return data_ + size_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const T& operator[](std::size_t i) const { return data_[i]; }

  friend bool operator==(const StoredList& a, const StoredList& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }

 private:
  const T* data_ = nullptr;
  std::size_t size_ = 0;
};

// A literal argument value, kept in the resolution's `RecordStore` with its text and elements.
struct LiteralValue {
  enum class Kind : std::uint8_t { Int, Float, Str, Bool, None, Tuple, List };
  // Str: the text (a bytes constant read as UTF-8, bad sequences replaced by U+FFFD), the
  // expression's range and the flags read from its string tokens.
  std::string_view text;
  StoredList<LiteralValue> elements;  // Tuple and List
  std::int64_t int_value = 0;
  double float_value = 0;
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  Kind kind = Kind::None;
  bool bool_value = false;
  bool raw = false;
  bool bytes = false;
  bool formatted = false;

  bool operator==(const LiteralValue&) const = default;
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
  std::uint32_t call_site = 0;       // CallResult: index of the argument's call in the call list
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
  friend bool operator==(const BindingRef& a, const Binding& b) { return a.kind == b.kind && a.text == b.text; }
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
  friend bool operator==(const OptionalBindingRef& a, const BindingRef& b) { return a.has_value() && a.binding_ == b; }
  friend bool operator==(const OptionalBindingRef& a, const Binding& b) { return a.has_value() && a.binding_ == b; }

 private:
  static constexpr BindingKind absent = static_cast<BindingKind>(0xff);
  BindingRef binding_{absent, {}};
};

// One argument of a call site.
struct CallArgument {
  OptionalTextRef keyword;  // absent for positional arguments and `**` mappings
  // A name bound to a project function the index knows: its parameters; a lambda: its own.
  StoredRef<std::vector<ParameterInfo>> parameters;
  ArgumentValue value;
  StoredRef<LiteralValue> literal;
  ByteRange range;
  // A name: its binding at the call, when the name is bound there.
  OptionalBindingRef binding;
  // A name bound to `Value` of class C: {C}.
  TextList instance_classes() const;
  bool operator==(const CallArgument&) const = default;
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

  friend bool operator==(const CallArguments& a, const CallArguments& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }

 private:
  std::span<const CallArgument> items_;
};

// One call expression of the project.
struct CallSite {
  CallArguments arguments;  // positional arguments in order, then keyword ones
  TextRef module;  // the walked module's dotted name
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
  ByteRange range;
  ByteRange callee_range;
  // Meaningful only with `chained_method`; without it, a position past every list.
  std::uint32_t receiver_call = std::numeric_limits<std::uint32_t>::max();
  std::uint32_t positional_count = 0;  // starred ones included
  std::uint32_t file = 0;              // the FileId
  bool has_star_args = false;
  bool has_star_kwargs = false;
  bool operator==(const CallSite&) const = default;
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
  FileId file = 0;
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  auto operator<=>(const CallKey&) const = default;
};

struct CallUseEntry {
  CallUse use;
  ByteRange statement;  // the statement that holds the call
  bool operator==(const CallUseEntry&) const = default;
};

namespace names {
class UseList;
}

// The call uses of a project by call key, in key order, built once: compact records (the
// assigned names on the side, by record), read back as (key, entry) pairs.
class CallUses {
 public:
  using value_type = std::pair<CallKey, CallUseEntry>;

  // One call's use as kept.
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
    const auto it = std::lower_bound(records_.begin(), records_.end(), key,
                                     [](const Record& record, const CallKey& k) { return record.key() < k; });
    return it != records_.end() && it->key() == key ? const_iterator(this, static_cast<std::size_t>(it - records_.begin()))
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
  friend class names::UseList;
  value_type entry(std::size_t at) const {
    const Record& record = records_[at];
    CallUse use{record.kind, {}};
    if (record.kind == CallUse::Kind::Assigned) {
      const auto it = std::lower_bound(names_.begin(), names_.end(), at,
                                       [](const Name& name, std::size_t i) { return name.record < i; });
      if (it != names_.end() && it->record == at) use.assigned_name = it->text;
    }
    return {record.key(), CallUseEntry{use, record.statement}};
  }

  std::vector<Record> records_;
  std::vector<Name> names_;  // by record
};

// What the call records of one name resolution view: each distinct text once, and the argument
// lists, at addresses that never move, for as long as the store lives.
class RecordStore {
 public:
  RecordStore();
  // Argument and literal blocks of about `block_bytes`: small ones for a store of a few modules.
  explicit RecordStore(std::size_t block_bytes);
  ~RecordStore();
  RecordStore(const RecordStore&) = delete;
  RecordStore& operator=(const RecordStore&) = delete;

  // The stored view of the text: the same view for equal texts.
  const std::string_view& text(std::string_view text);
  TextRef ref(std::string_view text) { return TextRef(&this->text(text)); }
  // The list of the one text of a store.
  static TextList single(TextRef text) {
    return TextList(reinterpret_cast<const std::size_t*>(reinterpret_cast<const char*>(text.view_) - sizeof(std::size_t)));
  }
  // The text copied into the store, not looked up: for texts that seldom come twice.
  std::string_view copy(std::string_view text);
  // The list of the one text.
  TextList single(std::string_view text);
  // The texts in the given order.
  TextList list(std::span<const std::string_view> texts);
  // The texts sorted by their bytes, each once (reorders `texts`).
  TextList sorted_set(std::span<std::string_view> texts);
  // The arguments moved into the store, next to each other.
  CallArguments arguments(std::span<CallArgument> moved);
  StoredRef<LiteralValue> literal(const LiteralValue& value);
  StoredList<LiteralValue> literals(std::span<const LiteralValue> values);
  StoredRef<AttributeRef> attribute(const AttributeRef& value);
  StoredRef<std::vector<ParameterInfo>> parameters(std::vector<ParameterInfo> value);

  // Keeps `other` alive as long as this store, so that records viewing it can join this one's.
  void adopt(std::unique_ptr<RecordStore> other);
  // Adds `offset` to the call index of every call-result argument this store holds itself.
  void shift_call_results(std::uint64_t offset);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A set of texts in byte order, each once, searched by bisection. It holds views, into a block
// that its owner keeps.
class NameSet {
 public:
  NameSet() = default;
  NameSet(std::initializer_list<std::string_view> items) : items_(items) {
    std::sort(items_.begin(), items_.end());
    items_.erase(std::unique(items_.begin(), items_.end()), items_.end());
  }
  // `sorted` in byte order, each text once.
  static NameSet from_sorted(std::vector<std::string_view> sorted) {
    NameSet set;
    set.items_ = std::move(sorted);
    return set;
  }

  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }
  std::size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  bool contains(std::string_view text) const { return std::binary_search(items_.begin(), items_.end(), text); }
  bool operator==(const NameSet&) const = default;

 private:
  std::vector<std::string_view> items_;
};

// A map from texts in byte order, each once, searched by bisection; its texts are views like a
// `NameSet`'s.
template <typename V>
class NameMap {
 public:
  using value_type = std::pair<std::string_view, V>;
  using const_iterator = typename std::vector<value_type>::const_iterator;

  NameMap() = default;
  // The first value of a text wins.
  NameMap(std::initializer_list<value_type> items) : items_(items) {
    std::stable_sort(items_.begin(), items_.end(),
                     [](const value_type& a, const value_type& b) { return a.first < b.first; });
    items_.erase(std::unique(items_.begin(), items_.end(),
                             [](const value_type& a, const value_type& b) { return a.first == b.first; }),
                 items_.end());
  }

  const_iterator begin() const { return items_.begin(); }
  const_iterator end() const { return items_.end(); }
  std::size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  const_iterator find(std::string_view key) const {
    const auto it = std::lower_bound(items_.begin(), items_.end(), key,
                                     [](const value_type& item, std::string_view k) { return item.first < k; });
    return it != items_.end() && it->first == key ? it : items_.end();
  }
  bool contains(std::string_view key) const { return find(key) != end(); }
  bool operator==(const NameMap&) const = default;

  // Adds `key` with `value` unless the key is there; quickest when keys come in byte order.
  bool insert(std::string_view key, V value) {
    auto it = items_.end();
    if (!items_.empty() && !(items_.back().first < key)) {
      it = std::lower_bound(items_.begin(), items_.end(), key,
                            [](const value_type& item, std::string_view k) { return item.first < k; });
      if (it->first == key) return false;
    }
    items_.emplace(it, key, std::move(value));
    return true;
  }
  // Removes every entry whose text `drop` accepts.
  template <typename Drop>
  void erase_if(Drop drop) {
    std::erase_if(items_, [&](const value_type& item) { return drop(item.first); });
  }

 private:
  std::vector<value_type> items_;
};

inline TextList CallArgument::instance_classes() const {
  return binding && binding->instance_class() ? RecordStore::single(binding->text) : TextList();
}

// The name tables of one file, covering every nesting depth.
struct ModuleNames {
  NameMap<std::string_view> imports;       // local name -> module, from Import statements
  NameMap<std::string_view> from_imports;  // local name -> "module.member", from absolute ImportFrom
  NameSet star_modules;                    // modules of absolute star imports
  NameSet bound_names;     // bound by anything but an import, or by a relative ImportFrom
  NameSet assigned_names;  // bound by assignment-like statements and assignment expressions
  NameMap<std::uint64_t> binding_counts;  // statements that bind the name
  bool relative_star_import = false;
  NameSet assignment_expression_names;  // the targets of `:=` (also in both sets above)
  // What the tables' texts view; shared by copies, so that their views stay valid.
  std::shared_ptr<const std::string> texts;

  // The qualified name of a name or attribute chain through the file's imports.
  std::optional<std::string> qualify_expression(const python::Expr& expression) const;
  std::optional<std::string> qualify_dotted(std::span<const std::string> parts) const;
  std::optional<std::string_view> resolve_alias(std::string_view name) const;
  // The file neither binds the name nor imports it.
  bool is_unbound(std::string_view name) const;
  bool has_star_import_from(std::string_view module) const;
  // Some star import other than one from `module` could bring names in.
  bool has_other_star_import(std::string_view module) const;
  std::uint64_t name_count(std::string_view name) const;

  friend bool operator==(const ModuleNames& a, const ModuleNames& b) {
    return a.imports == b.imports && a.from_imports == b.from_imports && a.star_modules == b.star_modules &&
           a.bound_names == b.bound_names && a.assigned_names == b.assigned_names &&
           a.binding_counts == b.binding_counts && a.relative_star_import == b.relative_star_import &&
           a.assignment_expression_names == b.assignment_expression_names;
  }
};

struct NameResolution {
  // Module after module in FileId order, each in walk order; a call's index is its position.
  std::vector<CallSite> call_sites;
  CallUses call_uses;
  std::map<FileId, ModuleNames> names_by_file;
  // What the call records view; shared by copies, so that their views stay valid.
  std::shared_ptr<RecordStore> store = std::make_shared<RecordStore>();

  friend bool operator==(const NameResolution& a, const NameResolution& b) {
    return a.call_sites == b.call_sites && a.call_uses == b.call_uses && a.names_by_file == b.names_by_file;
  }
};

namespace names {

// The name resolution of every parsed file of `sources` against the finished index. Never fails.
// With `parallel`, runs of modules are resolved on the worker pool and joined in FileId order:
// the same result as on one thread.
NameResolution resolve_project_names(const source::SourceManager& sources, const ProjectIndex& index,
                                     const knowledge::ProfileNameIndex& profile_names, bool parallel = false);

// The call uses and the name tables of every parsed module; their texts go into `store`.
CallUses collect_call_uses(const source::SourceManager& sources, RecordStore& store);
std::map<FileId, ModuleNames> collect_module_names(const source::SourceManager& sources, RecordStore& store);

// Enters `name` -> `target` into an import table, or marks the name conflicting when it is
// there with another target.
void record_import_binding(NameMap<std::string_view>& table, std::vector<std::string_view>& conflicting,
                           std::string_view name, std::string_view target);

// ---- name walkers ----

// The root name and the attribute names of a name or attribute chain on a name.
struct DottedName {
  std::string_view root;
  std::vector<std::string_view> attributes;
};
std::optional<DottedName> dotted_name_parts(const python::Expr& expression);

void collect_target_names(const python::Expr& target, TextSet& out);
void collect_pattern_names(const python::Pattern& pattern, TextSet& out);
void collect_parameter_names(const python::Arguments& parameters, TextSet& out);
void collect_comprehension_targets(const python::Array<python::Comprehension*>& clauses, TextSet& first,
                                   TextSet& second);
// The names a statement list binds, without entering nested def and class bodies.
void collect_bound_names(const python::Array<python::Stmt*>& statements, TextSet& out);

// ---- imports ----

struct ImportTarget {
  enum class Kind : std::uint8_t { Module, Member, Unresolved };
  Kind kind = Kind::Unresolved;
  std::string module;
  std::string member;  // Member only
  bool operator==(const ImportTarget&) const = default;
};

// One name bound by an import statement.
struct ImportAlias {
  std::string local;
  ImportTarget target;
  ByteRange range;
  bool operator==(const ImportAlias&) const = default;
};

struct ImportFromResult {
  bool is_star = false;
  // Star: the module imported from, absent when a relative import climbs above the top package.
  std::optional<std::string> star_module;
  ByteRange range;                    // Star: the statement's range
  std::vector<ImportAlias> aliases;   // not star: in the statement's order
  bool operator==(const ImportFromResult&) const = default;
};

std::vector<ImportAlias> import_aliases(const python::Import& statement);
ImportFromResult resolve_import_from(const python::ImportFrom& statement, const ModuleRecord& module);
std::optional<std::string> resolve_relative_module(const ModuleRecord& module, std::uint32_t level,
                                                   std::optional<std::string_view> written);

}  // namespace names

}  // namespace vesk::frontend
