/*
 * Merges the findings of separate scenes into one list and runs the phased checks over a whole
 * run. The scene-based forms wrap each scene in its own context, in scene order, and pass the
 * results either to the merge or to the check's report. The form that reads only facts never asks
 * for the scenes, so it also works where they were not kept.
 */
#include "rules/check_steps.hpp"

#include <algorithm>
#include <iterator>
#include <set>
#include <string_view>
#include <tuple>

#include "rules/context.hpp"

namespace vesk::rules {

void merge_scenes(SceneMerge merge, std::span<std::vector<Diagnostic>* const> scenes,
                  std::vector<Diagnostic>& out) {
  using Span = std::tuple<std::uint64_t, std::uint64_t, std::uint64_t, std::uint64_t>;
  using Key = std::tuple<std::string_view, std::string_view, Span, std::string_view,
                         std::string_view, Span>;
  const auto span_of = [](const source::SourceSpan& span) {
    return Span{span.start.line, span.start.column, span.end.line, span.end.column};
  };
  const auto key_of = [&](const Diagnostic& d) {
    // Parts the merge kind does not use stay empty and so compare equal: `SpanOnce` decides by the
    // paths and the span alone.
    Key key{d.path, d.byte_path, span_of(d.span), {}, {}, {}};
    if (merge == SceneMerge::MessageOnce) std::get<3>(key) = d.message;
    // Findings without a related location keep the empty values, so two of them at the same span
    // count as repeats.
    if (merge == SceneMerge::RelatedOnce && !d.related_locations.empty()) {
      std::get<4>(key) = d.related_locations.front().path;
      std::get<5>(key) = span_of(d.related_locations.front().span);
    }
    return key;
  };
  if (merge == SceneMerge::Every) {
    for (std::vector<Diagnostic>* found : scenes) {
      std::move(found->begin(), found->end(), std::back_inserter(out));
    }
    return;
  }
  // The keys view the kept findings' texts: no growth may move them.
  std::size_t total = out.size();
  for (const std::vector<Diagnostic>* found : scenes) total += found->size();
  out.reserve(total);
  // The keys of the scenes before the one being merged: a scene may repeat its own.
  std::set<Key> earlier;
  for (std::vector<Diagnostic>* found : scenes) {
    const std::size_t before = out.size();
    for (Diagnostic& d : *found) {
      // The key is used up before the move empties the finding. Findings already in `out` at the
      // call are not in `earlier`, so they displace nothing.
      if (!earlier.contains(key_of(d))) out.push_back(std::move(d));
    }
    // Keys are added only once the scene is done, and from `out`, since the moved-from findings no
    // longer hold their texts. Scenes with findings A, A and then A, B leave A, A, B.
    for (std::size_t i = before; i < out.size(); ++i) earlier.insert(key_of(out[i]));
  }
}

namespace detail {

std::vector<Diagnostic> run_each_scene(CheckSteps::SceneCheck check_scene, SceneMerge merge,
                                       const RuleContext& context) {
  std::vector<std::vector<Diagnostic>> found;
  for (const semantic::interpreter::SceneAnalysis& scene : context.scenes()) {
    found.push_back(check_scene(SceneContext(context, scene)));
  }
  std::vector<std::vector<Diagnostic>*> scenes;
  // Pointers are taken only now that `found` is full, as its growth would have moved the lists
  // they point to.
  for (std::vector<Diagnostic>& list : found) scenes.push_back(&list);
  std::vector<Diagnostic> out;
  merge_scenes(merge, scenes, out);
  return out;
}

std::vector<Diagnostic> run_in_parts(CheckSteps::TakePart take_part, CheckSteps::Report report,
                                     const RuleContext& context) {
  std::vector<CheckSteps::Part> taken;
  for (const semantic::interpreter::SceneAnalysis& scene : context.scenes()) {
    taken.push_back(take_part(SceneContext(context, scene)));
  }
  // The report runs even when there was no scene, over an empty list of parts.
  return report(ReportStepContext(context), taken);
}

std::vector<Diagnostic> run_report(CheckSteps::ReportFacts report, const RuleContext& context) {
  return report(ReportStepContext(context));
}

}  // namespace detail
}  // namespace vesk::rules
