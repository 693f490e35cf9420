#include "cost/estimator.hpp"

#include <algorithm>
#include <cmath>

#include "cost/facts.hpp"
#include "frontend/names/call_records.hpp"
#include "knowledge/api_facts.hpp"
#include "semantic/interpreter/records.hpp"
#include "util/number_text.hpp"

namespace vesk::cost {

namespace {

using frontend::names::ArgumentValue;
using frontend::names::CallArgument;
using frontend::names::CallSite;

constexpr double kTwoTo53 = 9007199254740992.0;

// A positive int or float literal keeps its form; anything else is Unknown.
Num positive_literal(const CallArgument& argument) {
  const std::optional<double> value = argument.literal_number();
  if (argument.value.kind == ArgumentValue::Kind::Literal && value && *value > 0)
    return *semantic::heap::literal_num(argument);
  return Num();
}

bool integral(double v) { return std::fabs(v) < kTwoTo53 && v == std::trunc(v); }

// max(ceil(x), 0), with NaN as 0.
double frame_count(double x) {
  if (std::isnan(x)) return 0;
  return std::max(std::ceil(x), 0.0);
}

util::json::Value end_json(const std::optional<double>& end) {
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

Num play_duration(const CallSite& call, std::span<const CallSite> calls) {
  if (const CallArgument* run_time = call.arguments.keyword(knowledge::api::kRunTimeParameter)) {
    return positive_literal(*run_time);
  }
  if (call.has_star_args || call.has_star_kwargs || call.positional_count == 0) return Num();
  std::optional<Num> longest;
  for (std::size_t i = 0; i < call.positional_count && i < call.arguments.size(); ++i) {
    const CallArgument& argument = call.arguments[i];
    Num duration;
    if (argument.value.kind == ArgumentValue::Kind::CallResult &&
        argument.value.call_site < calls.size()) {
      if (const CallArgument* inner = calls[argument.value.call_site].arguments.keyword(
              knowledge::api::kRunTimeParameter)) {
        duration = positive_literal(*inner);
      }
    }
    longest = longest ? Num::max(*longest, duration) : duration;
  }
  return longest.value_or(Num());
}

Num keyword_duration(const CallSite& call, std::span<const std::string_view> keywords) {
  for (const std::string_view keyword : keywords) {
    if (const CallArgument* argument = call.arguments.keyword(keyword)) {
      return positive_literal(*argument);
    }
  }
  if (call.has_star_args || call.has_star_kwargs || call.positional_count == 0 ||
      call.arguments.empty()) {
    return Num();
  }
  return positive_literal(call.arguments[0]);
}

Num recorded_duration(const semantic::interpreter::PlayRecord& play, const CallSite* call,
                      std::span<const CallSite> calls) {
  static constexpr std::string_view kDuration[] = {knowledge::api::kWaitDurationParameter};
  if (call == nullptr) return play.duration;
  return play.kind == semantic::summaries::PlayKind::Play ? play_duration(*call, calls)
                                                         : keyword_duration(*call, kDuration);
}

Num frames_at_rate(const Num& duration, double rate) {
  if (!std::isfinite(rate) || !(rate > 0)) return frames_symbol();
  if (duration.is_exact()) {
    const double n = frame_count(rate * duration.scalar().to_double());
    return Num::interval(n, n);
  }
  if (duration.is_interval()) {
    std::optional<double> lo;
    std::optional<double> hi;
    if (duration.lo()) lo = frame_count(*duration.lo() * rate);
    if (duration.hi()) hi = frame_count(*duration.hi() * rate);
    return Num::interval(lo, hi);
  }
  return frames_symbol();
}

Num frames_over_profiles(const Num& duration, std::span<const config::RenderProfile> profiles) {
  if (profiles.empty()) return frames_symbol();
  Num acc = frames_at_rate(duration, profiles.front().frame_rate);
  for (const config::RenderProfile& profile : profiles.subspan(1)) {
    acc = Num::join(acc, frames_at_rate(duration, profile.frame_rate));
  }
  return acc;
}

std::vector<config::Renderer> active_renderers(std::span<const config::RenderProfile> profiles) {
  std::vector<config::Renderer> out;
  for (const config::RenderProfile& profile : profiles) {
    if (std::find(out.begin(), out.end(), profile.renderer) == out.end()) {
      out.push_back(profile.renderer);
    }
  }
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
