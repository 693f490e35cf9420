/*
 * Turns the bytes of a patch request into a PatchRequest and tests the form of its values.
 * read_patch_request drives a json::Reader over the outer record and hands the operation member to
 * read_operation, which buffers the members beside the tag as Content trees, since the tag that
 * says how to read them may come last. as_operation and the smaller as_ readers then turn those
 * trees into one alternative of the variant, or give back a bare message that read_operation
 * passes to the reader. Reading settles structure and types; PatchRequest::validate is a separate
 * call, and a request that was read without error may still fail it.
 */
#include "source_bridge/request.hpp"

#include <fmt/core.h>

#include <array>
#include <span>
#include <utility>
#include <vector>

#include "util/json.hpp"

namespace vesk::source_bridge {

namespace json = util::json;

namespace {

// Same order as the alternatives of PatchOperation::value: kind() indexes this table with
// value.index(), and read_operation passes the index found here on to as_operation. A change of
// order in one place alone would tie tags to the wrong operations.
constexpr std::array<std::string_view, 3> kKinds = {
    "replace-literal-argument", "modify-existing-shift", "insert-shift-chain"};

// A JSON value as the operation's members are set aside before the kind is known: unlike a
// json::Value, an object keeps a repeated name, so the variant's record can refuse it.
struct Content {
  // Selects which of scalar, seq and map below carries the value; the other two keep their
  // defaults.
  enum class Shape : std::uint8_t { Scalar, Seq, Map };
  Shape shape = Shape::Scalar;
  json::Value scalar;
  std::vector<Content> seq;
  // Pairs stay in the order of the text, so as_record meets names, and a repeat among them, in
  // reading order.
  std::vector<std::pair<std::string, Content>> map;

  // Made where Content is complete: some compilers refuse the implicit one over the pairs of it.
  Content();
};

Content::Content() = default;

// Peeks past JSON whitespace without moving the reader, so a caller can pick the map, sequence or
// scalar reader by the opening character. At the end of the input the result is -1, which equals
// no character.
int next_byte(const json::Reader& reader) {
  const std::string_view text = reader.text();
  for (std::size_t i = reader.offset(); i < text.size(); ++i) {
    const char c = text[i];
    // The cast keeps bytes above 127 positive: where char is signed, 0xFF would otherwise come out
    // as -1 and pass for the end of the input.
    if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return static_cast<unsigned char>(c);
  }
  return -1;
}

// Containers go through the reader's own map and sequence readers, so nesting counts against
// its depth limit and syntax errors are placed where they occur.
bool read_content(json::Reader& reader, Content& out) {
  const int c = next_byte(reader);
  if (c == '{') {
    out.shape = Content::Shape::Map;
    return reader.read_map([&](std::string&& key) -> bool {
      Content child;
      if (!read_content(reader, child)) return false;
      out.map.emplace_back(std::move(key), std::move(child));
      return true;
    });
  }
  if (c == '[') {
    out.shape = Content::Shape::Seq;
    return reader.read_seq([&]() -> bool {
      Content child;
      if (!read_content(reader, child)) return false;
      out.seq.push_back(std::move(child));
      return true;
    });
  }
  // The end of the input and a malformed start land here too, so the reader words those errors
  // itself.
  return reader.read_value(out.scalar);
}

std::string describe(const Content& c) {
  switch (c.shape) {
    case Content::Shape::Seq: return "sequence";
    case Content::Shape::Map: return "map";
    case Content::Shape::Scalar: break;
  }
  return json::describe(c.scalar);
}

// Readers of set-aside values: nothing on success, else the (unplaced) message.
using Failure = std::optional<std::string>;

Failure as_string(const Content& c, std::string& out) {
  if (c.shape == Content::Shape::Scalar && c.scalar.is_string()) {
    out = *c.scalar.as_string();
    return std::nullopt;
  }
  return json::invalid_type(describe(c), "a string");
}

Failure as_usize(const Content& c, std::uint64_t& out) {
  if (c.shape == Content::Shape::Scalar) {
    if (const std::uint64_t* v = c.scalar.as_unsigned()) {
      out = *v;
      return std::nullopt;
    }
    // A number held as signed has the right type but an unusable value, so it gets invalid_value;
    // a string or a container falls through to invalid_type.
    if (c.scalar.as_signed() != nullptr) return json::invalid_value(describe(c), "usize");
  }
  return json::invalid_type(describe(c), "usize");
}

// A record from a map (undeclared and repeated names refused, the first absent one reported) or
// from a sequence of its values in declared order.
template <typename Field>
Failure as_record(const Content& c, std::string_view expecting,
                  std::span<const std::string_view> names, Field&& field) {
  if (c.shape == Content::Shape::Map) {
    std::vector<bool> seen(names.size(), false);
    for (const auto& [key, value] : c.map) {
      std::size_t index = 0;
      while (index < names.size() && names[index] != key) ++index;
      if (index == names.size()) return json::unknown_field(key, names);
      // Tested before the value is read, so a second "start" stops the record instead of
      // overwriting the first.
      if (seen[index]) return json::duplicate_field(key);
      seen[index] = true;
      if (Failure f = field(index, value)) return f;
    }
    // Absent names are looked for only after the present ones were read without error, and in
    // declared order: a byte range given as {"end": "x"} reports the bad value of end, not the
    // missing start.
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (!seen[i]) return json::missing_field(names[i]);
    }
    return std::nullopt;
  }
  if (c.shape == Content::Shape::Seq) {
    // Position takes the place of the name: [3, 9] read as a byte range gives start 3 and end 9. A
    // short sequence fails at the first index without an element, so [3] reads start and then
    // reports length 1.
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (i >= c.seq.size()) {
        return json::invalid_length(i, json::with_elements(expecting, names.size()));
      }
      if (Failure f = field(i, c.seq[i])) return f;
    }
    // Surplus elements are tested last, so a bad value among the declared ones is reported ahead
    // of the length. The length given is the whole one: 3 for [3, 9, 12].
    if (c.seq.size() > names.size()) {
      return json::invalid_length(
          c.seq.size(), names.size() == 1
                            ? std::string("1 element in sequence")
                            : fmt::format("{} elements in sequence", names.size()));
    }
    return std::nullopt;
  }
  return json::invalid_type(describe(c), expecting);
}

// The index refers to kNames whether the value came as a map or as a sequence, so 0 is start in
// both. A start beyond end is accepted here and left to validate.
Failure as_byte_range(const Content& c, ByteRange& out) {
  static constexpr std::array<std::string_view, 2> kNames = {"start", "end"};
  return as_record(c, "struct ByteRange", kNames, [&](std::size_t i, const Content& v) {
    return as_usize(v, i == 0 ? out.start : out.end);
  });
}

Failure as_anchor(const Content& c, RequestAnchor& out) {
  static constexpr std::array<std::string_view, 3> kNames = {"path", "raw_content_hash",
                                                             "utf8_byte_range"};
  return as_record(c, "struct RequestAnchor", kNames, [&](std::size_t i, const Content& v) {
    // Case numbers are positions in kNames. The default stands for the last name, as as_record
    // passes no index beyond the table.
    switch (i) {
      case 0: return as_string(v, out.path);
      case 1: return as_string(v, out.raw_content_hash);
      default: return as_byte_range(v, out.utf8_byte_range);
    }
  });
}

// Untagged: the position form first, then the keyword form; one message for every miss.
Failure as_selector(const Content& c, ArgumentSelector& out) {
  // Exactly one member is required, so a map with both forms, an extra name or a repeated name is
  // a miss, and so is a sequence, which as_record would have taken. On a miss out is left
  // untouched.
  if (c.shape == Content::Shape::Map && c.map.size() == 1) {
    const auto& [key, value] = c.map.front();
    if (value.shape == Content::Shape::Scalar) {
      if (key == "position" && value.scalar.as_unsigned() != nullptr) {
        out.value = ArgumentSelector::Position{*value.scalar.as_unsigned()};
        return std::nullopt;
      }
      if (key == "keyword" && value.scalar.is_string()) {
        out.value = ArgumentSelector::Keyword{*value.scalar.as_string()};
        return std::nullopt;
      }
    }
  }
  return std::string("data did not match any variant of untagged enum ArgumentSelector");
}

// Reads into locals and assigns out.value only on success, so a failure leaves out as it was. The
// kind must be an index into kKinds; after 0 and 1, any other value is treated as 2.
Failure as_operation(const Content& members, std::size_t kind, PatchOperation& out) {
  if (kind == 0) {
    static constexpr std::array<std::string_view, 3> kNames = {"call", "argument", "replacement"};
    PatchOperation::ReplaceLiteralArgument op;
    Failure f = as_record(members, "struct variant PatchOperation::ReplaceLiteralArgument", kNames,
                          [&](std::size_t i, const Content& v) {
                            switch (i) {
                              case 0: return as_anchor(v, op.call);
                              case 1: return as_selector(v, op.argument);
                              default: return as_string(v, op.replacement);
                            }
                          });
    if (!f) out.value = std::move(op);
    return f;
  }
  // Both shift operations have this one member, so they share a reader and differ only in the
  // record name used for messages and in the alternative built.
  static constexpr std::array<std::string_view, 1> kNames = {"argument"};
  std::string argument;
  Failure f = as_record(members,
                        kind == 1 ? "struct variant PatchOperation::ModifyExistingShift"
                                  : "struct variant PatchOperation::InsertShiftChain",
                        kNames, [&](std::size_t, const Content& v) { return as_string(v, argument); });
  if (f) return f;
  if (kind == 1) {
    out.value = PatchOperation::ModifyExistingShift{std::move(argument)};
  } else {
    out.value = PatchOperation::InsertShiftChain{std::move(argument)};
  }
  return std::nullopt;
}

// The operation is tagged by its member "kind", which may stand anywhere: the other members are
// set aside and read as the variant's record once the whole value is read. Their errors are
// left unplaced, so the enclosing request places them after the operation value.
bool read_operation(json::Reader& reader, PatchOperation& out) {
  const int c = next_byte(reader);
  // Empty until the tag has been read. The duplicate test, the sequence form and the final
  // missing-tag test all depend on that.
  std::optional<std::size_t> kind;
  Content members;
  // The tag is judged where it stands, before the other members are read.
  auto read_kind = [&]() -> bool {
    // A tag that is not a string is still read to its end, so the message can describe what stood
    // there.
    if (next_byte(reader) != '"') {
      Content value;
      if (!read_content(reader, value)) return false;
      return reader.fail_here(json::invalid_type(describe(value), "variant identifier"));
    }
    std::string name;
    if (!reader.read_string(name)) return false;
    for (std::size_t i = 0; i < kKinds.size(); ++i) {
      if (kKinds[i] == name) {
        kind = i;
        return true;
      }
    }
    return reader.fail_here(json::unknown_variant(name, kKinds));
  };
  if (c == '{') {
    members.shape = Content::Shape::Map;
    const bool ok = reader.read_map([&](std::string&& key) -> bool {
      if (key == "kind") {
        // The tag is not stored in members, so as_record could not notice a repeat; it has to be
        // caught here.
        if (kind) return reader.fail(json::duplicate_field("kind"));
        return read_kind();
      }
      Content child;
      if (!read_content(reader, child)) return false;
      members.map.emplace_back(std::move(key), std::move(child));
      return true;
    });
    if (!ok) return false;
  } else if (c == '[') {
    members.shape = Content::Shape::Seq;
    const bool ok = reader.read_seq([&]() -> bool {
      // In the sequence form the first element is the tag and the rest are the members in declared
      // order: ["modify-existing-shift", "x"] leaves one element, the argument.
      if (!kind) return read_kind();
      Content child;
      if (!read_content(reader, child)) return false;
      members.seq.push_back(std::move(child));
      return true;
    });
    if (!ok) return false;
  } else {
    Content value;
    if (!read_content(reader, value)) return false;
    return reader.fail_here(
        json::invalid_type(describe(value), "internally tagged enum PatchOperation"));
  }
  // Reached by a map without the tag and by an empty sequence. The buffered members have not been
  // judged yet, so a missing tag is reported ahead of an undeclared name among them.
  if (!kind) return reader.fail_here(json::missing_field("kind"));
  if (Failure f = as_operation(members, *kind, out)) return reader.fail(std::move(*f));
  return true;
}

// True for an empty text; is_prefixed_digest fixes the length before it asks.
bool is_lower_hex(std::string_view text) {
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// `prefix` followed by exactly 64 lower-case hexadecimal digits.
bool is_prefixed_digest(std::string_view text, std::string_view prefix) {
  // The size test fixes the remainder at 64 characters, which is_lower_hex alone would not: with
  // "sha256:" the whole text must be 7 + 64 = 71 bytes long.
  return text.size() == prefix.size() + 64 && text.starts_with(prefix) &&
         is_lower_hex(text.substr(prefix.size()));
}

// Plain ranges rather than std::isalpha, so the locale has no say and a byte above 127 is simply
// not a letter.
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// ASCII only: a name Python would accept with other letters is still refused.
bool is_ascii_identifier(std::string_view text) {
  if (text.empty() || !(text.front() == '_' || is_ascii_letter(text.front()))) return false;
  for (const char c : text.substr(1)) {
    if (!(c == '_' || is_ascii_letter(c) || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

}  // namespace

// Relies on the variant and kKinds sharing one order. A default-made operation holds the first
// alternative and so answers "replace-literal-argument".
std::string_view PatchOperation::kind() const { return kKinds[value.index()]; }

// The pointer leads into this operation and holds only while the operation lives and keeps its
// alternative.
const std::string* PatchOperation::shift_argument() const {
  if (const auto* op = std::get_if<ModifyExistingShift>(&value)) return &op->argument;
  if (const auto* op = std::get_if<InsertShiftChain>(&value)) return &op->argument;
  return nullptr;
}

// Stops at the first failed test, so a request with several faults yields one message. The
// messages are string literals and outlive the request. Whether the IDs exist in a snapshot is not
// asked here; resolve_request looks them up.
std::optional<std::string_view> PatchRequest::validate() const {
  if (schema_version != 0) return "schema_version must be 0";
  if (!is_prefixed_digest(snapshot_id, "snapshot:sf0:")) {
    return "snapshot_id is not a StaticFacts v0 snapshot ID";
  }
  if (!is_prefixed_digest(target_id, "scene:sf0:") && !is_prefixed_digest(target_id, "play:sf0:") &&
      !is_prefixed_digest(target_id, "object:sf0:")) {
    return "target_id is not a StaticFacts v0 entity ID";
  }
  // Both shift operations end inside this branch, as they carry no anchor or selector. That leaves
  // one alternative, so the std::get below cannot throw.
  if (const std::string* argument = operation.shift_argument()) {
    if (argument->empty()) return "shift argument must not be empty";
    return std::nullopt;
  }
  const auto& op = std::get<PatchOperation::ReplaceLiteralArgument>(operation.value);
  if (op.call.path.empty()) return "call path must not be empty";
  if (!is_prefixed_digest(op.call.raw_content_hash, "sha256:")) {
    return "call raw_content_hash is not a lowercase SHA-256";
  }
  // Equal bounds pass: 5 to 5 is accepted, 6 to 5 is not.
  if (op.call.utf8_byte_range.start > op.call.utf8_byte_range.end) {
    return "call byte range start exceeds end";
  }
  if (op.replacement.empty()) return "replacement must not be empty";
  // A position needs no form test, as any unsigned number is well formed; resolve_replace compares
  // it with the call's positional arguments.
  if (const auto* keyword = std::get_if<ArgumentSelector::Keyword>(&op.argument.value)) {
    if (!is_ascii_identifier(keyword->keyword)) return "keyword is not a Python identifier";
  }
  return std::nullopt;
}

Result<PatchRequest, std::string> read_patch_request(std::string_view bytes) {
  // The switch in the reader below goes by index into this list, so the two must change together.
  static constexpr json::FieldSpec kFields[] = {
      {"schema_version"}, {"snapshot_id"}, {"target_id"}, {"operation"}};
  static constexpr json::RecordSpec kRecord{"struct PatchRequest", kFields,
                                            json::UnknownKeys::Refuse, true};
  PatchRequest request;
  auto read = json::read_document(bytes, [&](json::Reader& reader) {
    return reader.read_record(kRecord, [&](std::size_t i) -> bool {
      switch (i) {
        // The number is not judged here: a version other than 0 is left for validate to refuse.
        case 0: return reader.read_u8(request.schema_version);
        case 1: return reader.read_string(request.snapshot_id);
        case 2: return reader.read_string(request.target_id);
        default: return read_operation(reader, request.operation);
      }
    });
  });
  if (!read.ok()) return make_err(read.error().to_string());
  return request;
}

}  // namespace vesk::source_bridge
