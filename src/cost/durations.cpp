/*
 * Turns the length of a play or wait into a frame count in two stages: literal arguments become
 * seconds held in a Num, and seconds times a frame rate become a bound on whole frames.
 * literal_duration finds the call behind a recorded play and hands it to call_duration, which
 * picks the argument to read by target. frames_over_profiles runs frames_at_rate for each profile
 * and joins the results, while play_frames prefers a count already held in CostFacts. A length
 * that cannot be proven travels as an Unknown Num and comes out as the frames symbol.
 */
#include "cost/durations.hpp"

#include <algorithm>
#include <cmath>

#include "cost/estimator.hpp"
#include "cost/facts.hpp"
#include "frontend/duration_arguments.hpp"
#include "frontend/names/call_records.hpp"
#include "frontend/queries.hpp"
#include "knowledge/api_facts.hpp"
#include "semantic/interpreter/modelled_call.hpp"
#include "semantic/interpreter/records.hpp"

namespace vesk::cost {

namespace {

using frontend::names::ArgumentValue;
using frontend::names::CallArgument;
using frontend::names::CallSite;

// A positive int or float literal keeps its form; anything else is Unknown.
Num positive_literal(const CallArgument& argument) {
  const std::optional<double> value = argument.literal_number();
  if (argument.value.kind == ArgumentValue::Kind::Literal && value && *value > 0)
    return *semantic::heap::literal_num(argument);
  return Num();
}

// max(ceil(x), 0), with NaN as 0.
double frame_count(double x) {
  // std::max(NaN, 0.0) would hand back NaN, because its comparison is false, so NaN is dealt with
  // first. Otherwise 0.5 s at 15 frames per second is 7.5 and counts as 8 frames.
  if (std::isnan(x)) return 0;
  return std::max(std::ceil(x), 0.0);
}

// What a wait or an animation is given for its length, if a positive literal.
Num given_duration(const CallArgument* argument) {
  return argument != nullptr ? positive_literal(*argument) : Num();
}

// A play's own `run_time`, else the longest of its inline animations'.
Num play_duration(const CallSite& call, const frontend::ProjectQueries& queries) {
  // A run_time that is present settles the answer even when it is no positive literal:
  // `run_time=t` gives Unknown without a look at the animations.
  if (const CallArgument* run_time = call.arguments.keyword(knowledge::api::kRunTimeParameter)) {
    return positive_literal(*run_time);
  }
  // Starred arguments may carry a run_time or more animations that the record cannot show, so no
  // maximum over the visible ones would hold.
  if (call.has_star_args || call.has_star_kwargs || call.positional_count == 0) return Num();
  const std::span<const CallSite> calls = queries.calls();
  std::optional<Num> longest;
  for (std::size_t i = 0; i < call.positional_count && i < call.arguments.size(); ++i) {
    const CallArgument& argument = call.arguments[i];
    Num duration;
    // An argument that is not an inline call, such as a variable, leaves its duration Unknown, and
    // that still enters the maximum below instead of being skipped.
    if (argument.value.kind == ArgumentValue::Kind::CallResult &&
        argument.value.call_site < calls.size()) {
      const CallSite& animation = calls[argument.value.call_site];
      const auto target = queries.call_target(animation);
      duration = given_duration(frontend::run_time_argument(animation, target.value_or("")));
    }
    // The first duration is taken as it is, so no invented starting value enters the maximum.
    // Inline run_times of 1 and 3 give 1, then 3.
    longest = longest ? Num::max(*longest, duration) : duration;
  }
  return longest.value_or(Num());
}

}  // namespace

// An empty optional means the target is none of the four callables; an Unknown Num means it is
// one, but its length is no positive literal.
std::optional<Num> call_duration(std::string_view target, const CallSite& call,
                                 const frontend::ProjectQueries& queries) {
  if (target == knowledge::api::kScenePlay) return play_duration(call, queries);
  if (target == knowledge::api::kSceneWait)
    return given_duration(frontend::wait_duration_argument(call));
  if (target == knowledge::api::kSceneWaitUntil)
    return given_duration(frontend::wait_until_time_argument(call));
  if (target == knowledge::api::kWait)
    return given_duration(frontend::run_time_argument(call, target));
  return std::nullopt;
}

Num literal_duration(const semantic::interpreter::PlayRecord& play,
                     const frontend::ProjectQueries& queries) {
  const CallSite* call = semantic::interpreter::modelled_call(queries, play.site);
  if (call == nullptr) return play.recorded_duration;
  if (play.kind == semantic::summaries::PlayKind::Play)
    return *call_duration(knowledge::api::kScenePlay, *call, queries);
  // `Scene.wait_until` takes its length second; every other wait, first.
  const bool until = frontend::calls_wait_until(*call);
  // Both targets are ones call_duration handles, so the optional holds a value and may be
  // dereferenced.
  return *call_duration(until ? knowledge::api::kSceneWaitUntil : knowledge::api::kSceneWait,
                        *call, queries);
}

Num frames_at_rate(const Num& duration, double rate) {
  // A rate of 0 would otherwise read as a proof of 0 frames.
  if (!std::isfinite(rate) || !(rate > 0)) return frames_symbol();
  if (duration.is_exact()) {
    const double n = frame_count(rate * duration.scalar().to_double());
    return bound_from_ends(n, n);
  }
  if (duration.is_interval()) {
    // An end the duration lacks stays open in the frames. With both, 1 s to 2.5 s at 15 frames per
    // second gives 15 and 38, and the positive rate keeps the ends in order.
    std::optional<double> lo;
    std::optional<double> hi;
    if (duration.lo()) lo = frame_count(*duration.lo() * rate);
    if (duration.hi()) hi = frame_count(*duration.hi() * rate);
    return bound_from_ends(lo, hi);
  }
  return frames_symbol();
}

Num frames_over_profiles(const Num& duration, std::span<const config::RenderProfile> profiles) {
  if (profiles.empty()) return frames_symbol();
  // The first profile seeds the join, which is why an empty span has to return earlier. For 2 s at
  // rates 30 and 60 the joined counts are 60 and 120.
  Num acc = frames_at_rate(duration, profiles.front().frame_rate);
  for (const config::RenderProfile& profile : profiles.subspan(1)) {
    acc = Num::join(acc, frames_at_rate(duration, profile.frame_rate));
  }
  return acc;
}

Num play_frames(const CostFacts& facts, const frontend::ProjectQueries& queries,
                const semantic::heap::AllocationSite& site, const Num& duration,
                std::span<const config::RenderProfile> profiles) {
  if (const CallSite* call = semantic::interpreter::modelled_call(queries, site)) {
    // An Unknown count in the table is passed over, so the duration still gets its chance to give
    // a bound.
    if (const auto found = facts.play_frames.find(queries.id_of(*call));
        found != facts.play_frames.end() && !found->second.is_unknown())
      return found->second;
  }
  return frames_over_profiles(duration, profiles);
}

namespace {

// `self.play(Wait(...))` with nothing else may be played as a wait.
bool may_be_lone_wait(const semantic::interpreter::PlayRecord& play) {
  // With star arguments, one recorded animation does not prove that the play has just one.
  if (play.kind != semantic::summaries::PlayKind::Play || play.star_args ||
      play.animations.size() != 1)
    return false;
  const auto& state = play.animations.front().state;
  // An unknown kind answers false, so renders_every_frame treats the play as an ordinary one.
  if (!state || !state->kind.is_known()) return false;
  const auto& names = state->kind.names();
  return std::find(names.begin(), names.end(), knowledge::api::kWait) != names.end();
}

}  // namespace

semantic::heap::TriState renders_every_frame(const semantic::interpreter::PlayRecord& play) {
  using semantic::heap::TriState;
  // The interpreter knows a project class that descends from `Wait` as well.
  if (play.lone_wait_renders) return *play.lone_wait_renders;
  // This has to precede the plain Play case, which would answer Yes for a play that may be a wait.
  if (may_be_lone_wait(play)) return TriState::Maybe;
  if (play.kind == semantic::summaries::PlayKind::Play) return TriState::Yes;
  if (play.frozen_frame) return *play.frozen_frame ? TriState::No : TriState::Yes;
  return play.dynamic;
}

Num lasting_seconds(const semantic::interpreter::PlayRecord& play, const Num& duration) {
  // Unknown is returned unchanged; the interval below would turn it into a bound from 0 with an
  // open end. A known 2 s becomes 0 s to 2 s.
  if (!(play.has_stop_condition || play.may_stop) || duration.is_unknown()) return duration;
  return Num::interval(0.0, bound_ends(duration).upper);
}

Num repeated_play_frames(const semantic::interpreter::PlayRecord& play,
                         std::span<const config::RenderProfile> profiles) {
  return Num::mul(frames_over_profiles(play.recorded_duration, profiles), play.repetitions);
}

}  // namespace vesk::cost
