#pragma once

// How a rule's check is attached to a check run: the phase it runs in and its steps there, each
// typed by the context of that phase. A `CheckSteps` value is made only by the templates at the
// end of this file, one a phase, each taking exactly the steps its phase runs, so a phase without
// its step, a step of another phase, or a step that reads the wrong context does not compile.

#include <concepts>
#include <cstdint>
#include <memory>
#include <span>
#include <variant>
#include <vector>

#include "diagnostics/diagnostic.hpp"

namespace vesk::rules {

struct RuleContext;
struct SceneContext;
struct ReportStepContext;

// When a check runs; the order of the alternatives of `CheckSteps`.
enum class CheckPhase : std::uint8_t {
  // Once, after the semantic stage, over a `RuleContext`, which shows every kept scene.
  Once,
  // On each scene as it finishes, over that scene's `SceneContext`, so that no scene has to be
  // kept for it; the run merges the scenes' findings (`SceneMerge`).
  EachScene,
  // Once, as `Once`, but reading of the scenes only their digest (`scene_digest`), so that no
  // scene has to be kept for it either.
  AfterScenes,
  // A small part of each scene as it finishes, owning what it holds, then one report over the
  // parts in scene order with a `ReportStepContext`, which may read the cost facts.
  InParts,
};

// Which findings of an `EachScene` check a later scene drops as repeats of an earlier scene's,
// so that the findings are those of one run over every scene: the key the check itself reports
// once across scenes. `SpanOnce`: path and span; `MessageOnce`: path, span and message;
// `RelatedOnce`: path and span with the path and span of the first related location. `Every`:
// a check that keeps nothing between scenes, whose findings are all kept.
enum class SceneMerge : std::uint8_t { SpanOnce, MessageOnce, RelatedOnce, Every };

// Appends each scene's findings to `out` in scene order, dropping one that repeats a finding of
// an earlier scene by the key `merge` names; a scene may repeat its own.
void merge_scenes(SceneMerge merge, std::span<std::vector<Diagnostic>* const> scenes,
                  std::vector<Diagnostic>& out);

namespace detail {
struct MakeCheckSteps;
}

class CheckSteps {
 public:
  // What a check in parts keeps of one scene, typed by its own check.
  using Part = std::shared_ptr<const void>;
  using Check = std::vector<Diagnostic> (*)(const RuleContext& context);
  using SceneCheck = std::vector<Diagnostic> (*)(const SceneContext& alone);
  using TakePart = Part (*)(const SceneContext& alone);
  using Report = std::vector<Diagnostic> (*)(const ReportStepContext& context,
                                             std::span<const Part> parts);
  // The steps of a check in parts as its own file writes them, over its own type of part.
  template <class Typed>
  using TakeTyped = Typed (*)(const SceneContext& alone);
  template <class Typed>
  using ReportTyped = std::vector<Diagnostic> (*)(const ReportStepContext& context,
                                                  std::span<const Typed* const> parts);
  using ReportFacts = std::vector<Diagnostic> (*)(const ReportStepContext& context);

  // The steps of each phase; a check that runs once, or after the scenes, is its `check`.
  struct Once {};
  struct EachScene {
    SceneCheck check_scene;
    SceneMerge merge;
  };
  struct AfterScenes {};
  struct InParts {
    TakePart take_part;
    Report report;
  };

  constexpr CheckPhase phase() const { return static_cast<CheckPhase>(steps_.index()); }
  // The steps of the phase, null in any other phase.
  constexpr const EachScene* each_scene() const { return std::get_if<EachScene>(&steps_); }
  constexpr const InParts* in_parts() const { return std::get_if<InParts>(&steps_); }

  // The check over a context that shows every scene, whatever the phase: what the rule's
  // `check` returns.
  std::vector<Diagnostic> check(const RuleContext& context) const { return whole_(context); }

 private:
  friend struct detail::MakeCheckSteps;
  using Steps = std::variant<Once, EachScene, AfterScenes, InParts>;
  constexpr CheckSteps(Steps steps, Check whole) : steps_(steps), whole_(whole) {}

  Steps steps_;
  Check whole_;
};

namespace detail {

// The whole-run forms of the phases' steps, where the contexts are complete.
std::vector<Diagnostic> run_each_scene(CheckSteps::SceneCheck check_scene, SceneMerge merge,
                                       const RuleContext& context);
std::vector<Diagnostic> run_in_parts(CheckSteps::TakePart take_part, CheckSteps::Report report,
                                     const RuleContext& context);
std::vector<Diagnostic> run_report(CheckSteps::ReportFacts report, const RuleContext& context);

struct MakeCheckSteps {
  template <auto Check>
  static consteval CheckSteps once() {
    return {CheckSteps::Once{}, Check};
  }

  template <auto Check>
  static consteval CheckSteps after_scenes() {
    return {CheckSteps::AfterScenes{}, Check};
  }

  template <auto CheckScene, SceneMerge Merge>
  static consteval CheckSteps each_scene() {
    constexpr CheckSteps::SceneCheck step = CheckScene;
    return {CheckSteps::EachScene{step, Merge},
            [](const RuleContext& context) { return run_each_scene(step, Merge, context); }};
  }

  template <class Part, auto TakePart, auto Report>
  static consteval CheckSteps in_parts() {
    constexpr CheckSteps::TakePart take = [](const SceneContext& alone) -> CheckSteps::Part {
      return std::make_shared<const Part>(TakePart(alone));
    };
    constexpr CheckSteps::Report report = [](const ReportStepContext& context,
                                             std::span<const CheckSteps::Part> parts) {
      std::vector<const Part*> typed;
      typed.reserve(parts.size());
      for (const CheckSteps::Part& part : parts) {
        typed.push_back(static_cast<const Part*>(part.get()));
      }
      return Report(context, std::span<const Part* const>(typed));
    };
    return {CheckSteps::InParts{take, report},
            [](const RuleContext& context) { return run_in_parts(take, report, context); }};
  }

  template <auto Report>
  static consteval CheckSteps from_facts() {
    constexpr CheckSteps::ReportFacts report = Report;
    return {CheckSteps::InParts{[](const SceneContext&) -> CheckSteps::Part { return nullptr; },
                                [](const ReportStepContext& context,
                                   std::span<const CheckSteps::Part>) { return report(context); }},
            [](const RuleContext& context) { return run_report(report, context); }};
  }
};

}  // namespace detail

// Each template takes its steps only in the shape named in its parameter list.

// `Check` is `std::vector<Diagnostic> (const RuleContext&)`.
template <std::convertible_to<CheckSteps::Check> auto Check>
inline constexpr CheckSteps check_once = detail::MakeCheckSteps::once<Check>();

// `Check` is `std::vector<Diagnostic> (const RuleContext&)` and reads of the scenes only
// `scene_digest(context)`.
template <std::convertible_to<CheckSteps::Check> auto Check>
inline constexpr CheckSteps check_after_scenes = detail::MakeCheckSteps::after_scenes<Check>();

// `CheckScene` is `std::vector<Diagnostic> (const SceneContext&)`.
template <std::convertible_to<CheckSteps::SceneCheck> auto CheckScene, SceneMerge Merge>
inline constexpr CheckSteps check_each_scene =
    detail::MakeCheckSteps::each_scene<CheckScene, Merge>();

// `TakePart` is `Part (const SceneContext&)`, `Report` is
// `std::vector<Diagnostic> (const ReportStepContext&, std::span<const Part* const>)`.
template <class Part, std::convertible_to<CheckSteps::TakeTyped<Part>> auto TakePart,
          std::convertible_to<CheckSteps::ReportTyped<Part>> auto Report>
inline constexpr CheckSteps check_in_parts =
    detail::MakeCheckSteps::in_parts<Part, TakePart, Report>();

// A check in parts that takes nothing of any scene but asks for the scenes' analysis: it reads
// what outlives them (the cost facts, the lambda facts). `Report` is
// `std::vector<Diagnostic> (const ReportStepContext&)`.
template <std::convertible_to<CheckSteps::ReportFacts> auto Report>
inline constexpr CheckSteps check_from_facts = detail::MakeCheckSteps::from_facts<Report>();

}  // namespace vesk::rules
