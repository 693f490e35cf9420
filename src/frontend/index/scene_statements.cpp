/*
 * Gathers the names of current and shadowed scene classes into one sorted set, then looks up each
 * name's statements, shadowed ones first.
 */
#include "frontend/index/scene_statements.hpp"

#include <set>
#include <string_view>

namespace vesk::frontend::index {

std::vector<SceneStatement> scene_statements(const ProjectIndex& index) {
  const auto is_scene = [](const ClassInfo& cls) { return cls.kinds.contains(ClassKind::Scene); };
  std::set<std::string_view> names(index.scene_classes.begin(), index.scene_classes.end());
  for (const ClassInfo& cls : index.shadowed_classes)
    if (is_scene(cls)) names.insert(cls.qualified_name);
  std::vector<SceneStatement> out;
  for (const std::string_view name : names) {
    for (const ClassInfo& cls : index.shadowed_of(name)) {
      // The subtraction gives a valid position because `shadowed_of` returns a span into
      // `shadowed_classes` itself.
      if (is_scene(cls))
        out.push_back({&cls, static_cast<std::size_t>(&cls - index.shadowed_classes.data())});
    }
    // The name may be here only for a shadowed scene.
    if (!index.scene_classes.contains(name)) continue;
    const auto it = index.classes.find(name);
    if (it != index.classes.end()) out.push_back({&it->second, std::nullopt});
  }
  return out;
}

}  // namespace vesk::frontend::index
