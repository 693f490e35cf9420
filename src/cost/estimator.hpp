#pragma once

// Bounds as the cost model reads them: their ends, the renderers the active render profiles
// cover, and the JSON and text forms of a bound (durations and frames: `durations.hpp`). Pure
// functions; none fails.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.hpp"
#include "semantic/heap/values.hpp"
#include "util/json.hpp"

namespace vesk::cost {

using semantic::heap::Num;

// The two ends of a bound: an exact value is both; symbols and unknowns have none.
struct BoundEnds {
  std::optional<double> lower;
  std::optional<double> upper;
};
BoundEnds bound_ends(const Num& bound);
// The interval of ends that a sum or a product of ends gave: a lower end past the largest double
// still proves that much and keeps it, where an upper end past it proves nothing and is open.
Num bound_from_ends(std::optional<double> lower, std::optional<double> upper);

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
