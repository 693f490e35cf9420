#include "semantic/heap/display_list.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace vesk::semantic::heap {

namespace {

using Code = RenderOrderReason::Code;
using Family = std::map<ObjectId, MemberFacts>;

// The entry's facts, or why its family cannot be drawn in a known order.
const MemberFacts* checked_facts(const SceneMembership::Known& membership,
                                 const std::set<ObjectId>& foreground, const ObjectId& id,
                                 RenderOrderReason& failure) {
  if (id.cardinality != Cardinality::Singleton) {
    failure = {Code::LoopAllocatedMember, id};
    return nullptr;
  }
  const auto found = membership.family.find(id);
  if (found == membership.family.end()) {
    failure = {Code::MemberWithoutFacts, id};
    return nullptr;
  }
  const MemberFacts& facts = found->second;
  if (facts.foreground == TriState::Maybe) {
    failure = {Code::ForegroundOnSomePaths, id};
    return nullptr;
  }
  if (facts.foreground == TriState::Yes && !foreground.contains(id)) {
    failure = {Code::ForegroundOrderInexact, std::nullopt};
    return nullptr;
  }
  const Num& z = facts.z_index;
  if (!z.is_exact() || (!z.scalar().is_int() && !std::isfinite(z.scalar().float_value()))) {
    failure = {Code::ZIndexInexact, id};
    return nullptr;
  }
  if (facts.children_order != TriState::Yes) {
    failure = {Code::ChildOrderInexact, id};
    return nullptr;
  }
  return &facts;
}

struct Root {
  ObjectId object;
  DisplayOrigin origin;
};

// What the families of the roots share across one display list.
struct FamilyWalk {
  std::set<ObjectId> foreground;
  std::set<ObjectId> on_path;
  std::set<ObjectId> finished;  // checked with its whole family
};

// Checks a root's family in pre-order, parent before children, and stops at the first
// obstacle. A family already checked from an earlier parent is not walked again: it holds no
// obstacle and cannot reach the current path, or its first walk would have met it.
std::optional<RenderOrderReason> check_family(const SceneMembership::Known& membership,
                                              const ObjectId& root, FamilyWalk& walk) {
  if (walk.finished.contains(root)) return std::nullopt;
  RenderOrderReason failure;
  const MemberFacts* facts = checked_facts(membership, walk.foreground, root, failure);
  if (facts == nullptr) return failure;
  struct Frame {
    ObjectId id;
    const MemberFacts* facts;
    std::size_t next = 0;
  };
  std::vector<Frame> stack{{root, facts}};
  walk.on_path.insert(root);
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next == top.facts->children.size()) {
      walk.on_path.erase(top.id);
      walk.finished.insert(std::move(top.id));
      stack.pop_back();
      continue;
    }
    const ObjectId& child = top.facts->children[top.next++];
    if (walk.finished.contains(child)) continue;
    const MemberFacts* child_facts = checked_facts(membership, walk.foreground, child, failure);
    if (child_facts == nullptr) return failure;
    if (walk.on_path.contains(child)) return RenderOrderReason{Code::FamilyCycle, child};
    walk.on_path.insert(child);
    stack.push_back({child, child_facts});
  }
  return std::nullopt;
}

// Appends the families of the roots as the pre-order walk with each object kept at its last
// occurrence would give them, but in reverse: the reversed walk visits the last child first
// and a parent after its children, and keeps first occurrences, so a family met again was
// wholly appended the first time and is skipped. Linear where the plain walk is exponential
// in layers of groups that share their children. The families must be checked first.
void collect_family_entries(const SceneMembership::Known& membership,
                            const std::vector<Root>& roots, std::vector<DisplayEntry>& out) {
  std::set<ObjectId> emitted;
  struct Frame {
    ObjectId id;
    DisplayOrigin origin;
    const MemberFacts* facts;
    std::size_t left;  // children not visited yet, from the last
  };
  for (auto root = roots.rbegin(); root != roots.rend(); ++root) {
    if (emitted.contains(root->object)) continue;
    const MemberFacts* facts = &membership.family.at(root->object);
    std::vector<Frame> stack{{root->object, root->origin, facts, facts->children.size()}};
    while (!stack.empty()) {
      Frame& top = stack.back();
      if (top.left == 0) {
        emitted.insert(top.id);
        out.push_back({top.facts->z_index.scalar(), std::move(top.id), std::move(top.origin)});
        stack.pop_back();
        continue;
      }
      const ObjectId& child = top.facts->children[--top.left];
      if (emitted.contains(child)) continue;
      const MemberFacts* child_facts = &membership.family.at(child);
      DisplayOrigin origin{DisplayOrigin::Descendant{root->object, top.id}};
      stack.push_back({child, std::move(origin), child_facts, child_facts->children.size()});
    }
  }
  std::reverse(out.begin(), out.end());
}

// The object and every descendant, each once.
std::vector<ObjectId> family_closure(const Family& family, const ObjectId& id) {
  std::vector<ObjectId> out;
  std::set<ObjectId> seen;
  std::vector<ObjectId> stack{id};
  while (!stack.empty()) {
    ObjectId current = std::move(stack.back());
    stack.pop_back();
    if (!seen.insert(current).second) continue;
    const auto found = family.find(current);
    if (found != family.end()) {
      const std::vector<ObjectId>& children = found->second.children;
      stack.insert(stack.end(), children.begin(), children.end());
    }
    out.push_back(std::move(current));
  }
  return out;
}

// Draw order: by z-index, a stable sort keeping the family order among equal ones.
bool lower_key(const DisplayEntry& a, const DisplayEntry& b) {
  return a.key.to_double() < b.key.to_double();
}

Num exact_count(std::uint64_t n) {
  if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    return Num::unknown();
  return Num::exact_int(static_cast<std::int64_t>(n));
}

Num count_range(std::uint64_t lo, std::optional<std::uint64_t> hi) {
  return Num::interval(static_cast<double>(lo),
                       hi ? std::optional<double>(static_cast<double>(*hi)) : std::nullopt);
}

TriState strongest(TriState a, TriState b) {
  if (a == TriState::Yes || b == TriState::Yes) return TriState::Yes;
  if (a == TriState::Maybe || b == TriState::Maybe) return TriState::Maybe;
  return TriState::No;
}

}  // namespace

DisplayList cairo_display_list(const SceneMembership::Known& membership) {
  if (membership.members_order != TriState::Yes)
    return {RenderOrderReason{Code::RootOrderInexact, std::nullopt}};
  if (membership.foreground_order != TriState::Yes)
    return {RenderOrderReason{Code::ForegroundOrderInexact, std::nullopt}};

  FamilyWalk walk;
  walk.foreground.insert(membership.foreground_members.begin(),
                         membership.foreground_members.end());
  std::vector<Root> roots;
  roots.reserve(membership.members.size());
  for (std::size_t i = 0; i < membership.members.size(); ++i) {
    const ObjectId& member = membership.members[i];
    if (!walk.foreground.contains(member))
      roots.push_back({member, {DisplayOrigin::RootMember{false, i}}});
  }
  for (std::size_t i = 0; i < membership.foreground_members.size(); ++i) {
    roots.push_back({membership.foreground_members[i], {DisplayOrigin::RootMember{true, i}}});
  }
  for (const Root& root : roots) {
    if (auto failure = check_family(membership, root.object, walk)) return {std::move(*failure)};
  }

  std::vector<DisplayEntry> entries;
  collect_family_entries(membership, roots, entries);
  std::stable_sort(entries.begin(), entries.end(), lower_key);
  return {std::move(entries)};
}

namespace {

// How surely each object the play animates, and its family, moves: the strongest certainty of
// a target whose family holds it. The targets go from the surest down, so an object already
// reached was reached at least as surely, its family with it, and no family is walked twice.
std::map<ObjectId, TriState> animated_objects(const Family& family, const MovingObjects& moving) {
  std::map<ObjectId, TriState> animated;
  const auto rank = [](TriState t) {
    return t == TriState::Yes ? 0 : t == TriState::Maybe ? 1 : 2;
  };
  std::vector<std::pair<ObjectId, TriState>> targets = moving.objects;
  std::stable_sort(targets.begin(), targets.end(),
                   [&](const auto& a, const auto& b) { return rank(a.second) < rank(b.second); });
  std::vector<ObjectId> stack;
  for (const auto& [target, certainty] : targets) {
    stack.push_back(target);
    while (!stack.empty()) {
      ObjectId current = std::move(stack.back());
      stack.pop_back();
      if (!animated.try_emplace(current, certainty).second) continue;
      const auto found = family.find(current);
      if (found == family.end()) continue;
      stack.insert(stack.end(), found->second.children.begin(), found->second.children.end());
    }
  }
  return animated;
}

// Whether anything in an object's family carries updaters, each object's answer kept: the
// entries of one list share their families, and a nested group's is every group below it.
class FamilyUpdaters {
 public:
  explicit FamilyUpdaters(const Family& family) : family_(family) {}

  TriState of(const ObjectId& object) {
    const auto own = family_.find(object);
    if (own != family_.end() && own->second.children.empty()) return own->second.updaters;
    if (const auto found = known_.find(object); found != known_.end()) return found->second;
    struct Frame {
      ObjectId id;
      const MemberFacts* facts;  // null: no facts, so no updaters and no children
      std::size_t next = 0;
      TriState updaters = TriState::No;
    };
    std::vector<Frame> stack;
    std::unordered_set<ObjectId, ObjectIdHash> on_path;
    const auto enter = [&](const ObjectId& id) {
      const auto facts = family_.find(id);
      const MemberFacts* f = facts == family_.end() ? nullptr : &facts->second;
      stack.push_back({id, f, 0, f == nullptr ? TriState::No : f->updaters});
      on_path.insert(id);
    };
    enter(object);
    while (!stack.empty()) {
      Frame& top = stack.back();
      // Everything on the path reaches this family, so all of it carries updaters surely.
      if (top.updaters == TriState::Yes) {
        for (const Frame& frame : stack) known_.insert_or_assign(frame.id, TriState::Yes);
        return TriState::Yes;
      }
      if (top.facts == nullptr || top.next == top.facts->children.size()) {
        const TriState done = top.updaters;
        known_.insert_or_assign(top.id, done);
        on_path.erase(top.id);
        stack.pop_back();
        if (!stack.empty()) stack.back().updaters = strongest(stack.back().updaters, done);
        continue;
      }
      const ObjectId& child = top.facts->children[top.next++];
      if (const auto found = known_.find(child); found != known_.end()) {
        top.updaters = strongest(top.updaters, found->second);
        continue;
      }
      // A cycle: the path's answers would be partial, so this one is found the plain way.
      if (on_path.contains(child)) return closure_updaters(object);
      enter(child);
    }
    return known_.at(object);
  }

 private:
  TriState closure_updaters(const ObjectId& object) const {
    TriState updaters = TriState::No;
    for (const ObjectId& id : family_closure(family_, object)) {
      const auto facts = family_.find(id);
      if (facts != family_.end()) updaters = strongest(updaters, facts->second.updaters);
      if (updaters == TriState::Yes) break;
    }
    return updaters;
  }

  const Family& family_;
  std::unordered_map<ObjectId, TriState, ObjectIdHash> known_;
};

// The first moving index and the suffix of a non-empty list of `out.display_len` entries, from
// the first entry that may move and the first that surely does.
void place_split(DisplaySplit& out, std::optional<std::uint64_t> earliest,
                 std::optional<std::uint64_t> definite, const MovingObjects& moving) {
  const std::uint64_t last = out.display_len - 1;
  if (moving.all_moving == TriState::Yes) {
    out.first_moving_index = Num::exact_int(0);
    out.suffix_len = exact_count(last);
    return;
  }
  if (moving.all_moving == TriState::Maybe || moving.untargeted) earliest = 0;
  if (definite && *definite == *earliest) {
    out.first_moving_index = exact_count(*definite);
    out.suffix_len = exact_count(last - *definite);
  } else if (definite) {
    out.first_moving_index = count_range(*earliest, *definite);
    out.suffix_len = count_range(last - *definite, last - *earliest);
  } else if (earliest) {
    out.first_moving_index = count_range(*earliest, std::nullopt);
    out.suffix_len = count_range(0, last - *earliest);
  }
}

// The split, looking only at the entries at `candidates` (ascending; null for all of them):
// every other entry is neither animated, foreground nor updater-bearing.
std::optional<DisplaySplit> split_entries(const std::vector<DisplayEntry>& entries,
                                          const SceneMembership::Known& membership,
                                          const MovingObjects& moving,
                                          const std::vector<std::uint64_t>* candidates) {
  DisplaySplit out;
  out.all_moving = moving.all_moving;
  out.display_len = entries.size();
  out.suffix_len = Num::exact_int(0);
  if (entries.empty()) return out;

  const std::map<ObjectId, TriState> animated = animated_objects(membership.family, moving);
  FamilyUpdaters family_updaters(membership.family);
  std::optional<std::uint64_t> earliest;
  std::optional<std::uint64_t> definite;
  const auto visit = [&](std::uint64_t index) {
    const DisplayEntry& entry = entries[index];
    const auto found = membership.family.find(entry.object);
    if (found == membership.family.end()) return false;
    const auto a = animated.find(entry.object);
    const TriState animated_fact = a == animated.end() ? TriState::No : a->second;
    const TriState foreground = found->second.foreground;
    const TriState updaters = family_updaters.of(entry.object);
    const TriState certainty = strongest(strongest(animated_fact, foreground), updaters);
    if (certainty == TriState::No) return true;
    const MovingCause cause = animated_fact == certainty ? MovingCause::Animated
                              : foreground == certainty  ? MovingCause::Foreground
                                                         : MovingCause::UpdaterBearing;
    out.moving_members.push_back({entry.object, index, cause, certainty});
    if (!earliest) earliest = index;
    if (!definite && certainty == TriState::Yes) definite = index;
    return true;
  };
  if (candidates == nullptr) {
    for (std::uint64_t index = 0; index < entries.size(); ++index) {
      if (!visit(index)) return std::nullopt;
    }
  } else {
    for (const std::uint64_t index : *candidates) {
      if (!visit(index)) return std::nullopt;
    }
  }

  place_split(out, earliest, definite, moving);
  return out;
}

}  // namespace

std::optional<DisplaySplit> split_display_list(const DisplayList& list,
                                               const SceneMembership::Known& membership,
                                               const MovingObjects& moving) {
  const std::vector<DisplayEntry>* entries = list.entries();
  if (entries == nullptr) return std::nullopt;
  return split_entries(*entries, membership, moving, nullptr);
}

const SceneMembership::Known* PlayDisplays::advance(const interpreter::PlayRecord& play) {
  const PlayMemberships::Current current = memberships_.current(play);
  const SceneMembership::Known* known = current.membership.known();
  // The last known membership, and so `list_`, stays in force.
  if (known == nullptr) return nullptr;
  if (!current.change || !extend(*known, *current.change)) rebuild(*known);
  return known;
}

PlayDisplays::View PlayDisplays::at(const interpreter::PlayRecord& play, TriState all_moving) {
  View view;
  const SceneMembership::Known* known = advance(play);
  if (known == nullptr) return view;
  view.membership = known;
  view.list = &list_;
  const std::vector<DisplayEntry>* entries = list_.entries();
  if (entries == nullptr) return view;
  const MovingObjects moving =
      moving_objects_of_play(memberships_.snapshot(play), play, all_moving);
  if (!indexed_) {
    view.split = split_entries(*entries, *known, moving, nullptr);
    return view;
  }
  std::vector<std::uint64_t> candidates = updater_bearing_;
  for (const auto& [id, certainty] : animated_objects(known->family, moving)) {
    if (const auto found = positions_.find(id); found != positions_.end())
      candidates.push_back(found->second);
  }
  std::sort(candidates.begin(), candidates.end());
  candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
  view.split = split_entries(*entries, *known, moving, &candidates);
  return view;
}

namespace {

// The movers and, transitively, their submobjects.
std::set<ObjectId> moving_family(const DisplaySplit& split, const Family& family) {
  std::set<ObjectId> out;
  std::vector<ObjectId> stack;
  for (const auto& mover : split.moving_members) stack.push_back(mover.object);
  while (!stack.empty()) {
    ObjectId id = std::move(stack.back());
    stack.pop_back();
    if (!out.insert(id).second) continue;
    if (const auto facts = family.find(id); facts != family.end()) {
      stack.insert(stack.end(), facts->second.children.begin(), facts->second.children.end());
    }
  }
  return out;
}

std::optional<std::uint64_t> exact_index(const std::optional<Num>& n) {
  if (!n || !n->is_exact() || !n->scalar().is_int() || n->scalar().int_value() < 0)
    return std::nullopt;
  return static_cast<std::uint64_t>(n->scalar().int_value());
}

// The outline of a split whose movers are listed.
void outline_split(DisplaySplit split, const std::vector<DisplayEntry>& entries,
                   const Family& family, PlayDisplays::Outline& out) {
  for (const MovingMember& mover : split.moving_members) {
    if (mover.cause == MovingCause::Animated) out.animated.push_back(mover.object);
  }
  std::sort(out.animated.begin(), out.animated.end());
  out.animated.erase(std::unique(out.animated.begin(), out.animated.end()), out.animated.end());
  if (const auto first = exact_index(split.first_moving_index)) {
    for (const MovingMember& mover : split.moving_members) {
      if (mover.index == *first) {
        out.first_cause = mover.cause;
        break;
      }
    }
    const std::set<ObjectId> moving = moving_family(split, family);
    for (std::size_t j = *first + 1; j < entries.size(); ++j) {
      if (moving.contains(entries[j].object)) ++out.moving_after_first;
    }
  }
  split.moving_members.clear();
  out.counts = std::move(split);
}

}  // namespace

PlayDisplays::Outline PlayDisplays::outline(const interpreter::PlayRecord& play,
                                            TriState all_moving) {
  Outline out;
  const SceneMembership::Known* known = advance(play);
  if (known == nullptr) return out;
  out.membership = known;
  out.list = &list_;
  const std::vector<DisplayEntry>* entries = list_.entries();
  if (entries == nullptr) return out;
  const MovingObjects moving =
      moving_objects_of_play(memberships_.snapshot(play), play, all_moving);
  if (!indexed_) {
    if (auto split = split_entries(*entries, *known, moving, nullptr))
      outline_split(std::move(*split), *entries, known->family, out);
    return out;
  }
  DisplaySplit counts;
  counts.all_moving = moving.all_moving;
  counts.display_len = entries->size();
  counts.suffix_len = Num::exact_int(0);
  if (entries->empty()) {
    out.counts = std::move(counts);
    return out;
  }
  // How surely the entry at an index bears updaters, from the index of such entries.
  const auto updaters_at = [&](std::uint64_t index) {
    const auto found = std::lower_bound(updater_bearing_.begin(), updater_bearing_.end(), index);
    if (found == updater_bearing_.end() || *found != index) return TriState::No;
    return updater_certainty_[static_cast<std::size_t>(found - updater_bearing_.begin())];
  };
  const auto in_updater_family = [&](std::uint64_t index) {
    return std::binary_search(updater_family_.begin(), updater_family_.end(), index);
  };
  std::optional<std::uint64_t> earliest;
  std::optional<std::uint64_t> definite;
  if (!updater_bearing_.empty()) earliest = updater_bearing_.front();
  if (first_certain_) definite = updater_bearing_[*first_certain_];
  // The animated entries: the family closure of the targets, so also the animated movers'
  // families.
  std::vector<std::pair<std::uint64_t, TriState>> animated;
  for (const auto& [id, certainty] : animated_objects(known->family, moving)) {
    const auto found = positions_.find(id);
    if (found == positions_.end()) continue;
    const std::uint64_t index = found->second;
    animated.emplace_back(index, certainty);
    if (!earliest || index < *earliest) earliest = index;
    if (certainty == TriState::Yes && (!definite || index < *definite)) definite = index;
    if (certainty == strongest(certainty, updaters_at(index))) out.animated.push_back(id);
  }
  std::sort(out.animated.begin(), out.animated.end());
  place_split(counts, earliest, definite, moving);
  if (const auto first = exact_index(counts.first_moving_index)) {
    TriState animated_fact = TriState::No;
    for (const auto& [index, certainty] : animated) {
      if (index == *first) animated_fact = certainty;
    }
    const TriState certainty = strongest(animated_fact, updaters_at(*first));
    if (certainty != TriState::No) {
      out.first_cause =
          animated_fact == certainty ? MovingCause::Animated : MovingCause::UpdaterBearing;
    }
    out.moving_after_first = static_cast<std::uint64_t>(
        updater_family_.end() -
        std::upper_bound(updater_family_.begin(), updater_family_.end(), *first));
    for (const auto& [index, fact] : animated) {
      if (index > *first && !in_updater_family(index)) ++out.moving_after_first;
    }
  }
  out.counts = std::move(counts);
  return out;
}

std::optional<std::uint64_t> PlayDisplays::position(const ObjectId& object) const {
  if (!indexed_) return std::nullopt;
  const auto found = positions_.find(object);
  if (found == positions_.end()) return std::nullopt;
  return found->second;
}

void PlayDisplays::rebuild(const SceneMembership::Known& membership) {
  list_ = cairo_display_list(membership);
  positions_.clear();
  updater_bearing_.clear();
  updater_certainty_.clear();
  first_certain_.reset();
  updater_family_.clear();
  indexed_ = list_.entries() != nullptr && membership.foreground_members.empty();
  if (indexed_) index_entries(membership, 0);
}

void PlayDisplays::index_entries(const SceneMembership::Known& membership, std::size_t from) {
  const std::vector<DisplayEntry>& entries = *list_.entries();
  FamilyUpdaters family_updaters(membership.family);
  const std::size_t bearing_from = updater_bearing_.size();
  for (std::size_t i = from; i < entries.size(); ++i) {
    positions_.emplace(entries[i].object, i);
    const TriState updaters = family_updaters.of(entries[i].object);
    if (updaters == TriState::No) continue;
    if (updaters == TriState::Yes && !first_certain_) first_certain_ = updater_bearing_.size();
    updater_bearing_.push_back(i);
    updater_certainty_.push_back(updaters);
  }
  // The new bearers' families.
  const std::size_t family_from = updater_family_.size();
  std::unordered_set<ObjectId, ObjectIdHash> reached;
  std::vector<ObjectId> stack;
  for (std::size_t b = bearing_from; b < updater_bearing_.size(); ++b) {
    stack.push_back(entries[updater_bearing_[b]].object);
    while (!stack.empty()) {
      ObjectId id = std::move(stack.back());
      stack.pop_back();
      if (!reached.insert(id).second) continue;
      if (const auto at = positions_.find(id); at != positions_.end())
        updater_family_.push_back(at->second);
      if (const auto facts = membership.family.find(id); facts != membership.family.end()) {
        stack.insert(stack.end(), facts->second.children.begin(), facts->second.children.end());
      }
    }
  }
  // New families share nothing with the old ones, so their entries mostly sort after them.
  const auto middle = updater_family_.begin() + static_cast<std::ptrdiff_t>(family_from);
  std::sort(middle, updater_family_.end());
  auto from_here = middle;
  if (middle != updater_family_.begin() && middle != updater_family_.end() &&
      *middle <= *std::prev(middle)) {
    std::inplace_merge(updater_family_.begin(), middle, updater_family_.end());
    from_here = updater_family_.begin();
  }
  updater_family_.erase(std::unique(from_here, updater_family_.end()), updater_family_.end());
}

// Takes the dropped families' entries out: the kept families shared nothing with them, so
// their flattened order, and its stable sort, stay as they were. Root members after a removed
// one move up.
bool PlayDisplays::drop(const PlayMemberships::Change& change) {
  auto& entries = std::get<std::vector<DisplayEntry>>(list_.value);
  std::vector<std::uint64_t> gone;
  gone.reserve(change.dropped.size());
  for (const ObjectId& id : change.dropped) {
    const auto found = positions_.find(id);
    if (found == positions_.end()) return false;
    gone.push_back(found->second);
  }
  for (const ObjectId& id : change.dropped) positions_.erase(id);
  std::sort(gone.begin(), gone.end());
  std::size_t next = 0;
  std::size_t write = gone.empty() ? entries.size() : gone.front();
  for (std::size_t read = write; read < entries.size(); ++read) {
    if (next < gone.size() && gone[next] == read) {
      ++next;
      continue;
    }
    if (write != read) {
      entries[write] = std::move(entries[read]);
      positions_[entries[write].object] = write;
    }
    ++write;
  }
  entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(write), entries.end());

  const auto before = [](const std::vector<std::uint64_t>& sorted, std::uint64_t at) {
    return static_cast<std::uint64_t>(std::lower_bound(sorted.begin(), sorted.end(), at) -
                                      sorted.begin());
  };
  if (!gone.empty()) {
    std::size_t kept = 0;
    first_certain_.reset();
    for (std::size_t b = 0; b < updater_bearing_.size(); ++b) {
      const std::uint64_t index = updater_bearing_[b];
      if (std::binary_search(gone.begin(), gone.end(), index)) continue;
      if (updater_certainty_[b] == TriState::Yes && !first_certain_) first_certain_ = kept;
      updater_certainty_[kept] = updater_certainty_[b];
      updater_bearing_[kept++] = index - before(gone, index);
    }
    updater_bearing_.resize(kept);
    updater_certainty_.resize(kept);
    kept = 0;
    for (const std::uint64_t index : updater_family_) {
      if (std::binary_search(gone.begin(), gone.end(), index)) continue;
      updater_family_[kept++] = index - before(gone, index);
    }
    updater_family_.resize(kept);
  }

  // The members that stood after a removed one, when some did.
  const std::vector<std::size_t>& removed = change.removed;
  if (removed.empty() || removed.front() >= change.appended_from) return true;
  std::vector<std::uint64_t> places(removed.begin(), removed.end());
  for (DisplayEntry& entry : entries) {
    if (auto* root = std::get_if<DisplayOrigin::RootMember>(&entry.origin.value))
      root->index -= before(places, root->index);
  }
  return true;
}

// The previous list without the dropped families and with the appended members' families after
// it; false when their entries would sort among the earlier ones. An obstacle in the new
// families is the list's, as the earlier families hold none and share nothing with them.
bool PlayDisplays::extend(const SceneMembership::Known& membership,
                          const PlayMemberships::Change& change) {
  // Foreground families are drawn after all others, so new entries would not simply follow.
  if (!indexed_ || !membership.foreground_members.empty()) return false;
  FamilyWalk walk;
  std::vector<Root> roots;
  for (std::size_t i = change.appended_from; i < membership.members.size(); ++i) {
    roots.push_back({membership.members[i], {DisplayOrigin::RootMember{false, i}}});
  }
  for (const Root& root : roots) {
    if (auto failure = check_family(membership, root.object, walk)) {
      list_ = {std::move(*failure)};
      indexed_ = false;
      return true;
    }
  }
  std::vector<DisplayEntry> added;
  collect_family_entries(membership, roots, added);
  std::stable_sort(added.begin(), added.end(), lower_key);
  if (!drop(change)) return false;
  auto& entries = std::get<std::vector<DisplayEntry>>(list_.value);
  if (!added.empty() && !entries.empty() &&
      lower_key(added.front(), entries.back())) {
    return false;
  }
  const std::size_t from = entries.size();
  entries.insert(entries.end(), std::make_move_iterator(added.begin()),
                 std::make_move_iterator(added.end()));
  index_entries(membership, from);
  return true;
}

}  // namespace vesk::semantic::heap
