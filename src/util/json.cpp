/*
 * Holds a JSON document as a tree of values, writes it as compact or pretty text, and reads text
 * either into that tree or straight into a caller's data through callbacks. Writing goes through
 * one Writer, whose stack of open containers decides commas and indentation; the pretty text is
 * measured beforehand by a pass that must mirror that layout. Reading moves one cursor forward,
 * and a reading step that fails records an error and returns false. An error may be recorded
 * without a position and get it later from where the cursor then stands, so moving the cursor
 * after a failure changes what is reported.
 */
#include "util/json.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "util/control_escape.hpp"
#include "util/invariant.hpp"
#include "util/number_text.hpp"
#include "util/unicode.hpp"

namespace vesk::util::json {

// ---- values ------------------------------------------------------------------------------------

Value::Value(long long v) {
  // Zero and above are stored unsigned even when they come from a signed type, so a signed 5 and
  // the parsed text "5" have the same kind. Through this constructor, Signed means below zero.
  if (v >= 0) {
    data_ = static_cast<std::uint64_t>(v);
  } else {
    data_ = static_cast<std::int64_t>(v);
  }
}

// Null stands both for a value that is not an object and for an absent key; a member that holds
// JSON null gives a non-null pointer.
const Value* Value::get(std::string_view key) const {
  const Object* object = as_object();
  return object ? object->find(key) : nullptr;
}

// An existing key keeps its place and only its value changes; a new one goes to the end. The
// reference points into the member vector, so a later insertion or erasure can invalidate it.
Value& Object::insert_or_assign(std::string key, Value value) {
  for (Member& m : members_) {
    if (m.first == key) {
      m.second = std::move(value);
      return m.second;
    }
  }
  members_.emplace_back(std::move(key), std::move(value));
  return members_.back().second;
}

// Collapses repeated keys: a=1, b=2, a=3 becomes a=3, b=2. Up to 16 members are inserted one by
// one, each with a scan of those before it; above that the scans would grow quadratically, so a
// sort finds the repeats. Both ways must give the same result.
Object Object::from_members(std::vector<Member> members) {
  Object object;
  if (members.size() <= 16) {
    for (Member& m : members) object.insert_or_assign(std::move(m.first), std::move(m.second));
    return object;
  }
  // Large objects: find repeated keys through a sorted index instead of pairwise comparison.
  std::vector<std::size_t> order(members.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Stability keeps equal keys in document order within their group, so the group's first index is
  // the earliest occurrence and its last index the latest. The members themselves do not move.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return members[a].first < members[b].first;
  });
  std::vector<bool> keep(members.size(), true);
  // Each round handles one group of equal keys, the positions from `k` up to but not including
  // `end` in `order`. A group of one is left as it is.
  for (std::size_t k = 0; k < order.size();) {
    std::size_t end = k + 1;
    while (end < order.size() && members[order[end]].first == members[order[k]].first) ++end;
    if (end - k > 1) {
      // First occurrence keeps its place, with the value of the last one.
      members[order[k]].second = std::move(members[order[end - 1]].second);
      for (std::size_t j = k + 1; j < end; ++j) keep[order[j]] = false;
    }
    k = end;
  }
  object.members_.reserve(members.size());
  // Walks the original order, not the sorted one, so the surviving members keep their place in the
  // document.
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (keep[i]) object.members_.push_back(std::move(members[i]));
  }
  return object;
}

Value* Object::find(std::string_view key) {
  for (Member& m : members_) {
    if (m.first == key) return &m.second;
  }
  return nullptr;
}

const Value* Object::find(std::string_view key) const {
  for (const Member& m : members_) {
    if (m.first == key) return &m.second;
  }
  return nullptr;
}

// Out of line: `Value` is incomplete in the class, which some compilers refuse to grow a vector
// of pairs over.
void Object::reserve(std::size_t members) { members_.reserve(members); }

// Later members move up by one, so the order of the rest is kept.
bool Object::erase(std::string_view key) {
  auto it = std::find_if(members_.begin(), members_.end(),
                         [&](const Member& m) { return m.first == key; });
  if (it == members_.end()) return false;
  members_.erase(it);
  return true;
}

void Object::sort_keys() {
  std::stable_sort(members_.begin(), members_.end(),
                   [](const Member& a, const Member& b) { return a.first < b.first; });
}

// Member order counts: the same members in another order make unequal objects. Calling sort_keys
// on both first gives a comparison that ignores order.
bool Object::operator==(const Object& other) const { return members_ == other.members_; }

// ---- writing -----------------------------------------------------------------------------------

namespace {

// The parameter is unsigned because a plain char may be signed, and then the bytes of a UTF-8
// sequence, 0x80 and up, would be negative and pass for control characters.
bool needs_escape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

// The first index at or after `i` whose byte needs an escape, eight bytes at a time: most
// strings a report or a cached summary writes need none, and this loop is most of writing them.
std::size_t clean_until(std::string_view text, std::size_t i) {
  constexpr std::uint64_t ones = 0x0101010101010101ULL;
  constexpr std::uint64_t highs = 0x8080808080808080ULL;
  // Loads a word only while eight whole bytes remain; a shorter tail is left to the byte loop
  // below.
  while (i + 8 <= text.size()) {
    std::uint64_t w;
    std::memcpy(&w, text.data() + i, 8);
    // The exclusive or turns a byte equal to the quote into zero, and subtracting one from a zero
    // byte sets its high bit. The backslash is found the same way.
    const std::uint64_t quote = w ^ (ones * '"');
    const std::uint64_t backslash = w ^ (ones * '\\');
    // Nonzero exactly when some byte is below 0x20, or equal to the quote or the backslash.
    const std::uint64_t hit = (((w - ones * 0x20) & ~w) | ((quote - ones) & ~quote) |
                               ((backslash - ones) & ~backslash)) &
                              highs;
    // A hit tells only that one of these eight bytes needs an escape. The byte loop finds which,
    // so the result does not depend on the machine's byte order.
    if (hit != 0) break;
    i += 8;
  }
  while (i < text.size() && !needs_escape(static_cast<unsigned char>(text[i]))) ++i;
  return i;
}

}  // namespace

// Appends the text in quotes, copying the runs between escapes whole. Bytes from 0x80 up pass
// through unchanged: UTF-8 is neither checked here nor turned into escapes.
void write_string(std::string& out, std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  std::size_t i = clean_until(text, 0);
  // With nothing to escape, the output grows once by the text and its two quotes and is then
  // filled in place.
  if (i == text.size()) {
    const std::size_t at = out.size();
    out.resize(at + text.size() + 2);
    char* p = out.data() + at;
    p[0] = '"';
    std::memcpy(p + 1, text.data(), text.size());
    p[text.size() + 1] = '"';
    return;
  }
  out.push_back('"');
  std::size_t run = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    // `run` is where the bytes not yet copied begin. For a, quote, b the first round copies a,
    // writes the escaped quote and sets `run` to 2; b is copied by the append after the loop.
    out.append(text.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      case '\b': out.append("\\b"); break;
      case '\t': out.append("\\t"); break;
      case '\n': out.append("\\n"); break;
      case '\f': out.append("\\f"); break;
      case '\r': out.append("\\r"); break;
      default:
        out.append("\\u00");
        out.push_back(hex[c >> 4]);
        out.push_back(hex[c & 0xF]);
    }
    i = clean_until(text, run);
  }
  out.append(text.data() + run, text.size() - run);
  out.push_back('"');
}

void write_unsigned(std::string& out, std::uint64_t v) {
  // Room for the longest 64-bit number, 20 digits, or 19 digits and a sign in the signed case, so
  // the conversion cannot run out of space and its error code needs no check.
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, res.ptr);
}

void write_signed(std::string& out, std::int64_t v) {
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, res.ptr);
}

void write_float(std::string& out, double v) { append_json_float(out, v); }

void Writer::new_line() {
  // One line feed and the indentation of the current depth, from a prefix of one string that
  // grows with the deepest level seen.
  const std::size_t length = 1 + frames_.size() * indent_.size();
  while (line_.size() < length) line_.append(line_.empty() ? "\n" : indent_);
  // With an indent of two spaces and two open containers this copies 1 + 2 * 2 = 5 bytes; whatever
  // a deeper level added to `line_` beyond that is left out.
  out_.append(line_, 0, length);
}

// Runs ahead of each value and writes the separator it needs. After a key that was done by key(),
// so only the pending mark is cleared; at the top level there is nothing to separate; in an array
// a comma goes before every element but the first.
void Writer::before_value() {
  if (key_pending_) {
    key_pending_ = false;
    return;
  }
  if (frames_.empty()) return;
  Frame& top = frames_.back();
  VESK_ASSERT(!top.object, "json::Writer: object member written without a key");
  if (!top.empty) out_.push_back(',');
  if (layout_ == Layout::Pretty) new_line();
  top.empty = false;
}

// Does for an object member what before_value does for an array element, then marks the key as
// pending so that its value adds no separator of its own. A second key before a value, or a key in
// an array, ends the process.
Writer& Writer::key(std::string_view name) {
  VESK_ASSERT(!frames_.empty() && frames_.back().object && !key_pending_,
              "json::Writer: key outside an object");
  Frame& top = frames_.back();
  if (!top.empty) out_.push_back(',');
  if (layout_ == Layout::Pretty) new_line();
  top.empty = false;
  write_string(out_, name);
  out_.append(layout_ == Layout::Pretty ? ": " : ":");
  key_pending_ = true;
  return *this;
}

void Writer::begin_object() {
  // Has to come before the new frame is pushed: the comma and the indentation belong to the
  // container around this one.
  before_value();
  out_.push_back('{');
  frames_.push_back({true});
}

void Writer::begin_array() {
  before_value();
  out_.push_back('[');
  frames_.push_back({false});
}

void Writer::end_object() {
  VESK_ASSERT(!frames_.empty() && frames_.back().object && !key_pending_,
              "json::Writer: unbalanced end_object");
  bool empty = frames_.back().empty;
  // The frame goes before the line break, so the closing brace lines up with the parent's depth.
  // An object without members gets no break and is written as {}.
  frames_.pop_back();
  if (!empty && layout_ == Layout::Pretty) new_line();
  out_.push_back('}');
}

void Writer::end_array() {
  VESK_ASSERT(!frames_.empty() && !frames_.back().object, "json::Writer: unbalanced end_array");
  bool empty = frames_.back().empty;
  frames_.pop_back();
  if (!empty && layout_ == Layout::Pretty) new_line();
  out_.push_back(']');
}

void Writer::null() {
  before_value();
  out_.append("null");
}

void Writer::boolean(bool b) {
  before_value();
  out_.append(b ? "true" : "false");
}

void Writer::unsigned_int(std::uint64_t v) {
  before_value();
  write_unsigned(out_, v);
}

void Writer::signed_int(std::int64_t v) {
  before_value();
  write_signed(out_, v);
}

void Writer::floating(double v) {
  before_value();
  write_float(out_, v);
}

void Writer::string(std::string_view s) {
  before_value();
  write_string(out_, s);
}

// Drives the same calls that a streaming caller makes, so a tree and a streamed document come out
// in one layout. It recurses once per nesting level and hands `order` down, so sorting applies at
// each depth.
void Writer::value(const Value& v, KeyOrder order) {
  switch (v.kind()) {
    case Kind::Null: null(); return;
    case Kind::Bool: boolean(*v.as_bool()); return;
    case Kind::Unsigned: unsigned_int(*v.as_unsigned()); return;
    case Kind::Signed: signed_int(*v.as_signed()); return;
    case Kind::Float: floating(*v.as_float()); return;
    case Kind::String: string(*v.as_string()); return;
    case Kind::Array:
      begin_array();
      for (const Value& element : *v.as_array()) value(element, order);
      end_array();
      return;
    case Kind::Object: {
      begin_object();
      const Object& object = *v.as_object();
      const auto key_less = [](const Object::Member& a, const Object::Member& b) {
        return a.first < b.first;
      };
      // The value is const, so sorting works on pointers to its members and leaves the object in
      // its own order. An object already in key order skips the extra vector.
      if (order == KeyOrder::Sorted &&
          !std::is_sorted(object.begin(), object.end(), key_less)) {
        std::vector<const Object::Member*> members;
        members.reserve(object.size());
        for (const Object::Member& m : object) members.push_back(&m);
        std::stable_sort(
            members.begin(), members.end(),
            [](const Object::Member* a, const Object::Member* b) { return a->first < b->first; });
        for (const Object::Member* m : members) {
          key(m->first);
          value(m->second, order);
        }
      } else {
        for (const Object::Member& m : object) {
          key(m.first);
          value(m.second, order);
        }
      }
      end_object();
      return;
    }
  }
}

void write_compact(std::string& out, const Value& value, KeyOrder order) {
  Writer(out, Writer::Layout::Compact).value(value, order);
}

void write_pretty(std::string& out, const Value& value, std::string_view indent, KeyOrder order) {
  Writer(out, Writer::Layout::Pretty, indent).value(value, order);
}

std::string to_compact(const Value& value, KeyOrder order) {
  std::string out;
  write_compact(out, value, order);
  return out;
}

namespace {

std::size_t string_length(std::string_view text) {
  std::size_t length = 2;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0x20 && c != '"' && c != '\\') {
      length += 1;
    } else {
      const bool short_escape = c == '"' || c == '\\' || c == '\b' || c == '\t' || c == '\n' ||
                                c == '\f' || c == '\r';
      length += short_escape ? 2 : 6;
    }
  }
  return length;
}

// The length of the pretty text of `value` at nesting `depth`, as the writer lays it out (the
// key order does not change it).
std::size_t pretty_length(const Value& value, std::size_t indent, std::size_t depth) {
  char buffer[24];
  switch (value.kind()) {
    case Kind::Null: return 4;
    case Kind::Bool: return *value.as_bool() ? 4 : 5;
    case Kind::Unsigned:
      return static_cast<std::size_t>(
          std::to_chars(buffer, buffer + sizeof buffer, *value.as_unsigned()).ptr - buffer);
    case Kind::Signed:
      return static_cast<std::size_t>(
          std::to_chars(buffer, buffer + sizeof buffer, *value.as_signed()).ptr - buffer);
    // The length of a float is known only from its text, so it is formatted here and once more
    // when it is written.
    case Kind::Float: {
      std::string text;
      write_float(text, *value.as_float());
      return text.size();
    }
    case Kind::String: return string_length(*value.as_string());
    case Kind::Array: {
      const Array& array = *value.as_array();
      // Matches the Writer, which breaks the line before a closing bracket only when an element
      // came before it.
      if (array.empty()) return 2;
      // Brackets, a comma between elements, a line and indentation before each and the close.
      std::size_t length = 2 + (array.size() - 1) + (1 + depth * indent);
      for (const Value& element : array) {
        // For [1,2] with an indent of 2 at depth 0 the frame takes 2 + 1 + 1 = 4 bytes and each
        // element 1 + 2 + 1 = 4, so 12 in all.
        length += 1 + (depth + 1) * indent + pretty_length(element, indent, depth + 1);
      }
      return length;
    }
    case Kind::Object: {
      const Object& object = *value.as_object();
      if (object.empty()) return 2;
      std::size_t length = 2 + (object.size() - 1) + (1 + depth * indent);
      for (const Object::Member& m : object) {
        // The 2 after the key is the colon and its space. One member "a" with value 1, indent 2,
        // depth 0: 3 for the frame and 1 + 2 + 3 + 2 + 1 = 9 for the member, so 12.
        length += 1 + (depth + 1) * indent + string_length(m.first) + 2 +
                  pretty_length(m.second, indent, depth + 1);
      }
      return length;
    }
  }
  return 0;
}

}  // namespace

std::string to_pretty(const Value& value, std::string_view indent, KeyOrder order) {
  std::string out;
  // Large documents are written into one buffer of their size, without regrowing; the spare
  // byte takes the line feed that every caller ends a document with.
  out.reserve(pretty_length(value, indent.size(), 0) + 1);
  write_pretty(out, value, indent, order);
  return out;
}

// ---- error texts -------------------------------------------------------------------------------

std::string Error::to_string() const {
  // Lines are counted from 1, so 0 means that no position was given.
  if (line_ == 0) return message_;
  return message_ + " at line " + std::to_string(line_) + " column " + std::to_string(column_);
}

// Gives `a` for one name, `a` or `b` for two, and one of `a`, `b`, `c` for more. An empty list
// would leave a bare "one of ", so the callers below handle that case before they call.
std::string one_of(std::span<const std::string_view> names) {
  std::string out;
  if (names.size() == 1) {
    out.append("`").append(names[0]).append("`");
  } else if (names.size() == 2) {
    out.append("`").append(names[0]).append("` or `").append(names[1]).append("`");
  } else {
    out.append("one of ");
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (i > 0) out.append(", ");
      out.append("`").append(names[i]).append("`");
    }
  }
  return out;
}

// Field and variant names come from the document read and are escaped to one line.
std::string missing_field(std::string_view field) {
  return "missing field `" + escape_line(field) + "`";
}

std::string duplicate_field(std::string_view field) {
  return "duplicate field `" + escape_line(field) + "`";
}

std::string unknown_field(std::string_view field, std::span<const std::string_view> expected) {
  std::string out = "unknown field `" + escape_line(field) + "`, ";
  if (expected.empty()) return out + "there are no fields";
  return out + "expected " + one_of(expected);
}

std::string unknown_variant(std::string_view variant, std::span<const std::string_view> expected) {
  std::string out = "unknown variant `" + escape_line(variant) + "`, ";
  if (expected.empty()) return out + "there are no variants";
  return out + "expected " + one_of(expected);
}

std::string invalid_type(std::string_view found, std::string_view expected) {
  return "invalid type: " + std::string(found) + ", expected " + std::string(expected);
}

std::string invalid_value(std::string_view found, std::string_view expected) {
  return "invalid value: " + std::string(found) + ", expected " + std::string(expected);
}

std::string invalid_length(std::size_t length, std::string_view expected) {
  return "invalid length " + std::to_string(length) + ", expected " + std::string(expected);
}

// For "point" this gives "point with 1 element" or "point with 2 elements". The array form of a
// record uses it to say how long the array had to be.
std::string with_elements(std::string_view expecting, std::size_t count) {
  return std::string(expecting) + " with " + std::to_string(count) +
         (count == 1 ? " element" : " elements");
}

std::string describe_string(std::string_view s) { return "string " + quote_text(s); }

namespace {

std::string describe_unsigned(std::uint64_t v) { return "integer `" + std::to_string(v) + "`"; }
std::string describe_signed(std::int64_t v) { return "integer `" + std::to_string(v) + "`"; }
std::string describe_float(double v) { return "floating point `" + json_float(v) + "`"; }

}  // namespace

// Scalars are named with their content, containers by their kind alone. peek_invalid_type builds
// the same phrases from text not yet parsed, so a change of wording has to be made in both.
std::string describe(const Value& found) {
  switch (found.kind()) {
    case Kind::Null: return "null";
    case Kind::Bool: return *found.as_bool() ? "boolean `true`" : "boolean `false`";
    case Kind::Unsigned: return describe_unsigned(*found.as_unsigned());
    case Kind::Signed: return describe_signed(*found.as_signed());
    case Kind::Float: return describe_float(*found.as_float());
    case Kind::String: return describe_string(*found.as_string());
    case Kind::Array: return "sequence";
    case Kind::Object: return "map";
  }
  return "null";
}

// ---- reading -----------------------------------------------------------------------------------

namespace {

constexpr std::string_view kEofValue = "EOF while parsing a value";
constexpr std::string_view kEofObject = "EOF while parsing an object";
constexpr std::string_view kEofList = "EOF while parsing a list";
constexpr std::string_view kEofString = "EOF while parsing a string";
constexpr std::string_view kExpectedValue = "expected value";
constexpr std::string_view kInvalidNumber = "invalid number";

// Takes an int, as skip_whitespace returns one; its -1 for the end of the text is simply no digit.
bool is_digit(int c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

Reader::Reader(std::string_view text, std::uint32_t depth_limit)
    : text_(text), remaining_depth_(depth_limit) {}

void Reader::place(std::size_t index, Error& e) const {
  std::size_t start_of_line = 0;
  std::uint64_t line = 1;
  for (std::size_t i = 0; i < index; ++i) {
    if (text_[i] == '\n') {
      ++line;
      start_of_line = i + 1;
    }
  }
  e.place(line, index - start_of_line);
}

// For a fault in a byte already consumed: the cursor stands just past it, so the column names that
// byte. It returns false, like the other error helpers, so that a caller can return the call
// itself.
bool Reader::error_at_index(std::string_view message) {
  error_ = Error(std::string(message));
  place(index_, error_);
  failed_ = true;
  return false;
}

// For a byte that was looked at but not consumed: one is added so that the column names it, capped
// at the end of the text. In "[1 2]" the cursor stands at index 3 before the 2, and the error says
// column 4.
bool Reader::error_at_peek(std::string_view message) {
  error_ = Error(std::string(message));
  place(std::min(text_.size(), index_ + 1), error_);
  failed_ = true;
  return false;
}

// Records the error without a position. close_container or take_error gives it one later, from
// where the cursor stands by then.
bool Reader::fail(std::string message) {
  error_ = Error(std::move(message));
  failed_ = true;
  return false;
}

// For a value that was read whole but does not fit: the position is the last byte consumed, and no
// enclosing container changes it afterwards.
bool Reader::fail_here(std::string message) {
  fail(std::move(message));
  place(index_, error_);
  return false;
}

// A position once given stays, so while an error travels outwards the innermost container that
// places it decides.
void Reader::place_error() {
  if (failed_ && !error_.placed()) place(index_, error_);
}

// Moves the error out of the reader, so it can be taken once.
Error Reader::take_error() {
  place_error();
  return std::move(error_);
}

// Leaves the cursor on the byte it returns, or gives -1 at the end. The cast matters: as a signed
// char the byte 0xFF would be -1 too and look like the end of the text.
int Reader::skip_whitespace() {
  while (index_ < text_.size()) {
    char c = text_[index_];
    if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return static_cast<unsigned char>(c);
    ++index_;
  }
  return -1;
}

// The caller has consumed the first letter, so null arrives here as "ull". What follows the word
// is not looked at: "nullx" passes, and the x is refused by whichever step comes next.
bool Reader::parse_ident(std::string_view rest) {
  for (char expected : rest) {
    if (index_ >= text_.size()) return error_at_index(kEofValue);
    if (text_[index_++] != expected) return error_at_index("expected ident");
  }
  return true;
}

// Starts at the first digit; a minus sign has been consumed by the caller and is told through
// `positive`. Only the digits before a fraction or exponent are read here, then parse_number_tail
// settles the kind and the sign.
bool Reader::parse_integer(bool positive, Number& out) {
  std::size_t start = index_;
  if (index_ >= text_.size()) return error_at_index(kEofValue);
  char first = text_[index_++];
  if (first == '0') {
    // A zero may be followed by a fraction or an exponent but not by another digit, so 0.5 goes on
    // and 01 is refused.
    if (is_digit(peek_or_null())) return error_at_peek(kInvalidNumber);
    out.u = 0;
    out.kind = Kind::Unsigned;
    return parse_number_tail(positive, start, out);
  }
  if (first < '1' || first > '9') return error_at_index(kInvalidNumber);
  std::uint64_t significand = static_cast<std::uint64_t>(first - '0');
  bool overflow = false;
  while (is_digit(peek_or_null())) {
    auto digit = static_cast<std::uint64_t>(text_[index_] - '0');
    // Asks before multiplying whether the next digit still fits. The maximum is
    // 18446744073709551615, so after 1844674407370955161 a 5 fits and a 6 overflows.
    if (!overflow && (significand > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)) {
      overflow = true;
    }
    if (!overflow) significand = significand * 10 + digit;
    // Digits are still consumed after an overflow, because the tail then parses the whole text
    // again from `start` as a float.
    ++index_;
  }
  out.u = significand;
  out.kind = overflow ? Kind::Float : Kind::Unsigned;
  return parse_number_tail(positive, start, out);
}

// The fraction and exponent after the integer digits (which begin at `start`). Integers that do
// not fit 64 bits are read as floats (out.kind == Float on entry).
bool Reader::parse_number_tail(bool positive, std::size_t start, Number& out) {
  bool is_float = out.kind == Kind::Float;
  if (peek_or_null() == '.') {
    ++index_;
    bool digits = false;
    while (is_digit(peek_or_null())) {
      ++index_;
      digits = true;
    }
    // "1." at the end of the text is reported as cut short, "1.x" as an invalid number.
    if (!digits) return error_at_peek(peek() >= 0 ? kInvalidNumber : kEofValue);
    is_float = true;
  }
  int c = peek_or_null();
  if (c == 'e' || c == 'E') {
    ++index_;
    int sign = peek_or_null();
    if (sign == '+' || sign == '-') ++index_;
    if (index_ >= text_.size()) return error_at_index(kEofValue);
    // Consumes the byte before judging it, so that an error is placed on that byte.
    if (!is_digit(static_cast<unsigned char>(text_[index_++])))
      return error_at_index(kInvalidNumber);
    while (is_digit(peek_or_null())) ++index_;
    is_float = true;
  }
  if (!is_float) {
    if (positive) {
      out.kind = Kind::Unsigned;
    } else if (out.u == 0 || out.u > (std::uint64_t{1} << 63)) {
      // "-0" and integers below the i64 range are floats.
      out.kind = Kind::Float;
      // Negating after the conversion turns "-0" into -0.0, a sign that an integer could not keep.
      // Magnitudes above 2^63 may be rounded to the nearest double.
      out.f = -static_cast<double>(out.u);
    } else {
      out.kind = Kind::Signed;
      // 2^63 itself does not fit a positive std::int64_t, so it cannot be cast and then negated;
      // -9223372036854775808 is mapped to the minimum directly.
      out.i = out.u == (std::uint64_t{1} << 63) ? std::numeric_limits<std::int64_t>::min()
                                                : -static_cast<std::int64_t>(out.u);
    }
    return true;
  }
  // Begins after any minus sign, so the value parsed is not negative and the sign is applied at
  // the end.
  std::string_view digits = text_.substr(start, index_ - start);
  double value = 0;
  auto res = std::from_chars(digits.data(), digits.data() + digits.size(), value,
                             std::chars_format::general);
  // from_chars gives the same error for 1e400, too large, and 1e-400, too small, and leaves
  // `value` unset in both cases. An infinite or absent second result is refused and a finite one
  // is kept.
  if (res.ec == std::errc::result_out_of_range) {
    // Tells overflow from underflow through the decimal exponent of the leading digit.
    std::optional<double> magnitude = parse_decimal_float(digits);
    if (!magnitude || std::isinf(*magnitude)) return error_at_index("number out of range");
    value = *magnitude;
  } else if (res.ec != std::errc() || std::isinf(value)) {
    return error_at_index("number out of range");
  }
  out.kind = Kind::Float;
  out.f = positive ? value : -value;
  return true;
}

bool Reader::decode_hex_escape(std::uint16_t& out) {
  // The cursor is at most the size, so the subtraction cannot wrap. With fewer than four bytes
  // left the string is cut short, and the error is placed at the end of the text.
  if (text_.size() - index_ < 4) {
    index_ = text_.size();
    return error_at_index(kEofString);
  }
  unsigned value = 0;
  bool ok = true;
  for (int k = 0; k < 4; ++k) {
    int h = hex_value(text_[index_ + static_cast<std::size_t>(k)]);
    if (h < 0) ok = false;
    // Folds the digits from the left: 00e9 gives 14 * 16 + 9 = 233. A bad digit counts as zero,
    // and the value is then thrown away.
    value = value * 16 + static_cast<unsigned>(h < 0 ? 0 : h);
  }
  // All four bytes are consumed before a bad one is reported, so the error stands on the fourth
  // whichever of them was wrong.
  index_ += 4;
  if (!ok) return error_at_index("invalid escape");
  out = static_cast<std::uint16_t>(value);
  return true;
}

// Decodes one escape whose backslash has been consumed and appends the result to `out` as UTF-8. A
// surrogate pair takes two escapes and is read in this one call.
bool Reader::parse_escape(std::string& out) {
  if (index_ >= text_.size()) return error_at_index(kEofString);
  char c = text_[index_++];
  switch (c) {
    case '"': out.push_back('"'); return true;
    case '\\': out.push_back('\\'); return true;
    case '/': out.push_back('/'); return true;
    case 'b': out.push_back('\b'); return true;
    case 'f': out.push_back('\f'); return true;
    case 'n': out.push_back('\n'); return true;
    case 'r': out.push_back('\r'); return true;
    case 't': out.push_back('\t'); return true;
    case 'u': break;
    default: return error_at_index("invalid escape");
  }
  std::uint16_t n1 = 0;
  if (!decode_hex_escape(n1)) return false;
  if (n1 >= 0xDC00 && n1 <= 0xDFFF) return error_at_index("lone leading surrogate in hex escape");
  // Outside the surrogate range the unit is a code point by itself and needs no partner.
  if (n1 < 0xD800 || n1 > 0xDBFF) {
    append_utf8(out, n1);
    return true;
  }
  for (char expected : {'\\', 'u'}) {
    if (index_ >= text_.size()) return error_at_index(kEofString);
    if (text_[index_++] != expected) return error_at_index("unexpected end of hex escape");
  }
  std::uint16_t n2 = 0;
  if (!decode_hex_escape(n2)) return false;
  if (n2 < 0xDC00 || n2 > 0xDFFF) return error_at_index("lone leading surrogate in hex escape");
  // Each half carries ten bits: for D83D and DE00, 0x3D shifted by ten is 0xF400, with 0x200 it is
  // 0xF600, and adding 0x10000 gives 0x1F600.
  append_utf8(out, (((static_cast<char32_t>(n1) - 0xD800) << 10) | (n2 - 0xDC00)) + 0x10000);
  return true;
}

// After the opening quote.
bool Reader::parse_str(std::string& out, bool /*validate_surrogates*/) {
  out.clear();
  std::size_t start = index_;
  for (;;) {
    // Testing single bytes is enough, since the bytes of a multi-byte UTF-8 character are 0x80 or
    // above and match none of the stops.
    while (index_ < text_.size()) {
      auto c = static_cast<unsigned char>(text_[index_]);
      if (c == '"' || c == '\\' || c < 0x20) break;
      ++index_;
    }
    if (index_ == text_.size()) return error_at_index(kEofString);
    char c = text_[index_];
    // Copies the plain run up to the stop in one piece. `start` is moved past each escape, whose
    // decoded bytes are already in `out`.
    out.append(text_.data() + start, index_ - start);
    ++index_;
    if (c == '"') {
      // Checks the decoded string once as a whole, with the closing quote already consumed, so an
      // error stands on that quote and not on the bad byte.
      if (!is_valid_utf8(out)) return error_at_index("invalid unicode code point");
      return true;
    }
    if (c != '\\')
      return error_at_index("control character (\\u0000-\\u001F) found while parsing a string");
    if (!parse_escape(out)) return false;
    start = index_;
  }
}

// After the opening quote; checks the syntax without decoding.
bool Reader::ignore_str() {
  std::size_t start = index_;
  for (;;) {
    while (index_ < text_.size()) {
      auto c = static_cast<unsigned char>(text_[index_]);
      if (c == '"' || c == '\\' || c < 0x20) break;
      ++index_;
    }
    if (index_ == text_.size()) return error_at_index(kEofString);
    char c = text_[index_++];
    if (c == '"') {
      // Takes the raw text without its closing quote. Escapes still in it are plain ASCII and
      // cannot make it invalid.
      if (!is_valid_utf8(text_.substr(start, index_ - 1 - start))) {
        return error_at_index("invalid unicode code point");
      }
      return true;
    }
    if (c != '\\')
      return error_at_index("control character (\\u0000-\\u001F) found while parsing a string");
    if (index_ >= text_.size()) return error_at_index(kEofString);
    char e = text_[index_++];
    switch (e) {
      case '"':
      case '\\':
      case '/':
      case 'b':
      case 'f':
      case 'n':
      case 'r':
      case 't': break;
      case 'u': {
        std::uint16_t ignored = 0;
        if (!decode_hex_escape(ignored)) return false;
        break;
      }
      default: return error_at_index("invalid escape");
    }
  }
}

// Follows the grammar of parse_integer, past any minus sign, but builds no value. A number out of
// range, such as 1e999, is therefore skipped without an error.
bool Reader::ignore_integer() {
  char first = index_ < text_.size() ? text_[index_] : '\0';
  if (index_ < text_.size()) ++index_;
  if (first == '0') {
    if (is_digit(peek_or_null())) return error_at_peek(kInvalidNumber);
  } else if (first >= '1' && first <= '9') {
    while (is_digit(peek_or_null())) ++index_;
  } else {
    return error_at_index(kInvalidNumber);
  }
  if (peek_or_null() == '.') {
    ++index_;
    bool digits = false;
    while (is_digit(peek_or_null())) {
      ++index_;
      digits = true;
    }
    if (!digits) return error_at_peek(kInvalidNumber);
  }
  int c = peek_or_null();
  if (c == 'e' || c == 'E') {
    ++index_;
    int sign = peek_or_null();
    if (sign == '+' || sign == '-') ++index_;
    char d = index_ < text_.size() ? text_[index_] : '\0';
    if (index_ < text_.size()) ++index_;
    if (!is_digit(static_cast<unsigned char>(d))) return error_at_index(kInvalidNumber);
    while (is_digit(peek_or_null())) ++index_;
  }
  return true;
}

bool Reader::skip_value() {
  // Iterative, so a deep skipped member costs no stack.
  std::vector<char> frames;
  // Each round reads one scalar or opens one container, then settles what follows it. For [1] the
  // first round opens the bracket, finds the 1 and pushes the frame; the second reads the 1, pops
  // the frame, meets the closing bracket and returns.
  for (;;) {
    int c = skip_whitespace();
    if (c < 0) return error_at_peek(kEofValue);
    char opened = 0;
    switch (c) {
      case 'n':
        ++index_;
        if (!parse_ident("ull")) return false;
        break;
      case 't':
        ++index_;
        if (!parse_ident("rue")) return false;
        break;
      case 'f':
        ++index_;
        if (!parse_ident("alse")) return false;
        break;
      case '-':
        ++index_;
        if (!ignore_integer()) return false;
        break;
      case '"':
        ++index_;
        if (!ignore_str()) return false;
        break;
      case '[':
      case '{':
        // Counts the containers open inside the skipped value alone; remaining_depth_ is not
        // touched here.
        if (frames.size() >= skip_limit_) return error_at_peek("recursion limit exceeded");
        opened = static_cast<char>(c);
        ++index_;
        break;
      default:
        if (is_digit(c)) {
          if (!ignore_integer()) return false;
          break;
        }
        return error_at_peek(kExpectedValue);
    }
    // False just after an opening bracket, where a comma may not stand but the container may close
    // at once; true after a complete value, where a comma or the closing bracket has to follow.
    bool accept_comma;
    char frame;
    if (opened) {
      accept_comma = false;
      frame = opened;
    } else {
      // No container is open, so the scalar just read was the whole value to skip.
      if (frames.empty()) return true;
      frame = frames.back();
      frames.pop_back();
      accept_comma = true;
    }
    // Close every container that ends here; stop at a comma or the first member of a new one.
    for (;;) {
      int d = skip_whitespace();
      // The comma leads to the next value or key without a look ahead, so in [1,] the closing
      // bracket is refused at the top of the outer loop as "expected value".
      if (d == ',' && accept_comma) {
        ++index_;
        break;
      }
      if ((d == ']' && frame == '[') || (d == '}' && frame == '{')) {
        ++index_;
        // Closing the outermost container ends the skipped value. Otherwise the container just
        // closed counts as a complete value of its parent, and the loop goes on to look for the
        // parent's comma or end.
        if (frames.empty()) return true;
        frame = frames.back();
        frames.pop_back();
        accept_comma = true;
        continue;
      }
      if (d < 0) return error_at_peek(frame == '[' ? kEofList : kEofObject);
      if (accept_comma) {
        return error_at_peek(frame == '[' ? "expected `,` or `]`" : "expected `,` or `}`");
      }
      break;
    }
    // In an object the key and its colon are consumed here, so that the outer loop always starts
    // at a value.
    if (frame == '{') {
      int k = skip_whitespace();
      if (k < 0) return error_at_peek(kEofObject);
      if (k != '"') return error_at_peek("key must be a string");
      ++index_;
      if (!ignore_str()) return false;
      if (!parse_object_colon()) return false;
    }
    // The container goes back on the stack while its next value is read.
    frames.push_back(frame);
  }
}

// Called when the next value is of the wrong kind. It reads a scalar to name it, as in "invalid
// type: integer `5`, expected a string"; a malformed scalar reports its own syntax error instead.
// Arrays and objects are named by their opening bracket, which stays unread. The result is false
// in each case.
bool Reader::peek_invalid_type(std::string_view expecting) {
  std::string found;
  int c = peek_or_null();
  switch (c) {
    case 'n':
      ++index_;
      if (!parse_ident("ull")) return false;
      found = "null";
      break;
    case 't':
      ++index_;
      if (!parse_ident("rue")) return false;
      found = "boolean `true`";
      break;
    case 'f':
      ++index_;
      if (!parse_ident("alse")) return false;
      found = "boolean `false`";
      break;
    case '"': {
      ++index_;
      std::string s;
      if (!parse_str(s, true)) return false;
      found = describe_string(s);
      break;
    }
    case '[': found = "sequence"; break;
    case '{': found = "map"; break;
    default: {
      if (c != '-' && !is_digit(c)) return error_at_peek(kExpectedValue);
      bool positive = c != '-';
      if (!positive) ++index_;
      Number n{Kind::Unsigned, 0, 0, 0};
      if (!parse_integer(positive, n)) return false;
      found = n.kind == Kind::Unsigned ? describe_unsigned(n.u)
              : n.kind == Kind::Signed ? describe_signed(n.i)
                                       : describe_float(n.f);
    }
  }
  return fail_here(invalid_type(found, expecting));
}

// Spends one level of the nesting allowance, to be paired with leave(). A limit of 3 goes to 2,
// then 1, and the third container reaches 0 and is refused, so two may nest. Callers run it before
// consuming the bracket, which puts the error on that bracket.
bool Reader::enter() {
  if (--remaining_depth_ == 0) return error_at_peek("recursion limit exceeded");
  return true;
}

bool Reader::parse_object_colon() {
  int c = skip_whitespace();
  if (c == ':') {
    ++index_;
    return true;
  }
  if (c < 0) return error_at_peek(kEofObject);
  return error_at_peek("expected `:`");
}

// After a loop over all elements the bracket is next, since has_next_element leaves it unread. A
// comma turns up when a record's array holds more elements than the record has fields: a third
// element after two fields gives "trailing characters".
bool Reader::end_seq() {
  int c = skip_whitespace();
  if (c == ']') {
    ++index_;
    return true;
  }
  if (c == ',') {
    ++index_;
    return error_at_peek(skip_whitespace() == ']' ? "trailing comma" : "trailing characters");
  }
  if (c < 0) return error_at_peek(kEofList);
  return error_at_peek("trailing characters");
}

// next_key leaves the closing brace for this step to consume. After a failed body, only how far
// this moves the cursor matters, since close_container puts the earlier error back.
bool Reader::end_map() {
  int c = skip_whitespace();
  if (c == '}') {
    ++index_;
    return true;
  }
  if (c == ',') return error_at_peek("trailing comma");
  if (c < 0) return error_at_peek(kEofObject);
  return error_at_peek("trailing characters");
}

// Steps to the next element: consumes the comma before it but leaves a closing bracket unread.
// `first` starts true and is cleared by the first element, which has no comma in front. Looking
// past the comma lets [1,] be reported as a trailing comma.
bool Reader::has_next_element(bool& first, bool& more) {
  int c = skip_whitespace();
  if (c < 0) return error_at_peek(kEofList);
  if (c == ']') {
    more = false;
    return true;
  }
  if (first) {
    first = false;
    more = true;
    return true;
  }
  if (c != ',') return error_at_peek("expected `,` or `]`");
  ++index_;
  int d = skip_whitespace();
  if (d == ']') return error_at_peek("trailing comma");
  if (d < 0) return error_at_peek(kEofValue);
  more = true;
  return true;
}

// Consumes the comma and the key and leaves the colon to the caller. A closing brace sets `done`
// and stays unread for the closing step.
bool Reader::next_key(bool& first, bool& done, std::string& key) {
  done = false;
  int c = skip_whitespace();
  if (c == '}') {
    done = true;
    return true;
  }
  // A comma right after the opening brace does not match here, as `first` is still true; it falls
  // through to the last line as "key must be a string".
  if (c == ',' && !first) {
    ++index_;
    c = skip_whitespace();
  } else if (c < 0) {
    return error_at_peek(kEofObject);
  } else if (first) {
    first = false;
  } else {
    return error_at_peek("expected `,` or `}`");
  }
  if (c == '"') {
    ++index_;
    return parse_str(key, true);
  }
  if (c == '}') return error_at_peek("trailing comma");
  if (c < 0) return error_at_peek(kEofValue);
  return error_at_peek("key must be a string");
}

// Runs the container's closing step after its body, as serde_json does even when the body failed:
// the cursor then stands where an unplaced error of the body gets placed.
bool Reader::close_container(bool body_ok, bool map) {
  if (body_ok) return map ? end_map() : end_seq();
  // The closing step may record a complaint of its own, so the body's error is set aside and put
  // back. A missing field shows why the step runs at all: the body stops before the closing brace,
  // end_map consumes it, and the error is placed on that brace.
  Error saved = std::move(error_);
  if (map) {
    end_map();
  } else {
    end_seq();
  }
  error_ = std::move(saved);
  failed_ = true;
  place_error();
  return false;
}

bool Reader::read_null() {
  int c = skip_whitespace();
  if (c < 0) return error_at_peek(kEofValue);
  if (c == 'n') {
    ++index_;
    return parse_ident("ull");
  }
  return peek_invalid_type("unit");
}

bool Reader::read_bool(bool& out) {
  int c = skip_whitespace();
  if (c < 0) return error_at_peek(kEofValue);
  if (c == 't') {
    ++index_;
    // Set before the rest of the word is checked, so `out` may have changed even when this returns
    // false.
    out = true;
    return parse_ident("rue");
  }
  if (c == 'f') {
    ++index_;
    out = false;
    return parse_ident("alse");
  }
  return peek_invalid_type("a boolean");
}

bool Reader::read_string(std::string& out) {
  int c = skip_whitespace();
  if (c < 0) return error_at_peek(kEofValue);
  if (c == '"') {
    ++index_;
    return parse_str(out, true);
  }
  return peek_invalid_type("a string");
}

// On success the kind in `out` tells which of its numbers holds the result: `u` for Unsigned, `i`
// for Signed, `f` for Float.
bool Reader::read_number(Number& out, std::string_view expecting) {
  int c = skip_whitespace();
  if (c < 0) return error_at_peek(kEofValue);
  out = Number{Kind::Unsigned, 0, 0, 0};
  if (c == '-') {
    ++index_;
    return parse_integer(false, out);
  }
  if (is_digit(c)) return parse_integer(true, out);
  return peek_invalid_type(expecting);
}

// Accepts integers up to `max` and writes `out` only then. With a maximum of 255, both 300 and -1
// are invalid values, while 1.0 is an invalid type although it is whole, because a fraction makes
// it a float. Integers too large for 64 bits are read as floats and end the same way.
bool Reader::read_unsigned(std::uint64_t& out, std::uint64_t max, std::string_view expecting) {
  Number n{};
  if (!read_number(n, expecting)) return false;
  switch (n.kind) {
    case Kind::Unsigned:
      if (n.u > max) return fail_here(invalid_value(describe_unsigned(n.u), expecting));
      out = n.u;
      return true;
    case Kind::Signed: return fail_here(invalid_value(describe_signed(n.i), expecting));
    default: return fail_here(invalid_type(describe_float(n.f), expecting));
  }
}

bool Reader::read_u8(std::uint8_t& out) {
  std::uint64_t v = 0;
  if (!read_unsigned(v, 0xFF, "u8")) return false;
  out = static_cast<std::uint8_t>(v);
  return true;
}

bool Reader::read_u32(std::uint32_t& out) {
  std::uint64_t v = 0;
  if (!read_unsigned(v, 0xFFFFFFFF, "u32")) return false;
  out = static_cast<std::uint32_t>(v);
  return true;
}

bool Reader::read_u64(std::uint64_t& out) {
  return read_unsigned(out, std::numeric_limits<std::uint64_t>::max(), "u64");
}

bool Reader::read_usize(std::size_t& out) {
  std::uint64_t v = 0;
  if (!read_unsigned(v, std::numeric_limits<std::size_t>::max(), "usize")) return false;
  out = static_cast<std::size_t>(v);
  return true;
}

bool Reader::read_i64(std::int64_t& out) {
  Number n{};
  if (!read_number(n, "i64")) return false;
  switch (n.kind) {
    case Kind::Unsigned:
      // Text without a minus sign arrives as unsigned, so the upper bound has to be checked here.
      // A Signed number already fits.
      if (n.u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return fail_here(invalid_value(describe_unsigned(n.u), "i64"));
      }
      out = static_cast<std::int64_t>(n.u);
      return true;
    case Kind::Signed: out = n.i; return true;
    default: return fail_here(invalid_type(describe_float(n.f), "i64"));
  }
}

// Takes integers too. Above 2^53 the conversion may round: 9007199254740993 becomes
// 9007199254740992.
bool Reader::read_f64(double& out) {
  Number n{};
  if (!read_number(n, "f64")) return false;
  out = n.kind == Kind::Unsigned ? static_cast<double>(n.u)
        : n.kind == Kind::Signed ? static_cast<double>(n.i)
                                 : n.f;
  return true;
}

// Consumes null when it is there; otherwise only whitespace is skipped and the caller has to read
// the value next. The end of the text counts as present, which leaves that read to report it.
bool Reader::read_option(bool& present) {
  int c = skip_whitespace();
  if (c == 'n') {
    ++index_;
    present = false;
    return parse_ident("ull");
  }
  present = true;
  return true;
}

// Recurses once for each nested container, and enter() bounds how deep that goes. `out` is to be
// used only when this returns true.
bool Reader::read_value(Value& out) {
  int c = skip_whitespace();
  if (c < 0) return error_at_peek(kEofValue);
  switch (c) {
    case 'n':
      ++index_;
      out = Value();
      return parse_ident("ull");
    case 't':
      ++index_;
      out = Value(true);
      return parse_ident("rue");
    case 'f':
      ++index_;
      out = Value(false);
      return parse_ident("alse");
    case '"': {
      ++index_;
      std::string s;
      if (!parse_str(s, true)) return false;
      out = Value(std::move(s));
      return true;
    }
    case '[': {
      if (!enter()) return false;
      ++index_;
      Array elements;
      bool first = true;
      bool ok = true;
      for (;;) {
        bool more = false;
        if (!has_next_element(first, more)) {
          ok = false;
          break;
        }
        if (!more) break;
        Value element;
        if (!read_value(element)) {
          ok = false;
          break;
        }
        elements.push_back(std::move(element));
      }
      // Runs after a failure as well, so each successful enter() gets its leave() on both ways
      // out.
      leave();
      if (!close_container(ok, false)) return false;
      out = Value(std::move(elements));
      return true;
    }
    case '{': {
      if (!enter()) return false;
      ++index_;
      std::vector<Object::Member> members;
      bool first = true;
      bool ok = true;
      for (;;) {
        bool done = false;
        std::string key;
        if (!next_key(first, done, key)) {
          ok = false;
          break;
        }
        if (done) break;
        Value value;
        if (!parse_object_colon() || !read_value(value)) {
          ok = false;
          break;
        }
        members.emplace_back(std::move(key), std::move(value));
      }
      leave();
      if (!close_container(ok, true)) return false;
      // Repeated keys are no error here: all members are collected, and from_members keeps the
      // last value in the first one's place. read_record refuses repeats of its known fields
      // instead.
      out = Value(Object::from_members(std::move(members)));
      return true;
    }
    default: {
      if (c != '-' && !is_digit(c)) return error_at_peek(kExpectedValue);
      bool positive = c != '-';
      if (!positive) ++index_;
      Number n{Kind::Unsigned, 0, 0, 0};
      if (!parse_integer(positive, n)) return false;
      // The casts name the constructor wanted, since the 64-bit types are long on some platforms
      // and long long on others.
      out = n.kind == Kind::Unsigned ? Value(static_cast<unsigned long long>(n.u))
            : n.kind == Kind::Signed ? Value(static_cast<long long>(n.i))
                                     : Value(n.f);
      return true;
    }
  }
}

// `element` is called with the cursor before an element, possibly on whitespace, and has to
// consume exactly that one value. When it returns false it must have recorded an error in this
// reader.
bool Reader::read_seq(FunctionRef<bool()> element, std::string_view expecting) {
  int c = skip_whitespace();
  if (c < 0) return error_at_peek(kEofValue);
  if (c != '[') return peek_invalid_type(expecting);
  if (!enter()) return false;
  ++index_;
  bool first = true;
  bool ok = true;
  for (;;) {
    bool more = false;
    if (!has_next_element(first, more)) {
      ok = false;
      break;
    }
    if (!more) break;
    if (!element()) {
      ok = false;
      break;
    }
  }
  leave();
  return close_container(ok, false);
}

// `entry` gets the key with its colon already consumed and has to read the value. A repeated key
// is handed over again each time, so refusing or merging repeats is up to `entry`.
bool Reader::read_map(FunctionRef<bool(std::string&&)> entry, std::string_view expecting) {
  int c = skip_whitespace();
  if (c < 0) return error_at_peek(kEofValue);
  if (c != '{') return peek_invalid_type(expecting);
  if (!enter()) return false;
  ++index_;
  bool first = true;
  bool ok = true;
  for (;;) {
    bool done = false;
    std::string key;
    if (!next_key(first, done, key)) {
      ok = false;
      break;
    }
    if (done) break;
    if (!parse_object_colon() || !entry(std::move(key))) {
      ok = false;
      break;
    }
  }
  leave();
  return close_container(ok, true);
}

// Finds each key by a scan of the field list and calls `field` with its position there, the cursor
// being past the colon. `seen` serves both to refuse a repeat and to find what is missing. The
// errors recorded with fail() get their position from the closing step in read_record.
bool Reader::read_record_body_object(const RecordSpec& record,
                                     FunctionRef<bool(std::size_t)> field) {
  std::vector<bool> seen(record.fields.size(), false);
  bool first = true;
  for (;;) {
    bool done = false;
    std::string key;
    if (!next_key(first, done, key)) return false;
    if (done) break;
    std::size_t index = record.fields.size();
    for (std::size_t i = 0; i < record.fields.size(); ++i) {
      if (record.fields[i].name == key) {
        index = i;
        break;
      }
    }
    if (index == record.fields.size()) {
      if (record.unknown == UnknownKeys::Refuse) {
        std::vector<std::string_view> names;
        names.reserve(record.fields.size());
        for (const FieldSpec& f : record.fields) names.push_back(f.name);
        return fail(unknown_field(key, names));
      }
      // The value of an unknown key is skipped but its syntax is still checked. Unknown keys are
      // not remembered, so a repeated one passes.
      if (!parse_object_colon() || !skip_value()) return false;
      continue;
    }
    // Tested before the value is read, so `field` runs at most once for each index.
    if (seen[index]) return fail(duplicate_field(record.fields[index].name));
    seen[index] = true;
    if (!parse_object_colon() || !field(index)) return false;
  }
  // Reports the first required field that is absent, in the order of the specification. For other
  // absent fields `field` was not called, so their defaults have to be in place already.
  for (std::size_t i = 0; i < record.fields.size(); ++i) {
    if (!seen[i] && record.fields[i].presence == Presence::Required) {
      return fail(missing_field(record.fields[i].name));
    }
  }
  return true;
}

// Elements go to the fields by position. With three required fields, an array of one element fails
// as "invalid length 1", with the expected text ending in "with 3 elements". Surplus elements stay
// unread, and end_seq refuses them.
bool Reader::read_record_body_array(const RecordSpec& record,
                                    FunctionRef<bool(std::size_t)> field) {
  bool first = true;
  for (std::size_t i = 0; i < record.fields.size(); ++i) {
    bool more = false;
    if (!has_next_element(first, more)) return false;
    if (!more) {
      // The closing bracket stays unread, so the next round finds it again; the remaining fields
      // pass as long as each is defaulted.
      if (record.fields[i].presence == Presence::Defaulted) continue;
      return fail(invalid_length(i, with_elements(record.expecting, record.fields.size())));
    }
    if (!field(i)) return false;
  }
  return true;
}

bool Reader::read_record(const RecordSpec& record, FunctionRef<bool(std::size_t)> field) {
  int c = skip_whitespace();
  if (c < 0) return error_at_peek(kEofValue);
  bool ok;
  if (c == '{') {
    if (!enter()) return false;
    ++index_;
    ok = read_record_body_object(record, field);
    leave();
    // Runs on failure as well, since it gives a position to the errors that the body recorded
    // without one.
    ok = close_container(ok, true);
  } else if (c == '[' && record.array_form) {
    if (!enter()) return false;
    ++index_;
    ok = read_record_body_array(record, field);
    leave();
    ok = close_container(ok, false);
  } else {
    return peek_invalid_type(record.expecting);
  }
  return ok;
}

// Accepts a bare string for a variant without payload, or an object whose single member is the
// variant's name and payload. `index` is set as soon as the name is known, before the payload is
// read, so it may have changed when this fails.
bool Reader::read_enum(std::span<const std::string_view> names,
                       std::span<const VariantShape> shapes, std::size_t& index,
                       FunctionRef<bool(std::size_t)> payload) {
  // A variant beyond the end of `shapes` counts as Unit, which lets read_unit_enum pass an empty
  // list.
  auto shape_of = [&](std::size_t i) { return i < shapes.size() ? shapes[i] : VariantShape::Unit; };
  // The variant name: a string, placed at once when it names no variant.
  auto identifier = [&]() -> bool {
    int c = skip_whitespace();
    if (c < 0) return error_at_peek(kEofValue);
    if (c != '"') return peek_invalid_type("variant identifier");
    ++index_;
    std::string name;
    if (!parse_str(name, true)) return false;
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (names[i] == name) {
        index = i;
        return true;
      }
    }
    return fail_here(unknown_variant(name, names));
  };
  int c = skip_whitespace();
  if (c == '{') {
    if (!enter()) return false;
    ++index_;
    bool ok = identifier() && parse_object_colon();
    // In the object form a unit variant has to carry null; for the others `payload` reads the
    // value.
    if (ok) ok = shape_of(index) == VariantShape::Unit ? read_null() : payload(index);
    leave();
    // No closing step runs here, so an error still without a position gets it from an enclosing
    // container or from take_error.
    if (!ok) return false;
    int d = skip_whitespace();
    if (d == '}') {
      ++index_;
      return true;
    }
    if (d < 0) return error_at_index(kEofObject);
    // Only one member is allowed, so a comma before a second one ends up here too.
    return error_at_index(kExpectedValue);
  }
  if (c == '"') {
    if (!identifier()) return false;
    // A bare name has no payload, so only a unit variant fits it. These errors carry no position
    // yet.
    switch (shape_of(index)) {
      case VariantShape::Unit: return true;
      case VariantShape::Newtype: return fail(invalid_type("unit variant", "newtype variant"));
      case VariantShape::Struct: return fail(invalid_type("unit variant", "struct variant"));
    }
    return true;
  }
  if (c < 0) return error_at_peek(kEofValue);
  return error_at_peek(kExpectedValue);
}

// Without shapes each variant is a unit, so the callback only fills the parameter and is not
// called.
bool Reader::read_unit_enum(std::span<const std::string_view> names, std::size_t& index) {
  return read_enum(names, {}, index, [](std::size_t) { return true; });
}

// Only whitespace may follow the document, so a second value after the first is an error.
bool Reader::finish() {
  if (skip_whitespace() >= 0) return error_at_peek("trailing characters");
  return true;
}

Result<Unit, Error> read_document(std::string_view text, FunctionRef<bool(Reader&)> root,
                                  std::uint32_t depth_limit) {
  Reader reader(text, depth_limit);
  // Trailing text is looked for only after `root` succeeded, so its error comes first. `root` must
  // record an error whenever it returns false; take_error then adds a position if there is none.
  if (!root(reader) || !reader.finish()) return make_err(reader.take_error());
  return Unit{};
}

Result<Value, Error> parse(std::string_view text, std::uint32_t depth_limit) {
  Reader reader(text, depth_limit);
  Value value;
  // The tree is returned only when the whole text was read; a complete value followed by other
  // text gives an error and no value.
  if (!reader.read_value(value) || !reader.finish()) return make_err(reader.take_error());
  return value;
}

}  // namespace vesk::util::json
