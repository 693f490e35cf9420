#pragma once

// What the checks that run once after every scene read of the scenes, gathered from each scene
// as it finishes, so that no scene has to be kept for them.

#include <cstddef>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "semantic/interpreter/state.hpp"

namespace vesk::rules {

struct CheckContext;
struct RuleContext;
struct SceneContext;

struct SceneDigest {
  using Site = semantic::heap::AllocationSite;

  // The call records of the `Scene.play` calls that the runs of scenes whose methods are known
  // modelled, as indices into the context's call sites, each once, in the order first met.
  std::vector<std::size_t> modelled_plays;
  // By kind, every site that consumes a preparation with the scenes (in scene order, each once)
  // in which no path reaching it made the preparation. Scenes whose class hierarchy is not
  // resolved take no part.
  std::map<semantic::interpreter::PreparationKind, std::map<Site, std::vector<std::string>>>
      unprepared;
  // The `.animate` builders that chain a method on a known receiver.
  std::set<Site> chained_builders;
  // The class names of the scenes with the plain camera.
  std::set<std::string, std::less<>> flat_scenes;

  // Adds the digest of a scene later in the scene order than those already added.
  void append(SceneDigest&& later);

 private:
  // What the lists above hold, for appending in time linear in what is added: a project's
  // digest gathers the plays and scenes of all its scenes.
  std::unordered_set<std::size_t> modelled_held_;
  std::map<semantic::interpreter::PreparationKind,
           std::map<Site, std::unordered_set<std::string>>>
      unprepared_held_;
};

// The digest of the scene the context shows.
SceneDigest digest_scene(const SceneContext& alone);

// The run's digest: the one gathered while the scenes finished (`RuleEvaluation`), else made from
// the kept scenes at the first question.
const SceneDigest& scene_digest(const RuleContext& context);

}  // namespace vesk::rules
