/*
 * Gives values and identities their canonical forms: call contexts and symbol texts are interned
 * once per process, and numbers are kept as exact values, intervals, symbols or unknowns. A
 * context is a handle into a shared table, where handle 0 means no frames and equal frame lists
 * share one handle. Number operations fall back to a wider interval or to Unknown when a precise
 * result can't be had. The JSON functions at the end write contents, not handles or pointers, so
 * reading a document goes through the same interning and the same number factories as values made
 * in memory.
 */
#include "semantic/heap/values.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <limits>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <string_view>

#include "frontend/names/call_records.hpp"
#include "util/invariant.hpp"

namespace vesk::semantic::heap {

using summaries::decode;
using summaries::encode;
using summaries::encode_record;
using summaries::encode_variant;

// ---- identities

namespace {

// A process-wide store of symbol texts kept once each, only met in read summary documents. Nodes
// of a std::set never move, so a pointer to an element stays valid; readers take the shared
// lock, and a new value the exclusive one.
template <class T>
class InternStore {
 public:
  // Looks under the shared lock first, since a value already present is the cheap case. Two
  // threads that both miss still get one element: `insert` returns the existing node when the
  // other thread was quicker.
  const T* intern(const T& value) {
    {
      // The inner block ends before the exclusive lock is taken: a shared_mutex can't be upgraded,
      // so holding both would block this thread on itself.
      std::shared_lock lock(mutex_);
      if (auto it = values_.find(value); it != values_.end()) return &*it;
    }
    std::unique_lock lock(mutex_);
    return &*values_.insert(value).first;
  }

 private:
  std::shared_mutex mutex_;
  std::set<T> values_;
};

// One store for the whole process, which `Num::operator==` relies on when it compares symbol
// pointers instead of texts.
InternStore<std::string>& symbol_store() {
  static InternStore<std::string> store;
  return store;
}

// Also what `hash_frames` returns for an empty list, so handle 0 hashes as its contents would
// without touching the table.
constexpr std::uint64_t kNoFramesHash = 0xCBF29CE484222325ull;

// Depends on the frames' contents and order alone, never on a handle, so `find`, a table's growth
// and `CallContextId::hash` agree on it.
std::uint64_t hash_frames(std::span<const AllocationSite> frames) {
  std::uint64_t h = kNoFramesHash;
  for (const AllocationSite& site : frames) {
    h = (h ^ site.file) * 0x100000001B3ull;
    h = (h ^ site.start) * 0x100000001B3ull;
    h = (h ^ site.end) * 0x100000001B3ull;
  }
  return h;
}

// The four-iterator form also compares lengths, so a list never equals its own prefix.
bool same_frames(std::span<const AllocationSite> a, std::span<const AllocationSite> b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

// Every non-empty frame list met in the process, once each, found by handle. Entries sit in
// chunks that double in size and never move, so reading one takes no lock: a handle reaches
// another thread only with the identity that holds it, and whatever carried that identity orders
// the entry's writing before the reading. The chunks are a plain global, so that comparing two
// contexts, which heap lookups do often, reads them without a guard.
//
// A many-scene project makes hundreds of thousands of contexts: an entry holds its frames and
// their count alone, its hash made again when asked (a few multiplications), and a chunk's
// entries are left unwritten until their handles are given out, so the unused end of the last
// chunk costs no memory.
struct ContextEntry {
  ContextEntry() {}  // unwritten until its handle is given out

  // `size` tells which member is in use: up to kMaxDepth frames lie in `held`, more are in the
  // array that `own` points to, which ContextTable's destructor frees.
  union {
    std::array<AllocationSite, CallContextId::kMaxDepth> held;
    const AllocationSite* own;  // a longer list, only from read summary documents
  };
  std::uint32_t size;

  std::span<const AllocationSite> frames() const {
    return {size <= held.size() ? held.data() : own, size};
  }
};
// Beyond the frames an entry may spend at most 8 bytes, the count and its padding; a stored hash
// would break this.
static_assert(sizeof(ContextEntry) <= sizeof(AllocationSite) * CallContextId::kMaxDepth + 8);

// With 10 bits there are 23 chunks, numbers 0 to 22. The highest 32-bit handle has position 2^32 +
// 1022, whose bit width is 33, so it falls in chunk 22, the last one.
constexpr unsigned kFirstChunkBits = 10;
constexpr std::size_t kChunks = 33 - kFirstChunkBits;

// Chunk c holds 2^(c + kFirstChunkBits) entries.
constinit std::array<std::atomic<ContextEntry*>, kChunks> g_context_chunks{};

// Adding the first chunk's size to the zero-based handle makes the top bit name the chunk and the
// rest the offset. Handle 1 has position 1024: chunk 0, offset 0. Handle 1024 has position 2047:
// chunk 0, offset 1023. Handle 1025 has position 2048: chunk 1, offset 0. Handle 0 has no place
// and must not be passed.
[[gnu::always_inline]] inline std::pair<std::size_t, std::size_t> chunk_place(
    std::uint32_t handle) {
  const std::uint64_t position = std::uint64_t{handle} - 1 + (std::uint64_t{1} << kFirstChunkBits);
  const auto chunk = static_cast<std::size_t>(std::bit_width(position)) - 1 - kFirstChunkBits;
  return {chunk,
          static_cast<std::size_t>(position - (std::uint64_t{1} << (chunk + kFirstChunkBits)))};
}

// The handle must be nonzero and already given out, as there is no check for a chunk not yet made.
// The acquire load pairs with the exchange in `slot` that published the chunk.
[[gnu::always_inline]] inline const ContextEntry& context_entry(std::uint32_t handle) {
  const auto [chunk, offset] = chunk_place(handle);
  return g_context_chunks[chunk].load(std::memory_order_acquire)[offset];
}

// Finds or adds frame lists. Lists are found by their hash in shards, each an open-addressed
// table of handles under its own lock, so threads interning at once rarely wait for one another.
class ContextTable {
 public:
  using Entry = ContextEntry;

  ContextTable() = default;
  ContextTable(const ContextTable&) = delete;
  ContextTable& operator=(const ContextTable&) = delete;
  ~ContextTable() {
    // `next_` is one past the last handle given out, so the loop stays off entries that were never
    // written and whose `size` can't be read.
    const std::uint32_t count = next_.load(std::memory_order_acquire);
    for (std::uint32_t handle = 1; handle < count; ++handle) {
      const Entry& e = context_entry(handle);
      if (e.size > e.held.size()) delete[] e.own;
    }
    // The chunks go after the loop, which still reads entries through them. For a chunk that was
    // never made this deletes null, which does nothing.
    for (auto& chunk : g_context_chunks) delete[] chunk.exchange(nullptr);
  }

  // Returns the one handle of this frame list, adding it if new. Equal lists have equal hashes and
  // so meet in the same shard, whose lock keeps them from getting two handles. Callers keep the
  // empty list out, since it is handle 0.
  std::uint32_t intern(std::span<const AllocationSite> frames) {
    const std::uint64_t hash = hash_frames(frames);
    // The top 6 bits choose among the 64 shards while `find` and `place_in` start from the low
    // bits, so lists sharing a shard still spread over its slots.
    Shard& shard = shards_[hash >> (64 - kShardBits)];
    {
      std::shared_lock lock(shard.mutex);
      if (const std::uint32_t found = find(shard, frames, hash)) return found;
    }
    std::unique_lock lock(shard.mutex);
    // Another thread may have added the same list between the two locks; without this second look
    // it would get a second handle.
    if (const std::uint32_t found = find(shard, frames, hash)) return found;
    // Relaxed order is enough, as the counter only has to give distinct numbers; other threads
    // find the handle through the shard's lock.
    const std::uint32_t handle = next_.fetch_add(1, std::memory_order_relaxed);
    // 0 stands for both the empty list and a free slot, so a counter that wrapped round must not
    // give it out.
    VESK_ASSERT(handle != 0 && handle < kLastHandle, "too many call contexts");
    Entry& e = slot(handle);
    e.size = static_cast<std::uint32_t>(frames.size());
    if (frames.size() <= e.held.size()) {
      // The entry's storage was left unwritten, so frames past `size` get a defined value here
      // before the copy.
      e.held = {};
      std::copy(frames.begin(), frames.end(), e.held.begin());
    } else {
      auto* own = new AllocationSite[frames.size()];
      std::copy(frames.begin(), frames.end(), own);
      e.own = own;
    }
    insert(shard, handle, hash);
    return handle;
  }

 private:
  static constexpr unsigned kShardBits = 6;
  static constexpr std::uint32_t kLastHandle = 0xFFFFFFFFu;

  // At most half of the slots are in use, which guarantees the free slot that ends each probe in
  // `find` and `place_in`.
  struct Shard {
    std::shared_mutex mutex;
    std::vector<std::uint32_t> slots;  // handles, 0 where free; a power of two long
    std::size_t used = 0;
  };

  // Finds the place of a new handle and makes its chunk when it is the first to need it. The
  // caller's shard lock does not cover this: handles from different shards land in the same chunk,
  // so the chunk pointer is settled by an atomic exchange.
  Entry& slot(std::uint32_t handle) {
    const auto [chunk, offset] = chunk_place(handle);
    Entry* entries = g_context_chunks[chunk].load(std::memory_order_acquire);
    if (entries == nullptr) {
      auto* fresh = new Entry[std::size_t{1} << (chunk + kFirstChunkBits)];  // left unwritten
      // When the exchange fails it loads the winner's pointer into `entries`, so both threads go
      // on to use the same chunk.
      if (g_context_chunks[chunk].compare_exchange_strong(entries, fresh,
                                                          std::memory_order_acq_rel)) {
        entries = fresh;
      } else {
        delete[] fresh;  // another shard's thread made it first
      }
    }
    return entries[offset];
  }

  // Gives 0 when the list is absent. The caller holds the shard's lock, shared or exclusive, since
  // `insert` may replace `slots`.
  std::uint32_t find(const Shard& shard, std::span<const AllocationSite> frames,
                     std::uint64_t hash) const {
    if (shard.slots.empty()) return 0;
    const std::size_t mask = shard.slots.size() - 1;
    // Linear probing: the mask wraps the index, which needs a power-of-two length. Handles are
    // never removed, so the first free slot proves that the list is not here.
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
      const std::uint32_t handle = shard.slots[i];
      if (handle == 0) return 0;
      const Entry& e = context_entry(handle);
      // The hash only chose where to start; different lists can share a probe run, so the frames
      // themselves decide.
      if (same_frames(e.frames(), frames)) return handle;
    }
  }

  // Needs the exclusive lock and a handle whose list `find` did not meet, as nothing here looks
  // for duplicates.
  void insert(Shard& shard, std::uint32_t handle, std::uint64_t hash) {
    // Doubles before the table would pass half full. The first handle makes 64 slots; the 33rd
    // gives 2 * 33 = 66 > 64, so the table grows to 128.
    if (2 * (shard.used + 1) > shard.slots.size()) {
      std::vector<std::uint32_t> old = std::move(shard.slots);
      shard.slots.assign(old.empty() ? 64 : 2 * old.size(), 0);
      for (const std::uint32_t kept : old) {
        // A new length changes the mask and so each start position, which means all handles are
        // placed again, with hashes remade from their frames.
        if (kept != 0) place_in(shard, kept, hash_frames(context_entry(kept).frames()));
      }
    }
    place_in(shard, handle, hash);
    ++shard.used;
  }

  // Only writes the slot: `used` is left to `insert`, so that placing kept handles again during
  // growth does not count them twice.
  static void place_in(Shard& shard, std::uint32_t handle, std::uint64_t hash) {
    const std::size_t mask = shard.slots.size() - 1;
    std::size_t i = hash & mask;
    while (shard.slots[i] != 0) i = (i + 1) & mask;
    shard.slots[i] = handle;
  }

  // Starts at 1 because 0 is taken by the empty list.
  std::atomic<std::uint32_t> next_{1};
  std::array<Shard, std::size_t{1} << kShardBits> shards_;
};

// Built when the first non-empty context is made. Reading a context's frames goes straight to the
// chunks and does not pass through here.
ContextTable& context_table() {
  static ContextTable table;
  return table;
}

}  // namespace

// The empty list never enters the table, so it costs neither a lock nor an entry.
CallContextId::CallContextId(std::span<const AllocationSite> frames)
    : handle_(frames.empty() ? 0 : context_table().intern(frames)) {}

// The span points into the interned entry, which neither moves nor changes, so it outlives this
// CallContextId.
std::span<const AllocationSite> CallContextId::frames() const {
  if (handle_ == 0) return {};
  return context_entry(handle_).frames();
}

std::vector<AllocationSite> CallContextId::frame_list() const {
  const auto list = frames();
  return {list.begin(), list.end()};
}

// Orders by the frames' contents rather than by handle, because handle numbers depend on which
// thread interned first and would make ordered output vary between runs.
std::strong_ordering CallContextId::frame_order(const CallContextId& other) const {
  if (handle_ == 0 || other.handle_ == 0) return handle_ <=> other.handle_;  // no frames first
  const auto a = context_entry(handle_).frames(), b = context_entry(other.handle_).frames();
  return std::lexicographical_compare_three_way(a.begin(), a.end(), b.begin(), b.end());
}

std::uint64_t CallContextId::hash() const {
  return handle_ == 0 ? kNoFramesHash : hash_frames(context_entry(handle_).frames());
}

// Built from contents, the context's hash included, so it does not depend on the order of
// interning. The last step mixes high bits into the low ones, which a table that masks the hash
// would use.
std::size_t ObjectIdHash::operator()(const ObjectId& id) const noexcept {
  std::uint64_t h = id.site.file;
  h = h * 0x9E3779B97F4A7C15ull + id.site.start;
  h = h * 0x9E3779B97F4A7C15ull + id.site.end;
  h = h * 0x9E3779B97F4A7C15ull + id.context.hash();
  h = h * 0x9E3779B97F4A7C15ull + static_cast<std::uint64_t>(id.cardinality);
  return static_cast<std::size_t>(h ^ (h >> 29));
}

// Appends `site` and, once the context is kMaxDepth deep, drops the oldest frame. Recursion
// therefore reaches a finite set of contexts instead of growing them forever.
CallContextId CallContextId::push(const CallContextId& context, const AllocationSite& site) {
  const auto old = context.frames();
  const auto kept = old.size() >= kMaxDepth ? old.subspan(1) : old;
  // Holds unless the old list was longer than kMaxDepth: one of exactly kMaxDepth frames has just
  // lost one. The fixed array spares this common case a heap allocation.
  if (kept.size() < kMaxDepth) {
    std::array<AllocationSite, kMaxDepth> frames{};
    std::copy(kept.begin(), kept.end(), frames.begin());
    frames[kept.size()] = site;
    return CallContextId(std::span<const AllocationSite>(frames.data(), kept.size() + 1));
  }
  // A longer list loses one frame and gains one, so it keeps its length rather than being cut to
  // kMaxDepth.
  std::vector<AllocationSite> frames(kept.begin(), kept.end());
  frames.push_back(site);
  return CallContextId(frames);
}

// Equal site and context prove sameness only when both identities stand for a single object;
// otherwise they may name different objects of one group, hence Maybe.
TriState ObjectId::may_alias(const ObjectId& a, const ObjectId& b) {
  if (a.site != b.site || a.context != b.context) return TriState::No;
  if (a.cardinality == Cardinality::Singleton && b.cardinality == Cardinality::Singleton) {
    return TriState::Yes;
  }
  return TriState::Maybe;
}

// ---- numbers

double Scalar::to_double() const {
  // Integers beyond 2^53 in magnitude may round here, which is why `add`, `mul` and `max` treat
  // pairs of integers before turning to doubles.
  return is_int() ? static_cast<double>(int_value()) : float_value();
}

Num::Num(Scalar s) : kind_(Kind::Exact) {
  if (s.is_int()) {
    first_.integer = s.int_value();
  } else {
    first_.real = s.float_value();
    flags_ = kFloat;
  }
}

// An infinite or NaN float becomes Unknown, so that it does not enter range arithmetic as an exact
// value.
Num Num::exact(Scalar s) {
  if (!s.is_int() && !std::isfinite(s.float_value())) return unknown();
  return Num(s);
}

// A missing bound means unbounded on that side. An infinite bound of either sign is treated as
// missing, and a NaN makes the whole result Unknown. The order of `lo` and `hi` is not checked, so
// callers pass them sorted.
Num Num::interval(std::optional<double> lo, std::optional<double> hi) {
  if ((lo && std::isnan(*lo)) || (hi && std::isnan(*hi))) return unknown();
  if (lo && std::isinf(*lo)) lo.reset();
  if (hi && std::isinf(*hi)) hi.reset();
  Num out;
  out.kind_ = Kind::Interval;
  if (lo) {
    out.first_.real = *lo;
    out.flags_ |= kHasLow;
  }
  if (hi) {
    out.high_ = *hi;
    out.flags_ |= kHasHigh;
  }
  return out;
}

// Interning makes equal texts share one address, so copies stay small and equality is a pointer
// comparison.
Num Num::symbol(std::string text) {
  Num out;
  out.kind_ = Kind::Symbol;
  out.first_.text = symbol_store().intern(text);
  return out;
}

// This is equality of representation: two Unknowns are equal here although they may stand for
// different numbers, which is why `same_value` leaves them out. The flags are compared first, so
// the interval case only reads bounds that both sides have.
bool Num::operator==(const Num& other) const {
  if (kind_ != other.kind_ || flags_ != other.flags_) return false;
  switch (kind_) {
    case Kind::Exact:
      return flags_ & kFloat ? first_.real == other.first_.real
                             : first_.integer == other.first_.integer;
    case Kind::Interval:
      return (!(flags_ & kHasLow) || first_.real == other.first_.real) &&
             (!(flags_ & kHasHigh) || high_ == other.high_);
    case Kind::Symbol: return first_.text == other.first_.text;
    case Kind::Unknown: return true;
  }
  return false;
}

// Gives nullopt both for an argument that is not a literal and for a literal that is neither an
// integer nor a float.
std::optional<Num> literal_num(const frontend::names::CallArgument& argument) {
  using frontend::names::LiteralValue;
  if (!argument.literal) return std::nullopt;
  const LiteralValue& literal = *argument.literal;
  if (literal.kind == LiteralValue::Kind::Int) return Num::exact_int(literal.int_value);
  if (literal.kind == LiteralValue::Kind::Float) return Num::exact_float(literal.float_value);
  return std::nullopt;
}

namespace {

using Bound = std::optional<double>;

// An empty bound leaves that side unlimited.
struct Range {
  Bound lo;
  Bound hi;
};

// An Exact value as [v, v], an interval as itself; Symbol and Unknown as unbounded.
Range range_of(const Num& n) {
  if (n.is_exact()) {
    const double v = n.scalar().to_double();
    return {v, v};
  }
  if (n.is_interval()) return {n.lo(), n.hi()};
  return {};
}

// These carry no usable range, so arithmetic on them gives Unknown; `max` can still learn from the
// other operand.
bool is_opaque(const Num& n) { return n.is_symbol() || n.is_unknown(); }

// The lesser and greater of two floats, ignoring a NaN operand.
double lesser(double a, double b) { return std::isnan(a) ? b : std::isnan(b) ? a : std::min(a, b); }
double greater(double a, double b) {
  return std::isnan(a) ? b : std::isnan(b) ? a : std::max(a, b);
}

// A result bound exists only when both inputs have one: if either side is unlimited, so is the
// result.
template <class F>
Bound both(const Bound& a, const Bound& b, F f) {
  if (a && b) return f(*a, *b);
  return std::nullopt;
}

// The smallest interval holding both operands: 5 and [1, 3] give [1, 5]. The result is an Interval
// even when the ends meet.
Num hull(const Num& a, const Num& b) {
  const Range x = range_of(a);
  const Range y = range_of(b);
  return Num::interval(both(x.lo, y.lo, lesser), both(x.hi, y.hi, greater));
}

// Two Exact values of the same kind and value, two intervals with the same bounds, or two
// symbols with the same text.
bool same_value(const Num& a, const Num& b) {
  // Two Unknowns are never known to be the same number, though `==` holds for them.
  return a.kind() == b.kind() && !a.is_unknown() && a == b;
}

}  // namespace

Num Num::add(const Num& a, const Num& b) {
  if (is_opaque(a) || is_opaque(b)) return unknown();
  if (a.is_exact() && b.is_exact()) {
    const Scalar& x = a.scalar();
    const Scalar& y = b.scalar();
    std::int64_t sum = 0;
    // An integer sum that overflows falls through to the float sum below, giving up exact digits
    // but not the magnitude.
    if (x.is_int() && y.is_int() && !__builtin_add_overflow(x.int_value(), y.int_value(), &sum)) {
      return exact_int(sum);
    }
    return exact_float(x.to_double() + y.to_double());
  }
  const Range x = range_of(a);
  const Range y = range_of(b);
  auto plus = [](double p, double q) { return p + q; };
  // Bounds add side by side: [1, 4] plus 2 is [3, 6], and a missing upper bound stays missing.
  return interval(both(x.lo, y.lo, plus), both(x.hi, y.hi, plus));
}

Num Num::mul(const Num& a, const Num& b) {
  if (is_opaque(a) || is_opaque(b)) return unknown();
  if (a.is_exact() && b.is_exact()) {
    const Scalar& x = a.scalar();
    const Scalar& y = b.scalar();
    std::int64_t product = 0;
    if (x.is_int() && y.is_int() &&
        !__builtin_mul_overflow(x.int_value(), y.int_value(), &product)) {
      return exact_int(product);
    }
    return exact_float(x.to_double() * y.to_double());
  }
  const Range x = range_of(a);
  const Range y = range_of(b);
  if (x.lo && x.hi && y.lo && y.hi) {
    // The extremes of a product lie at the corners, but signs decide which: [-2, 3] times [4, 5]
    // gives -8, -10, 12 and 15, so the result is [-10, 15].
    const std::array<double, 4> products = {*x.lo * *y.lo, *x.lo * *y.hi, *x.hi * *y.lo,
                                            *x.hi * *y.hi};
    // If each product were NaN and skipped, these infinities would remain, and `interval` turns
    // them into missing bounds.
    double lo = std::numeric_limits<double>::infinity();
    double hi = -std::numeric_limits<double>::infinity();
    for (double p : products) {
      if (std::isnan(p)) continue;
      lo = std::min(lo, p);
      hi = std::max(hi, p);
    }
    return interval(lo, hi);
  }
  // With both operands known to be non-negative, the low ends still bound the product: [2,
  // unlimited) times [3, 10] is at least 6. An operand that may be negative could push the product
  // either way, so nothing is claimed below.
  if (x.lo && y.lo && *x.lo >= 0 && *y.lo >= 0) {
    return interval(*x.lo * *y.lo, both(x.hi, y.hi, [](double p, double q) { return p * q; }));
  }
  return interval(std::nullopt, std::nullopt);
}

// On a tie `a` is returned, with its own kind, so max(1, 1.0) stays the integer. A NaN on either
// side selects `b`.
Num Num::max(const Num& a, const Num& b) {
  if (a.is_exact() && b.is_exact()) {
    const Scalar& x = a.scalar();
    const Scalar& y = b.scalar();
    if (x.is_int() && y.is_int()) return x.int_value() < y.int_value() ? b : a;
    const double p = x.to_double();
    const double q = y.to_double();
    return (p < q || std::isnan(p) || std::isnan(q)) ? b : a;
  }
  // Nothing bounds either operand; only the same symbol twice has a known maximum, namely itself.
  if (is_opaque(a) && is_opaque(b)) {
    if (a.is_symbol() && b.is_symbol() && a.symbol_text() == b.symbol_text()) return a;
    return unknown();
  }
  const Range x = range_of(a);
  const Range y = range_of(b);
  // A maximum is at least as large as either operand, so one known low bound is enough, while the
  // upper bound needs both. [3, 8] against an Unknown gives [3, unlimited).
  Bound lo = x.lo && y.lo ? Bound(greater(*x.lo, *y.lo)) : x.lo ? x.lo : y.lo;
  return interval(lo, both(x.hi, y.hi, greater));
}

// Covers both values where two paths meet. Integer 1 and float 1.0 are not the same value here, so
// they join to the interval [1, 1].
Num Num::join(const Num& a, const Num& b) {
  if (same_value(a, b)) return a;
  if (is_opaque(a) || is_opaque(b)) return unknown();
  return hull(a, b);
}

// Keeps a bound of `previous` only if `next` stays within it, and otherwise drops it at once: 0
// followed by 1 gives [0, unlimited). Since each bound can be lost only once, repeated widening
// settles instead of creeping upward step by step.
Num Num::widen(const Num& previous, const Num& next) {
  if (same_value(previous, next)) return previous;
  if (is_opaque(previous) || is_opaque(next)) return unknown();
  const Range p = range_of(previous);
  const Range n = range_of(next);
  const Bound lo = p.lo && n.lo && *n.lo >= *p.lo ? p.lo : std::nullopt;
  const Bound hi = p.hi && n.hi && *p.hi >= *n.hi ? p.hi : std::nullopt;
  return interval(lo, hi);
}

// ---- JSON

namespace {

// The position of a name in these field lists is the index that the `decode` callbacks switch on,
// so reordering a list means changing its cases too.
constexpr json::FieldSpec kSiteFields[] = {{"file"}, {"start"}, {"end"}};
constexpr json::RecordSpec kSiteSpec{"struct AllocationSite", kSiteFields};
constexpr json::FieldSpec kContextFields[] = {{"frames"}};
constexpr json::RecordSpec kContextSpec{"struct CallContextId", kContextFields};
constexpr json::FieldSpec kObjectFields[] = {{"site"}, {"context"}, {"cardinality"}};
constexpr json::RecordSpec kObjectSpec{"struct ObjectId", kObjectFields};
// Optional, so a document may leave a bound out as well as write it as null.
constexpr json::FieldSpec kIntervalFields[] = {{"lo", json::Presence::Optional},
                                               {"hi", json::Presence::Optional}};
constexpr json::RecordSpec kIntervalSpec{"struct variant Num::Interval", kIntervalFields};

constexpr std::string_view kScalarNames[] = {"Int", "Float"};
constexpr json::VariantShape kScalarShapes[] = {json::VariantShape::Newtype,
                                                json::VariantShape::Newtype};
// Names, shapes and the cases in `decode` match by position, and the names must equal the tags
// that `encode` writes.
constexpr std::string_view kNumNames[] = {"Exact", "Interval", "Symbol", "Unknown"};
constexpr json::VariantShape kNumShapes[] = {json::VariantShape::Newtype,
                                             json::VariantShape::Struct,
                                             json::VariantShape::Newtype, json::VariantShape::Unit};

void encode_bound(json::Writer& w, const Bound& b) {
  if (b) {
    w.floating(*b);
  } else {
    w.null();
  }
}

// False means a read error only. A null succeeds and leaves `out` as it was, so the caller passes
// an empty bound.
bool decode_bound(json::Reader& r, Bound& out) {
  bool present = false;
  if (!r.read_option(present)) return false;
  if (!present) return true;
  double v = 0;
  if (!r.read_f64(v)) return false;
  out = v;
  return true;
}

}  // namespace

void encode(json::Writer& w, const AllocationSite& v) {
  encode_record(w, "file", std::uint64_t{v.file}, "start", v.start, "end", v.end);
}

// Writes the frames, because a handle means something only within the process that gave it.
void encode(json::Writer& w, const CallContextId& v) { encode_record(w, "frames", v.frame_list()); }

void encode(json::Writer& w, const ObjectId& v) {
  encode_record(w, "site", v.site, "context", v.context, "cardinality", v.cardinality);
}

// The tag keeps integers and floats apart in the document, so 1 and 1.0 come back as different
// values.
void encode(json::Writer& w, const Scalar& v) {
  w.begin_object();
  if (v.is_int()) {
    w.key("Int").signed_int(v.int_value());
  } else {
    w.key("Float").floating(v.float_value());
  }
  w.end_object();
}

// An interval always writes both keys, with null for a missing bound; Unknown has no payload and
// is a bare string.
void encode(json::Writer& w, const Num& v) {
  switch (v.kind()) {
    case Num::Kind::Exact: encode_variant(w, "Exact", v.scalar()); return;
    case Num::Kind::Interval:
      w.begin_object();
      w.key("Interval").begin_object();
      w.key("lo");
      encode_bound(w, v.lo());
      w.key("hi");
      encode_bound(w, v.hi());
      w.end_object();
      w.end_object();
      return;
    case Num::Kind::Symbol: encode_variant(w, "Symbol", v.symbol_text()); return;
    case Num::Kind::Unknown: w.string("Unknown"); return;
  }
}

bool decode(json::Reader& r, AllocationSite& out) {
  return r.read_record(kSiteSpec, [&](std::size_t field) {
    switch (field) {
      case 0: return r.read_usize(out.file);
      case 1: return r.read_u32(out.start);
      default: return r.read_u32(out.end);
    }
  });
}

// Interns the frames read, so the context compares equal to one built in memory. The length is not
// limited here, which is how lists longer than kMaxDepth arise.
bool decode(json::Reader& r, CallContextId& out) {
  std::vector<AllocationSite> frames;
  if (!r.read_record(kContextSpec, [&](std::size_t) { return decode(r, frames); })) return false;
  out = CallContextId(frames);
  return true;
}

bool decode(json::Reader& r, ObjectId& out) {
  return r.read_record(kObjectSpec, [&](std::size_t field) {
    switch (field) {
      case 0: return decode(r, out.site);
      case 1: return decode(r, out.context);
      default: return decode(r, out.cardinality);
    }
  });
}

bool decode(json::Reader& r, Scalar& out) {
  std::size_t variant = 0;
  return r.read_enum(kScalarNames, kScalarShapes, variant, [&](std::size_t index) {
    if (index == 0) {
      std::int64_t v = 0;
      if (!r.read_i64(v)) return false;
      out = Scalar::from_int(v);
      return true;
    }
    double v = 0;
    if (!r.read_f64(v)) return false;
    out = Scalar::from_float(v);
    return true;
  });
}

// Reads into a local value and assigns `out` only after success, so a failed read leaves the
// caller's number alone. Each form goes through its factory, which applies the same rules for
// non-finite values and symbol interning.
bool decode(json::Reader& r, Num& out) {
  std::size_t variant = 0;
  Num value;
  const bool ok = r.read_enum(kNumNames, kNumShapes, variant, [&](std::size_t index) {
    switch (index) {
      case 0: {
        Scalar s;
        if (!decode(r, s)) return false;
        value = Num::exact(s);
        return true;
      }
      case 1: {
        Bound lo;
        Bound hi;
        if (!r.read_record(kIntervalSpec, [&](std::size_t field) {
              return decode_bound(r, field == 0 ? lo : hi);
            })) {
          return false;
        }
        value = Num::interval(lo, hi);
        return true;
      }
      default: {
        std::string text;
        if (!r.read_string(text)) return false;
        value = Num::symbol(std::move(text));
        return true;
      }
    }
  });
  if (!ok) return false;
  out = std::move(value);
  return true;
}

}  // namespace vesk::semantic::heap
