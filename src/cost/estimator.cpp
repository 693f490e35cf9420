/*
 * Reads a Num as two optional ends and writes them as JSON or short text. bound_ends translates
 * the Num's kind into ends; bound_json uses them directly, while frames_text and seconds_text go
 * through texts_of, which sorts them into a Shape that each function words in its own way. A
 * missing end means the bound is open on that side.
 */
#include "cost/estimator.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "cost/facts.hpp"
#include "util/number_text.hpp"

namespace vesk::cost {

namespace {

constexpr double kTwoTo53 = 9007199254740992.0;

// Below 2^53 a whole double converts to long long without loss, which the casts in end_json and
// number_text rely on. NaN and the infinities fail the first comparison.
bool integral(double v) { return std::fabs(v) < kTwoTo53 && v == std::trunc(v); }

util::json::Value end_json(const std::optional<double>& end) {
  // JSON has no number for infinity or NaN, so such an end is written like an open one.
  if (!end || !std::isfinite(*end)) return nullptr;
  if (integral(*end)) return static_cast<long long>(*end);
  return *end;
}

enum class Shape : std::uint8_t { None, UpTo, AtLeast, Single, Range };

struct Texts {
  Shape shape = Shape::None;
  std::string low;
  std::string high;
};

Texts texts_of(const Num& bound) {
  const BoundEnds ends = bound_ends(bound);
  Texts out;
  if (!ends.lower && !ends.upper) return out;
  if (!ends.lower) {
    out.shape = Shape::UpTo;
    out.high = number_text(*ends.upper);
    return out;
  }
  if (!ends.upper) {
    out.shape = Shape::AtLeast;
    out.low = number_text(*ends.lower);
    return out;
  }
  out.low = number_text(*ends.lower);
  out.high = number_text(*ends.upper);
  // The ends are compared as written, not as doubles, so two that print alike show as one number
  // instead of a range.
  out.shape = out.low == out.high ? Shape::Single : Shape::Range;
  return out;
}

}  // namespace

Num frames_symbol() { return Num::symbol(std::string(kFramesSymbol)); }

BoundEnds bound_ends(const Num& bound) {
  switch (bound.kind()) {
    case Num::Kind::Exact: {
      const double v = bound.scalar().to_double();
      return {v, v};
    }
    case Num::Kind::Interval: return {bound.lo(), bound.hi()};
    case Num::Kind::Symbol:
    case Num::Kind::Unknown: break;
  }
  return {};
}

Num bound_from_ends(std::optional<double> lower, std::optional<double> upper) {
  // A product such as 1e308 * 60 overflows to infinity; as a lower end it is pulled back to the
  // largest finite double.
  if (lower && *lower == std::numeric_limits<double>::infinity())
    lower = std::numeric_limits<double>::max();
  return Num::interval(lower, upper);
}

std::vector<config::Renderer> active_renderers(std::span<const config::RenderProfile> profiles) {
  std::vector<config::Renderer> out;
  for (const config::RenderProfile& profile : profiles) {
    if (std::find(out.begin(), out.end(), profile.renderer) == out.end()) {
      out.push_back(profile.renderer);
    }
  }
  // Sorting by name makes the result independent of the order in which the profiles are listed.
  std::sort(out.begin(), out.end(), [](config::Renderer a, config::Renderer b) {
    return util::enum_name(a) < util::enum_name(b);
  });
  return out;
}

std::string number_text(double value) {
  if (integral(value)) {
    return std::to_string(static_cast<long long>(value));  // -0.0 reads 0
  }
  return util::display_float(value);
}

util::json::Value bound_json(const Num& bound) {
  const BoundEnds ends = bound_ends(bound);
  // One end is enough for an object: at least 2 gives a lower of 2 and an upper of null.
  if (!ends.lower && !ends.upper) return nullptr;
  util::json::Object out;
  out.insert_or_assign("lower", end_json(ends.lower));
  out.insert_or_assign("upper", end_json(ends.upper));
  return out;
}

std::string frames_text(const Num& bound) {
  const Texts t = texts_of(bound);
  switch (t.shape) {
    case Shape::None: return "per-frame";
    case Shape::UpTo: return "up to ~" + t.high;
    case Shape::AtLeast: return "at least ~" + t.low;
    case Shape::Single: return "~" + t.low;
    case Shape::Range: return "~" + t.low + " to ~" + t.high;
  }
  return "per-frame";
}

std::string seconds_text(const Num& bound) {
  const Texts t = texts_of(bound);
  switch (t.shape) {
    case Shape::None: return "unknown";
    case Shape::UpTo: return "up to " + t.high + " s";
    case Shape::AtLeast: return "at least " + t.low + " s";
    case Shape::Single: return t.low + " s";
    case Shape::Range: return t.low + " s to " + t.high + " s";
  }
  return "unknown";
}

}  // namespace vesk::cost
