#pragma once

// The conventions of the summary document, shared by every type written into it: compact JSON
// written straight into one buffer, every record field in declared order, null for an absent
// optional value, enumerations tagged externally by variant name; read back strictly with the
// JSON module's reader (records in object or array form, undeclared members skipped, repeated
// fields refused, a nesting budget of 128 levels per text).
//
// A type takes part by declaring, in its own namespace, `encode(json::Writer&, const T&)` and
// `decode(json::Reader&, T&)`; the templates here cover optional values, lists, texts, bools,
// unsigned integers and enumerations with VESK_ENUM_NAMES.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "util/enum_names.hpp"
#include "util/flat_set.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace vesk::semantic::summaries {

namespace json = util::json;

// Nesting budget of one summary text.
inline constexpr std::uint32_t kDocumentDepth = 128;
// Skipped members do not count against the budget, but a crafted text nesting them deeper than
// this is refused all the same.
inline constexpr std::uint32_t kSkippedDepth = 1024;

// ---- scalars

inline void encode(json::Writer& w, bool b) { w.boolean(b); }
inline void encode(json::Writer& w, std::uint8_t v) { w.unsigned_int(v); }
inline void encode(json::Writer& w, std::uint32_t v) { w.unsigned_int(v); }
inline void encode(json::Writer& w, std::uint64_t v) { w.unsigned_int(v); }
inline void encode(json::Writer& w, const std::string& s) { w.string(s); }

inline bool decode(json::Reader& r, bool& b) { return r.read_bool(b); }
inline bool decode(json::Reader& r, std::uint8_t& v) { return r.read_u8(v); }
inline bool decode(json::Reader& r, std::uint32_t& v) { return r.read_u32(v); }
inline bool decode(json::Reader& r, std::uint64_t& v) { return r.read_u64(v); }
inline bool decode(json::Reader& r, std::string& s) { return r.read_string(s); }

// ---- enumerations without payload

template <util::NamedEnum E>
void encode(json::Writer& w, E value) {
  w.string(util::enum_name(value));
}

template <util::NamedEnum E>
bool decode(json::Reader& r, E& out) {
  std::size_t index = 0;
  if (!r.read_unit_enum(util::enum_names<E>(), index)) return false;
  out = static_cast<E>(index);
  return true;
}

// ---- optional values, lists and ordered sets

template <class T>
void encode(json::Writer& w, const std::optional<T>& value) {
  if (value) {
    encode(w, *value);
  } else {
    w.null();
  }
}

template <class T>
bool decode(json::Reader& r, std::optional<T>& out) {
  bool present = false;
  if (!r.read_option(present)) return false;
  if (!present) {
    out.reset();
    return true;
  }
  T value{};
  if (!decode(r, value)) return false;
  out = std::move(value);
  return true;
}

template <class Range>
void encode_seq(json::Writer& w, const Range& items) {
  w.begin_array();
  for (const auto& item : items) encode(w, item);
  w.end_array();
}

template <class T>
void encode(json::Writer& w, const std::vector<T>& items) {
  encode_seq(w, items);
}

template <class T>
bool decode(json::Reader& r, std::vector<T>& out) {
  out.clear();
  return r.read_seq([&] {
    T item{};
    if (!decode(r, item)) return false;
    out.push_back(std::move(item));
    return true;
  });
}

template <class T>
void encode(json::Writer& w, const util::FlatSet<T>& items) {
  encode_seq(w, items);
}

template <class T>
bool decode(json::Reader& r, util::FlatSet<T>& out) {
  std::vector<T> items;
  if (!decode(r, items)) return false;
  out = util::FlatSet<T>::from_unsorted(std::move(items));
  return true;
}

// ---- records and variants with a payload

inline void encode_fields(json::Writer&) {}

template <class T, class... Rest>
void encode_fields(json::Writer& w, std::string_view name, const T& value, const Rest&... rest) {
  w.key(name);
  encode(w, value);
  encode_fields(w, rest...);
}

// A record: the names and values of its fields, alternating, in declared order.
template <class... Fields>
void encode_record(json::Writer& w, const Fields&... fields) {
  w.begin_object();
  encode_fields(w, fields...);
  w.end_object();
}

// A variant with one payload, tagged by the variant's name.
template <class T>
void encode_variant(json::Writer& w, std::string_view name, const T& payload) {
  encode_record(w, name, payload);
}

// ---- records described by traits

// A record type's traits name its fields once for both directions: `kSpec` (the reader's
// record description, fields in declared order) and `tie(record)`, the fields as a tuple of
// references in the same order.

template <class Traits, class Fields, std::size_t... I>
void encode_tied(json::Writer& w, const Fields& fields, std::index_sequence<I...>) {
  ((w.key(Traits::kSpec.fields[I].name), encode(w, std::get<I>(fields))), ...);
}

template <class Fields, std::size_t... I>
bool decode_tied(json::Reader& r, Fields& fields, std::size_t field, std::index_sequence<I...>) {
  bool read = false;
  (void)((field == I && (read = decode(r, std::get<I>(fields)), true)) || ...);
  return read;
}

template <class Traits, class R>
void encode_with(json::Writer& w, const R& value) {
  const auto fields = Traits::tie(value);
  constexpr auto indexes = std::make_index_sequence<std::tuple_size_v<decltype(fields)>>{};
  w.begin_object();
  encode_tied<Traits>(w, fields, indexes);
  w.end_object();
}

// Reads the record into a fresh value, so nothing of a failed read reaches `out`.
template <class Traits, class R>
bool decode_with(json::Reader& r, R& out) {
  R value{};
  auto fields = Traits::tie(value);
  constexpr auto indexes = std::make_index_sequence<std::tuple_size_v<decltype(fields)>>{};
  if (!r.read_record(Traits::kSpec,
                     [&](std::size_t field) { return decode_tied(r, fields, field, indexes); })) {
    return false;
  }
  out = std::move(value);
  return true;
}

// ---- whole texts

// A reading cursor over one summary text.
json::Reader make_reader(std::string_view text);

// Reads one whole text with `root`, then checks that only whitespace follows. The error is
// placed ("<message> at line L column C").
Result<Unit, json::Error> read_text(std::string_view text,
                                    util::FunctionRef<bool(json::Reader&)> root);

template <class T>
std::string to_json(const T& value) {
  std::string out;
  out.reserve(128);
  json::Writer w(out);
  encode(w, value);
  return out;
}

template <class T>
Result<T, json::Error> from_json(std::string_view text) {
  T value{};
  auto read = read_text(text, [&](json::Reader& r) { return decode(r, value); });
  if (!read.ok()) return make_err(std::move(read).error());
  return value;
}

}  // namespace vesk::semantic::summaries
