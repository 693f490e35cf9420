#pragma once

// The advice for a run that found no scene where the files named hold a class that may be one:
// a class whose base class the analysis could not see, so that whether it is a scene is
// unknown. `cost` and `check` give it alike, each with its own next step.

#include <optional>
#include <span>
#include <string>

#include "frontend/queries.hpp"
#include "source/source_file.hpp"

namespace vesk::application {

// What the command asked for decides the next step the advice names.
enum class UnfoundSceneAdvice {
  Cost,   // one path and a scene argument: name the folder of both, pick the scene
  Check,  // any number of paths: no scene was analysed, name the folder of both
};

// Whether the scene argument `argument` picks the class `name`: its qualified name, the name
// reports show, or its own name.
bool selects_scene(const frontend::index::ProjectIndex& index, const std::string& name,
                   const std::string& argument);

// The hint's text (without "vesk: hint: "), or none. `found`: the qualified names of the scenes
// the run found; `scene`: the scene argument, if any. None where a found scene is chosen;
// otherwise the classes that may be scenes on a base the analysis could not see, those the
// argument picks, or, when no scene was found at all and it picks none, every one.
std::optional<std::string> unfound_scene_hint(const source::SourceManager& sources,
                                              const frontend::ProjectQueries& queries,
                                              std::span<const std::string> found,
                                              const std::optional<std::string>& scene,
                                              UnfoundSceneAdvice advice);

}  // namespace vesk::application
