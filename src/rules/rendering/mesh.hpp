#pragma once

// Whether a class is one of the shader meshes only the OpenGL renderer can draw.

#include <cstdint>
#include <string_view>

#include "util/enum_names.hpp"

namespace vesk::frontend {
class ProjectQueries;
}

namespace vesk::rules::rendering::mesh {

enum class MeshKind : std::uint8_t { Mesh, NotMesh, Unknown };
VESK_ENUM_NAMES(MeshKind, "mesh", "not-mesh", "unknown")

// A curated name is a Mesh when the profile marks it an OpenGL-only mesh, else NotMesh; a
// project class is a Mesh (NotMesh) when every base is one (none is) and its ancestry is
// complete; mixed bases, an unknown base and an unknown name are Unknown.
MeshKind mesh_kind(const frontend::ProjectQueries& queries, std::string_view class_name);

}  // namespace vesk::rules::rendering::mesh
