/*
 * Builds the small JSON records that facts about a program are written as: anchors that tie a
 * record to a byte range of a file, facts with a status, and the risk and frontier records stored
 * in tables. Builders nest: an anchor goes into a reason, the reason into an unknown fact, and the
 * finished value goes back to the caller. Anchors are also flattened into a list that is used to
 * derive entity IDs, so a change to an anchor's members or their order also changes IDs. The
 * functions keep no state between calls; only the two table functions write to something the
 * caller owns.
 */
#include "static_facts/facts.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "source/source_file.hpp"
#include "static_facts/orders.hpp"
#include "util/invariant.hpp"

namespace vesk::static_facts {

// Each list element is const, yet its value can be moved out because that member is mutable, so a
// field list is spent after one call. If a key occurs twice, the later value replaces the earlier
// one.
json::Value object(std::initializer_list<Field> fields) {
  json::Object out;
  out.reserve(fields.size());
  for (const Field& field : fields)
    out.insert_or_assign(std::string(field.key), std::move(field.value));
  return out;
}

namespace {

json::Value position(const source::SourcePosition& p) {
  return object({{"line", json::Value(p.line)}, {"column", json::Value(p.column)}});
}

// Clamps the site to the decoded text before asking for line and column, so the positions always
// match the byte range written beside them. The start is capped at the text length, and the end is
// capped the same way and then raised to at least the start. With 10 bytes of text, a site of 12
// to 15 becomes 10 to 10, and a site of 8 to 4 becomes 8 to 8.
json::Value anchor_of(const source::SourceFile& file, const std::string& raw_content_hash,
                      const AllocationSite& site) {
  const std::uint64_t length = file.text.size();
  const std::uint64_t s = std::min<std::uint64_t>(site.start, length);
  const std::uint64_t e = std::max(std::min<std::uint64_t>(site.end, length), s);
  return object({
      {"path", json::Value(file.display_path)},
      {"raw_content_hash", json::Value(raw_content_hash)},
      {"encoding", json::Value(file.encoding)},
      {"byte_order_mark", json::Value(file.byte_order_mark)},
      {"utf8_byte_range", object({{"start", json::Value(s)}, {"end", json::Value(e)}})},
      {"unicode_span",
       object({{"start", position(file.position_at(s))}, {"end", position(file.position_at(e))}})},
  });
}

// A file ID is an index into the manager's file list; the assertion states that precondition ahead
// of the indexing.
const source::SourceFile& file_of(const source::SourceManager& sources, source::FileId id) {
  VESK_ASSERT(id < sources.files.size(), "source site names a file outside the SourceManager");
  return sources.files[id];
}

// Walks down nested objects one key at a time and gives null as soon as a step is missing or is
// not an object. The result points into the given value, so it must not outlive it.
const json::Value* path_in(const json::Value& v, std::initializer_list<std::string_view> keys) {
  const json::Value* at = &v;
  for (std::string_view key : keys) {
    if (at == nullptr || !at->is_object()) return nullptr;
    at = at->get(key);
  }
  return at;
}

json::Value reasons_of(json::Value reason) {
  json::Array reasons;
  reasons.push_back(std::move(reason));
  return reasons;
}

}  // namespace

// Takes the hash from the context, whereas source_anchor takes it from the raw snapshots; both use
// the same anchor layout.
json::Value file_source_anchor(const SourceContext& context, const AllocationSite& site) {
  const source::SourceFile& file = file_of(context.sources, site.file);
  return anchor_of(file, hashes_of(context.hashes, site.file).raw_content_hash, site);
}

json::Value source_anchor(const source::SourceManager& sources,
                          const std::vector<RawSourceSnapshot>& raw_sources,
                          const AllocationSite& site) {
  // The same file ID indexes both lists, so equal sizes let the bounds check in file_of cover the
  // raw snapshot too.
  VESK_ASSERT(sources.files.size() == raw_sources.size(),
              "raw source snapshot must align with SourceManager");
  const source::SourceFile& file = file_of(sources, site.file);
  return anchor_of(file, raw_sources[site.file].raw_content_hash, site);
}

AllocationSite file_start(source::FileId file) { return AllocationSite{file, 0, 0}; }

// The elements are known by position alone, so a missing member leaves a null in its place instead
// of shifting the rest. Reordering, adding or dropping a line below would change every ID derived
// from an anchor. A value that is not an object gives ten nulls.
json::Value anchor_identity(const json::Value& anchor) {
  json::Array out;
  out.reserve(10);
  const auto copy = [&](std::initializer_list<std::string_view> keys) {
    const json::Value* v = path_in(anchor, keys);
    out.push_back(v != nullptr ? *v : json::Value());
  };
  copy({"path"});
  copy({"raw_content_hash"});
  copy({"encoding"});
  copy({"byte_order_mark"});
  copy({"utf8_byte_range", "start"});
  copy({"utf8_byte_range", "end"});
  copy({"unicode_span", "start", "line"});
  copy({"unicode_span", "start", "column"});
  copy({"unicode_span", "end", "line"});
  copy({"unicode_span", "end", "column"});
  return out;
}

// An absent option leaves its key out, while a present but empty ID list is still written as an
// empty list. The IDs are sorted in this function's own copy, so callers may pass them in any
// order.
json::Value unknown_reason(std::string_view kind, std::optional<json::Value> anchor,
                           std::optional<IdList> related, std::optional<std::string> detail) {
  json::Object reason;
  reason.insert_or_assign("kind", json::Value(kind));
  if (anchor) reason.insert_or_assign("anchor", std::move(*anchor));
  if (related) {
    sorted_set(*related);
    reason.insert_or_assign("related_entity_ids", text_array(*related));
  }
  if (detail) reason.insert_or_assign("detail", json::Value(std::move(*detail)));
  return reason;
}

// The ID list is not optional here, so the reason always carries "related_entity_ids", even when
// there are none.
json::Value unknown_fact(std::string_view kind, std::optional<json::Value> anchor, IdList related) {
  return object({{"status", json::Value("unknown")},
                 {"reasons", reasons_of(unknown_reason(kind, std::move(anchor), std::move(related),
                                                       std::nullopt))}});
}

// The anchor and IDs are copied for each code because each reason owns its members. Repeated codes
// are kept, and an empty code list gives an unknown fact with an empty reason list.
json::Value unknown_fact_for_kinds(const std::vector<std::string>& codes,
                                   const std::optional<json::Value>& anchor,
                                   const std::optional<IdList>& related) {
  json::Array reasons;
  for (const std::string& code : codes) {
    reasons.push_back(unknown_reason(code, anchor, related, std::nullopt));
  }
  return object({{"status", json::Value("unknown")}, {"reasons", std::move(reasons)}});
}

json::Value known_yes_no(bool yes) {
  return object({{"status", json::Value("known")}, {"value", json::Value(yes ? "yes" : "no")}});
}

json::Value known_presence(bool present) {
  return object(
      {{"status", json::Value("known")}, {"value", json::Value(present ? "present" : "absent")}});
}

// The code, anchor and IDs matter only for Maybe; a settled value is written without any reason.
json::Value tri_state_fact(TriState value, std::string_view code, const json::Value& anchor,
                           IdList related) {
  if (value == TriState::Maybe) return unknown_fact(code, anchor, std::move(related));
  return known_yes_no(value == TriState::Yes);
}

json::Value presence_fact(Presence value, const json::Value& anchor, IdList related) {
  if (value == Presence::Maybe) {
    return unknown_fact("unsupported-semantics", anchor, std::move(related));
  }
  return known_presence(value == Presence::Present);
}

json::Value presence_fact(TriState value, const json::Value& anchor, IdList related) {
  if (value == TriState::Maybe) {
    return unknown_fact("unsupported-semantics", anchor, std::move(related));
  }
  return known_presence(value == TriState::Yes);
}

// When the set is not known, its names are not consulted: the candidate list is written empty and
// the owner is the one related ID.
json::Value kind_set_fact(const semantic::summaries::KindSet& kinds, const json::Value& anchor,
                          const std::string& owner_id) {
  if (!kinds.is_known()) {
    return unknown_with_candidates({}, "unsupported-semantics", anchor, IdList{owner_id});
  }
  return known_list("values", kinds.names());
}

// Tries the forms in order: symbol, exact number, interval, and at last unknown with one reason
// per code. Integers stay integers in the output instead of passing through a double.
json::Value num_fact(const Num& value, const std::vector<std::string>& codes,
                     const std::optional<json::Value>& anchor,
                     const std::optional<IdList>& related) {
  // JSON has no infinity or NaN, so a bound with such a value is treated as no bound at all.
  const auto finite = [](std::optional<double> v) {
    return v && std::isfinite(*v) ? v : std::nullopt;
  };
  if (value.is_symbol()) {
    return object(
        {{"status", json::Value("symbolic")}, {"name", json::Value(value.symbol_text())}});
  }
  if (value.is_exact()) {
    const semantic::heap::Scalar s = value.scalar();
    if (s.is_int()) {
      return object({{"status", json::Value("exact")}, {"value", json::Value(s.int_value())}});
    }
    // An exact infinity or NaN is not returned here; it goes on to the checks below and can end as
    // an unknown fact.
    if (std::isfinite(s.to_double())) {
      return object({{"status", json::Value("exact")}, {"value", json::Value(s.to_double())}});
    }
  }
  if (value.is_interval()) {
    const auto lo = finite(value.lo());
    const auto hi = finite(value.hi());
    // One finite bound is enough, and the other key is then left out: 0 to infinity is written
    // with "lower_inclusive" 0 and no upper key. With no finite bound the interval says nothing,
    // and the result is unknown.
    if (lo || hi) {
      json::Object out;
      out.insert_or_assign("status", json::Value("interval"));
      if (lo) out.insert_or_assign("lower_inclusive", json::Value(*lo));
      if (hi) out.insert_or_assign("upper_inclusive", json::Value(*hi));
      return out;
    }
  }
  return unknown_fact_for_kinds(codes, anchor, related);
}

json::Value unknown_with_candidates(IdList candidates, std::string_view kind,
                                    std::optional<json::Value> anchor,
                                    std::optional<IdList> related,
                                    std::optional<std::string> detail,
                                    std::string_view candidates_key) {
  sorted_set(candidates);
  return object({{"status", json::Value("unknown")},
                 {candidates_key, text_array(candidates)},
                 {"reasons", reasons_of(unknown_reason(kind, std::move(anchor), std::move(related),
                                                       std::move(detail)))}});
}

// The entries keep the order they are given in; unlike candidates, they are not sorted here.
json::Value unknown_with_entries(json::Array entries, std::string_view kind,
                                 std::optional<json::Value> anchor, std::optional<IdList> related) {
  return object({{"status", json::Value("unknown")},
                 {"entries", std::move(entries)},
                 {"reasons", reasons_of(unknown_reason(kind, std::move(anchor), std::move(related),
                                                       std::nullopt))}});
}

json::Value unknown_write_channels(IdList known_channels, std::string_view kind,
                                   std::optional<json::Value> anchor,
                                   std::optional<IdList> related) {
  return object({{"status", json::Value("unknown")},
                 {"known_channels", text_array(known_channels)},
                 {"reasons", reasons_of(unknown_reason(kind, std::move(anchor), std::move(related),
                                                       std::nullopt))}});
}

json::Value known_list(std::string_view key, const IdList& values) {
  return object({{"status", json::Value("known")}, {key, text_array(values)}});
}

// MaybeMany leaves the switch for the final return, which also answers for a value outside the
// enumerators, so the function always returns a word.
std::string_view cardinality_word(Cardinality cardinality) {
  switch (cardinality) {
    case Cardinality::Singleton: return "singleton";
    case Cardinality::Many: return "many";
    case Cardinality::MaybeMany: break;
  }
  return "maybe-many";
}

// Zero and negative counts also read as "singleton", since the test is for fewer than two. Integer
// 1 gives "singleton" and 2 gives "many"; a real 1.5 gives "many", as real numbers are split at
// 1.0. A value that is neither exact nor an interval gives "maybe-many".
std::string_view repetitions_word(const Num& repetitions) {
  if (repetitions.is_exact()) {
    const semantic::heap::Scalar s = repetitions.scalar();
    if (s.is_int()) return s.int_value() < 2 ? "singleton" : "many";
    const double x = s.to_double();
    return x <= 1.0 ? "singleton" : "many";  // NaN compares false: "many"
  }
  if (repetitions.is_interval()) {
    const auto lo = repetitions.lo();
    const auto hi = repetitions.hi();
    // Both bounds must be present and above 1 for "many": 2 to 5 is "many", 0 to 1 is "singleton",
    // and 1 to 3 falls through to "maybe-many". A lower bound of 2 without an upper one is
    // "maybe-many" too.
    if (lo && hi && *lo > 1.0 && *hi > 1.0) return "many";
    if (hi && *hi <= 1.0) return "singleton";
  }
  return "maybe-many";
}

std::string_view channel_name(semantic::summaries::Channel channel) {
  using semantic::summaries::Channel;
  switch (channel) {
    case Channel::Points: return "points";
    case Channel::Style: return "style";
    case Channel::Opacity: return "opacity";
    case Channel::Membership: return "membership";
    case Channel::CameraState: break;
  }
  return "camera-state";
}

// The related IDs are sorted before the ID is made, so their order and repeats do not affect it.
// Certainty and profiles are not part of the ID: a second risk that differs only in those is taken
// as the same one, and its values are dropped.
void add_risk(EntityTable& risks, const std::string& snapshot_id, std::string_view kind,
              std::string_view certainty, json::Value anchor, IdList related,
              const IdList& applicable_profiles) {
  sorted_set(related);
  std::string id = entity_id("risk", {json::Value(snapshot_id), json::Value(kind),
                                      anchor_identity(anchor), text_array(related)});
  // Leaves early to spare building a record whose ID is already found.
  if (risks.find_held(id) != nullptr) return;
  json::Value record = object({
      {"id", json::Value(id)},
      {"kind", json::Value(kind)},
      {"certainty", json::Value(certainty)},
      {"anchor", std::move(anchor)},
      {"related_entity_ids", text_array(related)},
      {"applicable_profiles", text_array(applicable_profiles)},
  });
  risks.add(std::move(id), std::move(record));
}

// A missing anchor enters the ID as a single null, not as a list of ten. The related IDs are used
// as they come, so an unsorted list would give a different ID for the same set.
std::string frontier_id(const std::string& snapshot_id, std::string_view kind,
                        const json::Value* anchor, const IdList& related) {
  return entity_id("frontier", {json::Value(snapshot_id), json::Value(kind),
                                anchor != nullptr ? anchor_identity(*anchor) : json::Value(),
                                text_array(related)});
}

// Reasons are not part of the ID, so calls that differ only in their reasons meet under one ID.
// For that reason there is no early return as in add_risk: the new reasons must still reach the
// table to be merged.
void add_frontier(EntityTable& frontiers, const std::string& snapshot_id, std::string_view kind,
                  std::optional<json::Value> anchor, IdList related, json::Array reasons) {
  sorted_set(related);
  canonical_set(reasons);
  // The ID must be made before the anchor is moved into the record below, because it reads the
  // anchor through a pointer.
  std::string id = frontier_id(snapshot_id, kind, anchor ? &*anchor : nullptr, related);
  json::Object record;
  record.insert_or_assign("id", json::Value(id));
  record.insert_or_assign("kind", json::Value(kind));
  if (anchor) record.insert_or_assign("anchor", std::move(*anchor));
  record.insert_or_assign("related_entity_ids", text_array(related));
  record.insert_or_assign("reasons", std::move(reasons));
  frontiers.add(std::move(id), std::move(record));
}

// A null code and a code that is not in the table both give "unsupported-semantics". For example,
// "loop-widening" gives "cardinality".
std::string_view frontier_reason_name(const std::string* code) {
  struct Entry {
    std::string_view code;
    std::string_view kind;
  };
  // The views refer to string literals, so the returned name stays valid after the call. A new
  // reason code needs a row here, or it is reported under the fallback kind.
  static constexpr Entry kTable[] = {
      {"parse-error", "source"},
      {"decode-error", "source"},
      {"unsupported-syntax", "source"},
      {"branch-join", "control-flow"},
      {"loop-widening", "cardinality"},
      {"unknown-cardinality", "cardinality"},
      {"star-arguments", "call-resolution"},
      {"dynamic-call-target", "call-resolution"},
      {"unresolved-name", "name-resolution"},
      {"unresolved-import", "name-resolution"},
      {"dynamic-attribute", "name-resolution"},
      {"inline-depth-cap", "helper-expansion"},
      {"recursive-summary", "helper-expansion"},
      {"unavailable-definition", "helper-expansion"},
      {"unknown-render-order", "render-order"},
      {"unknown-write-channel", "write-channel"},
      {"unknown-animation-target", "animation-target"},
  };
  if (code != nullptr) {
    for (const Entry& e : kTable) {
      if (e.code == *code) return e.kind;
    }
  }
  return "unsupported-semantics";
}

}  // namespace vesk::static_facts
