#include "application/unfound_scenes.hpp"

#include <algorithm>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "util/control_escape.hpp"
#include "util/dotted_name.hpp"

namespace vesk::application {

namespace {

using util::escape_line;

// A project class that may be a scene whose base class the analysis could not see: a base it
// could not resolve, or one outside the project that the knowledge profile does not know (the
// name an import gives a class of a module not among the files named).
bool ancestry_unseen(const frontend::ProjectQueries& queries,
                     const std::pair<const std::string, frontend::index::ClassInfo>& cls) {
  const auto classified = queries.classes().classify(cls.first);
  if (classified && classified->category != knowledge::ClassCategory::Scene) return false;
  return !cls.second.ancestors_complete ||
         std::any_of(cls.second.external_ancestors.begin(), cls.second.external_ancestors.end(),
                     [&](const std::string& name) { return !queries.profile_symbol(name); });
}

}  // namespace

bool selects_scene(const frontend::index::ProjectIndex& index, const std::string& name,
                   const std::string& argument) {
  return name == argument || index.readable_name(name) == argument ||
         util::short_name(name) == argument;
}

std::optional<std::string> unfound_scene_hint(const source::SourceManager& sources,
                                              const frontend::ProjectQueries& queries,
                                              std::span<const std::string> found,
                                              const std::optional<std::string>& scene,
                                              UnfoundSceneAdvice advice) {
  const frontend::index::ProjectIndex& index = queries.index();
  const auto chosen = [&](const std::string& name) {
    return !scene || selects_scene(index, name, *scene);
  };
  if (std::any_of(found.begin(), found.end(), chosen)) return std::nullopt;
  std::vector<const frontend::index::ClassInfo*> unseen;
  std::vector<const frontend::index::ClassInfo*> named;
  for (const auto& cls : index.classes) {
    if (!ancestry_unseen(queries, cls)) continue;
    unseen.push_back(&cls.second);
    if (scene && chosen(cls.first)) named.push_back(&cls.second);
  }
  // A scene argument picks its class; without one, or when no scene was found at all, every
  // such class is a candidate.
  const auto& candidates = named.empty() && found.empty() ? unseen : named;
  if (candidates.empty()) return std::nullopt;
  std::vector<std::string> shown;
  for (const frontend::index::ClassInfo* cls : candidates) {
    const source::SourceFile& file = sources.file(cls->file);
    shown.push_back(fmt::format("`{}` ({}:{})", escape_line(cls->name),
                                escape_line(file.display_path),
                                file.position_at(cls->range.start).line));
  }
  const std::string next =
      advice == UnfoundSceneAdvice::Cost
          ? fmt::format("`cost` takes one path, so name the folder that holds both files and "
                        "pick the scene: vesk cost <folder> --scene {}",
                        escape_line(candidates.front()->name))
          : std::string("no scene was analysed: for a base class in a project file, name "
                        "the folder that holds both files (vesk check <folder>); a scene on a "
                        "class of another library, such as a slide deck's, is not analysed");
  return fmt::format(
      "{} {} a base class the analysis could not resolve; a scene is found only with the file of "
      "its base class: {}",
      fmt::join(shown, ", "), shown.size() == 1 ? "has" : "have", next);
}

}  // namespace vesk::application
