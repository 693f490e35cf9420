#pragma once

// Method summaries and the summary table: what one project function or method does when it is
// called (effects, plays and waits, what it returns), keyed by qualified name, and the summary
// document that the analysis cache stores.

#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "semantic/heap/values.hpp"
#include "semantic/summaries/effects.hpp"
#include "source/file_id.hpp"
#include "util/enum_names.hpp"
#include "util/json.hpp"
#include "util/persistent.hpp"
#include "util/result.hpp"

namespace vesk::semantic::summaries {

using heap::Presence;
using source::FileId;

enum class PlayKind : std::uint8_t { Play, Wait };
VESK_ENUM_NAMES(PlayKind, "Play", "Wait")

// What a function returns, joined over its return paths: its receiver, one of its arguments
// (an index into `params`), an object it allocated, or nothing known.
class ReturnValue {
 public:
  enum class Kind : std::uint8_t { SelfValue, Param, Fresh, Unknown };

  ReturnValue() = default;  // Unknown
  static ReturnValue self_value() { return ReturnValue(Value(SelfTag{})); }
  static ReturnValue param(std::uint32_t index) { return ReturnValue(Value(index)); }
  static ReturnValue fresh(AllocationSite site) { return ReturnValue(Value(site)); }
  static ReturnValue unknown() { return ReturnValue(); }

  Kind kind() const { return static_cast<Kind>(value_.index()); }
  std::uint32_t param_index() const { return std::get<std::uint32_t>(value_); }
  const AllocationSite& site() const { return std::get<AllocationSite>(value_); }

  bool operator==(const ReturnValue&) const = default;

 private:
  struct SelfTag {
    bool operator==(const SelfTag&) const = default;
  };
  struct UnknownTag {
    bool operator==(const UnknownTag&) const = default;
  };
  using Value = std::variant<SelfTag, std::uint32_t, AllocationSite, UnknownTag>;
  explicit ReturnValue(Value v) : value_(std::move(v)) {}

  Value value_{UnknownTag{}};
};

// Facts about a function's return paths.
struct ReturnFact {
  TriState returns_mobject = TriState::Maybe;
  TriState has_bare_return_path = TriState::Maybe;  // a `return` without a value
  TriState has_no_return_path = TriState::Maybe;    // a path that ends without `return`

  bool operator==(const ReturnFact&) const = default;
};

// One recorded effect.
struct SummaryEvent {
  Presence certainty = Presence::Maybe;
  bool in_loop = false;
  bool in_definite_loop = false;
  AllocationSite site;
  SummaryEffect effect;

  bool operator==(const SummaryEvent&) const = default;
};

// A scene add of no known object: replayed, it adds nothing and records the same event again,
// wherever it is replayed.
bool adds_nothing(const SummaryEvent& event);

// A mutation of no scene (`Mutate`, or `UnknownMutation` without the scene): replayed again right
// after itself, it changes nothing but the versions of what it reaches.
bool repeatable(const SummaryEvent& event);
// `b` repeats `a`: the same repeatable effect, certainty and loop flags, at any site.
bool repeats(const SummaryEvent& a, const SummaryEvent& b);

// The events of a summary, in order. Immutable and shared: copies and suffixes share their
// nodes, and a caller's summary that ends with its callee's events holds them by reference, so
// a chain of helpers costs what each helper adds, not the events of every helper below it.
class SummaryEventList {
 public:
  using const_iterator = util::PersistentList<SummaryEvent>::const_iterator;

  SummaryEventList() = default;
  SummaryEventList(std::initializer_list<SummaryEvent> events)
      : SummaryEventList(std::vector<SummaryEvent>(events)) {}
  explicit SummaryEventList(std::vector<SummaryEvent> events)
      : SummaryEventList(std::move(events), SummaryEventList()) {}
  // `events`, then `tail`'s events, sharing `tail`'s.
  SummaryEventList(std::vector<SummaryEvent> events, SummaryEventList tail);

  std::size_t size() const { return list_.size(); }
  bool empty() const { return list_.empty(); }
  const_iterator begin() const { return list_.begin(); }
  const_iterator end() const { return list_.end(); }
  const SummaryEvent& front() const { return list_.front(); }
  // The last event; walks the list.
  const SummaryEvent& back() const;
  // Copies the list: for building small lists.
  void push_back(SummaryEvent event);
  void clear() { *this = SummaryEventList(); }

  // How many of the last events add nothing (`adds_nothing`) with the same certainty and loop
  // flags, which are those of `back()` when there are any.
  std::size_t uniform_tail() const { return tail_.count; }
  Presence tail_certainty() const { return tail_.certainty; }
  bool tail_in_loop() const { return tail_.in_loop; }
  bool tail_in_definite_loop() const { return tail_.in_definite_loop; }

  // How many of the first events the first one starts that each repeat it (`repeats`), it
  // included; none when it is not `repeatable`. May count fewer than there are.
  std::size_t repeated_head() const { return head_.count; }
  // The first event after them.
  const_iterator after_head() const { return head_.count != 0 ? head_.after : begin(); }

  // The events from `at` (an iterator of this list) to the end, `remaining` of them, sharing
  // their nodes.
  SummaryEventList suffix(const_iterator at, std::size_t remaining) const;

  friend bool operator==(const SummaryEventList& a, const SummaryEventList& b) {
    return a.list_ == b.list_;
  }

 private:
  struct Tail {
    std::size_t count = 0;
    Presence certainty = Presence::Maybe;
    bool in_loop = false;
    bool in_definite_loop = false;
  };

  struct Head {
    std::size_t count = 0;
    const_iterator after;
  };

  util::PersistentList<SummaryEvent> list_;
  Tail tail_;
  Head head_;
};

// One recorded play or wait call of the scene.
struct SummaryPlay {
  AllocationSite site;
  PlayKind kind = PlayKind::Play;
  Num duration;  // the run time of a play, the duration of a wait
  std::vector<AllocationSite> animation_sites;
  bool has_stop_condition = false;
  bool may_stop = false;             // a `**` mapping may pass a stop condition
  std::optional<bool> frozen_frame;  // the literal passed, when known
  bool star_args = false;            // animations passed through a starred argument
  Presence certainty = Presence::Maybe;

  bool operator==(const SummaryPlay&) const = default;
};

struct MethodSummary {
  std::string qualified_name;
  std::optional<FileId> file;
  // Positional-only, then positional-or-keyword parameters, in source order.
  std::vector<std::string> params;
  SummaryEventList events;
  std::vector<SummaryPlay> plays;
  ReturnValue returns;
  ReturnFact return_fact;
  // False only for the members of a recursive group that did not reach a fixed point.
  bool converged = true;

  // The summary of a name that has no project definition: nothing known, nothing done.
  static MethodSummary default_for(std::string qualified_name);

  bool operator==(const MethodSummary&) const = default;
};

// The summaries of a project (or of one cache component), by qualified name in byte order.
struct SummaryTable {
  std::map<std::string, MethodSummary, std::less<>> summaries;

  const MethodSummary* find(std::string_view qualified_name) const;
  // Under its qualified name, replacing a summary already there.
  void insert(MethodSummary summary);

  // The summary document: compact JSON.
  std::string serialize() const;
  // Reads a summary document strictly; the error ends with the line and column where reading
  // stopped.
  static Result<SummaryTable, json::Error> parse(std::string_view text);

  bool operator==(const SummaryTable&) const = default;
};

// Where a summary run reads the summaries it replays while the table is still being filled: the
// entries that are final for that run, which need not be all the table holds at the moment.
class SummarySource {
 public:
  virtual const MethodSummary* find(std::string_view qualified_name) = 0;

 protected:
  ~SummarySource() = default;
};

void encode(json::Writer& w, const ReturnValue& v);
void encode(json::Writer& w, const ReturnFact& v);
void encode(json::Writer& w, const SummaryEvent& v);
void encode(json::Writer& w, const SummaryEventList& v);
void encode(json::Writer& w, const SummaryPlay& v);
void encode(json::Writer& w, const MethodSummary& v);
void encode(json::Writer& w, const SummaryTable& v);

bool decode(json::Reader& r, ReturnValue& out);
bool decode(json::Reader& r, ReturnFact& out);
bool decode(json::Reader& r, SummaryEvent& out);
bool decode(json::Reader& r, SummaryEventList& out);
bool decode(json::Reader& r, SummaryPlay& out);
bool decode(json::Reader& r, MethodSummary& out);
bool decode(json::Reader& r, SummaryTable& out);

}  // namespace vesk::semantic::summaries
