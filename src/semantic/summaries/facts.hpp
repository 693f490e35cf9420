#pragma once

// Small value types shared by the heap, the animation states and the summaries: class candidate
// sets, updater callbacks, their signatures and registered updaters.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "semantic/heap/values.hpp"
#include "semantic/summaries/encoding.hpp"
#include "util/persistent.hpp"

namespace vesk::semantic::summaries {

using heap::AllocationSite;
using heap::TriState;

// The classes that an object, an animation or a scene may be an instance of: Known with a set
// of qualified class names (ascending byte order, possibly empty), or Unknown.
class KindSet {
 public:
  // Wider sets than this become Unknown when widening.
  static constexpr std::size_t kWidenCap = 8;

  KindSet() = default;  // Unknown
  static KindSet known(std::vector<std::string> names);
  static KindSet unknown() { return KindSet(); }

  bool is_known() const { return known_; }
  // The names of a Known set; empty for Unknown.
  const std::vector<std::string>& names() const;

  // Unknown if either side is; otherwise the union.
  static KindSet join(const KindSet& a, const KindSet& b);
  // The join, capped: a union of more than kWidenCap names is Unknown.
  static KindSet widen(const KindSet& a, const KindSet& b);

  bool operator==(const KindSet&) const = default;

 private:
  bool known_ = false;
  // Shared between copies (every object state holds a set); none for no names.
  util::CowBox<std::vector<std::string>> names_ = util::CowBox<std::vector<std::string>>::empty();
};

// How an updater callback is referred to: Named, Lambda (the lambda's site) or Unknown.
class CallbackRef {
 public:
  enum class Kind : std::uint8_t { Named, Lambda, Unknown };

  CallbackRef() = default;  // Unknown
  static CallbackRef named(std::string name) { return CallbackRef(Value(std::move(name))); }
  static CallbackRef lambda(AllocationSite site) { return CallbackRef(Value(site)); }
  static CallbackRef unknown() { return CallbackRef(); }

  Kind kind() const { return static_cast<Kind>(value_.index()); }
  const std::string& name() const { return std::get<std::string>(value_); }
  const AllocationSite& site() const { return std::get<AllocationSite>(value_); }

  // By variant (Named, Lambda, Unknown), then names as unsigned bytes, sites by file, start, end.
  auto operator<=>(const CallbackRef&) const = default;

 private:
  using Value = std::variant<std::string, AllocationSite, std::monostate>;
  explicit CallbackRef(Value v) : value_(std::move(v)) {}

  Value value_{std::monostate{}};
};

// What an updater callback's signature allows.
struct SignatureSummary {
  std::optional<std::uint8_t> positional_params;  // absent orders first
  TriState has_dt_named_param = TriState::No;
  TriState has_var_positional = TriState::No;
  TriState binds_positionally = TriState::No;

  auto operator<=>(const SignatureSummary&) const = default;
};

// One registered updater. Totally ordered field by field.
struct UpdaterFact {
  CallbackRef callback;
  SignatureSummary signature;
  TriState time_based = TriState::No;

  static std::strong_ordering cmp(const UpdaterFact& a, const UpdaterFact& b) { return a <=> b; }

  auto operator<=>(const UpdaterFact&) const = default;
};

void encode(json::Writer& w, const KindSet& v);
void encode(json::Writer& w, const CallbackRef& v);
void encode(json::Writer& w, const SignatureSummary& v);
void encode(json::Writer& w, const UpdaterFact& v);

bool decode(json::Reader& r, KindSet& out);
bool decode(json::Reader& r, CallbackRef& out);
bool decode(json::Reader& r, SignatureSummary& out);
bool decode(json::Reader& r, UpdaterFact& out);

}  // namespace vesk::semantic::summaries
