#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "util/enum_names.hpp"
#include "util/function_ref.hpp"
#include "util/result.hpp"

// The one JSON module of the system: a value type, the writers (compact and pretty, also
// streaming, for records written field by field) and a strict reader with a framework for typed
// records. Nothing here throws.
//
// Writing: strings escape '"', '\' and the control characters (\b \t \n \f \r, other bytes below
// 0x20 as \u00xx in lower-case hex); everything else, '/', U+007F and non-ASCII included, is
// written as its bytes. Floats use util::json_float (30.0, 0.5, 1e21, 1.5e-7); NaN and infinities
// have no JSON form and are written as null. The pretty layout puts every member or element on
// its own line, indented by one unit per level, "key": value, "{}" and "[]" for empty
// containers; no writer adds a final line feed: callers that want one append it.
//
// Reading: RFC 8259, strict. Errors carry the message texts of serde_json and the position where
// reading stopped, "<message> at line L column C": the line counts from 1, the column counts the
// bytes of that line before the stopping point. Integers without fraction or exponent read as
// u64 when non-negative and i64 when negative ("-0" and integers outside both ranges are floats).
namespace vesk::util::json {

// ---- values ------------------------------------------------------------------------------------

enum class Kind : std::uint8_t { Null, Bool, Unsigned, Signed, Float, String, Array, Object };

class Value;
using Array = std::vector<Value>;

// An object keeps its members in insertion order; writers can emit them in byte order of the keys
// instead (KeyOrder::Sorted). A key occurs at most once: inserting it again replaces the value in
// place.
class Object {
 public:
  using Member = std::pair<std::string, Value>;

  Object() = default;
  // Members in this order; a repeated key keeps its first place and takes its last value.
  static Object from_members(std::vector<Member> members);

  // Sets `key` to `value`; a present key keeps its place. Returns the stored value.
  Value& insert_or_assign(std::string key, Value value);
  Value* find(std::string_view key);
  const Value* find(std::string_view key) const;
  bool contains(std::string_view key) const { return find(key) != nullptr; }
  bool erase(std::string_view key);
  void reserve(std::size_t members);

  std::size_t size() const;
  bool empty() const;
  std::vector<Member>::iterator begin();
  std::vector<Member>::iterator end();
  std::vector<Member>::const_iterator begin() const;
  std::vector<Member>::const_iterator end() const;
  const std::vector<Member>& members() const { return members_; }

  // Members in byte order of their keys (this object only).
  void sort_keys();

  bool operator==(const Object& other) const;

 private:
  std::vector<Member> members_;
};

class Value {
 public:
  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool b) : data_(b) {}
  Value(int v) : Value(static_cast<long long>(v)) {}
  Value(long v) : Value(static_cast<long long>(v)) {}
  Value(long long v);
  Value(unsigned v) : data_(std::uint64_t{v}) {}
  Value(unsigned long v) : data_(static_cast<std::uint64_t>(v)) {}
  Value(unsigned long long v) : data_(static_cast<std::uint64_t>(v)) {}
  Value(double v) : data_(v) {}
  Value(const char* s) : data_(std::string(s)) {}
  Value(std::string_view s) : data_(std::string(s)) {}
  Value(std::string s) : data_(std::move(s)) {}
  Value(Array a) : data_(std::move(a)) {}
  Value(Object o) : data_(std::move(o)) {}

  Kind kind() const { return static_cast<Kind>(data_.index()); }
  bool is_null() const { return kind() == Kind::Null; }
  bool is_number() const {
    return kind() == Kind::Unsigned || kind() == Kind::Signed || kind() == Kind::Float;
  }
  bool is_string() const { return kind() == Kind::String; }
  bool is_array() const { return kind() == Kind::Array; }
  bool is_object() const { return kind() == Kind::Object; }

  // Typed access; nullptr when the value is of another kind.
  const bool* as_bool() const { return std::get_if<bool>(&data_); }
  const std::uint64_t* as_unsigned() const { return std::get_if<std::uint64_t>(&data_); }
  const std::int64_t* as_signed() const { return std::get_if<std::int64_t>(&data_); }
  const double* as_float() const { return std::get_if<double>(&data_); }
  const std::string* as_string() const { return std::get_if<std::string>(&data_); }
  std::string* as_string() { return std::get_if<std::string>(&data_); }
  const Array* as_array() const { return std::get_if<Array>(&data_); }
  Array* as_array() { return std::get_if<Array>(&data_); }
  const Object* as_object() const { return std::get_if<Object>(&data_); }
  Object* as_object() { return std::get_if<Object>(&data_); }

  // Member of an object; nullptr for other kinds or a missing key.
  const Value* get(std::string_view key) const;

  bool operator==(const Value& other) const { return data_ == other.data_; }

 private:
  std::variant<std::nullptr_t, bool, std::uint64_t, std::int64_t, double, std::string, Array,
               Object>
      data_{nullptr};
};

inline std::size_t Object::size() const { return members_.size(); }
inline bool Object::empty() const { return members_.empty(); }
inline std::vector<Object::Member>::iterator Object::begin() { return members_.begin(); }
inline std::vector<Object::Member>::iterator Object::end() { return members_.end(); }
inline std::vector<Object::Member>::const_iterator Object::begin() const {
  return members_.begin();
}
inline std::vector<Object::Member>::const_iterator Object::end() const { return members_.end(); }

// ---- writing -----------------------------------------------------------------------------------

enum class KeyOrder : std::uint8_t {
  Stored,  // objects as inserted
  Sorted,  // objects in byte order of their keys, at every depth
};

void write_compact(std::string& out, const Value& value, KeyOrder order = KeyOrder::Stored);
// `indent` is the indentation unit ("  " for two blanks). No final line feed.
void write_pretty(std::string& out, const Value& value, std::string_view indent = "  ",
                  KeyOrder order = KeyOrder::Stored);
std::string to_compact(const Value& value, KeyOrder order = KeyOrder::Stored);
std::string to_pretty(const Value& value, std::string_view indent = "  ",
                      KeyOrder order = KeyOrder::Stored);

// Single tokens.
void write_string(std::string& out, std::string_view text);  // with the quotes
void write_unsigned(std::string& out, std::uint64_t v);
void write_signed(std::string& out, std::int64_t v);
void write_float(std::string& out, double v);  // null when not finite

// Streaming writer: records are written field by field in their declared order, in either
// layout, with no intermediate tree. Calls must nest properly (VESK_ASSERT otherwise).
class Writer {
 public:
  enum class Layout : std::uint8_t { Compact, Pretty };

  explicit Writer(std::string& out, Layout layout = Layout::Compact, std::string_view indent = "  ")
      : out_(out), layout_(layout), indent_(indent) {}

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  // The next value is the member `name` of the open object.
  Writer& key(std::string_view name);

  void null();
  void boolean(bool b);
  void unsigned_int(std::uint64_t v);
  void signed_int(std::int64_t v);
  void floating(double v);
  void string(std::string_view s);
  // A whole value, laid out like the rest of the document.
  void value(const Value& v, KeyOrder order = KeyOrder::Stored);

 private:
  void before_value();
  void new_line();

  std::string& out_;
  Layout layout_;
  std::string indent_;
  std::string line_;  // "\n" and the indentation of the deepest level so far
  struct Frame {
    bool object;
    bool empty = true;
  };
  std::vector<Frame> frames_;
  bool key_pending_ = false;
};

// ---- reading -----------------------------------------------------------------------------------

class Error {
 public:
  Error() = default;
  explicit Error(std::string message) : message_(std::move(message)) {}
  Error(std::string message, std::uint64_t line, std::uint64_t column)
      : message_(std::move(message)), line_(line), column_(column) {}

  const std::string& message() const { return message_; }
  // 0 while the error has not been placed yet (errors raised by record readers are placed by the
  // enclosing container, as serde_json does).
  std::uint64_t line() const { return line_; }
  std::uint64_t column() const { return column_; }
  bool placed() const { return line_ != 0; }
  void place(std::uint64_t line, std::uint64_t column) {
    line_ = line;
    column_ = column;
  }
  // "<message> at line L column C" (the message alone while unplaced).
  std::string to_string() const;

  bool operator==(const Error& other) const = default;

 private:
  std::string message_;
  std::uint64_t line_ = 0;
  std::uint64_t column_ = 0;
};

// The texts of the typed-reader errors.
std::string missing_field(std::string_view field);
std::string duplicate_field(std::string_view field);
// "unknown field `x`, expected `a`" / "`a` or `b`" / "one of `a`, `b`, `c`" / ", there are no
// fields"
std::string unknown_field(std::string_view field, std::span<const std::string_view> expected);
std::string unknown_variant(std::string_view variant, std::span<const std::string_view> expected);
std::string invalid_type(std::string_view found, std::string_view expected);
std::string invalid_value(std::string_view found, std::string_view expected);
std::string invalid_length(std::size_t length, std::string_view expected);
// "`a`", "`a` or `b`", "one of `a`, `b`, `c`"
std::string one_of(std::span<const std::string_view> names);
// Found parts: "null", "boolean `true`", "integer `5`", "floating point `1.5`",
// "string \"x\"" (util::quote_text), "sequence", "map".
std::string describe(const Value& found);
std::string describe_string(std::string_view s);
// "struct X with 3 elements" / "... with 1 element"
std::string with_elements(std::string_view expecting, std::size_t count);

using util::FunctionRef;

// What a record does with a member whose key it does not declare.
enum class UnknownKeys : std::uint8_t { Skip, Refuse };

// How a declared field behaves when it is not given.
enum class Presence : std::uint8_t {
  Required,   // missing key: "missing field"; array form too short: "invalid length"
  Optional,   // missing key: absent (a null value is the caller's to read); array form: required
  Defaulted,  // missing key or array end: the caller's default
};

struct FieldSpec {
  std::string_view name;
  Presence presence = Presence::Required;
};

struct RecordSpec {
  std::string_view expecting;  // "struct CairoForkGate"
  std::span<const FieldSpec> fields;
  UnknownKeys unknown = UnknownKeys::Skip;
  bool array_form = true;  // also accept a JSON array of the field values in declared order
};

// What an enumeration variant carries.
enum class VariantShape : std::uint8_t { Unit, Newtype, Struct };

// A cursor over one JSON text; the strict reader. Every read_* function returns false on failure
// and leaves the error in error(); after a failure the reader must not be used further.
class Reader {
 public:
  explicit Reader(std::string_view text, std::uint32_t depth_limit = 128);

  // ---- whole documents
  // After the root value: only whitespace may follow ("trailing characters").
  bool finish();

  // ---- scalar values (the expected text names the target in "invalid type" errors)
  bool read_null();  // the unit value; expecting "unit"
  bool read_bool(bool& out);
  bool read_string(std::string& out);
  // Unsigned integer up to `max`; `expecting` names the width ("u8", "u32", "u64", "usize").
  bool read_unsigned(std::uint64_t& out, std::uint64_t max, std::string_view expecting);
  bool read_u8(std::uint8_t& out);
  bool read_u32(std::uint32_t& out);
  bool read_u64(std::uint64_t& out);
  bool read_usize(std::size_t& out);
  bool read_i64(std::int64_t& out);
  bool read_f64(double& out);
  // Any JSON value (nesting counts against the depth limit).
  bool read_value(Value& out);
  // Steps over one well-formed value without building it. Iterative, and outside the nesting
  // budget: only the bound set by limit_skipped_nesting applies (none by default).
  bool skip_value();
  // Refuses skipped values nested deeper than `levels` with "recursion limit exceeded".
  void limit_skipped_nesting(std::uint32_t levels) { skip_limit_ = levels; }

  // Optional values: consumes a null and sets present = false; otherwise sets present = true and
  // leaves the value for the caller to read.
  bool read_option(bool& present);

  // ---- containers
  // A JSON array; `element` reads one element per call.
  bool read_seq(FunctionRef<bool()> element, std::string_view expecting = "a sequence");
  // A JSON object with text keys; `entry(key)` reads the value of one member.
  bool read_map(FunctionRef<bool(std::string&&)> entry, std::string_view expecting = "a map");
  // A record (object, or array of the field values when record.array_form): `field(i)` reads the
  // value of declared field i. Undeclared keys are skipped or refused, a repeated key is
  // "duplicate field", and when the object closes the first Required field not seen is
  // "missing field".
  bool read_record(const RecordSpec& record, FunctionRef<bool(std::size_t)> field);
  // An externally tagged enumeration: a string naming a variant, or an object with one member
  // whose key names the variant and whose value is its payload (null for a unit variant).
  // `shapes` is parallel to `names` (empty: every variant is a unit variant). `payload(i)` reads
  // the payload of a Newtype or Struct variant (for Struct: read_record with "struct variant
  // E::V"). Unknown names: "unknown variant `x`, expected ...".
  bool read_enum(std::span<const std::string_view> names, std::span<const VariantShape> shapes,
                 std::size_t& index, FunctionRef<bool(std::size_t)> payload);
  bool read_unit_enum(std::span<const std::string_view> names, std::size_t& index);
  // The same for an enumeration with declared names (util/enum_names.hpp).
  template <NamedEnum E>
  bool read_unit_enum(E& out) {
    std::size_t index = 0;
    if (!read_unit_enum(enum_names<E>(), index)) return false;
    out = static_cast<E>(index);
    return true;
  }

  // ---- errors
  // Raises an error with this message; unplaced errors get their position from the enclosing
  // container (after it has tried to close), as serde_json places errors of typed readers.
  bool fail(std::string message);
  // Raises an error placed at the current position.
  bool fail_here(std::string message);
  const Error& error() const { return error_; }
  bool failed() const { return failed_; }
  // The error, placed at the current position when still unplaced.
  Error take_error();

  // Byte offset of the next unread byte.
  std::size_t offset() const { return index_; }
  std::string_view text() const { return text_; }

 private:
  // serde_json's two error positions: at the next unread byte, or just after it.
  bool error_at_index(std::string_view message);
  bool error_at_peek(std::string_view message);
  void place_error();
  void place(std::size_t index, Error& e) const;

  int skip_whitespace();  // next byte or -1 at the end
  int peek() const {
    return index_ < text_.size() ? static_cast<unsigned char>(text_[index_]) : -1;
  }
  int peek_or_null() const {
    return index_ < text_.size() ? static_cast<unsigned char>(text_[index_]) : 0;
  }

  bool parse_ident(std::string_view rest);
  struct Number {
    Kind kind;
    std::uint64_t u;
    std::int64_t i;
    double f;
  };
  bool parse_integer(bool positive, Number& out);
  bool parse_number_tail(bool positive, std::size_t start, Number& out);
  bool parse_str(std::string& out, bool validate_surrogates);
  bool parse_escape(std::string& out);
  bool decode_hex_escape(std::uint16_t& out);
  bool ignore_str();
  bool ignore_integer();
  bool peek_invalid_type(std::string_view expecting);
  bool read_number(Number& out, std::string_view expecting);
  bool parse_object_colon();
  bool end_seq();
  bool end_map();
  bool close_container(bool body_ok, bool map);
  bool enter();  // takes one nesting level, "recursion limit exceeded" when none is left
  void leave() { ++remaining_depth_; }
  // Object member protocol: next key (false with `done` at the closing brace).
  bool next_key(bool& first, bool& done, std::string& key);
  bool has_next_element(bool& first, bool& more);
  bool read_record_body_object(const RecordSpec& record, FunctionRef<bool(std::size_t)> field);
  bool read_record_body_array(const RecordSpec& record, FunctionRef<bool(std::size_t)> field);

  std::string_view text_;
  std::size_t index_ = 0;
  std::uint32_t remaining_depth_;
  std::uint32_t skip_limit_ = UINT32_MAX;
  bool failed_ = false;
  Error error_;
};

// Reads one whole document with `root` (which reads the root value), then checks that only
// whitespace follows. The error is always placed.
Result<Unit, Error> read_document(std::string_view text, FunctionRef<bool(Reader&)> root,
                                  std::uint32_t depth_limit = 128);

// Parses one whole document into a value (strict; nesting of 128 levels or more refused).
Result<Value, Error> parse(std::string_view text, std::uint32_t depth_limit = 128);

}  // namespace vesk::util::json
