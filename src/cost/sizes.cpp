/*
 * Sizes the objects of a scene (family members, points, curves) from how they were constructed,
 * and condenses the scene's events into facts kept by call site and by object. recorded_call_facts
 * drives it: a walk over the events in order collects first change positions and definite members,
 * and only then does it size the heap's objects, since sizing reads both maps. geometry_size
 * memoizes and breaks cycles while compute_size does the arithmetic, and the two call each other
 * through children and copies. TransformCalls decides which point mutations leave construction
 * sizes standing; its memo is shared between scenes.
 */
#include "cost/sizes.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <map>
#include <tuple>
#include <atomic>
#include <unordered_map>

#include "frontend/queries.hpp"
#include "knowledge/api_facts.hpp"
#include "knowledge/symbol_entry.hpp"
#include "semantic/interpreter/modelled_call.hpp"
#include "semantic/interpreter/state.hpp"
#include "util/dotted_name.hpp"
#include "util/invariant.hpp"
#include "util/overloaded.hpp"
#include "util/pool.hpp"

namespace vesk::cost {

namespace {

using frontend::names::CallSite;
using semantic::heap::Cardinality;
using semantic::heap::Heap;
using semantic::heap::Presence;
using semantic::interpreter::SceneAnalysis;
using semantic::interpreter::SceneEffect;
using semantic::summaries::MutationKind;

// A call that passes one of these keywords gets no size from the table, as the fixed counts no
// longer follow from the class alone.
constexpr std::string_view kSquareBanned[] = {knowledge::api::kGridXStepParameter,
                                              knowledge::api::kGridYStepParameter};
constexpr std::string_view kArcBanned[] = {knowledge::api::kNumComponentsParameter};
constexpr std::string_view kLineBanned[] = {knowledge::api::kPathArcParameter};

struct GeometryRow {
  std::string_view name;
  GeometryClass row;
};
// After the name come banned keywords, curves, points and the positional limit; the middle two are
// both integers, so a swap would compile. Each row holds four points per curve, as in 4 and 16.
// The container rows have no banned keywords and no limit, so their construction call is never
// looked up, and they add zero points and curves of their own.
const GeometryRow kGeometryRows[] = {
    {knowledge::api::kSquare, {kSquareBanned, 4, 16, 1}},
    {knowledge::api::kRectangle, {kSquareBanned, 4, 16, 3}},
    {knowledge::api::kCircle, {kArcBanned, 8, 32, 2}},
    {knowledge::api::kArc, {kArcBanned, 8, 32, 3}},
    {knowledge::api::kDot, {kArcBanned, 8, 32, 5}},
    {knowledge::api::kLine, {kLineBanned, 1, 4, 3}},
    {knowledge::api::kGroup, {{}, 0, 0, std::nullopt}},
    {knowledge::api::kMobject, {{}, 0, 0, std::nullopt}},
    {knowledge::api::kVGroup, {{}, 0, 0, std::nullopt}},
    {knowledge::api::kVMobject, {{}, 0, 0, std::nullopt}},
};

// An empty position means the change never happened, so it loses to any real one: none and 7 give
// 7, 3 and 7 give 3, and two empties stay empty.
std::optional<Position> smaller(const std::optional<Position>& a,
                                const std::optional<Position>& b) {
  if (a && b) return std::min(*a, *b);
  return a ? a : b;
}

// Looks up without inserting, so an object with no recorded change leaves the map as it was; the
// shared empty value lives for the whole program, which keeps the returned reference valid.
const SizeChanges& changes_of(const SizingState& state, const ObjectId& id) {
  static const SizeChanges kNone;
  const auto found = state.changes.find(id);
  return found == state.changes.end() ? kNone : found->second;
}

void lower_to(std::optional<Position>& at, Position i) { at = at ? std::min(*at, i) : i; }

ObjectSizeFacts all_unknown() { return {}; }

// How many times a member's size counts towards its parent. A definite membership raises the lower
// bound: Many gives 2 or more when definite and 0 or more otherwise, while a Singleton gives
// exactly 1 or the range 0 to 1.
Num multiplier(Cardinality cardinality, bool definite) {
  switch (cardinality) {
    case Cardinality::Singleton:
      return definite ? Num::exact_int(1) : Num::interval(0, 1);
    case Cardinality::Many: return Num::interval(definite ? 2 : 0, std::nullopt);
    case Cardinality::MaybeMany: return Num::interval(definite ? 1 : 0, std::nullopt);
  }
  return Num();
}

// The points and curves an object's own construction gives.
std::pair<Num, Num> own_geometry(const SizingState& state, const ObjectId& id,
                                 const semantic::heap::ObjectState& object) {
  if (!object.kind.is_known() || object.kind.names().empty()) return {};
  // The construction call, the one the interpreter modelled, is looked up only for a class
  // whose topology its arguments decide.
  std::optional<const CallSite*> construction;
  // The optional wraps a pointer so that a lookup that found nothing, a null, is remembered too
  // and not repeated for the next class name.
  const auto construction_call = [&] {
    if (!construction) construction = semantic::interpreter::modelled_call(state.queries, id.site);
    return *construction;
  };
  // An object may be of several classes, and the result has to hold for each. Square or Circle
  // joins 16 with 32 points and 4 with 8 curves; a single name without a row gives up on all of
  // them.
  std::optional<std::pair<Num, Num>> out;
  for (const std::string& name : object.kind.names()) {
    const auto row = geometry_class(name);
    if (!row) return {};
    const CallSite* call =
        !row->banned_keywords.empty() || row->max_positional ? construction_call() : nullptr;
    if (!row->banned_keywords.empty()) {
      // A double-star argument could carry a banned keyword unseen, so it voids the counts just as
      // a banned keyword does.
      if (call == nullptr || call->has_star_kwargs) return {};
      for (const std::string_view banned : row->banned_keywords) {
        if (call->keyword_names.contains(banned)) return {};
      }
    }
    if (row->max_positional) {
      // A star argument hides how many positionals are passed. With a limit of 2 for a Circle, a
      // call with three positionals gets no counts.
      if (call == nullptr || call->has_star_args || call->positional_count > *row->max_positional) {
        return {};
      }
    }
    const std::pair<Num, Num> pair{Num::exact_int(row->points), Num::exact_int(row->curves)};
    out = out ? std::pair{Num::join(out->first, pair.first), Num::join(out->second, pair.second)}
              : pair;
  }
  return out.value_or(std::pair<Num, Num>{});
}

ObjectSizeFacts compute_size(SizingState& state, const ObjectId& id) {
  const Heap& heap = state.scene.final_heap;
  const semantic::heap::ObjectState* object = heap.get(id);
  if (object == nullptr) return all_unknown();
  // A derived object takes its numbers from its source and not from its own children or
  // construction.
  if (object->derivation) {
    const auto* relation = heap.relations.find(id);
    // The relation may be filed under the canonical identity instead of the one asked about, so
    // both are tried before giving up.
    if (relation == nullptr) relation = heap.relations.find(heap.canonical_id(id));
    if (relation == nullptr) return all_unknown();
    const ObjectSizeFacts r = geometry_size(state, heap.canonical_id(relation->source));
    ObjectSizeFacts out = r;
    const SizeChanges& changes = changes_of(state, id);
    // The copy's sizes hold only until the earlier of the two changes: a source changed at 9 and a
    // copy changed at 5 give 5.
    out.family_until = smaller(r.family_until, changes.family);
    out.geometry_until = smaller(r.geometry_until, changes.geometry);
    return out;
  }
  auto [points, curves] = own_geometry(state, id, *object);
  ObjectSizeFacts out;
  // The object counts itself as one family member; the loop below adds the others.
  out.family = Num::exact_int(1);
  out.points = std::move(points);
  out.curves = std::move(curves);
  const SizeChanges& changes = changes_of(state, id);
  out.family_until = changes.family;
  // Geometry never outlasts the family, because the point and curve totals are sums over that
  // family.
  out.geometry_until = smaller(out.family_until, changes.geometry);

  std::vector<ObjectId> members;
  members.reserve(object->children.size());
  for (const ObjectId& child : object->children) {
    ObjectId c = heap.canonical_id(child);
    // Leaving the object out of its own members avoids counting it twice and meeting its own
    // in-progress marker.
    if (c != id) members.push_back(std::move(c));
  }
  // Distinct child identities can share a canonical one. Sorting and dropping repeats makes each
  // member count once, with its cardinality supplying the multiplier.
  std::sort(members.begin(), members.end());
  members.erase(std::unique(members.begin(), members.end()), members.end());
  const auto definite = state.definite_members.find(id);
  for (const ObjectId& c : members) {
    const bool is_definite =
        definite != state.definite_members.end() && definite->second.contains(c);
    const Num m = multiplier(c.cardinality, is_definite);
    const ObjectSizeFacts r = geometry_size(state, c);
    // A parent with one definite Singleton child of family 3 gets 1 + 1 × 3 = 4; points and curves
    // add up the same way.
    out.family = Num::add(out.family, Num::mul(m, r.family));
    out.points = Num::add(out.points, Num::mul(m, r.points));
    out.curves = Num::add(out.curves, Num::mul(m, r.curves));
    out.family_until = smaller(out.family_until, r.family_until);
    // A member's family change also ends the parent's geometry, since the member's points and
    // curves are part of the parent's totals.
    out.geometry_until = smaller(out.geometry_until, smaller(r.family_until, r.geometry_until));
  }
  return out;
}

// These steps still count for a site's first position, but they don't move its last one.
bool is_play_internal(const SceneEffect& effect) {
  return std::holds_alternative<SceneEffect::Suspend>(effect.value) ||
         std::holds_alternative<SceneEffect::Resume>(effect.value) ||
         std::holds_alternative<SceneEffect::PlayCleanup>(effect.value);
}

// A key that tells two sets of sizes apart exactly as they would print: a number's kind, its
// float-ness and the bits of its payload.
using SizesKey = std::array<std::uint64_t, 11>;

// Shifting by one frees 0 to mean no position, so a change at event 0 is stored as 1 and stays
// distinct from none.
void put_position(SizesKey& key, std::size_t& at, const std::optional<Position>& p) {
  key[at++] = p ? *p + 1 : 0;
}

void put_num(SizesKey& key, std::size_t& at, const Num& n) {
  // The kind sits above the low byte, which leaves the low bits for flags: 1 marks a float, 2 a
  // present lower bound and 4 a present upper bound. Without them an integer 0 would match a float
  // 0.0, and a missing bound would match a bound of 0.
  std::uint64_t tag = static_cast<std::uint64_t>(n.kind()) << 8;
  std::uint64_t first = 0;
  std::uint64_t second = 0;
  switch (n.kind()) {
    case Num::Kind::Exact:
      if (n.scalar().is_int()) {
        first = static_cast<std::uint64_t>(n.scalar().int_value());
      } else {
        tag |= 1;
        first = std::bit_cast<std::uint64_t>(n.scalar().float_value());
      }
      break;
    case Num::Kind::Interval:
      if (const auto lo = n.lo()) {
        tag |= 2;
        first = std::bit_cast<std::uint64_t>(*lo);
      }
      if (const auto hi = n.hi()) {
        tag |= 4;
        second = std::bit_cast<std::uint64_t>(*hi);
      }
      break;
    case Num::Kind::Symbol:
      // Symbol texts are kept once a process: one text, one address.
      first = reinterpret_cast<std::uintptr_t>(&n.symbol_text());
      break;
    case Num::Kind::Unknown: break;
  }
  key[at++] = tag;
  key[at++] = first;
  key[at++] = second;
}

// Two positions take one word each and three numbers take three each, 2 + 3 × 3 = 11, which fills
// the key exactly. A further field needs a longer SizesKey, or the writes run past its end.
SizesKey sizes_key(const ObjectSizeFacts& f) {
  SizesKey key{};
  std::size_t at = 0;
  put_position(key, at, f.family_until);
  put_position(key, at, f.geometry_until);
  put_num(key, at, f.family);
  put_num(key, at, f.points);
  put_num(key, at, f.curves);
  return key;
}

}  // namespace

RecordedCallFacts recorded_call_facts(const SceneAnalysis& scene,
                                      const frontend::ProjectQueries& queries,
                                      const TransformCalls& is_transform_call) {
  RecordedCallFacts out;
  const Heap& heap = scene.final_heap;
  // Animation targets are gathered from the plays as well, since they need not occur in an event
  // that names the object.
  for (const auto& play : scene.plays) {
    for (const auto& animation : play.animations) {
      if (animation.replacement_target) record_alias(heap, out.aliases, *animation.replacement_target);
      if (animation.state) {
        for (const ObjectId& target : animation.state->targets) record_alias(heap, out.aliases, target);
      }
    }
  }
  for (const auto& event : scene.events) {
    std::visit(util::Overloaded{
                   [&](const SceneEffect::UnknownMutation& e) {
                     for (const ObjectId& id : e.objects) record_alias(heap, out.aliases, id);
                   },
                   [&](const SceneEffect::Mutate& e) { record_alias(heap, out.aliases, e.object); },
                   [&](const SceneEffect::AddChild& e) {
                     record_alias(heap, out.aliases, e.parent);
                     record_alias(heap, out.aliases, e.child);
                   },
                   [](const auto&) {},
               },
               event.effect.value);
  }
  // An identity has one canonical id in the scene's final heap.
  std::sort(out.aliases.begin(), out.aliases.end());
  out.aliases.erase(std::unique(out.aliases.begin(), out.aliases.end()), out.aliases.end());
  out.aliases.shrink_to_fit();

  std::unordered_map<ObjectId, std::set<ObjectId>, ObjectIdHash> definite_members;
  std::unordered_map<ObjectId, SizeChanges, ObjectIdHash> changes;
  // (site, position, whether a play's own step), sorted by site below.
  std::vector<std::tuple<AllocationSite, Position, bool>> at_sites;
  at_sites.reserve(scene.events.size());
  // Event order matters here. A certain AddChild at 3 makes a child definite, a Membership
  // mutation of the parent at 5 clears that, and an AddChild at 7 makes only its own child
  // definite again.
  for (Position i = 0; i < scene.events.size(); ++i) {
    const auto& event = scene.events[i];
    const AllocationSite& s = event.site;
    at_sites.emplace_back(s, i, is_play_internal(event.effect));
    std::visit(util::Overloaded{
                   [&](const SceneEffect::AddChild& e) {
                     // An uncertain addition is not recorded as definite, so a child that the
                     // final heap still lists is counted with a lower bound of 0 unless another
                     // addition was certain.
                     if (event.certainty != Presence::Present) return;
                     definite_members[heap.canonical_id(e.parent)].insert(heap.canonical_id(e.child));
                   },
                   [&](const SceneEffect::Mutate& e) {
                     const ObjectId t = heap.canonical_id(e.object);
                     out.mutated.emplace_back(s, t);
                     switch (e.kind) {
                       case MutationKind::Points: {
                         // The mutation is already listed in out.mutated; a transform method only
                         // skips the change positions, so the construction sizes stay valid past
                         // it.
                         if (is_transform_call(s)) break;
                         SizeChanges& at = changes[t];
                         lower_to(at.family, i);
                         lower_to(at.geometry, i);
                         break;
                       }
                       // The curves and points change but the set of members doesn't, so the
                       // family position is left alone.
                       case MutationKind::PathTopology: lower_to(changes[t].geometry, i); break;
                       case MutationKind::Membership: definite_members.erase(t); break;
                       default: break;
                     }
                   },
                   [&](const SceneEffect::UnknownMutation& e) {
                     for (const ObjectId& id : e.objects) {
                       const ObjectId o = heap.canonical_id(id);
                       out.mutated.emplace_back(s, o);
                       // Nothing is known about what was touched, so both family and geometry end
                       // here at the latest.
                       SizeChanges& at = changes[o];
                       lower_to(at.geometry, i);
                       lower_to(at.family, i);
                     }
                   },
                   [](const auto&) {},
               },
               event.effect.value);
  }
  std::sort(out.mutated.begin(), out.mutated.end());
  out.mutated.erase(std::unique(out.mutated.begin(), out.mutated.end()), out.mutated.end());
  out.mutated.shrink_to_fit();
  // Sorting brings the events of one site together in ascending position, which the grouping loop
  // relies on for its first and last positions.
  std::sort(at_sites.begin(), at_sites.end());
  // The strict bound makes room for i + 1 as well, which is at most the number of events.
  VESK_ASSERT(scene.events.size() < UINT32_MAX, "a scene's event positions fit 32 bits");
  for (const auto& [site, i, internal] : at_sites) {
    // The first event of a site opens its entry. Events at 4, 7 and 9, with 9 a play's own step,
    // give a first position of 4 and last_plus_one of 8; a site with only such steps keeps 0.
    if (out.positions.empty() || out.positions.back().site != site) {
      out.positions.push_back({site, static_cast<std::uint32_t>(i), 0});
    }
    if (!internal) out.positions.back().last_plus_one = static_cast<std::uint32_t>(i + 1);
  }
  out.positions.shrink_to_fit();

  SizingState state{scene, queries, std::move(definite_members), std::move(changes), {}};
  // Sizing one object also stores the members and sources it reaches, so state.sizes can end up
  // with identities that heap.objects doesn't hold.
  for (const auto& [id, object_state] : heap.objects) geometry_size(state, id);
  // Equal sizes are stored once and objects refer to them by index. Symbol keys hold addresses, so
  // this map's order can differ between runs; indexes are given out in the order of state.sizes
  // and don't depend on it.
  std::map<SizesKey, std::uint32_t> distinct;
  out.objects.reserve(state.sizes.size());
  for (auto& [id, entry] : state.sizes) {
    auto* facts = std::get_if<ObjectSizeFacts>(&entry);
    if (facts == nullptr) continue;
    // The index is the length before the push, so it names the slot the new sizes will take. The
    // key is built before the facts are moved out.
    const auto [at, fresh] =
        distinct.try_emplace(sizes_key(*facts), static_cast<std::uint32_t>(out.sizes.size()));
    if (fresh) out.sizes.push_back(std::move(*facts));
    // The last value tells whether the identity is itself an object of the final heap or was only
    // reached while sizing another.
    out.objects.push_back({id, at->second, heap.objects.find(id) != nullptr});
  }
  out.objects.shrink_to_fit();
  out.sizes.shrink_to_fit();
  return out;
}

std::optional<GeometryClass> geometry_class(std::string_view class_name) {
  for (const GeometryRow& row : kGeometryRows) {
    if (row.name == class_name) return row.row;
  }
  return std::nullopt;
}

ObjectSizeFacts geometry_size(SizingState& state, const ObjectId& id) {
  // The lower bound serves both as the lookup and as the hint for the insertion, so the map is
  // searched once.
  auto entry = state.sizes.lower_bound(id);
  if (entry != state.sizes.end() && entry->first == id) {
    if (const auto* facts = std::get_if<ObjectSizeFacts>(&entry->second)) return *facts;
    return all_unknown();  // a cycle through the family or copy relations
  }
  // Map entries stay put while the family is sized.
  entry = state.sizes.emplace_hint(entry, id, std::monostate{});
  ObjectSizeFacts out = compute_size(state, id);
  entry->second = out;
  return out;
}

// Appends without looking for repeats, so recorded_call_facts sorts the list and removes
// duplicates afterwards.
void record_alias(const Heap& heap, std::vector<std::pair<ObjectId, ObjectId>>& aliases,
                  const ObjectId& id) {
  ObjectId canonical = heap.canonical_id(id);
  if (canonical != id) aliases.emplace_back(id, std::move(canonical));
}

// One slot per call, value-initialized to 0, which is kUnknown. Atomics can't be moved, so the
// vector keeps this size, and the queries must outlive this object because only a reference is
// held.
TransformCalls::TransformCalls(const frontend::ProjectQueries& queries)
    : queries_(queries), known_(queries.calls().size()) {}

bool TransformCalls::operator()(const AllocationSite& site) const {
  if (!queries_.has_profile()) return false;
  // The call the interpreter modelled at the site, whose event this is.
  const CallSite* call = semantic::interpreter::modelled_call(queries_, site);
  if (call == nullptr) return false;
  // Relaxed order is enough: the byte publishes no other data, and threads that race on one call
  // work out the same answer and store the same value.
  std::atomic<std::uint8_t>& known = known_[queries_.id_of(*call)];
  const std::uint8_t seen = known.load(std::memory_order_relaxed);
  if (seen != kUnknown) return seen == kYes;
  const bool answer = resolve(*call);
  known.store(answer ? kYes : kNo, std::memory_order_relaxed);
  return answer;
}

// Every candidate that resolves must be a transform method, and at least one must resolve. A
// transform beside an unresolved name gives true; a transform beside any other method, or no
// resolved name at all, gives false.
bool TransformCalls::resolve(const CallSite& call) const {
  bool resolved = false;
  for (const std::string_view name : call.callee.candidates) {
    const Candidate candidate = classify(name);
    if (candidate == Candidate::Unresolved) continue;
    resolved = true;
    if (candidate == Candidate::Other) return false;
  }
  return resolved;
}

// Many calls name the same method: the one memo of the profile's answers resolves it.
TransformCalls::Candidate TransformCalls::classify(std::string_view name) const {
  const std::optional<knowledge::SymbolMatch>& match = queries_.resolve_symbol(name);
  if (!match) return Candidate::Unresolved;
  // The test uses the name the profile matched, not the one written at the call, and only its last
  // part.
  const std::string_view last = util::short_name(match->name);
  // After a transform an object keeps its construction sizes.
  return knowledge::api::only_moves_points(last) ? Candidate::Transform : Candidate::Other;
}

}  // namespace vesk::cost
