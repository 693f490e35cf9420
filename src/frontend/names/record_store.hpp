#pragma once

// Where the call records of one name resolution keep what they view: each distinct text once,
// lists of texts, argument lists, literal values and parameter lists, at addresses that never
// move for as long as the store lives. The records hold one-pointer handles into it.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace vesk::frontend::index {
struct ParameterInfo;
}

namespace vesk::frontend::names {

class RecordStore;
class OptionalTextList;
struct CallArgument;
class CallArguments;
struct LiteralValue;
struct AttributeRef;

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
  OptionalTextRef(std::nullopt_t) {}                    // NOLINT: implicit like std::optional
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
    return head_ ? reinterpret_cast<const std::string_view*>(reinterpret_cast<const char*>(head_) +
                                                             sizeof(std::size_t))
                 : nullptr;
  }

  const std::size_t* head_ = nullptr;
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

// An optional text one view wide: absent while the view's data pointer is null.
class OptionalText {
 public:
  OptionalText() = default;
  OptionalText(std::nullopt_t) {}  // NOLINT: implicit like std::optional
  OptionalText(std::string_view text)
      : text_(text.data() ? text : std::string_view("", 0)) {}  // NOLINT

  bool has_value() const { return text_.data() != nullptr; }
  explicit operator bool() const { return has_value(); }
  const std::string_view& operator*() const { return text_; }
  const std::string_view* operator->() const { return &text_; }
  std::string_view value_or(std::string_view fallback) const {
    return has_value() ? text_ : fallback;
  }

  friend bool operator==(const OptionalText& a, const OptionalText& b) {
    return a.has_value() == b.has_value() && a.text_ == b.text_;
  }
  friend bool operator==(const OptionalText& a, std::nullopt_t) { return !a.has_value(); }
  friend bool operator==(const OptionalText& a, std::string_view b) {
    return a.has_value() && a.text_ == b;
  }

 private:
  std::string_view text_;
};

// An optional value kept in a `RecordStore`: one pointer wide, absent or not; equal when both
// are absent or both hold equal values.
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
    return TextList(reinterpret_cast<const std::size_t*>(reinterpret_cast<const char*>(text.view_) -
                                                         sizeof(std::size_t)));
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
  StoredRef<std::vector<index::ParameterInfo>> parameters(std::vector<index::ParameterInfo> value);

  // Keeps `other` alive as long as this store, so that records viewing it can join this one's.
  void adopt(std::unique_ptr<RecordStore> other);
  // Adds `offset` to the call index of every call-result argument this store holds itself.
  void shift_call_results(std::uint64_t offset);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vesk::frontend::names
