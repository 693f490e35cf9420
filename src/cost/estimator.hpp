#pragma once

// Bounds as the cost model reads them: the durations of plays and waits taken from literal
// arguments, frame counts over the active render profiles, the renderers those profiles cover,
// and the JSON and text forms of a bound. Pure functions; none fails.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.hpp"
#include "semantic/heap/values.hpp"
#include "util/json.hpp"

namespace vesk::frontend::names {
struct CallSite;
}

namespace vesk::semantic::interpreter {
struct PlayRecord;
}

namespace vesk::cost {

using semantic::heap::Num;

// The two ends of a bound: an exact value is both; symbols and unknowns have none.
struct BoundEnds {
  std::optional<double> lower;
  std::optional<double> upper;
};
BoundEnds bound_ends(const Num& bound);

// The duration of a `Scene.play` call: its own `run_time`, else the longest of its inline
// animations' `run_time`s (an animation without one leaves that end open).
Num play_duration(const frontend::names::CallSite& call,
                  std::span<const frontend::names::CallSite> calls);
// The duration under the first of `keywords` that the call passes, else its first positional
// argument (`self.wait(2)`, `Wait(0.5)`).
Num keyword_duration(const frontend::names::CallSite& call,
                     std::span<const std::string_view> keywords);

// A recorded play's or wait's duration, read from its call (null: the interpreter's own) as
// `play_duration` and `keyword_duration` read it: one duration per play everywhere.
Num recorded_duration(const semantic::interpreter::PlayRecord& play,
                      const frontend::names::CallSite* call,
                      std::span<const frontend::names::CallSite> calls);

// Frames for a duration at one frame rate: an interval, or the frames symbol when the rate is
// unusable or the duration has no ends.
Num frames_at_rate(const Num& duration, double rate);
// The join of the frames at every profile's rate; the frames symbol without a profile.
Num frames_over_profiles(const Num& duration, std::span<const config::RenderProfile> profiles);
// The profiles' renderers, each once, by name.
std::vector<config::Renderer> active_renderers(std::span<const config::RenderProfile> profiles);

// A number as texts and JSON write it: integer digits when integral and below 2^53, else the
// shortest decimal form without an exponent.
std::string number_text(double value);

// {"lower", "upper"}, or null for a bound without ends.
util::json::Value bound_json(const Num& bound);
// "~120", "~60 to ~120", "at least ~120", "up to ~60", or "per-frame".
std::string frames_text(const Num& bound);
// "2 s", "1 s to 2 s", "at least 2 s", "up to 2 s", or "unknown".
std::string seconds_text(const Num& bound);

}  // namespace vesk::cost
