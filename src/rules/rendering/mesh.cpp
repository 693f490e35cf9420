/*
 * Answers the mesh question by folding a class's ancestry: curated_mesh answers for a name the
 * profile describes, and combine_mesh merges the answers of a project class's bases.
 */
#include "rules/rendering/mesh.hpp"

#include <algorithm>

#include "frontend/class_bases.hpp"
#include "frontend/queries.hpp"

namespace vesk::rules::rendering::mesh {

namespace {

MeshKind curated_mesh(const knowledge::SymbolEntry& entry) {
  // An entry that carries no renderer facts counts as NotMesh, not as Unknown.
  const bool mesh = entry.renderer && entry.renderer->opengl_only_mesh == true;
  return mesh ? MeshKind::Mesh : MeshKind::NotMesh;
}

MeshKind combine_mesh(std::span<const MeshKind> bases, bool complete) {
  // This has to come first: an Unknown base beside a NotMesh one would pass the none_of test below
  // and be answered NotMesh.
  if (!complete || std::find(bases.begin(), bases.end(), MeshKind::Unknown) != bases.end()) {
    return MeshKind::Unknown;
  }
  const bool all_mesh =
      std::all_of(bases.begin(), bases.end(), [](MeshKind base) { return base == MeshKind::Mesh; });
  const bool no_mesh = std::none_of(bases.begin(), bases.end(),
                                    [](MeshKind base) { return base == MeshKind::Mesh; });
  if (all_mesh) return MeshKind::Mesh;
  return no_mesh ? MeshKind::NotMesh : MeshKind::Unknown;
}

}  // namespace

MeshKind mesh_kind(const frontend::ProjectQueries& queries, std::string_view class_name) {
  return frontend::fold_class_bases(queries.classes(), class_name, MeshKind::Unknown, curated_mesh,
                                    combine_mesh);
}

}  // namespace vesk::rules::rendering::mesh
