#pragma once

// The small value types that abstract interpretation rests on: where an abstract object comes
// from and how many concrete objects it stands for, the abstract number `Num` with its
// arithmetic, and the three-valued facts. All are plain values, copied freely and shared
// read-only across threads.

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "semantic/summaries/encoding.hpp"
#include "source/file_id.hpp"
#include "util/enum_names.hpp"
#include "util/invariant.hpp"

namespace vesk::frontend::names {
struct CallArgument;
}

namespace vesk::semantic::heap {

namespace json = util::json;

// ---- identities

// The byte range of a syntax node in one file. Ordered by file, start, end.
struct AllocationSite {
  source::FileId file = 0;
  std::uint32_t start = 0;
  std::uint32_t end = 0;

  auto operator<=>(const AllocationSite&) const = default;
};

// The call sites through which an allocation was reached, oldest first. Ordered
// lexicographically, a prefix first.
//
// A context is a handle to its frame list, kept once for the whole process and never freed: an
// identity stays small and copies without allocating, two contexts are equal when their handles
// are, and the empty context needs no table at all. Only ordering and hashing read the frames.
class CallContextId {
 public:
  // Contexts built by `push` hold at most this many frames; longer ones come only from read
  // summary documents.
  static constexpr std::size_t kMaxDepth = 2;

  CallContextId() = default;
  CallContextId(std::span<const AllocationSite> frames);
  CallContextId(const std::vector<AllocationSite>& frames)  // implicit: a context is its frames
      : CallContextId(std::span<const AllocationSite>(frames)) {}

  std::span<const AllocationSite> frames() const;
  bool empty() const { return handle_ == 0; }
  std::vector<AllocationSite> frame_list() const;

  // The context extended by `site`; a context that already holds kMaxDepth frames or more
  // drops its oldest one, so its length stays.
  static CallContextId push(const CallContextId& context, const AllocationSite& site);

  bool operator==(const CallContextId& other) const { return handle_ == other.handle_; }
  std::strong_ordering operator<=>(const CallContextId& other) const {
    if (handle_ == other.handle_) return std::strong_ordering::equal;
    return frame_order(other);
  }

  // A hash of the frames, for unordered containers.
  std::uint64_t hash() const;

 private:
  std::strong_ordering frame_order(const CallContextId& other) const;

  std::uint32_t handle_ = 0;  // 0: no frames
};

enum class Cardinality : std::uint8_t { Singleton, Many, MaybeMany };
VESK_ENUM_NAMES(Cardinality, "Singleton", "Many", "MaybeMany")

enum class TriState : std::uint8_t { No, Yes, Maybe };
VESK_ENUM_NAMES(TriState, "No", "Yes", "Maybe")

enum class Presence : std::uint8_t { Absent, Present, Maybe };
VESK_ENUM_NAMES(Presence, "Absent", "Present", "Maybe")

// The identity of an abstract object. The order (site, context, cardinality) is the iteration
// order of every map and set keyed by identities.
struct ObjectId {
  AllocationSite site;
  CallContextId context;
  Cardinality cardinality = Cardinality::Singleton;

  // Whether two identities may denote the same concrete object.
  static TriState may_alias(const ObjectId& a, const ObjectId& b);

  // The member-wise order, written out so that map lookups, which compare identities more than
  // anything else, compile it inline; most identities have no call context.
  [[gnu::always_inline]] std::strong_ordering operator<=>(const ObjectId& other) const {
    if (site.file != other.site.file) return site.file <=> other.site.file;
    if (site.start != other.site.start) return site.start <=> other.site.start;
    if (site.end != other.site.end) return site.end <=> other.site.end;
    if (!context.empty() || !other.context.empty()) {
      if (const auto order = context <=> other.context; order != 0) return order;
    }
    return cardinality <=> other.cardinality;
  }
  [[gnu::always_inline]] bool operator==(const ObjectId& other) const {
    return site.start == other.site.start && site.file == other.site.file &&
           site.end == other.site.end && cardinality == other.cardinality &&
           context == other.context;
  }
};

// Every heap map, object set and event holds identities by the thousand.
static_assert(sizeof(ObjectId) <= 24);

// Identities hashed by their site, context and cardinality, for unordered containers (which
// need no order).
struct ObjectIdHash {
  std::size_t operator()(const ObjectId& id) const noexcept;
};

// ---- numbers

// An exact number: a signed 64-bit integer or a 64-bit float. Floats compare as floats.
class Scalar {
 public:
  enum class Kind : std::uint8_t { Int, Float };

  constexpr Scalar() = default;
  static constexpr Scalar from_int(std::int64_t v) { return Scalar(v); }
  static constexpr Scalar from_float(double v) { return Scalar(v); }

  Kind kind() const { return static_cast<Kind>(value_.index()); }
  bool is_int() const { return kind() == Kind::Int; }
  std::int64_t int_value() const { return std::get<std::int64_t>(value_); }
  double float_value() const { return std::get<double>(value_); }
  // The value as a float (an integer rounded to the nearest float).
  double to_double() const;

  bool operator==(const Scalar&) const = default;

 private:
  constexpr explicit Scalar(std::int64_t v) : value_(v) {}
  constexpr explicit Scalar(double v) : value_(v) {}

  std::variant<std::int64_t, double> value_{std::int64_t{0}};
};

// An abstract number: Exact, Interval (each bound optional, an absent bound unbounded; never
// normalised, [2, 2] stays an interval), Symbol (a named quantity) or Unknown.
//
// No stored value holds a non-finite float: an infinite bound is stored as an open end, an
// infinite exact float as the interval open at both ends, and a NaN anywhere as Unknown. So
// every Num writes as JSON that reads back as the same Num, and no cached summary holds a null
// number that the reader would refuse.
class Num {
 public:
  enum class Kind : std::uint8_t { Exact, Interval, Symbol, Unknown };

  Num() = default;  // Unknown
  static Num exact(Scalar s);
  static Num exact_int(std::int64_t v) { return Num(Scalar::from_int(v)); }
  static Num exact_float(double v) { return exact(Scalar::from_float(v)); }
  static Num interval(std::optional<double> lo, std::optional<double> hi);
  static Num symbol(std::string text);
  static Num unknown() { return Num(); }

  Kind kind() const { return kind_; }
  bool is_exact() const { return kind() == Kind::Exact; }
  bool is_interval() const { return kind() == Kind::Interval; }
  bool is_symbol() const { return kind() == Kind::Symbol; }
  bool is_unknown() const { return kind() == Kind::Unknown; }
  Scalar scalar() const {
    VESK_ASSERT(is_exact(), "the scalar of a number that is not exact");
    return flags_ & kFloat ? Scalar::from_float(first_.real) : Scalar::from_int(first_.integer);
  }
  std::optional<double> lo() const {
    VESK_ASSERT(is_interval(), "the bounds of a number that is not an interval");
    return flags_ & kHasLow ? std::optional<double>(first_.real) : std::nullopt;
  }
  std::optional<double> hi() const {
    VESK_ASSERT(is_interval(), "the bounds of a number that is not an interval");
    return flags_ & kHasHigh ? std::optional<double>(high_) : std::nullopt;
  }
  const std::string& symbol_text() const {
    VESK_ASSERT(is_symbol(), "the text of a number that is not a symbol");
    return *first_.text;
  }

  static Num add(const Num& a, const Num& b);
  static Num mul(const Num& a, const Num& b);
  static Num max(const Num& a, const Num& b);
  // Least upper bound at a control-flow merge.
  static Num join(const Num& a, const Num& b);
  // Widening around a loop: a bound that moved outwards is dropped, a stable one kept, so
  // repeated widening changes each bound at most once.
  static Num widen(const Num& previous, const Num& next);

  // Same kind and payload (floats compared as floats).
  bool operator==(const Num& other) const;

 private:
  // Kept in 24 bytes, since every object state holds several: an Exact integer or float, or an
  // interval's low bound, in `first_`; an interval's high bound in `high_`; a symbol's text
  // stored once per process, as contexts are.
  static constexpr std::uint8_t kFloat = 1;    // Exact: the scalar is a float
  static constexpr std::uint8_t kHasLow = 2;   // Interval: the low bound is present
  static constexpr std::uint8_t kHasHigh = 4;  // Interval: the high bound is present

  union First {
    std::int64_t integer;
    double real;
    const std::string* text;
  };

  explicit Num(Scalar s);

  First first_{0};
  double high_ = 0;
  Kind kind_ = Kind::Unknown;
  std::uint8_t flags_ = 0;
};

// The number a literal int or float argument holds, as a `Num`: an int stays an exact int, where
// `CallArgument::literal_number` gives a double. None for any other argument.
std::optional<Num> literal_num(const frontend::names::CallArgument& argument);

// ---- JSON forms inside the summary document

void encode(json::Writer& w, const AllocationSite& v);
void encode(json::Writer& w, const CallContextId& v);
void encode(json::Writer& w, const ObjectId& v);
void encode(json::Writer& w, const Scalar& v);
void encode(json::Writer& w, const Num& v);

bool decode(json::Reader& r, AllocationSite& out);
bool decode(json::Reader& r, CallContextId& out);
bool decode(json::Reader& r, ObjectId& out);
bool decode(json::Reader& r, Scalar& out);
bool decode(json::Reader& r, Num& out);

}  // namespace vesk::semantic::heap
