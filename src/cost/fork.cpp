/*
 * Works out, for each play of a scene and each active Cairo profile, whether three faster render
 * paths (one fork per play, static layers, packed interpolation) could be taken, and if not, why.
 * An audit first replays the scene's events to learn which updaters and foreground registrations
 * are in force as each play starts. It then collects each play's blockers, reduces them to one
 * status per path and, for the fork path where the renderer's gate asks for it, lets one serial
 * play spoil the plays after it. Evidence has two grades throughout: a proven hit blocks a play,
 * while anything merely possible makes it not auditable. The text functions at the end turn those
 * statuses into report wording.
 */
#include "cost/fork.hpp"

#include <algorithm>
#include <map>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "cost/durations.hpp"
#include "cost/estimator.hpp"
#include "frontend/queries.hpp"
#include "knowledge/api_facts.hpp"
#include "knowledge/symbol_entry.hpp"
#include "semantic/interpreter/modelled_call.hpp"
#include "semantic/interpreter/state.hpp"
#include "source/source_file.hpp"
#include "util/number_text.hpp"
#include "util/overloaded.hpp"

namespace vesk::cost::fork {

namespace {

using frontend::names::ArgumentValue;
using frontend::names::CallSite;
using knowledge::SceneMembershipEffect;
using semantic::heap::Heap;
using semantic::heap::ObjectId;
using semantic::heap::Presence;
using semantic::heap::TriState;
using semantic::interpreter::PlayRecord;
using semantic::interpreter::SceneAnalysis;
using semantic::interpreter::SceneEffect;
using semantic::summaries::CallbackRef;
using semantic::summaries::MutationKind;
using semantic::summaries::PlayKind;
using Kind = PlayFastPathStatus::Kind;

using knowledge::api::kWait;

// `definite` is true while the registration is certain to have happened and no later updater
// change on the scene has put it in doubt. Only a definite entry becomes a proven blocker.
struct SceneUpdaterEntry {
  AllocationSite site;
  CallbackRef callback;
  bool definite = false;
};
struct ForegroundEntry {
  AllocationSite site;
  bool definite = false;
};
// Keeps its target because a removal affects one host only, and because the target's place in the
// scene family is looked up later, per play.
struct MobjectUpdaterEntry {
  ObjectId target;
  AllocationSite site;
  CallbackRef callback;
  bool definite = false;
};
// What is registered at one point of the event replay. A copy is stored for each play, so later
// events change the running state without touching the states already stored.
struct BeginState {
  std::vector<SceneUpdaterEntry> scene_updaters;
  std::vector<ForegroundEntry> foreground;
  std::vector<MobjectUpdaterEntry> mobject_updaters;
};

// An equal hit is added once, so a registration that the replay meets twice at the same site is
// reported once, while registrations at two sites stay two hits.
void add_hit(PlayBlockers& b, ForkBlocker feature, std::optional<AllocationSite> site,
             std::string reason) {
  BlockerHit hit{feature, site, std::move(reason)};
  if (std::find(b.hits.begin(), b.hits.end(), hit) == b.hits.end()) b.hits.push_back(std::move(hit));
}

// Carries no site, so several uncertain registrations of one sort fold into a single reason. That
// keeps the reasons `classify_play` joins free of repeats.
void add_unproven(PlayBlockers& b, ForkBlocker feature, std::string reason) {
  UnprovenBlocker entry{feature, std::move(reason)};
  if (std::find(b.unproven.begin(), b.unproven.end(), entry) == b.unproven.end()) {
    b.unproven.push_back(std::move(entry));
  }
}

bool same_identity(const ObjectId& a, const ObjectId& b) { return a == b; }

// Replays the events in order over one running state and stores a copy for each play, keyed by the
// ordinal `status_of` looks up. An animated play gets its copy at its own begin event, a wait by
// its place in the event list. A play that gets neither has no entry and ends up not auditable.
std::map<std::uint64_t, BeginState> begin_states(const SceneAnalysis& scene,
                                                 const frontend::ProjectQueries& queries,
                                                 bool foreground_stable) {
  BeginState current;
  std::map<std::uint64_t, BeginState> out;
  // A wait records no event: it gets the state in force where it stands among the events.
  std::multimap<std::uint64_t, std::uint64_t> waits;  // events before -> ordinal
  for (const PlayRecord& play : scene.plays) {
    if (play.kind == PlayKind::Wait) waits.emplace(play.events_before, play.ordinal);
  }
  auto next_wait = waits.begin();
  // Must run before the event at `position` is applied: a wait with 3 events before it needs the
  // state after events 0, 1 and 2, which is the state held when position 3 is reached. The
  // iterator only moves forward, which works because the multimap is sorted by event count.
  const auto place_waits = [&](std::uint64_t position) {
    for (; next_wait != waits.end() && next_wait->first <= position; ++next_wait) {
      out.insert_or_assign(next_wait->second, current);
    }
  };
  for (std::uint64_t position = 0; position < scene.events.size(); ++position) {
    place_waits(position);
    const auto& event = scene.events[position];
    std::visit(
        util::Overloaded{
            [&](const SceneEffect::SceneAdd& e) {
              // The event alone does not settle that this is a foreground registration, so the
              // call's candidates are looked up again. With two resolved candidates of which one
              // adds to the foreground, the entry is kept but not definite; with none it is
              // dropped. A candidate that resolves to no symbol counts on neither side.
              if (!e.foreground) return;
              const CallSite* call = semantic::interpreter::modelled_call(queries, event.site);
              if (call == nullptr) return;
              std::size_t resolved = 0;
              std::size_t foreground = 0;
              for (const std::string_view name : call->callee.candidates) {
                const auto& match = queries.resolve_symbol(name);
                if (!match) continue;
                ++resolved;
                const auto& effects = match->entry->effects;
                if (effects && effects->scene_membership == SceneMembershipEffect::AddForeground) {
                  ++foreground;
                }
              }
              if (foreground == 0) return;
              // This replay never takes a foreground entry away again, so `foreground_stable` has
              // to be part of the proof: it is false when some call in the project may clear or
              // remove foreground mobjects.
              current.foreground.push_back(ForegroundEntry{
                  event.site, event.certainty == Presence::Present && foreground == resolved &&
                                  foreground_stable});
            },
            [&](const SceneEffect::RegisterUpdater& e) {
              const bool definite = event.certainty == Presence::Present;
              if (same_identity(e.target, scene.scene_object)) {
                current.scene_updaters.push_back({event.site, e.updater.callback, definite});
              } else {
                current.mobject_updaters.push_back(
                    {e.target, event.site, e.updater.callback, definite});
              }
            },
            [&](const SceneEffect::Mutate& e) {
              // An updater change on a host is treated as a removal. It is exact only if the event
              // is certain and a removal record at the same site is certain both in itself and in
              // having removed the callback.
              if (e.kind != MutationKind::Updaters) return;
              const bool on_scene = same_identity(e.object, scene.scene_object);
              const auto removal = std::find_if(
                  scene.updater_removals.begin(), scene.updater_removals.end(),
                  [&](const auto& r) { return r.site == event.site; });
              const bool exact = event.certainty == Presence::Present &&
                                 removal != scene.updater_removals.end() &&
                                 removal->certainty == Presence::Present &&
                                 removal->removed == TriState::Yes;
              if (exact) {
                // Only this host loses the callback: another host may hold the same function.
                if (on_scene) {
                  std::erase_if(current.scene_updaters, [&](const SceneUpdaterEntry& entry) {
                    return entry.callback == removal->callback;
                  });
                } else {
                  std::erase_if(current.mobject_updaters, [&](const MobjectUpdaterEntry& entry) {
                    return entry.target == e.object && entry.callback == removal->callback;
                  });
                }
                return;
              }
              // Which callbacks went is unknown here, so the host's entries stay but lose their
              // certainty. A scene updater that would have blocked later plays then only makes
              // them not auditable. Erasing the entries instead could report a play as free of
              // updaters when one still runs.
              if (on_scene) {
                for (auto& entry : current.scene_updaters) entry.definite = false;
              } else {
                for (auto& entry : current.mobject_updaters) {
                  if (entry.target == e.object) entry.definite = false;
                }
              }
            },
            [&](const SceneEffect::PlayBegin& e) { out.insert_or_assign(e.play, current); },
            [](const auto&) {},
        },
        event.effect.value);
  }
  // Waits after the last event have a count equal to the number of events, a position the loop
  // never reaches, so they are placed here.
  place_waits(scene.events.size());
  return out;
}

bool listed(std::span<const std::string> list, std::string_view name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

// What differs between the paths. `blockers` lists the features that count on the path. An absent
// animation allowlist means animation types are not tested at all, and an absent `minimum_frames`
// means no play is too short. The spans only borrow the lists they are given.
struct PathSettings {
  FastPath path;
  std::span<const ForkBlocker> blockers;
  std::optional<std::span<const std::string>> animation_allowlist;
  std::optional<std::span<const std::string>> composition_allowlist;
  bool check_updater_families = false;
  std::optional<std::uint32_t> minimum_frames;
};

// Collects evidence for features whether or not the path cares about them; `classify_play` filters
// by the path's own list afterwards. Just the animation type and updater family tests depend on
// the settings. One feature may appear both as a hit and as unproven.
PlayBlockers play_blockers(const SceneAnalysis& scene, const PlayRecord& play,
                           const BeginState& begin, const config::RenderProfile& profile,
                           const PathSettings& settings,
                           const frontend::ProjectQueries& queries) {
  PlayBlockers b;
  if (profile.transparent) {
    add_hit(b, ForkBlocker::TransparentOutput, std::nullopt, "the profile renders transparent output");
  }
  if (profile.video_encoder != "libx264") {
    add_hit(b, ForkBlocker::NonLibx264Encoder, std::nullopt,
            fmt::format("the profile's video encoder is {}, not libx264", profile.video_encoder));
  }
  for (const auto& entry : begin.scene_updaters) {
    if (entry.definite) {
      add_hit(b, ForkBlocker::SceneUpdaters, entry.site, "a Scene updater is registered");
    } else {
      add_unproven(b, ForkBlocker::SceneUpdaters, "a Scene updater may be registered on some path");
    }
  }
  for (const auto& entry : begin.foreground) {
    if (entry.definite) {
      add_hit(b, ForkBlocker::ForegroundMobjects, entry.site, "foreground mobjects are registered");
    } else {
      add_unproven(b, ForkBlocker::ForegroundMobjects,
                   "a foreground registration is branch-dependent or may be removed");
    }
  }
  if (play.has_stop_condition) {
    add_hit(b, ForkBlocker::StopCondition, std::nullopt, "this play passes a stop_condition callback");
  }
  if (play.always_update_mobjects == TriState::Yes) {
    add_hit(b, ForkBlocker::AlwaysUpdateMobjects, std::nullopt,
            "always_update_mobjects is enabled for this play");
  } else if (play.always_update_mobjects == TriState::Maybe) {
    add_unproven(b, ForkBlocker::AlwaysUpdateMobjects, "always_update_mobjects is not statically known");
  }
  if (settings.animation_allowlist) {
    const auto allow = *settings.animation_allowlist;
    // A wait is tested by its own name against the list instead of by its animations.
    if (play.kind == PlayKind::Wait) {
      if (!listed(allow, kWait)) {
        add_hit(b, ForkBlocker::UnsupportedAnimationType, std::nullopt,
                "the Wait animation is outside the audited allowlist");
      }
    } else {
      // The splat may carry animations beyond those recorded, so the play stays in doubt even if
      // each recorded animation is allowed.
      if (play.star_args) {
        add_unproven(b, ForkBlocker::UnsupportedAnimationType, "a *args splat hides animation arguments");
      }
      for (const auto& animation : play.animations) {
        if (!animation.state || !animation.state->kind.is_known() ||
            animation.state->kind.names().empty()) {
          add_unproven(b, ForkBlocker::UnsupportedAnimationType,
                       "an animation type is not statically resolved");
          continue;
        }
        // These are the types the animation may have. With A and B allowed, {A, B} passes, {C, D}
        // is a proven hit, and {A, C} is unproven because the allowed type may be the one that
        // runs.
        const auto& names = animation.state->kind.names();
        const auto in_allow = [&](const std::string& n) { return listed(allow, n); };
        if (std::all_of(names.begin(), names.end(), in_allow)) continue;
        const bool composition =
            settings.composition_allowlist &&
            std::any_of(names.begin(), names.end(), [&](const std::string& n) {
              return listed(*settings.composition_allowlist, n);
            });
        // Has to come before the test for no allowed name: a container missing from the plain
        // allowlist would otherwise be a proven hit, although the outcome depends on its children.
        if (composition) {
          add_unproven(b, ForkBlocker::UnsupportedAnimationType,
                       "a composition container's children are audited recursively at render "
                       "time and are not statically verified here");
        } else if (std::none_of(names.begin(), names.end(), in_allow)) {
          add_hit(b, ForkBlocker::UnsupportedAnimationType, animation.site,
                  fmt::format("the animation type {} is outside the audited allowlist",
                              fmt::join(names, " / ")));
        } else {
          add_unproven(b, ForkBlocker::UnsupportedAnimationType,
                       "an animation type is not statically resolved");
        }
      }
    }
  }
  // A rate function can be passed to the play itself or to any one of its animations, so the call
  // at each of those sites is inspected.
  std::vector<AllocationSite> sites{play.site};
  for (const auto& animation : play.animations) sites.push_back(animation.site);
  for (const AllocationSite& site : sites) {
    const CallSite* call = semantic::interpreter::modelled_call(queries, site);
    if (call == nullptr) continue;
    const auto* rate = call->arguments.keyword(knowledge::api::kRateFuncParameter);
    if (rate == nullptr) continue;
    // A lambda can never be the default function, so it is a proven hit, placed at the argument
    // rather than at the whole call. Any other expression may still name the default and stays
    // unproven.
    if (rate->value.kind == ArgumentValue::Kind::LambdaRef) {
      add_hit(b, ForkBlocker::CustomRateFunc,
              AllocationSite{site.file, rate->range.start, rate->range.end},
              "a lambda rate_func replaces the identity-audited default");
    } else {
      add_unproven(b, ForkBlocker::CustomRateFunc,
                   "a rate_func argument's identity is not statically verified");
    }
  }
  // The heap is asked for only when the path needs it and an updater is in force. Without a heap,
  // or when the target is not in it, family membership counts as maybe.
  if (settings.check_updater_families && !begin.mobject_updaters.empty()) {
    const auto heap = scene.heap_before(play);
    for (const auto& entry : begin.mobject_updaters) {
      const auto* state = heap ? heap->get(entry.target) : nullptr;
      const TriState family = state ? state->scene_family : TriState::Maybe;
      // An updater on a mobject proven to be outside the scene family cannot block the play,
      // however certain its registration is. A hit needs both facts proven.
      if (family == TriState::No) continue;
      if (family == TriState::Yes && entry.definite) {
        add_hit(b, ForkBlocker::UpdaterBearingFamily, entry.site,
                "an updater-bearing mobject is in the scene family (updater registered here)");
      } else {
        add_unproven(b, ForkBlocker::UpdaterBearingFamily,
                     "a mobject updater registration or its scene-family membership is not "
                     "statically proven");
      }
    }
  }
  return b;
}

// Hits outrank unproven entries: with one counted hit and two counted doubts the play is blocked
// and the doubts are not mentioned. Entries whose feature is not in `list` are ignored, so the
// same evidence can block one path and leave another open.
PlayFastPathStatus classify_play(const PlayBlockers& blockers, std::span<const ForkBlocker> list) {
  const auto counts = [&](ForkBlocker f) { return std::find(list.begin(), list.end(), f) != list.end(); };
  PlayFastPathStatus status;
  for (const BlockerHit& hit : blockers.hits) {
    if (counts(hit.feature)) status.hits.push_back(hit);
  }
  if (!status.hits.empty()) {
    status.kind = Kind::Blocked;
    return status;
  }
  std::vector<std::string_view> reasons;
  for (const UnprovenBlocker& entry : blockers.unproven) {
    if (counts(entry.feature)) reasons.push_back(entry.reason);
  }
  if (!reasons.empty()) {
    status.kind = Kind::NotAuditable;
    status.reason = fmt::format("{}", fmt::join(reasons, "; "));
  }
  return status;
}

// The order of the tests decides which reason is reported. Plays whose effects or begin state were
// not traced are set aside first, then plays the path has no use for, and only the rest are
// checked for blockers.
PlayFastPathStatus status_of(FastPath path, const SceneAnalysis& scene, const PlayRecord& play,
                             const std::map<std::uint64_t, BeginState>& begins,
                             const config::RenderProfile& profile, const PathSettings& settings,
                             const frontend::ProjectQueries& queries) {
  PlayFastPathStatus status;
  if (scene.summarized_plays.contains(play.ordinal)) {
    status.kind = Kind::NotAuditable;
    status.reason = "the enclosing helper was not inlined; play effects are summary-derived";
    return status;
  }
  const auto begin = begins.find(play.ordinal);
  if (begin == begins.end()) {
    status.kind = Kind::NotAuditable;
    status.reason = "no traced begin state exists for this play";
    return status;
  }
  // A wait leaves the audit here only if it is proven not dynamic; a possibly dynamic one goes on
  // to the blocker tests, as does one whose `frozen_frame` is false.
  if (path == FastPath::StaticLayers && play.kind == PlayKind::Wait &&
      play.dynamic == TriState::No && play.frozen_frame != false) {
    status.kind = Kind::NotApplicable;
    status.reason = "a frozen static wait already renders one frame; a layer plan would add nothing";
    return status;
  }
  if (path == FastPath::PackedInterpolation && play.kind == PlayKind::Wait) {
    status.kind = Kind::NotApplicable;
    status.reason = "a wait play has no per-member interpolation";
    return status;
  }
  // Only the upper end of the frame count can rule a play out. With a minimum of 10, a play of 4
  // to 9 frames is not applicable, while one of 4 to 12 frames, or with no known upper end, is
  // still audited.
  if (settings.minimum_frames) {
    const std::optional<double> upper =
        bound_ends(frames_over_profiles(play.recorded_duration, std::span(&profile, 1))).upper;
    if (upper && static_cast<double>(*settings.minimum_frames) > *upper) {
      status.kind = Kind::NotApplicable;
      status.reason = fmt::format("the play spans fewer than {} frames; the fast path cannot amortize",
                                  *settings.minimum_frames);
      return status;
    }
  }
  return classify_play(play_blockers(scene, play, begin->second, profile, settings, queries),
                       settings.blockers);
}

// Judges each play on its own first. If `monotonic` is set, a second pass in play order then
// downgrades plays that would be eligible alone but follow a play that rendered serially.
FastPathVerdict audited(FastPath path, const SceneAnalysis& scene,
                        const std::map<std::uint64_t, BeginState>& begins,
                        const config::RenderProfile& profile, const PathSettings& settings,
                        const frontend::ProjectQueries& queries, bool monotonic) {
  FastPathVerdict verdict;
  verdict.kind = FastPathVerdict::Kind::Audited;
  std::vector<Presence> certainties;
  std::uint64_t ordinal = 0;
  for (const PlayRecord& play : scene.plays) {
    // This ordinal is the 1-based place in the scene's play list, used in messages. It is separate
    // from `play.ordinal`, the key into `begins`.
    verdict.plays.push_back(PlayFastPath{
        status_of(path, scene, play, begins, profile, settings, queries), ++ordinal, play.site});
    certainties.push_back(play.certainty);
  }
  if (!monotonic) return verdict;
  // Holds the status handed to later plays once a play that certainly runs is certainly blocked.
  // If plays 1 and 3 are eligible and play 2 is such a play, play 3 becomes a serial fallback
  // naming play 2. If play 2 is only possibly run or only possibly blocked, play 3 becomes not
  // auditable.
  std::optional<PlayFastPathStatus> first;
  bool maybe_serial = false;
  for (std::size_t i = 0; i < verdict.plays.size(); ++i) {
    PlayFastPath& entry = verdict.plays[i];
    switch (entry.status.kind) {
      case Kind::Eligible:
        // A proven serial play takes precedence over a possible one, even if the possible one came
        // earlier. Plays with a status other than eligible keep their own reason.
        if (first) {
          entry.status = *first;
        } else if (maybe_serial) {
          entry.status = PlayFastPathStatus{};
          entry.status.kind = Kind::NotAuditable;
          entry.status.reason =
              "an earlier play may have rendered serially and opened the parent encoder (fork "
              "disabling is renderer-wide and monotonic)";
        }
        break;
      case Kind::Blocked:
        if (certainties[i] == Presence::Present && !first) {
          first = PlayFastPathStatus{};
          // Taking the first hit is valid because `classify_play` sets the blocked kind only when
          // it has kept at least one.
          first->kind = Kind::SerialFallback;
          first->feature = entry.status.hits.front().feature;
          first->ordinal = entry.ordinal;
          first->site = entry.site;
        } else if (certainties[i] != Presence::Present) {
          maybe_serial = true;
        }
        break;
      case Kind::NotAuditable: maybe_serial = true; break;
      case Kind::NotApplicable:
      case Kind::SerialFallback: break;
    }
  }
  return verdict;
}

FastPathVerdict not_requested(std::string reason) {
  FastPathVerdict verdict;
  verdict.kind = FastPathVerdict::Kind::NotRequested;
  verdict.reason = std::move(reason);
  return verdict;
}

}  // namespace

const FastPathVerdict& FastPathAudit::verdict(FastPath path) const {
  switch (path) {
    case FastPath::ForkPerPlay: return fork_per_play;
    case FastPath::StaticLayers: return static_layers;
    case FastPath::PackedInterpolation: break;
  }
  return packed_interpolation;
}

// The returned formatter refers to `sources` without owning it, so it must not be used after the
// source manager is gone.
LocationFormatter format_location(const source::SourceManager& sources) {
  return [&sources](source::FileId file, std::uint32_t offset) {
    const source::SourceFile& f = sources.file(file);
    const auto position = f.position_at(offset);
    return fmt::format("{}:{}:{}", f.display_path, position.line, position.column);
  };
}

// Scans the calls of the whole project, not of one scene: a single call that may clear the scene
// or remove foreground mobjects makes foreground registrations uncertain in every audited scene.
// Without fork capabilities there is nothing to audit and the scan is skipped.
FastPathAuditor::FastPathAuditor(const frontend::ProjectQueries& queries,
                                 std::span<const config::RenderProfile> active_profiles)
    : queries_(queries), fork_(queries.fork_capabilities()), active_profiles_(active_profiles) {
  if (fork_ == nullptr) return;
  frontend::ProjectQueries::Resolver resolve(queries);
  for (const CallSite& call : queries.calls()) {
    for (const std::string_view name : call.callee.candidates) {
      if (!foreground_stable_) break;
      const auto& match = resolve(name);
      if (!match || !match->entry->effects) continue;
      const auto membership = match->entry->effects->scene_membership;
      if (membership == SceneMembershipEffect::Clear ||
          membership == SceneMembershipEffect::RemoveForeground) {
        foreground_stable_ = false;
      }
    }
  }
}

// Returns nothing when the renderer has no fork capabilities or no active profile uses Cairo. The
// begin states depend on the scene alone, so they are built once and shared by the profiles and
// paths.
std::optional<SceneFastPaths> FastPathAuditor::audit(const SceneAnalysis& scene) const {
  if (fork_ == nullptr) return std::nullopt;
  const knowledge::ForkCapabilities& caps = *fork_;
  const auto begins = begin_states(scene, queries_, foreground_stable_);
  SceneFastPaths entry{scene.class_name, {}};
  for (const config::RenderProfile& render : active_profiles_) {
    if (render.renderer != config::Renderer::Cairo) continue;
    FastPathAudit audit;
    audit.profile = render.name;
    audit.cairo_fork_workers = render.cairo_fork_workers;
    audit.cairo_static_layers = render.cairo_static_layers;
    // The platform is tested before the worker count, so a profile failing both reports the
    // platform. With a minimum of 2 workers, 1 is not requested and 2 is audited. An unset
    // `linux_only` does not restrict the platform.
    if (const auto& gate = caps.cairo_fork_gate) {
      if (gate->linux_only.value_or(false) && render.platform != config::Platform::Linux) {
        audit.fork_per_play = not_requested(fmt::format(
            "the fork pipeline is Linux-only; profile platform is {}", util::enum_name(render.platform)));
      } else if (render.cairo_fork_workers < gate->min_workers) {
        audit.fork_per_play = not_requested(fmt::format("{} {} is below the enabling minimum of {}",
                                                        gate->config_key, render.cairo_fork_workers,
                                                        gate->min_workers));
      } else {
        // The one path with a composition allowlist, and the one that can be monotonic.
        const PathSettings settings{FastPath::ForkPerPlay, gate->blockers,
                                    std::span<const std::string>(gate->animation_allowlist),
                                    std::span<const std::string>(gate->composition_allowlist),
                                    false, std::nullopt};
        audit.fork_per_play = audited(FastPath::ForkPerPlay, scene, begins, render, settings,
                                      queries_, gate->monotonic_disable.value_or(false));
      }
    }
    if (const auto& layers = caps.cairo_static_layers) {
      if (!render.cairo_static_layers) {
        audit.static_layers = not_requested(fmt::format("{} is off", layers->config_key));
      } else {
        // No allowlist is given, so animation types play no part on this path.
        const PathSettings settings{FastPath::StaticLayers, layers->blockers, std::nullopt,
                                    std::nullopt, false, layers->min_play_frames};
        audit.static_layers =
            audited(FastPath::StaticLayers, scene, begins, render, settings, queries_, false);
      }
    }
    if (const auto& bulk = caps.cairo_bulk_interpolation) {
      // No profile setting switches this path off. It alone checks updater families, and having no
      // composition allowlist it treats a container outside the animation allowlist as a proven
      // hit.
      const PathSettings settings{FastPath::PackedInterpolation, bulk->blockers,
                                  std::span<const std::string>(bulk->animation_allowlist),
                                  std::nullopt, true, bulk->min_frames};
      audit.packed_interpolation =
          audited(FastPath::PackedInterpolation, scene, begins, render, settings, queries_, false);
    }
    entry.audits.push_back(std::move(audit));
  }
  if (entry.audits.empty()) return std::nullopt;
  return entry;
}

std::string blocker_text(const BlockerHit& hit, const LocationFormatter& location) {
  const std::string at =
      hit.site ? fmt::format(" at {}", location(hit.site->file, hit.site->start)) : std::string();
  return fmt::format("{}{} (blocker {})", hit.reason, at, util::enum_name(hit.feature));
}

std::string describe_play_status(FastPath path, const PlayFastPath& play,
                                 const LocationFormatter& location) {
  const PlayFastPathStatus& status = play.status;
  switch (status.kind) {
    case Kind::Eligible:
      switch (path) {
        case FastPath::ForkPerPlay:
          return "no static blocker found (fork-eligible pending the runtime audit)";
        case FastPath::StaticLayers: return "no static blocker found";
        case FastPath::PackedInterpolation:
          return "no closing blocker found (member-count thresholds not statically audited)";
      }
      break;
    case Kind::Blocked: {
      std::vector<std::string> texts;
      for (const BlockerHit& hit : status.hits) texts.push_back(blocker_text(hit, location));
      std::string_view label = "serial fallback";
      if (path == FastPath::StaticLayers) label = "legacy static path";
      if (path == FastPath::PackedInterpolation) label = "canonical per-member interpolation";
      return fmt::format("{} because {}", label, fmt::join(texts, "; "));
    }
    // The ordinal, site and feature describe the earlier play that fell back, as copied in by
    // `audited`, not the play being described.
    case Kind::SerialFallback:
      return fmt::format(
          "no static blocker found, but play #{} ({}) fell back to the serial path ({}) and a "
          "rendered serial play opens the parent encoder: fork disabling is renderer-wide and "
          "monotonic (blocker parent_encoder_opened)",
          status.ordinal, location(status.site.file, status.site.start),
          util::enum_name(status.feature));
    case Kind::NotApplicable: return fmt::format("not applicable ({})", status.reason);
    case Kind::NotAuditable: return fmt::format("not statically auditable ({})", status.reason);
  }
  return {};
}

// The views point at string literals, so they stay valid for the whole run. The figures are fixed
// text and do not depend on the audited scene; static layers have none.
std::optional<std::string_view> calibration_evidence(FastPath path) {
  switch (path) {
    case FastPath::ForkPerPlay:
      return "measured fork-per-play A/B on the calibration machine at 1080p: Bayes 7.55 -> 3.95 "
             "s, Algorithm 12.13 -> 7.50 s (docs/research/perf-evidence.md)";
    case FastPath::PackedInterpolation:
      return "measured packed interpolation on the calibration machine, 300 members / 60 frames: "
             "130.658 -> 33.004 ms/play, steady state 2.0761 -> 0.1890 ms/frame "
             "(docs/research/perf-evidence.md)";
    case FastPath::StaticLayers: break;
  }
  return std::nullopt;
}

}  // namespace vesk::cost::fork
