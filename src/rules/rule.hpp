#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "diagnostics/diagnostic.hpp"
#include "diagnostics/levels.hpp"
#include "util/enum_names.hpp"

namespace vesk::rules {

struct RuleContext;
struct SceneContext;
struct ReportStepContext;

// Whether a rule's check is built. A reserved rule's check reports nothing yet: `rules` lists it
// as reserved and `explain` says it is not implemented. An implemented rule has its document
// (docs/rules/<ID>.md) and its fixture (tests/rules/fixtures/), which the rule kit's tests
// require.
enum class RuleStatus : std::uint8_t { Reserved, Implemented };
VESK_ENUM_NAMES(RuleStatus, "reserved", "implemented")

// How a check that reads the scenes one at a time may be run on each scene alone, as the scene
// finishes, so that nothing keeps the scene for it: its findings for each scene, in scene order,
// are those of one run over every scene once a finding that repeats one of an earlier scene is
// dropped. `SpanOnce`: a path and span reported once; `MessageOnce`: a path, span and message;
// `RelatedOnce`: a path and span with the path and span of its first related location. `Every`:
// a check that keeps nothing between scenes, whose findings are all kept. `AfterScenes`: a
// check that runs once, as the others do, but reads of the scenes only their digest
// (`scene_digest`), so that no scene has to be kept for it either. `InParts`: a check that
// takes a small part of each scene as it finishes and reports once from the parts, in scene
// order, and the rest of the run (`RuleMetadata::parts`); it may read the cost facts there.
enum class SceneByScene : std::uint8_t {
  No,
  SpanOnce,
  MessageOnce,
  RelatedOnce,
  Every,
  AfterScenes,
  InParts,
};

// The two steps of an `InParts` check. `scene_part` reads the one scene of a `SceneContext`,
// which has neither the cost facts nor anything else made after the scenes, and keeps what the
// check needs of it, owning it: the scene is gone when `check` runs. `check` reads the parts of
// every scene in scene order, with a `ReportStepContext`, which shows no scene. Made with
// `rule_parts`.
struct RuleParts {
  using Part = std::shared_ptr<const void>;
  Part (*scene_part)(const SceneContext& alone) = nullptr;
  std::vector<Diagnostic> (*check)(const ReportStepContext& context,
                                   std::span<const Part> parts) = nullptr;
};

// The steps of a check whose part of a scene is a `Part`: `Make` is
// `Part (const SceneContext& alone)`, `Check` is
// `std::vector<Diagnostic> (const ReportStepContext&, std::span<const Part* const>)`.
template <class Part, auto Make, auto Check>
inline constexpr RuleParts rule_parts{
    [](const SceneContext& alone) -> RuleParts::Part {
      return std::make_shared<const Part>(Make(alone));
    },
    [](const ReportStepContext& context, std::span<const RuleParts::Part> parts) {
      std::vector<const Part*> typed;
      typed.reserve(parts.size());
      for (const RuleParts::Part& part : parts)
        typed.push_back(static_cast<const Part*>(part.get()));
      return Check(context, std::span<const Part* const>(typed));
    }};

// The steps of a check that asks for the scenes' analysis but takes nothing of any scene: it
// reads what outlives them (the cost facts, the lambda facts). `Check` is
// `std::vector<Diagnostic> (const ReportStepContext&)`.
template <auto Check>
inline constexpr RuleParts no_scene_parts{
    [](const SceneContext&) -> RuleParts::Part { return nullptr; },
    [](const ReportStepContext& context, std::span<const RuleParts::Part>) {
      return Check(context);
    }};

// The check of an `InParts` rule over the scenes `context` shows: the part of each, then the
// report. What its `Rule::check` returns.
std::vector<Diagnostic> check_in_parts(const RuleParts& parts, const RuleContext& context);

// The static record of one reserved rule ID. All texts and lists are constants that live for
// the whole process.
struct RuleMetadata {
  std::string_view id;
  std::string_view title;
  // Among "source", "qualified-calls", "lifecycle", "cost-facts", "cost-report",
  // "local-fork-overlay"; the check driver computes the stages these ask for.
  std::span<const std::string_view> required_capabilities;
  // IDs whose diagnostics this rule displaces at the same path and span.
  std::span<const std::string_view> supersedes;
  std::uint8_t implementation_phase = 0;
  Confidence minimum_confidence = Confidence::Certain;
  Severity default_severity = Severity::Error;
  bool default_enabled = true;
  // The one place that says whether the check is built; `rules`, `explain` and the rule kit's
  // tests read it.
  RuleStatus status = RuleStatus::Reserved;
  // Only for a check that reads no cost facts and no scene but the one it is given (or, after
  // every scene, none; or, in parts, the cost facts only once every part is taken).
  SceneByScene scene_by_scene = SceneByScene::No;
  // The steps of an `InParts` check; null for every other.
  const RuleParts* parts = nullptr;
  // The check of one scene of a `SpanOnce`, `MessageOnce`, `RelatedOnce` or `Every` check,
  // which reads only what is complete while scenes finish; null for every other. The rule's
  // `check` is `check_scene_by_scene` over it.
  std::vector<Diagnostic> (*scene_check)(const SceneContext& alone) = nullptr;
};

// The findings of a check that runs scene by scene over the scenes `context` shows: its
// `scene_check` on each, merged in scene order as `SceneByScene` says.
std::vector<Diagnostic> check_scene_by_scene(const RuleMetadata& metadata,
                                             const RuleContext& context);

// One rule: a stateless object whose check reads the shared context and returns new findings.
// Checks run on several threads at once and keep nothing between calls.
class Rule {
 public:
  virtual ~Rule() = default;
  virtual const RuleMetadata& metadata() const = 0;
  virtual std::vector<Diagnostic> check(const RuleContext& context) const = 0;
};

}  // namespace vesk::rules

// Declares the rule class `Name` (Mlc101 …), whose metadata and check its own file defines.
// The family lists (for example VESK_LIFECYCLE_RULES) expand it once per rule.
#define VESK_DECLARE_RULE(Name)                                    \
  class Name final : public ::vesk::rules::Rule {                  \
   public:                                                         \
    const ::vesk::rules::RuleMetadata& metadata() const override;  \
    std::vector<::vesk::rules::Diagnostic> check(                  \
        const ::vesk::rules::RuleContext& context) const override; \
  };
