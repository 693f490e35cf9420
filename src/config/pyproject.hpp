#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/values.hpp"
#include "diagnostics/levels.hpp"
#include "util/result.hpp"

namespace vesk::config {

// One `[[tool.vesk.profile]]` table as written; nothing defaulted or validated.
struct ProfileSection {
  std::string name;
  std::optional<Renderer> renderer;
  std::optional<Platform> platform;
  std::optional<std::string> working_directory;
  std::optional<std::uint32_t> pixel_width;
  std::optional<std::uint32_t> pixel_height;
  std::optional<double> frame_rate;
  std::optional<std::string> assets_dir;
  std::optional<std::vector<std::string>> allowed_fonts;
  std::optional<std::uint32_t> cairo_fork_workers;
  std::optional<bool> cairo_static_layers;
  std::optional<std::string> video_encoder;
  std::optional<bool> transparent;
  std::optional<std::string> antialias;
  std::optional<std::string> opengl_readback;
};

// The `tool.vesk` table as written.
struct PyprojectSection {
  std::optional<std::string> manim_version;
  std::optional<std::string> target_python;
  std::optional<std::vector<std::string>> select;
  std::optional<std::vector<std::string>> ignore;
  std::optional<rules::Confidence> min_confidence;
  std::optional<rules::Severity> fail_level;
  std::optional<std::string> default_profile;
  std::optional<std::string> knowledge_profile;
  std::optional<bool> respect_manim_cfg;
  std::optional<std::vector<std::string>> exclude;
  std::optional<std::map<std::string, std::vector<std::string>>> per_file_ignores;
  std::optional<std::vector<std::string>> source_roots;
  std::optional<std::vector<std::string>> stub_paths;
  std::vector<ProfileSection> profile;
};

struct ToolTable {
  std::optional<PyprojectSection> vesk;
};

struct PyprojectFile {
  std::optional<ToolTable> tool;
};

namespace loader {

// Parses the whole text as TOML, then fills the records; the error is the reader's report
// with the line and column of the fault and the offending source line.
Result<PyprojectFile, std::string> deserialize_pyproject_file(std::string_view text);

}  // namespace loader

}  // namespace vesk::config
