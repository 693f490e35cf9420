// The read-only queries over the cost facts: which plays run the per-frame code at a site, how
// many resource keys it can create, how large the objects at a site are, and the estimated cost
// of a site as JSON.

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <span>
#include <string_view>
#include <tuple>

#include "cost/contexts.hpp"
#include "cost/durations.hpp"
#include "cost/estimator.hpp"
#include "cost/facts.hpp"
#include "cost/site_costs.hpp"

namespace vesk::cost {

// Answers questions about one call site from cost facts that are already built, without changing
// them. For plays, a site's records give callback keys, the keys lead to execution entries, and
// resource_key_growth turns those entries into totals per scene. For sizes, the site's objects are
// looked up in each scene's recorded call facts and their bounds are joined; estimated_cost_json
// combines these bounds with the site's first record. The recorded tables are read by binary
// search, so they must stay sorted by site or object identity. Every dimension starts at exactly
// 1, the factor that multiplies nothing.
CostDimensions::CostDimensions() { values.fill(Num::exact_int(1)); }

// Joins dimension by dimension, so the result may pair a bound from one input with a bound from
// the other.
CostDimensions CostDimensions::join(const CostDimensions& a, const CostDimensions& b) {
  CostDimensions out;
  for (std::size_t i = 0; i < out.values.size(); ++i) {
    out.values[i] = Num::join(a.values[i], b.values[i]);
  }
  return out;
}

// Names the dimensions whose value is anything but exactly 1, in enum order; a range that merely
// includes 1 is listed too.
std::vector<std::string_view> CostDimensions::multiplying() const {
  std::vector<std::string_view> out;
  for (const Dimension d : util::enum_values<Dimension>()) {
    if ((*this)[d] != Num::exact_int(1)) out.push_back(util::enum_name(d));
  }
  return out;
}

ExecutionEntries::ExecutionEntries(std::vector<ExecutionEntry> entries) {
  if (entries.empty()) return;
  // The size is read before the vector is moved into the shared table, because the moved-from
  // vector no longer tells it.
  const auto end = static_cast<std::uint32_t>(entries.size());
  append(std::make_shared<const std::vector<ExecutionEntry>>(std::move(entries)), 0, end);
}

// Adds the half-open range [begin, end) of a shared table without copying entries. Empty ranges
// are dropped, so no stored run is empty. A range that starts where the last run of the same table
// ended extends that run: 0 to 3 followed by 3 to 5 becomes one run 0 to 5, and size_ grows by 3
// and then 2.
void ExecutionEntries::append(const Table& table, std::uint32_t begin, std::uint32_t end) {
  if (begin == end) return;
  size_ += end - begin;
  if (!runs_.empty() && runs_.back().table == table && runs_.back().end == begin) {
    runs_.back().end = end;
    return;
  }
  runs_.push_back(Run{table, begin, end});
}

void ExecutionEntries::append(const ExecutionEntries& other) {
  for (const Run& run : other.runs_) append(run.table, run.begin, run.end);
}

// Each pushed entry gets a table of its own, so it never merges with the run before it; appending
// ranges of one larger table keeps fewer runs.
void ExecutionEntries::push_back(ExecutionEntry entry) {
  append(std::make_shared<const std::vector<ExecutionEntry>>(1, std::move(entry)), 0, 1);
}

// Compares the entries in sequence, not the runs, so equal contents split differently are still
// equal. The size check must come first, since std::equal reads as many elements from b as a has.
bool operator==(const ExecutionEntries& a, const ExecutionEntries& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

// Splits the site's plays into proven and maybe, and sets unresolved when some may be missing: a
// record has an empty path, or a callback has no resolved execution. A site without records gives
// an empty result that is not marked unresolved. The returned pointers refer to entries held by
// the facts, which must outlive them.
ExecutionPlays execution_plays(const CostFacts& facts, SiteId site) {
  ExecutionPlays out;
  const auto records = facts.site_records.find(site);
  if (records == facts.site_records.end()) return out;
  // Several records can start from the same callback; the set keeps its entries from being counted
  // once per record.
  std::set<CallbackKey> keys;
  for (const CostSiteRecord& record : records->second) {
    if (record.path.empty()) {
      out.unresolved = true;
    } else {
      keys.emplace(record.kind, record.path.front().site);
    }
  }
  // A play that runs two of the site's callbacks counts once, for the first.
  using Key = std::tuple<std::string_view, AllocationSite, std::span<const AllocationSite>>;
  // std::span has no ordering of its own, so the context frames are compared here element by
  // element, by content rather than by address.
  const auto less = [](const Key& a, const Key& b) {
    if (std::get<0>(a) != std::get<0>(b)) return std::get<0>(a) < std::get<0>(b);
    if (std::get<1>(a) != std::get<1>(b)) return std::get<1>(a) < std::get<1>(b);
    return std::lexicographical_compare(std::get<2>(a).begin(), std::get<2>(a).end(),
                                        std::get<2>(b).begin(), std::get<2>(b).end());
  };
  std::set<Key, decltype(less)> taken(less);
  for (const CallbackKey& key : keys) {
    const auto execution = facts.executions.find(key);
    if (execution == facts.executions.end() || !execution->second.resolved) {
      out.unresolved = true;
      continue;
    }
    // One callback's entries are distinct already.
    const bool alone = keys.size() == 1;
    for (const ExecutionEntry& entry : execution->second.entries) {
      if (!alone && !taken.emplace(entry.scene, entry.site, entry.context_frames).second) continue;
      (entry.certainty == kProven ? out.proven : out.maybe).push_back(&entry);
    }
  }
  return out;
}

// Bounds the keys created in one scene, then joins the scenes instead of adding them. Only proven
// plays that count keys raise the lower bound, while proven and maybe plays both raise the upper.
// With a proven play of 60 frames run once and a maybe play of 30 frames run twice, the scene gets
// 60 to 120. Nothing is returned without a proven play or a profile.
std::optional<Num> resource_key_growth(const CostFacts& facts, SiteId site) {
  const ExecutionPlays plays = execution_plays(facts, site);
  if (plays.proven.empty() || facts.profiles.empty()) return std::nullopt;
  struct Totals {
    double lower = 0;
    double upper = 0;
    bool upper_known = true;
  };
  std::map<std::string, Totals, std::less<>> groups;
  const auto add_upper = [&](Totals& totals, const ExecutionEntry& entry, const BoundEnds& f) {
    const BoundEnds r = bound_ends(entry.repetitions);
    if (f.upper && r.upper) {
      totals.upper += *f.upper * *r.upper;
    } else {
      // One open factor leaves the scene's whole upper bound open, whatever the other plays add.
      totals.upper_known = false;
    }
  };
  for (const ExecutionEntry* entry : plays.proven) {
    Totals& totals = groups[entry->scene];
    const BoundEnds f = bound_ends(frames_over_profiles(entry->duration, facts.profiles));
    if (entry->counts_keys) {
      totals.lower += f.lower.value_or(0) * bound_ends(entry->repetitions).lower.value_or(0);
    }
    add_upper(totals, *entry, f);
  }
  for (const ExecutionEntry* entry : plays.maybe) {
    Totals& totals = groups[entry->scene];
    add_upper(totals, *entry, bound_ends(frames_over_profiles(entry->duration, facts.profiles)));
  }
  std::optional<Num> result;
  for (const auto& [scene, totals] : groups) {
    std::optional<double> upper;
    // An unresolved callback could belong to any scene, so it removes the upper bound from all of
    // them.
    if (totals.upper_known && !plays.unresolved) upper = totals.upper;
    const Num group = Num::interval(totals.lower, upper);
    result = result ? Num::join(*result, group) : group;
  }
  // At least one proven play exists here, so there is at least one group and the result is set.
  const BoundEnds ends = bound_ends(*result);
  // A range with no positive lower end and no upper end says nothing, so it is reported as no
  // answer.
  if (!(ends.lower.value_or(0) > 0) && !ends.upper) return std::nullopt;
  return result;
}

namespace {

const RecordedCallFacts::SitePositions* positions_at(const RecordedCallFacts& record,
                                                     const AllocationSite& site) {
  const auto found = std::lower_bound(
      record.positions.begin(), record.positions.end(), site,
      [](const RecordedCallFacts::SitePositions& p, const AllocationSite& s) { return p.site < s; });
  return found != record.positions.end() && found->site == site ? &*found : nullptr;
}

}  // namespace

// An object holds an index into sizes rather than the facts themselves. Gives null for an identity
// that is not in the table.
const ObjectSizeFacts* RecordedCallFacts::sizes_of(const ObjectId& id) const {
  const auto found = std::lower_bound(objects.begin(), objects.end(), id,
                                      [](const Sized& o, const ObjectId& i) { return o.id < i; });
  return found != objects.end() && found->id == id ? &sizes[found->sizes] : nullptr;
}

// Appends to out without clearing it. Only the last element is checked for a repeat, which
// suffices within one sorted table; a site present in both tables can appear twice, and the
// combined list need not be sorted.
void RecordedCallFacts::sites_with_objects(std::vector<AllocationSite>& out) const {
  for (const Sized& o : objects) {
    if (o.in_heap && (out.empty() || out.back() != o.id.site)) out.push_back(o.id.site);
  }
  for (const auto& [site, id] : mutated) {
    if (out.empty() || out.back() != site) out.push_back(site);
  }
}

std::vector<ObjectId> site_objects(const RecordedCallFacts& record, const AllocationSite& site) {
  std::vector<ObjectId> out;
  // Identities order by site first: a site's objects sit together.
  auto o = std::lower_bound(
      record.objects.begin(), record.objects.end(), site,
      [](const RecordedCallFacts::Sized& x, const AllocationSite& s) { return x.id.site < s; });
  for (; o != record.objects.end() && o->id.site == site; ++o) {
    if (o->in_heap) out.push_back(o->id);
  }
  // The mutated objects are a fallback, used only when the site has no object in the heap.
  if (!out.empty()) return out;
  auto m = std::lower_bound(record.mutated.begin(), record.mutated.end(), site,
                            [](const std::pair<AllocationSite, ObjectId>& x,
                               const AllocationSite& s) { return x.first < s; });
  for (; m != record.mutated.end() && m->first == site; ++m) out.push_back(m->second);
  return out;
}

SiteBounds object_sizes_at(const RecordedCallFacts& record, const ObjectId& id,
                           const std::optional<AllocationSite>& site) {
  const auto alias = std::lower_bound(
      record.aliases.begin(), record.aliases.end(), id,
      [](const std::pair<ObjectId, ObjectId>& x, const ObjectId& i) { return x.first < i; });
  const ObjectId& key =
      alias != record.aliases.end() && alias->first == id ? alias->second : id;
  const ObjectSizeFacts* sizes = record.sizes_of(key);
  if (sizes == nullptr) return {};
  // The last position is preferred to the first, so a size with a limit must hold through the
  // site's last recorded run.
  std::optional<Position> position;
  if (site) {
    if (const RecordedCallFacts::SitePositions* at = positions_at(record, *site)) {
      position = at->last() ? at->last() : std::optional<Position>(at->first);
    }
  }
  // A size without a limit always holds. One with a limit holds up to and including that position,
  // and is withheld when no position is known, as when the caller passes no site.
  const auto holds = [&](const std::optional<Position>& until) {
    return !until || (position && *until >= *position);
  };
  SiteBounds out;
  if (holds(sizes->family_until)) out.family_size = sizes->family;
  if (holds(sizes->geometry_until)) {
    out.points = sizes->points;
    out.curves = sizes->curves;
  }
  return out;
}

// Joins the bounds of every object of the site in every scene. The first object's bounds are taken
// as they are, so that the default value does not enter the join; an unknown site index or a site
// without objects gives the defaults.
SiteBounds site_bounds(const CostFacts& facts, SiteId site) {
  if (site >= facts.call_sites.size()) return {};
  const AllocationSite& where = facts.call_sites[site];
  std::optional<SiteBounds> out;
  for (const auto& [scene, record] : facts.named_facts) {
    for (const ObjectId& id : site_objects(record, where)) {
      const SiteBounds s = object_sizes_at(record, id, where);
      if (!out) {
        out = s;
      } else {
        out->family_size = Num::join(out->family_size, s.family_size);
        out->points = Num::join(out->points, s.points);
        out->curves = Num::join(out->curves, s.curves);
      }
    }
  }
  return out.value_or(SiteBounds{});
}

namespace {

// How many curves aligning `source_object` with `target_object` at the play inserts.
Num curve_insertion(const RecordedCallFacts& record, const AllocationSite& play,
                    const ObjectId& source_object, const ObjectId& target_object) {
  const Num source = object_sizes_at(record, source_object, play).curves;
  const Num target = object_sizes_at(record, target_object, play).curves;
  if (source.is_symbol() || source.is_unknown() || target.is_symbol() || target.is_unknown()) {
    return Num();
  }
  // Exact integers give the exact distance, so 8 and 3 curves give 5 in either direction; other
  // numeric bounds go through the interval below.
  if (source.is_exact() && target.is_exact() && source.scalar().is_int() &&
      target.scalar().is_int()) {
    const std::int64_t a = source.scalar().int_value();
    const std::int64_t b = target.scalar().int_value();
    return Num::exact_int(a > b ? a - b : b - a);
  }
  const BoundEnds s = bound_ends(source);
  const BoundEnds t = bound_ends(target);
  // The least distance is the gap between the ranges, or 0 when they overlap. Source 4 to 6 and
  // target 10 to 12 give a lower bound of 10 - 6 = 4.
  double lower = 0;
  if (s.lower && t.upper) lower = std::max(lower, *s.lower - *t.upper);
  if (t.lower && s.upper) lower = std::max(lower, *t.lower - *s.upper);
  std::optional<double> upper;
  // The greatest distance lies between opposite ends, so all four must be known. The same ranges
  // give the larger of |6 - 10| and |12 - 4|, which is 8.
  if (s.lower && s.upper && t.lower && t.upper) {
    upper = std::max(std::fabs(*s.upper - *t.lower), std::fabs(*t.upper - *s.lower));
  }
  return Num::interval(lower, upper);
}

}  // namespace

// The family size comes from the source alone, while the curve insertion needs both objects. A
// scene without recorded facts leaves the result at its defaults.
TransformCost transform_cost(const CostFacts& facts, std::string_view scene,
                             const AllocationSite& play, const ObjectId& source,
                             const ObjectId& target) {
  TransformCost out;
  if (const auto record = facts.named_facts.find(scene); record != facts.named_facts.end()) {
    out.curve_insertion = curve_insertion(record->second, play, source, target);
    out.family = object_sizes_at(record->second, source, play).family_size;
  }
  return out;
}

// Leaves family_size and points unset; the caller fills them in from the site's bounds.
EstimatedCost EstimatedCost::make(const CostSiteRecord& record, std::optional<Num> frames,
                                  std::span<const config::RenderProfile> profiles) {
  EstimatedCost out;
  for (const std::string_view name : record.dimensions.multiplying()) {
    out.multiplicity.emplace_back(name);
  }
  out.frames = std::move(frames);
  out.renderer = active_renderers(profiles);
  out.state_path = contexts::target_names(record);
  out.invocation_context = record.context;
  return out;
}

// Absent or null family_size and points are left out, whereas frames and invocation_context keep
// their keys with a null value, so a reader must handle both forms.
util::json::Value EstimatedCost::to_json() const {
  util::json::Object out;
  if (family_size) {
    if (util::json::Value v = bound_json(*family_size); !v.is_null()) {
      out.insert_or_assign("family_size", std::move(v));
    }
  }
  out.insert_or_assign("frames", frames ? bound_json(*frames) : util::json::Value());
  out.insert_or_assign("invocation_context",
                       invocation_context ? util::json::Value(util::enum_name(*invocation_context))
                                          : util::json::Value());
  util::json::Array multiplying;
  for (const std::string& name : multiplicity) multiplying.emplace_back(name);
  out.insert_or_assign("multiplicity", std::move(multiplying));
  if (points) {
    if (util::json::Value v = bound_json(*points); !v.is_null()) {
      out.insert_or_assign("points", std::move(v));
    }
  }
  util::json::Array renderers;
  for (const config::Renderer r : renderer) renderers.emplace_back(util::enum_name(r));
  out.insert_or_assign("renderer", std::move(renderers));
  util::json::Array path;
  for (const std::string& name : state_path) path.emplace_back(name);
  out.insert_or_assign("state_path", std::move(path));
  return out;
}

// Only the first record supplies the multiplicity, state path and context, even if the site has
// more.
util::json::Value estimated_cost_json(const CostFacts& facts, SiteId site) {
  const CostSiteRecord* first = nullptr;
  if (const auto records = facts.site_records.find(site);
      records != facts.site_records.end() && !records->second.empty()) {
    first = &records->second.front();
  }
  std::optional<Num> frames;
  // Frames recorded for the play itself win over the frame dimension of the first record; with
  // neither, frames stay null.
  if (const auto found = facts.play_frames.find(site); found != facts.play_frames.end()) {
    frames = found->second;
  } else if (first != nullptr) {
    frames = first->dimensions[Dimension::Frames];
  }
  EstimatedCost cost;
  if (first != nullptr) cost = EstimatedCost::make(*first, frames, facts.profiles);
  // Set again outside make, because a site without records skips it and still needs its frames and
  // renderers.
  cost.frames = frames;
  cost.renderer = active_renderers(facts.profiles);
  const SiteBounds bounds = site_bounds(facts, site);
  cost.family_size = bounds.family_size;
  cost.points = bounds.points;
  return cost.to_json();
}

}  // namespace vesk::cost
