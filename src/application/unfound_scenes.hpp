#pragma once

// The advice for a run where the files named hold a class that may be a scene the analysis did
// not see: its ancestry leaves the files named and the knowledge profile through a base that is
// not Python's own either, nor a class of Manim's that is no scene, and it defines `construct`
// or that base may be a project class in a file not named. It says why for each kind of base.
// `cost` and `check` give it alike, each with its own next step.

#include <filesystem>
#include <optional>
#include <set>
#include <span>
#include <string>

#include "frontend/queries.hpp"
#include "source/source_file.hpp"

namespace vesk::application {

// What the command asked for decides the next step the advice names.
enum class UnfoundSceneAdvice {
  Cost,   // one path and a scene argument: name the folder of both, pick the scene
  Check,  // any number of paths: name the folder of both
};

// Whether the scene argument `argument` picks the class `name`: its qualified name, the name
// reports show, or its own name.
bool selects_scene(const frontend::index::ProjectIndex& index, const std::string& name,
                   const std::string& argument);

struct UnfoundSceneHint {
  // The hint's text (without "vesk: hint: "), or none.
  std::optional<std::string> text;
  // The paths under the project root looked at for a base class's module, found or not: the
  // hint rests on them as much as on the files named.
  std::set<std::filesystem::path> looked_at;
};

// The hint. `found`: the qualified names of the scenes the run found; `scene`: the scene
// argument, if any. None where a found scene is chosen; otherwise the classes that may be scenes
// the analysis did not see, those the argument picks, or, when it picks none and no scene was
// found at all, every one. A base's module is looked for, as Manim's render finds it, in the
// folder of the class's file and in each of `source_roots` (relative to `sources.root`); where
// none holds it, in the folders above the file, else in the folders of the files named, for the
// source root that would; one name in several folders, or only in another case, is said so.
UnfoundSceneHint unfound_scene_hint(const source::SourceManager& sources,
                                    std::span<const std::string> source_roots,
                                    const frontend::ProjectQueries& queries,
                                    std::span<const std::string> found,
                                    const std::optional<std::string>& scene,
                                    UnfoundSceneAdvice advice);

}  // namespace vesk::application
