/*
 * Converts findings to and from their JSON form. Writing walks each finding in declared order
 * through one shared Writer, with nested parts appending to the same text; reading runs one Reader
 * through record specs whose field index picks the member to fill. The readers return false at the
 * first failure and leave the error in the Reader, so callers just pass false upward until
 * `diagnostics_from_json` turns it into a Result.
 */
#include "diagnostics/diagnostic_json.hpp"

#include <algorithm>

namespace vesk::rules {

namespace json = util::json;

namespace {

// Members of a JSON object in byte order of their keys, nested values likewise, without
// copying the object.
void write_sorted_object(json::Writer& out, const json::Object& object) {
  // Sorting pointers leaves the object untouched and copies no values; they stay valid because
  // nothing changes the object meanwhile.
  std::vector<const json::Object::Member*> members;
  members.reserve(object.size());
  for (const auto& member : object) members.push_back(&member);
  std::sort(members.begin(), members.end(),
            [](const auto* a, const auto* b) { return a->first < b->first; });
  out.begin_object();
  for (const auto* member : members) {
    // The sort above orders only the top level; the flag asks the writer to do the same for
    // objects nested in the value.
    out.key(member->first).value(member->second, json::KeyOrder::Sorted);
  }
  out.end_object();
}

// A JSON object held as a value; anything else, null included, is an error.
bool read_object(json::Reader& in, json::Object& out) {
  out = json::Object();
  return in.read_map([&](std::string&& key) {
    json::Value value;
    if (!in.read_value(value)) return false;
    out.insert_or_assign(std::move(key), std::move(value));
    return true;
  });
}

template <typename T>
bool read_list(json::Reader& in, std::vector<T>& out) {
  out.clear();
  return in.read_seq([&] {
    // Each element is read into a fresh item and appended only once it is whole, so a failure
    // leaves the earlier elements in `out` but no half-read one.
    T item;
    if (!T::deserialize(in, item)) return false;
    out.push_back(std::move(item));
    return true;
  });
}

bool read_strings(json::Reader& in, std::vector<std::string>& out) {
  out.clear();
  return in.read_seq([&] {
    std::string item;
    if (!in.read_string(item)) return false;
    out.push_back(std::move(item));
    return true;
  });
}

// Some(value) or none for null.
template <typename T, typename ReadFn>
bool read_optional(json::Reader& in, std::optional<T>& out, ReadFn read) {
  // `read_option` tells null from a value; `out` is assigned only after `read` succeeds, so a
  // failed read leaves its old content.
  bool present = false;
  if (!in.read_option(present)) return false;
  if (!present) {
    out.reset();
    return true;
  }
  T value{};
  if (!read(value)) return false;
  out = std::move(value);
  return true;
}

}  // namespace

void RelatedLocation::serialize(json::Writer& out) const {
  out.begin_object();
  out.key("path").string(path);
  span.serialize(out.key("span"));
  out.key("message").string(message);
  out.end_object();
}

void TextEdit::serialize(json::Writer& out) const {
  out.begin_object();
  out.key("path").string(path);
  span.serialize(out.key("span"));
  out.key("replacement").string(replacement);
  out.end_object();
}

void Fix::serialize(json::Writer& out) const {
  out.begin_object();
  out.key("applicability").string(util::enum_name(applicability));
  out.key("message").string(message);
  out.key("edits").begin_array();
  for (const TextEdit& edit : edits) edit.serialize(out);
  out.end_array();
  out.end_object();
}

void Diagnostic::serialize(json::Writer& out) const {
  const Diagnostic& d = *this;
  out.begin_object();
  out.key("rule_id").string(d.rule_id);
  out.key("severity").string(util::enum_name(d.severity));
  out.key("confidence").string(util::enum_name(d.confidence));
  out.key("path").string(d.path);
  d.span.serialize(out.key("span"));
  out.key("message").string(d.message);
  if (d.explanation) out.key("explanation").string(*d.explanation);
  // An empty list is left out and reads back as empty, since the field is marked Defaulted in the
  // reader's table.
  if (!d.related_locations.empty()) {
    out.key("related_locations").begin_array();
    for (const RelatedLocation& location : d.related_locations) location.serialize(out);
    out.end_array();
  }
  write_sorted_object(out.key("evidence"), d.evidence);
  if (d.estimated_cost) write_sorted_object(out.key("estimated_cost"), *d.estimated_cost);
  out.key("applicable_profiles").begin_array();
  for (const std::string& profile : d.applicable_profiles) out.string(profile);
  out.end_array();
  out.key("fix");
  if (d.fix) {
    d.fix->serialize(out);
  } else {
    out.null();
  }
  out.end_object();
}

std::string diagnostics_to_compact_json(std::span<const Diagnostic> diagnostics) {
  std::string text;
  json::Writer out(text, json::Writer::Layout::Compact);
  out.begin_array();
  for (const Diagnostic& d : diagnostics) d.serialize(out);
  out.end_array();
  return text;
}

bool RelatedLocation::deserialize(json::Reader& in, RelatedLocation& location) {
  // The position of a name in kFields is the number the switch gets, so the two must be changed
  // together: 0 is path, 1 is span and 2, the default branch, is message.
  static constexpr json::FieldSpec kFields[] = {{"path"}, {"span"}, {"message"}};
  static constexpr json::RecordSpec kSpec{"struct RelatedLocation", kFields};
  return in.read_record(kSpec, [&](std::size_t field) {
    switch (field) {
      case 0: return in.read_string(location.path);
      case 1: return source::SourceSpan::deserialize(in, location.span);
      default: return in.read_string(location.message);
    }
  });
}

bool TextEdit::deserialize(json::Reader& in, TextEdit& edit) {
  static constexpr json::FieldSpec kFields[] = {{"path"}, {"span"}, {"replacement"}};
  static constexpr json::RecordSpec kSpec{"struct TextEdit", kFields};
  return in.read_record(kSpec, [&](std::size_t field) {
    switch (field) {
      case 0: return in.read_string(edit.path);
      case 1: return source::SourceSpan::deserialize(in, edit.span);
      default: return in.read_string(edit.replacement);
    }
  });
}

bool Fix::deserialize(json::Reader& in, Fix& fix) {
  // The edits may be an empty list but the key must be present, as none of the three fields is
  // marked Defaulted.
  static constexpr json::FieldSpec kFields[] = {{"applicability"}, {"message"}, {"edits"}};
  static constexpr json::RecordSpec kSpec{"struct Fix", kFields};
  return in.read_record(kSpec, [&](std::size_t field) {
    switch (field) {
      case 0: return in.read_unit_enum(fix.applicability);
      case 1: return in.read_string(fix.message);
      default: return read_list(in, fix.edits);
    }
  });
}

bool Diagnostic::deserialize(json::Reader& in, Diagnostic& d) {
  using json::Presence;
  // The index of each entry is its case number in the switch below: 6 is explanation and 11, the
  // default branch, is fix. Inserting a field shifts the cases of those after it.
  static constexpr json::FieldSpec kFields[] = {
      {"rule_id"},
      {"severity"},
      {"confidence"},
      {"path"},
      {"span"},
      {"message"},
      {"explanation", Presence::Defaulted},
      {"related_locations", Presence::Defaulted},
      {"evidence", Presence::Defaulted},
      {"estimated_cost", Presence::Defaulted},
      {"applicable_profiles"},
      {"fix", Presence::Defaulted},
  };
  static constexpr json::RecordSpec kSpec{"struct Diagnostic", kFields};
  // Resets the target so that Defaulted keys left out of the text end as empty or none rather than
  // keeping an earlier value. `byte_path` has no key, so it comes back empty and `file_key` then
  // falls back on the display path.
  d = Diagnostic();
  return in.read_record(kSpec, [&](std::size_t field) {
    switch (field) {
      case 0: return in.read_string(d.rule_id);
      case 1: return in.read_unit_enum(d.severity);
      case 2: return in.read_unit_enum(d.confidence);
      case 3: return in.read_string(d.path);
      case 4: return source::SourceSpan::deserialize(in, d.span);
      case 5: return in.read_string(d.message);
      case 6:
        return read_optional(in, d.explanation, [&](std::string& s) { return in.read_string(s); });
      case 7: return read_list(in, d.related_locations);
      case 8: return read_object(in, d.evidence);
      case 9:
        // Null gives no cost, while a present object, even {}, gives a set optional, so the two
        // stay distinct on a round trip.
        return read_optional(in, d.estimated_cost,
                             [&](json::Object& o) { return read_object(in, o); });
      case 10: return read_strings(in, d.applicable_profiles);
      default: return read_optional(in, d.fix, [&](Fix& f) { return Fix::deserialize(in, f); });
    }
  });
}

Result<std::vector<Diagnostic>, json::Error> diagnostics_from_json(std::string_view text) {
  std::vector<Diagnostic> diagnostics;
  auto read =
      json::read_document(text, [&](json::Reader& in) { return read_list(in, diagnostics); });
  // `diagnostics` may hold the elements read before the error; they are dropped and only the error
  // is returned.
  if (!read.ok()) return make_err(std::move(read).error());
  return diagnostics;
}

}  // namespace vesk::rules
