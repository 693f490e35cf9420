#pragma once

// How long a play or wait runs, and the frames a duration renders. Pure functions; none fails.
//
// A recorded play has two durations, and they differ. `PlayRecord::recorded_duration` is the
// interpreter's: the play's `run_time`, else the longest of its animations' however they were
// built (an animation held in a variable keeps its own), any literal number taken as written.
// `literal_duration` is what the call's own positive literal arguments prove: an animation built
// elsewhere leaves an end open, and a zero, negative or starred duration is unknown. The rules
// over the scene analyses read the first; the frame table, the cost report and the traced-path
// span read the second, as the call-record rules do.
//
// The frames of a recorded play follow the duration a reader states beside them: `play_frames`
// (the frame table's count for the call, from its literal duration) for a finding that quotes
// frames alone, `frames_over_profiles` of the duration it states or gates on otherwise
// (`design/cost.md`, Decisions).

#include <optional>
#include <span>
#include <string_view>

#include "config/config.hpp"
#include "semantic/heap/values.hpp"

namespace vesk::frontend {
class ProjectQueries;
}
namespace vesk::frontend::names {
struct CallSite;
}
namespace vesk::semantic::interpreter {
struct PlayRecord;
}

namespace vesk::cost {

using semantic::heap::Num;
struct CostFacts;

// ---- durations from literal arguments

// The literal duration of one of the project's calls to `target`, which names `Scene.play`,
// `Scene.wait`, `Scene.wait_until` or `Wait`; none for any other callable. A play's is its own `run_time`, else the
// longest of its inline animations' `run_time`s (an animation without one leaves that end open);
// a wait's and an animation's are the arguments `frontend/duration_arguments.hpp` reads
// (`self.wait(2)`, `self.wait_until(done, 2)`, `Wait(0.5)`).
std::optional<Num> call_duration(std::string_view target, const frontend::names::CallSite& call,
                                 const frontend::ProjectQueries& queries);
// A recorded play's or wait's literal duration, read from the call the interpreter modelled at
// its site; `PlayRecord::recorded_duration` when the site holds no call record.
Num literal_duration(const semantic::interpreter::PlayRecord& play,
                     const frontend::ProjectQueries& queries);

// ---- what a recorded play renders and lasts: the execution proof, the checks and the static
// facts read a wait's options here

// Whether the play renders frame after frame, running the updaters as it goes (Yes, Maybe, No).
// A play does. A wait, and one `Wait` played alone, which Manim plays as a wait, does when its
// `frozen_frame` is false, never when it is true, and otherwise when something makes it dynamic
// (`Scene.should_update_mobjects`); a play that may be such a `Wait` counts as one only where the
// analysis knows that wait.
semantic::heap::TriState renders_every_frame(const semantic::interpreter::PlayRecord& play);
// What `duration`, the play's, proves it lasts: a wait (or a lone `Wait` played) with a stop
// condition, or one a `**` mapping may pass, may end after its first frame, so it lasts from no
// time up to `duration`.
Num lasting_seconds(const semantic::interpreter::PlayRecord& play, const Num& duration);

// ---- frames

// Frames for a duration at one frame rate: an interval, or the frames symbol when the rate is
// unusable or the duration has no ends.
Num frames_at_rate(const Num& duration, double rate);
// The join of the frames at every profile's rate; the frames symbol without a profile.
Num frames_over_profiles(const Num& duration, std::span<const config::RenderProfile> profiles);
// The frames one run of a recorded play or wait renders, from its site and duration (its scene
// may be gone): the frame table's count for the call modelled at the site, else the frames of
// `duration` over the profiles.
Num play_frames(const CostFacts& facts, const frontend::ProjectQueries& queries,
                const semantic::heap::AllocationSite& site, const Num& duration,
                std::span<const config::RenderProfile> profiles);
// The frames of every run of a play: its recorded duration's frames over the profiles, times
// the times a loop repeats it.
Num repeated_play_frames(const semantic::interpreter::PlayRecord& play,
                         std::span<const config::RenderProfile> profiles);

}  // namespace vesk::cost
