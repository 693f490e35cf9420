// Which plays and waits provably (or possibly) run each per-frame callback. A registration is
// not enough: an animation suspends its mobjects' updaters, a default wait renders one static
// frame, a registration may be removed, and a host may not be in the scene at all. Everything a
// proof reads of a scene is read while the scene is alive; what is left is its entries.

#include <algorithm>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "cost/durations.hpp"
#include "cost/executions.hpp"
#include "cost/suspension.hpp"
#include "semantic/interpreter/state.hpp"
#include "util/pool.hpp"

namespace vesk::cost {

namespace {

using semantic::heap::Heap;
using semantic::heap::Presence;
using semantic::heap::TriState;
using semantic::interpreter::PlayRecord;
using semantic::interpreter::SceneAnalysis;
using semantic::interpreter::SceneEffect;
using semantic::interpreter::SceneEvent;
using semantic::interpreter::UpdaterRegistration;
using semantic::summaries::CallbackRef;
using semantic::summaries::MutationKind;
using semantic::summaries::PlayKind;

// Entries by scene name, site and context frames, in that order; the key views the scene and
// the play (or the entry it stands for), which outlive the collector.
struct EntryKey {
  std::string_view scene;
  AllocationSite site;
  std::span<const AllocationSite> context_frames;
};
struct EntryKeyLess {
  bool operator()(const EntryKey& a, const EntryKey& b) const {
    if (a.scene != b.scene) return a.scene < b.scene;
    if (a.site != b.site) return a.site < b.site;
    return std::lexicographical_compare(a.context_frames.begin(), a.context_frames.end(),
                                        b.context_frames.begin(), b.context_frames.end());
  }
};

struct Collector {
  std::map<EntryKey, ExecutionEntry, EntryKeyLess> entries;

  // The first entry of a key stays unless it is Maybe and a proven one comes. A scene whose own
  // `play` and `wait` may not be Manim's proves nothing.
  void add(const SceneAnalysis& scene, const PlayRecord& play, Num duration, bool proven,
           bool counts_keys) {
    proven = proven && scene.scene_methods_known;
    const auto entry = [&] {
      return ExecutionEntry{std::move(duration),
                            play.repetitions,
                            scene.class_name,
                            play.helper_call_path,
                            play.site,
                            play.kind == PlayKind::Wait,
                            proven ? kProven : kMaybe,
                            counts_keys};
    };
    const EntryKey key{scene.class_name, play.site, play.helper_call_path};
    const auto at = entries.lower_bound(key);
    if (at == entries.end() || entries.key_comp()(key, at->first)) {
      entries.emplace_hint(at, key, entry());
    } else if (at->second.certainty == kMaybe && proven) {
      at->second = entry();
    }
  }
};

bool matches(const CallbackRef& ref, const CallbackRef& identity) { return ref == identity; }

// A removal that may take the callback away and whose effect is not known exactly.
bool unsettling_removal(const semantic::interpreter::UpdaterRemoval& removal,
                        const CallbackRef& identity) {
  if (removal.callback.kind() != CallbackRef::Kind::Unknown && !matches(removal.callback, identity)) {
    return false;
  }
  if (removal.certainty == Presence::Absent) return false;
  return !(removal.certainty == Presence::Present && removal.removed == TriState::Yes);
}

// A removal or an unseen change takes nothing off before it happens: a play recorded before the
// event's index runs with the updater still in place, unless a loop may run the play again
// after it (a play in a loop or a comprehension). `kSettled`: no such event.
constexpr std::uint64_t kSettled = UINT64_MAX;

bool settled_at(const PlayRecord& play, std::uint64_t from) {
  return from == kSettled ||
         (play.repetitions == semantic::heap::Num::exact_int(1) && play.events_before <= from);
}

// The alias classes of the objects whose updaters an event may change unseen, each with the index
// of the first such event.
std::map<ObjectId, std::uint64_t> unsettled_objects(const SceneAnalysis& scene) {
  const Heap& heap = scene.final_heap;
  std::set<AllocationSite> removal_sites;
  for (const auto& removal : scene.updater_removals) removal_sites.insert(removal.site);
  std::map<ObjectId, std::uint64_t> out;
  for (std::uint64_t i = 0; i < scene.events.size(); ++i) {
    const SceneEvent& event = scene.events[i];
    if (const auto* mutate = std::get_if<SceneEffect::Mutate>(&event.effect.value)) {
      if (mutate->kind == MutationKind::Updaters && !removal_sites.contains(event.site) &&
          event.certainty != Presence::Present) {
        out.try_emplace(alias_class(heap.canonical_id(mutate->object)), i);
      }
    } else if (const auto* unknown =
                   std::get_if<SceneEffect::UnknownMutation>(&event.effect.value)) {
      for (const ObjectId& id : unknown->objects) {
        out.try_emplace(alias_class(heap.canonical_id(id)), i);
      }
    }
  }
  return out;
}

// Where each of the scene's updater removals stands among its events, or before: each removal
// records one updater event at its site, in the order of the removals, so the n-th removal at a
// site stands at or after the n-th updater event there.
std::vector<std::uint64_t> removal_indices(const SceneAnalysis& scene) {
  std::map<AllocationSite, std::vector<std::uint64_t>> at_site;
  for (const auto& removal : scene.updater_removals) at_site.try_emplace(removal.site);
  for (std::uint64_t i = 0; i < scene.events.size(); ++i) {
    const SceneEvent& event = scene.events[i];
    const auto* mutate = std::get_if<SceneEffect::Mutate>(&event.effect.value);
    if (mutate == nullptr || mutate->kind != MutationKind::Updaters) continue;
    if (const auto found = at_site.find(event.site); found != at_site.end())
      found->second.push_back(i);
  }
  std::map<AllocationSite, std::size_t> taken;
  std::vector<std::uint64_t> out;
  out.reserve(scene.updater_removals.size());
  for (const auto& removal : scene.updater_removals) {
    const std::vector<std::uint64_t>& events = at_site.at(removal.site);
    const std::size_t n = taken[removal.site]++;
    out.push_back(n < events.size() ? events[n] : 0);
  }
  return out;
}

SceneExecutions::Entries entries_of(Collector&& collector) {
  std::vector<ExecutionEntry> out;
  out.reserve(collector.entries.size());
  for (auto& [key, entry] : collector.entries) out.push_back(std::move(entry));
  return SceneExecutions::Entries(std::move(out));
}

// A stretch of the plays that may run callbacks, [begin, end) in record order, and whether they
// prove the runs there.
// A stretch that follows the plays is proven at each play that proves the runs of a host in the
// scene's family: one stretch stands for the plays of a host whose state does not change.
struct Stretch {
  std::uint32_t begin = 0;
  std::uint32_t end = 0;
  bool proven = false;
  bool follows = false;
};

// Which candidate plays prove a host's runs when nothing of the host's own says otherwise, and
// where that next changes.
struct PlayProofs {
  std::vector<std::uint8_t> proves;
  std::vector<std::uint32_t> until;
};

// The union of stretches, each play as surely as the surest stretch over it, in order.
std::vector<Stretch> surest_union(std::vector<Stretch> stretches, const PlayProofs& plays) {
  struct Edge {
    std::uint32_t at;
    int change;
    std::uint8_t kind;  // 0 maybe, 1 proven, 2 follows the plays
  };
  std::vector<Edge> edges;
  edges.reserve(2 * stretches.size());
  for (const Stretch& s : stretches) {
    const std::uint8_t kind = s.proven ? 1 : s.follows ? 2 : 0;
    edges.push_back({s.begin, 1, kind});
    edges.push_back({s.end, -1, kind});
  }
  std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.at < b.at; });
  std::vector<Stretch> out;
  const auto emit = [&](std::uint32_t begin, std::uint32_t end, bool proven) {
    if (!out.empty() && out.back().end == begin && out.back().proven == proven) {
      out.back().end = end;
    } else {
      out.push_back({begin, end, proven});
    }
  };
  int open[3] = {0, 0, 0};
  for (std::size_t i = 0; i < edges.size();) {
    const std::uint32_t at = edges[i].at;
    for (; i < edges.size() && edges[i].at == at; ++i) open[edges[i].kind] += edges[i].change;
    if (i == edges.size()) break;
    if (open[0] + open[1] + open[2] == 0) continue;
    const std::uint32_t next = edges[i].at;
    if (open[1] > 0 || open[2] == 0) {
      emit(at, next, open[1] > 0);
      continue;
    }
    for (std::uint32_t k = at; k < next;) {
      const std::uint32_t end = std::min(plays.until[k], next);
      emit(k, end, plays.proves[k] != 0);
      k = end;
    }
  }
  return out;
}

// The proofs over one scene's plays.
struct SceneProof {
  const SceneAnalysis& scene;
  const PlayDurations& durations;
  // The heap each play that may run callbacks starts from, by play (null: none): the proof of
  // every registration reads it, and a play replayed from a summary has none of its own, so it
  // is the join of every heap saved at its statement, made once for all the plays there.
  std::vector<const Heap*> heaps;
  std::deque<Heap> joined;
  std::map<ObjectId, std::uint64_t> unsettled;
  std::vector<std::uint64_t> removal_at;  // by removal

  // The plays that may run callbacks, with a heap to prove it on, in record order.
  std::vector<std::uint32_t> candidates;

  SceneProof(const SceneAnalysis& scene, const PlayDurations& durations)
      : scene(scene), durations(durations), heaps(scene.plays.size(), nullptr),
        unsettled(unsettled_objects(scene)), removal_at(removal_indices(scene)) {
    std::map<std::pair<source::FileId, std::uint32_t>, const Heap*> at_statement;
    for (std::size_t i = 0; i < scene.plays.size(); ++i) {
      const PlayRecord& play = scene.plays[i];
      if (renders_every_frame(play) == TriState::No) continue;
      if (play.heap_before) {
        heaps[i] = &*play.heap_before;
        continue;
      }
      const auto [at, fresh] = at_statement.try_emplace({play.site.file, play.site.start}, nullptr);
      if (fresh) {
        if (std::optional<Heap> heap = scene.state_before(play.site.file, play.site.start)) {
          at->second = &joined.emplace_back(std::move(*heap));
        }
      }
      heaps[i] = at->second;
    }
    for (std::size_t i = 0; i < heaps.size(); ++i) {
      if (heaps[i] != nullptr) candidates.push_back(static_cast<std::uint32_t>(i));
    }
    std::uint64_t latest = 0;
    for (std::uint32_t k = 0; k < candidates.size(); ++k) {
      const PlayRecord& play = scene.plays[candidates[k]];
      latest = std::max(latest, play.events_before);
      events_seen.push_back(latest);
      if (play.repetitions == semantic::heap::Num::exact_int(1)) continue;
      if (!repeated.empty() && repeated.back().second == k) {
        ++repeated.back().second;
      } else {
        repeated.emplace_back(k, k + 1);
      }
    }
  }

  // Each play that may run callbacks and has a heap to prove it on, in record order, with
  // whether it runs them: the plays every registration's entries are read from.
  template <class Visit>
  void each_candidate(Visit&& visit) const {
    for (const std::uint32_t i : candidates) {
      const PlayRecord& play = scene.plays[i];
      visit(play, *heaps[i], renders_every_frame(play));
    }
  }

  // Whether each play that may run a callback is an entry of its own: no two share a site and
  // context frames. The entries then come in the order of their keys, which is the plays' order
  // unless a play's site comes before one played earlier (a helper called from several places):
  // `key_order` holds, by entry, the candidate it is when the two orders differ, else nothing.
  bool plays_stand_alone() {
    const auto key = [&](std::uint32_t k) {
      const PlayRecord& play = scene.plays[candidates[k]];
      return EntryKey{scene.class_name, play.site, play.helper_call_path};
    };
    const auto count = static_cast<std::uint32_t>(candidates.size());
    bool in_order = true;
    for (std::uint32_t k = 1; k < count && in_order; ++k)
      in_order = EntryKeyLess{}(key(k - 1), key(k));
    if (in_order) return true;
    key_order.resize(count);
    for (std::uint32_t k = 0; k < count; ++k) key_order[k] = k;
    std::sort(key_order.begin(), key_order.end(),
              [&](std::uint32_t a, std::uint32_t b) { return EntryKeyLess{}(key(a), key(b)); });
    for (std::uint32_t k = 1; k < count; ++k) {
      if (!EntryKeyLess{}(key(key_order[k - 1]), key(key_order[k]))) return false;
    }
    return true;
  }

  void scene_updater(const UpdaterRegistration& registration, Collector& out) const {
    const std::uint64_t from = scene_unsettled_from(registration.updater.callback);
    each_candidate([&](const PlayRecord& play, const Heap& heap, TriState runs) {
      const auto* state = heap.scene(scene.scene_object);
      if (state == nullptr || !state->updaters.contains(registration.updater)) return;
      const bool proven = play.certainty == Presence::Present &&
                          registration.certainty == Presence::Present &&
                          runs == TriState::Yes && settled_at(play, from) &&
                          keeps_itself(registration);
      out.add(scene, play, durations(play), proven, !play.has_stop_condition);
    });
  }

  // Whether the updater's own body leaves it attached: one that may take it off
  // (`m.clear_updaters()`) may run at its first frame only.
  static bool keeps_itself(const UpdaterRegistration& registration) {
    return registration.facts.changes_updaters != TriState::Yes;
  }

  // The index of the first event at which a removal or an unmodelled change may take the updater
  // off its host unseen (`kSettled`: none).
  std::uint64_t host_unsettled_from(const ObjectId& host, const CallbackRef& identity) const {
    const Heap& heap = scene.final_heap;
    std::uint64_t from = kSettled;
    for (std::size_t i = 0; i < scene.updater_removals.size(); ++i) {
      const auto& removal = scene.updater_removals[i];
      if (!removal.target) continue;
      if (ObjectId::may_alias(heap.canonical_id(*removal.target), host) != TriState::No &&
          unsettling_removal(removal, identity)) {
        from = std::min(from, removal_at[i]);
      }
    }
    if (const auto found = unsettled.find(alias_class(host)); found != unsettled.end())
      from = std::min(from, found->second);
    return from;
  }

  // The same for an updater of the scene itself, which only a removal at scene level takes off.
  std::uint64_t scene_unsettled_from(const CallbackRef& identity) const {
    std::uint64_t from = kSettled;
    for (std::size_t i = 0; i < scene.updater_removals.size(); ++i) {
      const auto& removal = scene.updater_removals[i];
      if (!removal.target && unsettling_removal(removal, identity))
        from = std::min(from, removal_at[i]);
    }
    return from;
  }

  // Splits candidates [begin, end) into the runs where the updater is settled and those where it
  // may already be gone, in order, by `emit(begin, end, settled)`.
  template <class Emit>
  void by_settled(std::uint32_t begin, std::uint32_t end, std::uint64_t from, Emit&& emit) const {
    if (from == kSettled) {
      emit(begin, end, true);
      return;
    }
    // The candidates recorded after the event: all those from the first whose play (or one
    // before it) was recorded after it.
    const auto cut = static_cast<std::uint32_t>(
        std::upper_bound(events_seen.begin(), events_seen.end(), from) - events_seen.begin());
    const std::uint32_t settled_end = std::min(end, std::max(begin, cut));
    auto run = std::upper_bound(repeated.begin(), repeated.end(), begin,
                                [](std::uint32_t k, const auto& r) { return k < r.second; });
    std::uint32_t k = begin;
    while (k < settled_end) {
      if (run != repeated.end() && run->first <= k) {
        const std::uint32_t stop = std::min(run->second, end);
        emit(k, stop, false);
        k = stop;
        ++run;
        continue;
      }
      const std::uint32_t stop =
          run != repeated.end() ? std::min(run->first, settled_end) : settled_end;
      emit(k, stop, true);
      k = stop;
    }
    if (k < end) emit(k, end, false);
  }

  void mobject_updater(const UpdaterRegistration& registration, Collector& out) const {
    const std::uint64_t from = host_unsettled_from(
        scene.final_heap.canonical_id(*registration.target), registration.updater.callback);
    const bool settled = keeps_itself(registration);
    each_candidate([&](const PlayRecord& play, const Heap& heap, TriState runs) {
      const ObjectId host = heap.canonical_id(*registration.target);
      const auto* state = heap.get(host);
      if (state == nullptr || !state->updaters.contains(registration.updater)) return;
      if (state->scene_family == TriState::No) return;
      const TriState suspended = play_suspends(play, heap, scene.final_heap, host);
      if (suspended == TriState::Yes) return;
      const bool proven = play.certainty == Presence::Present && runs == TriState::Yes &&
                          registration.certainty == Presence::Present &&
                          suspended == TriState::No && state->scene_family == TriState::Yes &&
                          state->updaters_kept() == TriState::Yes && settled &&
                          settled_at(play, from);
      out.add(scene, play, durations(play), proven, !play.has_stop_condition);
    });
  }

  // Every registration's entries as the two loops above give them, when the plays stand alone:
  // an entry is a play, so a callback's entries are stretches of the scene's plays, held as runs
  // of two tables of them (proven, maybe) that all its callbacks share. A host is looked at
  // where its state may differ from the play before and at the plays whose animations reach an
  // object that may be it; between those its updaters run as each play lets them, so a scene
  // of many hosts is not read host by play.
  void updater_runs(SceneExecutions& out) const {
    // By host: the scene itself (no target), or the registration's target.
    std::map<std::optional<ObjectId>, std::vector<const UpdaterRegistration*>> hosts;
    std::map<CallbackRef, std::vector<Stretch>> on_scene;
    std::map<CallbackRef, std::vector<Stretch>> on_mobjects;
    for (const UpdaterRegistration& registration : scene.updaters) {
      const CallbackRef& callback = registration.updater.callback;
      if (callback.kind() == CallbackRef::Kind::Unknown) continue;
      hosts[registration.target].push_back(&registration);
      (registration.target ? on_mobjects : on_scene)[callback];
    }
    const PlayProofs plays = play_proofs();
    const StateChanges changes = state_changes();
    const Reaches reaches = animation_reaches();
    for (const auto& [target, registrations] : hosts) {
      const std::vector<Piece> pieces = target ? host_pieces(*target, changes, reaches)
                                               : scene_pieces(plays);
      // Where each registered updater is in the host's set: stretches of plays.
      std::map<semantic::summaries::UpdaterFact, std::vector<Stretch>> present;
      for (const UpdaterRegistration* registration : registrations)
        present[registration->updater];
      std::map<semantic::summaries::UpdaterFact, std::uint32_t> since;
      static const semantic::heap::UpdaterSet kNone;
      const semantic::heap::UpdaterSet* last = &kNone;
      const auto move_to = [&](const semantic::heap::UpdaterSet* now, std::uint32_t k) {
        if (now == last) return;
        semantic::heap::UpdaterSet::diff(
            *last, *now, [&](const semantic::summaries::UpdaterFact& fact, bool gone) {
              const auto watched = present.find(fact);
              if (watched == present.end()) return;
              if (!gone) {
                since[fact] = k;
              } else if (const auto open = since.find(fact); open != since.end()) {
                watched->second.push_back({open->second, k});
                since.erase(open);
              }
            });
        last = now;
      };
      for (const Piece& piece : pieces)
        move_to(piece.set == nullptr ? &kNone : piece.set, piece.begin);
      move_to(&kNone, static_cast<std::uint32_t>(candidates.size()));
      for (const UpdaterRegistration* registration : registrations) {
        const CallbackRef& callback = registration->updater.callback;
        const std::uint64_t from =
            target ? host_unsettled_from(scene.final_heap.canonical_id(*target), callback)
                   : scene_unsettled_from(callback);
        const bool proves = registration->certainty == Presence::Present &&
                            keeps_itself(*registration) && scene.scene_methods_known;
        std::vector<Stretch>& into = (target ? on_mobjects : on_scene)[callback];
        std::size_t p = 0;
        for (const Stretch& stretch : present.at(registration->updater)) {
          while (p < pieces.size() && pieces[p].end <= stretch.begin) ++p;
          for (std::size_t q = p; q < pieces.size() && pieces[q].begin < stretch.end; ++q) {
            const Piece& piece = pieces[q];
            if (piece.runs == Runs::No) continue;
            by_settled(std::max(piece.begin, stretch.begin), std::min(piece.end, stretch.end),
                       from, [&](std::uint32_t begin, std::uint32_t end, bool settled) {
                         const bool sure = proves && settled;
                         into.push_back({begin, end, sure && piece.runs == Runs::Proven,
                                         sure && piece.runs == Runs::AsThePlay});
                       });
          }
        }
      }
    }
    const auto write = [&](std::map<CallbackRef, std::vector<Stretch>>& from,
                           std::map<CallbackRef, SceneExecutions::Entries>& to) {
      // Out of play order, a stretch of plays is scattered over the table: its entries are
      // taken one by one, in the table's order.
      std::vector<std::uint32_t> at;
      if (!key_order.empty()) {
        at.resize(key_order.size());
        for (std::uint32_t i = 0; i < key_order.size(); ++i) at[key_order[i]] = i;
      }
      std::vector<std::pair<std::uint32_t, bool>> scattered;
      for (auto& [callback, stretches] : from) {
        SceneExecutions::Entries entries;
        for (const Stretch& s : surest_union(std::move(stretches), plays)) {
          if (at.empty()) {
            entries.append(table(s.proven), s.begin, s.end);
          } else {
            for (std::uint32_t k = s.begin; k < s.end; ++k) scattered.emplace_back(at[k], s.proven);
          }
        }
        std::sort(scattered.begin(), scattered.end());
        for (const auto& [i, proven] : scattered) entries.append(table(proven), i, i + 1);
        scattered.clear();
        to.emplace(callback, std::move(entries));
      }
    };
    write(on_scene, out.scene_updaters);
    write(on_mobjects, out.mobject_updaters);
  }

 private:
  // Whether a host's updaters run at a play: not, possibly, provably but for the registration's
  // own certainty, or as the play proves (provably where it does, else possibly).
  enum class Runs : std::uint8_t { No, Maybe, Proven, AsThePlay };

  // Candidate plays [begin, end) over which a host's updater set and its runs stay the same.
  struct Piece {
    std::uint32_t begin = 0;
    std::uint32_t end = 0;
    const semantic::heap::UpdaterSet* set = nullptr;  // null: no state
    Runs runs = Runs::No;
  };
  static void add_piece(std::vector<Piece>& pieces, Piece piece) {
    if (piece.begin == piece.end) return;
    if (!pieces.empty() && pieces.back().end == piece.begin && pieces.back().set == piece.set &&
        pieces.back().runs == piece.runs) {
      pieces.back().end = piece.end;
    } else {
      pieces.push_back(piece);
    }
  }

  PlayProofs play_proofs() const {
    const auto count = static_cast<std::uint32_t>(candidates.size());
    PlayProofs out{std::vector<std::uint8_t>(count), std::vector<std::uint32_t>(count)};
    for (std::uint32_t k = 0; k < count; ++k) {
      const PlayRecord& play = scene.plays[candidates[k]];
      out.proves[k] =
          play.certainty == Presence::Present && renders_every_frame(play) == TriState::Yes;
    }
    for (std::uint32_t k = count; k-- > 0;) {
      out.until[k] = k + 1 < count && out.proves[k + 1] == out.proves[k] ? out.until[k + 1] : k + 1;
    }
    return out;
  }

  // The candidates whose heap may give a host another state than the candidate before: every
  // host's at `everywhere` (the merged identities changed), else those of the canonical
  // identities in `of`.
  struct StateChanges {
    std::vector<std::uint32_t> everywhere;
    std::map<ObjectId, std::vector<std::uint32_t>> of;
  };
  StateChanges state_changes() const {
    StateChanges out;
    for (std::uint32_t k = 1; k < candidates.size(); ++k) {
      const Heap& a = *heaps[candidates[k - 1]];
      const Heap& b = *heaps[candidates[k]];
      if (&a == &b) continue;
      if (!(a.redirects == b.redirects)) {
        out.everywhere.push_back(k);
        continue;
      }
      Heap::for_changed_objects(a.objects, b.objects, [&](const ObjectId& id, auto, auto) {
        out.of[id].push_back(k);
      });
    }
    return out;
  }

  // The candidates at which `play_suspends` may be other than No for some host: for any host at
  // `anyone`, else for the hosts of the alias classes in `of`.
  struct Reaches {
    std::vector<std::uint32_t> anyone;
    std::map<ObjectId, std::vector<std::uint32_t>> of;
  };
  Reaches animation_reaches() const {
    Reaches out;
    for (std::uint32_t k = 0; k < candidates.size(); ++k) {
      const auto reach = suspension_reach(scene.plays[candidates[k]], *heaps[candidates[k]]);
      if (!reach) {
        out.anyone.push_back(k);
        continue;
      }
      std::set<ObjectId> classes;
      for (const ObjectId& object : *reach) classes.insert(alias_class(object));
      for (const ObjectId& c : classes) out.of[c].push_back(k);
    }
    return out;
  }

  // The scene's own updaters: one host, read at every play.
  std::vector<Piece> scene_pieces(const PlayProofs& plays) const {
    std::vector<Piece> pieces;
    for (std::uint32_t k = 0; k < candidates.size(); ++k) {
      const auto* state = heaps[candidates[k]]->scene(scene.scene_object);
      if (state == nullptr) {
        add_piece(pieces, {k, k + 1, nullptr, Runs::No});
      } else {
        add_piece(pieces,
                  {k, k + 1, &state->updaters, plays.proves[k] ? Runs::Proven : Runs::Maybe});
      }
    }
    return pieces;
  }

  // How the host's updaters run at one play, its state there known.
  Runs runs_at(std::uint32_t k, const ObjectId& host,
               const semantic::heap::ObjectState& state) const {
    const PlayRecord& play = scene.plays[candidates[k]];
    if (suspensions.empty()) suspensions.resize(candidates.size());
    if (!suspensions[k])
      suspensions[k].emplace(play, *heaps[candidates[k]], scene.final_heap);
    const TriState suspended = suspensions[k]->of(host);
    if (suspended == TriState::Yes) return Runs::No;
    return play.certainty == Presence::Present && renders_every_frame(play) == TriState::Yes &&
                   suspended == TriState::No && state.scene_family == TriState::Yes &&
                   state.updaters_kept() == TriState::Yes
               ? Runs::Proven
               : Runs::Maybe;
  }

  // The target's pieces: its state is read where it may change, its suspension where an
  // animation may reach it.
  std::vector<Piece> host_pieces(const ObjectId& target, const StateChanges& changes,
                                 const Reaches& reaches) const {
    static const std::vector<std::uint32_t> kNowhere;
    const auto count = static_cast<std::uint32_t>(candidates.size());
    const auto next_in = [](const std::vector<std::uint32_t>& at, std::uint32_t k) {
      const auto found = std::upper_bound(at.begin(), at.end(), k);
      return found == at.end() ? UINT32_MAX : *found;
    };
    const auto of = [](const auto& by, const ObjectId& id) -> const std::vector<std::uint32_t>& {
      const auto found = by.find(id);
      return found == by.end() ? kNowhere : found->second;
    };
    std::vector<Piece> pieces;
    for (std::uint32_t k = 0; k < count;) {
      const Heap& heap = *heaps[candidates[k]];
      const ObjectId host = heap.canonical_id(target);
      const auto* state = heap.get(host);
      const std::uint32_t end = std::min(
          {count, next_in(changes.everywhere, k), next_in(of(changes.of, host), k)});
      if (state == nullptr || state->scene_family == TriState::No || state->updaters.empty()) {
        add_piece(pieces, {k, end, state == nullptr ? nullptr : &state->updaters, Runs::No});
      } else if (host.cardinality != semantic::heap::Cardinality::Singleton) {
        for (std::uint32_t j = k; j < end; ++j)
          add_piece(pieces, {j, j + 1, &state->updaters, runs_at(j, host, *state)});
      } else {
        const Runs usual =
            state->scene_family == TriState::Yes && state->updaters_kept() == TriState::Yes
                ? Runs::AsThePlay
                : Runs::Maybe;
        const std::vector<std::uint32_t>& anyone = reaches.anyone;
        const std::vector<std::uint32_t>& own = of(reaches.of, host);
        auto a = std::lower_bound(anyone.begin(), anyone.end(), k);
        auto o = std::lower_bound(own.begin(), own.end(), k);
        std::uint32_t from = k;
        while (true) {
          const std::uint32_t at = std::min(a == anyone.end() ? UINT32_MAX : *a,
                                            o == own.end() ? UINT32_MAX : *o);
          if (at >= end) break;
          add_piece(pieces, {from, at, &state->updaters, usual});
          add_piece(pieces, {at, at + 1, &state->updaters, runs_at(at, host, *state)});
          from = at + 1;
          if (a != anyone.end() && *a == at) ++a;
          if (o != own.end() && *o == at) ++o;
        }
        add_piece(pieces, {from, end, &state->updaters, usual});
      }
      k = end;
    }
    return pieces;
  }
  // The entry of each candidate play, proven or not; made once, when first asked for.
  const ExecutionEntries::Table& table(bool proven) const {
    ExecutionEntries::Table& made = tables[proven ? 0 : 1];
    if (!made) {
      std::vector<ExecutionEntry> entries;
      entries.reserve(candidates.size());
      for (std::uint32_t k = 0; k < candidates.size(); ++k) {
        const PlayRecord& play = scene.plays[candidates[key_order.empty() ? k : key_order[k]]];
        entries.push_back(ExecutionEntry{durations(play), play.repetitions, scene.class_name,
                                         play.helper_call_path, play.site,
                                         play.kind == PlayKind::Wait, proven ? kProven : kMaybe,
                                         !play.has_stop_condition});
      }
      made = std::make_shared<const std::vector<ExecutionEntry>>(std::move(entries));
    }
    return made;
  }
  mutable ExecutionEntries::Table tables[2];
  // What each candidate play suspends, read once for all the hosts asked about there.
  mutable std::vector<std::optional<PlaySuspension>> suspensions;
  std::vector<std::uint32_t> key_order;
  // By candidate, the latest event index a play up to it was recorded at; and the runs of
  // candidates [first, second) that a loop may run more than once.
  std::vector<std::uint64_t> events_seen;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> repeated;
};

// The plays whose animations may run an override of the `interpolate` methods of `owner`.
void interpolations_of(const SceneAnalysis& scene, const PlayDurations& durations,
                     std::string_view owner, Collector& out) {
  for (const PlayRecord& play : scene.plays) {
    if (play.kind != PlayKind::Play) continue;
    for (const auto& animation : play.animations) {
      if (!animation.state) {
        if (animation.is_animation != TriState::No) out.add(scene, play, durations(play), false, true);
        continue;
      }
      const auto& kind = animation.state->kind;
      if (!kind.is_known()) {
        out.add(scene, play, animation.state->run_time, false, true);
        continue;
      }
      const auto& names = kind.names();
      if (std::find(names.begin(), names.end(), owner) == names.end()) continue;
      out.add(scene, play, animation.state->run_time,
              names.size() == 1 && play.certainty == Presence::Present, true);
    }
  }
}

SceneExecutions::Entries merge_each(std::span<const SceneExecutions::Entries* const> parts);

// The parts of one callback, scene after scene, as one collector would have kept them.
SceneExecutions::Entries merge_entries(std::span<const SceneExecutions::Entries* const> parts,
                                       bool whole) {
  if (parts.size() == 1) return *parts.front();
  // Each part is one scene's, in order: of scenes of distinct names, the parts follow one
  // another whole, in name order.
  if (!whole) return merge_each(parts);
  std::vector<std::pair<std::string_view, const SceneExecutions::Entries*>> named;
  for (const SceneExecutions::Entries* part : parts) {
    if (!part->empty()) named.emplace_back(part->begin()->scene, part);
  }
  std::stable_sort(named.begin(), named.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  if (std::adjacent_find(named.begin(), named.end(), [](const auto& a, const auto& b) {
        return a.first == b.first;
      }) == named.end()) {
    SceneExecutions::Entries out;
    for (const auto& [scene, part] : named) out.append(*part);
    return out;
  }
  return merge_each(parts);
}

// The join entry by entry.
SceneExecutions::Entries merge_each(std::span<const SceneExecutions::Entries* const> parts) {
  std::map<EntryKey, const ExecutionEntry*, EntryKeyLess> kept;
  for (const SceneExecutions::Entries* part : parts) {
    for (const ExecutionEntry& entry : *part) {
      const EntryKey key{entry.scene, entry.site, entry.context_frames};
      const auto at = kept.lower_bound(key);
      if (at == kept.end() || kept.key_comp()(key, at->first)) {
        kept.emplace_hint(at, key, &entry);
      } else if (at->second->certainty == kMaybe && entry.certainty == kProven) {
        at->second = &entry;
      }
    }
  }
  std::vector<ExecutionEntry> out;
  out.reserve(kept.size());
  for (const auto& [key, entry] : kept) out.push_back(*entry);
  return SceneExecutions::Entries(std::move(out));
}

// Each callback's parts by kind, scene after scene: every scene's tables are read once, not
// once for each callback of the project.
template <class Key, class Less = std::less<Key>>
using PartsBy = std::map<Key, std::vector<const SceneExecutions::Entries*>, Less>;
struct PartsByCallback {
  PartsBy<CallbackRef> scene_updaters;
  PartsBy<CallbackRef> mobject_updaters;
  PartsBy<AllocationSite> update_functions;
  PartsBy<AllocationSite> stop_conditions;
  PartsBy<std::string, std::less<>> interpolations;

  explicit PartsByCallback(std::span<const SceneExecutions* const> scenes) {
    const auto add = [](auto& into, const auto& from) {
      for (const auto& [key, entries] : from) into[key].push_back(&entries);
    };
    for (const SceneExecutions* scene : scenes) {
      add(scene_updaters, scene->scene_updaters);
      add(mobject_updaters, scene->mobject_updaters);
      add(update_functions, scene->update_functions);
      add(stop_conditions, scene->stop_conditions);
      add(interpolations, scene->interpolations);
    }
  }
};

}  // namespace

SceneExecutions scene_executions(const SceneAnalysis& scene, const ExecutionQueries& queries,
                                 const PlayDurations& durations, PlayTables* tables) {
  SceneExecutions out;
  std::map<CallbackRef, Collector> on_scene;
  std::map<CallbackRef, Collector> on_mobjects;
  bool registered = false;
  for (const UpdaterRegistration& registration : scene.updaters) {
    registered = registered || registration.updater.callback.kind() != CallbackRef::Kind::Unknown;
  }
  // No callback is ever found by an unknown reference: such a registration proves nothing.
  if (registered) {
    SceneProof proof(scene, durations);
    if ((tables == nullptr || tables->on) && proof.plays_stand_alone()) {
      proof.updater_runs(out);
      if (tables != nullptr) tables->scenes.fetch_add(1, std::memory_order_relaxed);
    } else {
      for (const UpdaterRegistration& registration : scene.updaters) {
        const CallbackRef& callback = registration.updater.callback;
        if (callback.kind() == CallbackRef::Kind::Unknown) continue;
        if (registration.target) {
          proof.mobject_updater(registration, on_mobjects[callback]);
        } else {
          proof.scene_updater(registration, on_scene[callback]);
        }
      }
    }
  }
  for (auto& [callback, collector] : on_scene) {
    out.scene_updaters.emplace(callback, entries_of(std::move(collector)));
  }
  for (auto& [callback, collector] : on_mobjects) {
    out.mobject_updaters.emplace(callback, entries_of(std::move(collector)));
  }

  std::map<AllocationSite, Collector> constructing;
  std::map<AllocationSite, Collector> stopping;
  for (const PlayRecord& play : scene.plays) {
    if (play.has_stop_condition) {
      stopping[play.site].add(scene, play, durations(play), play.certainty == Presence::Present,
                              false);
    }
    if (play.kind != PlayKind::Play || queries.update_function_calls.empty()) continue;
    for (const auto& animation : play.animations) {
      if (!animation.animation || !queries.update_function_calls.contains(animation.animation->site)) {
        continue;
      }
      constructing[animation.animation->site].add(
          scene, play, animation.state ? animation.state->run_time : Num(),
          play.certainty == Presence::Present, true);
    }
  }
  for (auto& [site, collector] : constructing) {
    out.update_functions.emplace(site, entries_of(std::move(collector)));
  }
  for (auto& [site, collector] : stopping) {
    out.stop_conditions.emplace(site, entries_of(std::move(collector)));
  }

  for (const std::string& owner : queries.interpolating_classes) {
    Collector collector;
    interpolations_of(scene, durations, owner, collector);
    out.interpolations.emplace(owner, entries_of(std::move(collector)));
  }
  return out;
}

std::map<CallbackKey, ExecutionRecord> callback_executions(
    const std::map<SiteId, std::vector<CostSiteRecord>>& site_records,
    const std::map<std::string, std::vector<CostSiteRecord>, std::less<>>& named_site_records,
    std::span<const SceneExecutions* const> scenes, const PlayTables* tables) {
  // The registering site and the entered function of each callback, the first record winning.
  std::map<CallbackKey, std::pair<AllocationSite, std::optional<std::string>>> keys;
  const auto note = [&](const CostSiteRecord& record) {
    if (record.path.empty()) return;
    keys.try_emplace(CallbackKey{record.kind, record.path.front().site}, record.site,
                     record.path.front().function);
  };
  for (const auto& [site, records] : site_records) {
    for (const CostSiteRecord& record : records) note(record);
  }
  for (const auto& [name, records] : named_site_records) {
    for (const CostSiteRecord& record : records) note(record);
  }

  using Keyed = std::pair<const CallbackKey, std::pair<AllocationSite, std::optional<std::string>>>;
  std::vector<const Keyed*> ordered;
  ordered.reserve(keys.size());
  for (const Keyed& entry : keys) ordered.push_back(&entry);
  const PartsByCallback by_callback(scenes);
  // Each callback's parts are merged apart from the others: on the pool.
  auto records = util::parallel_map(ordered, [&](const Keyed* entry) {
    const CallbackKey& key = entry->first;
    const auto& [registering, function] = entry->second;
    const CallbackRef identity =
        function ? CallbackRef::named(*function) : CallbackRef::lambda(key.second);
    std::span<const SceneExecutions::Entries* const> parts;
    bool resolved = false;
    const auto take = [&](const auto& by, const auto& at) {
      const auto found = by.find(at);
      if (found == by.end()) return;
      resolved = true;
      parts = found->second;
    };
    std::optional<std::string_view> owner;
    if (key.first == CallbackKind::InterpolateOverride && function) {
      if (const auto dot = function->rfind('.'); dot != std::string::npos) {
        owner = std::string_view(*function).substr(0, dot);
      }
    }
    switch (key.first) {
      case CallbackKind::SceneUpdater: take(by_callback.scene_updaters, identity); break;
      case CallbackKind::UpdateFunction: take(by_callback.update_functions, registering); break;
      case CallbackKind::StopCondition: take(by_callback.stop_conditions, registering); break;
      case CallbackKind::InterpolateOverride:
        if (owner) take(by_callback.interpolations, *owner);
        break;
      case CallbackKind::Updater:
      case CallbackKind::AlwaysRedraw:
      case CallbackKind::TracedPointFunc: take(by_callback.mobject_updaters, identity); break;
    }
    // An override's proof reads every play: it holds with no scene at all.
    if (owner) resolved = true;
    ExecutionRecord record{{}, key.second, resolved, key.first};
    if (!parts.empty()) record.entries = merge_entries(parts, tables == nullptr || tables->on);
    return record;
  });
  std::map<CallbackKey, ExecutionRecord> out;
  for (std::size_t i = 0; i < ordered.size(); ++i) {
    out.emplace_hint(out.end(), ordered[i]->first, std::move(records[i]));
  }
  return out;
}

}  // namespace vesk::cost
