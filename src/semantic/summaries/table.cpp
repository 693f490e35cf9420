/*
 * Builds the event lists of method summaries and turns whole summary tables into JSON and back. An
 * event list is a shared persistent list plus two cached counts, one for the run at its front and
 * one for the run at its back; the constructor and `suffix` keep them up to date without walking
 * the shared part. The JSON half pairs an `encode` with a `decode` for each record, both driven by
 * the same traits, so the two directions agree on names and order. The cached counts are not part
 * of the document: reading events passes them through the constructor, which counts again.
 */
#include "semantic/summaries/table.hpp"

#include <algorithm>
#include <string_view>
#include <utility>

namespace vesk::semantic::summaries {

using heap::decode;
using heap::encode;

namespace {

using json::FieldSpec;
using json::RecordSpec;

// Indexed like `ReturnValue::Kind`, as `kReturnShapes` is too. `decode` tests the positions as
// numbers (0 for the receiver, 1 for a parameter), so a reordering has to be made in all of them.
constexpr std::string_view kReturnNames[] = {"SelfValue", "Param", "Fresh", "Unknown"};
constexpr json::VariantShape kReturnShapes[] = {
    json::VariantShape::Unit, json::VariantShape::Newtype, json::VariantShape::Newtype,
    json::VariantShape::Unit};

// The `file` of a summary: an unsigned machine word, named so in the reader's messages.
struct FileField {
  // `encode` reads through `in` and `decode` writes through `out`. A field made from a const
  // summary has a null `out`, so it can only be encoded.
  const std::optional<FileId>* in = nullptr;
  std::optional<FileId>* out = nullptr;
};

void encode(json::Writer& w, const FileField& f) {
  if (*f.in) {
    w.unsigned_int(**f.in);
  } else {
    w.null();
  }
}

bool decode(json::Reader& r, FileField& f) {
  bool present = false;
  if (!r.read_option(present)) return false;
  // A null leaves the target as it was, which is empty in a freshly made summary.
  if (!present) return true;
  FileId file = 0;
  if (!r.read_usize(file)) return false;
  *f.out = file;
  return true;
}

FileField file_field(const std::optional<FileId>& v) { return {&v, nullptr}; }
FileField file_field(std::optional<FileId>& v) { return {&v, &v}; }

struct ReturnFactTraits {
  // Names and members are matched by position alone, here and in the traits below: the order in
  // `kFields` has to be the order in `tie`.
  static constexpr FieldSpec kFields[] = {
      {"returns_mobject"}, {"has_bare_return_path"}, {"has_no_return_path"}};
  static constexpr RecordSpec kSpec{"struct ReturnFact", kFields};
  static auto tie(auto& f) {
    return std::tie(f.returns_mobject, f.has_bare_return_path, f.has_no_return_path);
  }
};

struct EventTraits {
  static constexpr FieldSpec kFields[] = {
      {"certainty"}, {"in_loop"}, {"in_definite_loop"}, {"site"}, {"effect"}};
  static constexpr RecordSpec kSpec{"struct SummaryEvent", kFields};
  static auto tie(auto& e) {
    return std::tie(e.certainty, e.in_loop, e.in_definite_loop, e.site, e.effect);
  }
};

struct PlayTraits {
  static constexpr FieldSpec kFields[] = {{"site"},
                                          {"kind"},
                                          {"duration"},
                                          {"animation_sites"},
                                          {"has_stop_condition"},
                                          {"may_stop"},
                                          {"frozen_frame", json::Presence::Optional},
                                          {"star_args"},
                                          {"certainty"}};
  static constexpr RecordSpec kSpec{"struct SummaryPlay", kFields};
  static auto tie(auto& p) {
    return std::tie(p.site, p.kind, p.duration, p.animation_sites, p.has_stop_condition,
                    p.may_stop, p.frozen_frame, p.star_args, p.certainty);
  }
};

struct SummaryTraits {
  static constexpr FieldSpec kFields[] = {{"qualified_name"}, {"file", json::Presence::Optional},
                                          {"params"},         {"events"},
                                          {"plays"},          {"returns"},
                                          {"return_fact"},    {"converged"}};
  static constexpr RecordSpec kSpec{"struct MethodSummary", kFields};
  static auto tie(auto& s) {
    // `std::tie` takes only lvalues, and `file_field` returns a temporary, so the tuple type is
    // spelled out: `FileField` is held by value, and the doubled parentheses make every other
    // element a reference to the summary's member.
    return std::tuple<decltype((s.qualified_name)), FileField, decltype((s.params)),
                      decltype((s.events)), decltype((s.plays)), decltype((s.returns)),
                      decltype((s.return_fact)), decltype((s.converged))>(
        s.qualified_name, file_field(s.file), s.params, s.events, s.plays, s.returns, s.return_fact,
        s.converged);
  }
};

constexpr FieldSpec kTableFields[] = {{"summaries"}};
constexpr RecordSpec kTableSpec{"struct SummaryTable", kTableFields};

}  // namespace

bool adds_nothing(const SummaryEvent& event) {
  const auto* add = std::get_if<SummaryEffect::SceneAdd>(&event.effect.value);
  return add != nullptr && add->objects.empty();
}

bool repeatable(const SummaryEvent& event) {
  if (std::holds_alternative<SummaryEffect::Mutate>(event.effect.value)) return true;
  const auto* mutation = std::get_if<SummaryEffect::UnknownMutation>(&event.effect.value);
  return mutation != nullptr && !mutation->includes_scene;
}

bool repeats(const SummaryEvent& a, const SummaryEvent& b) {
  // Testing `a` alone is enough, because equal effects make `b` repeatable as well.
  return repeatable(a) && a.effect == b.effect && a.certainty == b.certainty &&
         a.in_loop == b.in_loop && a.in_definite_loop == b.in_definite_loop;
}

SummaryEventList::SummaryEventList(std::vector<SummaryEvent> events, SummaryEventList tail)
    : tail_(tail.tail_), head_(tail.head_) {
  // The uniform tail grows into `events` only where it covers all of `tail`.
  if (tail_.count == tail.size()) {
    // Walks backwards from the join, since the run has to stay unbroken up to the end of the list.
    // With events [X, N, N] before a tail of three N that all add nothing and share their flags,
    // the count goes from 3 to 5 and stops at X. An empty tail passes the test above too (0 == 0),
    // so a new list is counted the same way.
    for (auto it = events.rbegin(); it != events.rend(); ++it) {
      if (!adds_nothing(*it)) break;
      if (tail_.count == 0) {
        // The last event sets the flags that the earlier ones must match; it is counted by the
        // increment below.
        tail_ = Tail{0, it->certainty, it->in_loop, it->in_definite_loop};
      } else if (it->certainty != tail_.certainty || it->in_loop != tail_.in_loop ||
                 it->in_definite_loop != tail_.in_definite_loop) {
        break;
      }
      ++tail_.count;
    }
  }
  // The repeated head reaches into `tail` only where it covers all of `events`.
  std::size_t head = 0;
  if (!events.empty() && repeatable(events.front())) {
    while (head < events.size() && repeats(events.front(), events[head])) ++head;
  }
  const bool own = !events.empty();
  // Has to be decided before the next statement, which moves both `events` and the tail's nodes
  // away. The test of the tail's count also guarantees that `tail.front()` exists.
  const bool joins_tail = head != 0 && head == events.size() && tail.head_.count != 0 &&
                          repeats(events.front(), tail.front());
  list_ = util::PersistentList<SummaryEvent>::concat(std::move(events), std::move(tail.list_));
  if (joins_tail) {
    // `head_` was copied from `tail`, so its `after` already points past the run in the shared
    // nodes. Two new repeats before a head of three give five.
    head_.count += head;
  } else if (own) {
    // The run ends inside `events` or at the join, so `after` is found by stepping over `head`
    // nodes. With no new events neither branch runs and the tail's head stays valid.
    head_ = Head{head, list_.begin()};
    for (std::size_t i = 0; i < head; ++i) ++head_.after;
  }
}

const SummaryEvent& SummaryEventList::back() const {
  auto last = list_.begin();
  for (auto it = last; it != list_.end(); ++it) last = it;
  // The list must not be empty: otherwise `last` is still the end iterator.
  return *last;
}

void SummaryEventList::push_back(SummaryEvent event) {
  // Nodes are immutable, so the list is rebuilt from a copy, and both counts are taken afresh.
  // Appending n events one by one therefore copies on the order of n squared.
  std::vector<SummaryEvent> events(begin(), end());
  events.push_back(std::move(event));
  *this = SummaryEventList(std::move(events));
}

SummaryEventList SummaryEventList::suffix(const_iterator at, std::size_t remaining) const {
  SummaryEventList out;
  out.list_ = list_.suffix(at);
  out.tail_ = tail_;
  // `remaining` must be the number of events from `at` on; it is not checked. A tail of 3 cut to
  // the last 2 events counts 2. Dropping 1 event from a head of 3 leaves 2, with the same `after`.
  out.tail_.count = std::min(tail_.count, remaining);
  // Past the repeated head, a suffix counts none.
  if (const std::size_t skipped = size() - remaining; skipped < head_.count)
    out.head_ = Head{head_.count - skipped, head_.after};
  return out;
}

MethodSummary MethodSummary::default_for(std::string qualified_name) {
  MethodSummary out;
  out.qualified_name = std::move(qualified_name);
  return out;
}

const MethodSummary* SummaryTable::find(std::string_view qualified_name) const {
  // The map's transparent comparator allows the lookup without building a string. The pointer
  // stays good while other names are inserted, but inserting the same name overwrites what it
  // points to.
  auto it = summaries.find(qualified_name);
  return it == summaries.end() ? nullptr : &it->second;
}

void SummaryTable::insert(MethodSummary summary) {
  // The name is copied because the summary, moved in the next statement, keeps its own.
  std::string key = summary.qualified_name;
  summaries.insert_or_assign(std::move(key), std::move(summary));
}

std::string SummaryTable::serialize() const { return to_json(*this); }

Result<SummaryTable, json::Error> SummaryTable::parse(std::string_view text) {
  return from_json<SummaryTable>(text);
}

void encode(json::Writer& w, const ReturnValue& v) {
  switch (v.kind()) {
    case ReturnValue::Kind::SelfValue: w.string("SelfValue"); return;
    case ReturnValue::Kind::Param: encode_variant(w, "Param", v.param_index()); return;
    case ReturnValue::Kind::Fresh: encode_variant(w, "Fresh", v.site()); return;
    case ReturnValue::Kind::Unknown: w.string("Unknown"); return;
  }
}

bool decode(json::Reader& r, ReturnValue& out) {
  std::size_t variant = 0;
  // Starts as Unknown, so that variant needs no step of its own. Only the two variants with a
  // payload are built in the callback, and `out` is assigned once everything has been read.
  ReturnValue value;
  if (!r.read_enum(kReturnNames, kReturnShapes, variant, [&](std::size_t index) {
        if (index == 1) {
          std::uint32_t i = 0;
          if (!r.read_u32(i)) return false;
          value = ReturnValue::param(i);
          return true;
        }
        AllocationSite site;
        if (!decode(r, site)) return false;
        value = ReturnValue::fresh(site);
        return true;
      })) {
    return false;
  }
  if (variant == 0) value = ReturnValue::self_value();
  out = std::move(value);
  return true;
}

void encode(json::Writer& w, const ReturnFact& v) { encode_with<ReturnFactTraits>(w, v); }
void encode(json::Writer& w, const SummaryEvent& v) { encode_with<EventTraits>(w, v); }
void encode(json::Writer& w, const SummaryPlay& v) { encode_with<PlayTraits>(w, v); }
void encode(json::Writer& w, const SummaryEventList& v) { encode_seq(w, v); }
void encode(json::Writer& w, const MethodSummary& v) { encode_with<SummaryTraits>(w, v); }

void encode(json::Writer& w, const SummaryTable& v) {
  w.begin_object();
  w.key("summaries").begin_object();
  // The map is ordered, so equal tables give the same text.
  for (const auto& [name, summary] : v.summaries) {
    w.key(name);
    encode(w, summary);
  }
  w.end_object();
  w.end_object();
}

bool decode(json::Reader& r, ReturnFact& out) { return decode_with<ReturnFactTraits>(r, out); }
bool decode(json::Reader& r, SummaryEvent& out) { return decode_with<EventTraits>(r, out); }
bool decode(json::Reader& r, SummaryPlay& out) { return decode_with<PlayTraits>(r, out); }
bool decode(json::Reader& r, SummaryEventList& out) {
  std::vector<SummaryEvent> events;
  if (!decode(r, events)) return false;
  out = SummaryEventList(std::move(events));
  return true;
}
bool decode(json::Reader& r, MethodSummary& out) { return decode_with<SummaryTraits>(r, out); }

bool decode(json::Reader& r, SummaryTable& out) {
  // Filled apart from `out`, so a document that fails halfway leaves the caller's table untouched.
  SummaryTable value;
  if (!r.read_record(kTableSpec, [&](std::size_t) {
        return r.read_map([&](std::string&& name) {
          MethodSummary summary;
          if (!decode(r, summary)) return false;
          // A name given twice: the later entry wins.
          value.summaries.insert_or_assign(std::move(name), std::move(summary));
          return true;
        });
      })) {
    return false;
  }
  out = std::move(value);
  return true;
}

}  // namespace vesk::semantic::summaries
