#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "config/values.hpp"
#include "diagnostics/levels.hpp"
#include "util/result.hpp"

namespace vesk::util::json {
class Value;
class Writer;
}  // namespace vesk::util::json

namespace vesk::config {

using PerFileIgnores = std::map<std::string, std::vector<std::string>>;

// One resolved render profile; every field set.
struct RenderProfile {
  std::string name;
  Renderer renderer = Renderer::Cairo;
  Platform platform = Platform::Linux;
  std::string working_directory;
  std::uint32_t pixel_width = 0;
  std::uint32_t pixel_height = 0;
  double frame_rate = 0.0;
  std::string assets_dir;
  std::vector<std::string> allowed_fonts;
  std::uint32_t cairo_fork_workers = 0;
  bool cairo_static_layers = false;
  std::string video_encoder;
  bool transparent = false;
  std::string antialias;
  std::string opengl_readback;

  bool operator==(const RenderProfile&) const = default;

  // The pixels of one frame, width times height, as an unsigned 64-bit product.
  std::uint64_t pixel_area() const { return std::uint64_t{pixel_width} * pixel_height; }

  // The semantic form: fields in declaration order, written compactly by the caller's writer.
  void to_json(util::json::Writer& writer) const;
  // A generic JSON object of the same fields (writers may then order the keys).
  util::json::Value serialize_fields() const;
};

// The effective configuration of one run; read-only once built.
struct Config {
  std::filesystem::path project_root;
  std::string manim_version;
  std::string target_python;
  std::vector<std::string> select;
  std::vector<std::string> ignore;
  rules::Confidence min_confidence = rules::Confidence::High;
  rules::Severity fail_level = rules::Severity::Warning;
  std::optional<std::string> knowledge_profile;
  bool respect_manim_cfg = true;
  std::vector<std::string> exclude;
  PerFileIgnores per_file_ignores;
  std::vector<std::string> source_roots;
  std::vector<std::string> stub_paths;
  std::string default_profile;
  std::vector<std::string> all_profile_names;
  std::vector<RenderProfile> active_profiles;

  // The manim-version exactly as the tool table wrote it; the only one ever compared with a
  // knowledge profile's range.
  std::optional<std::string> declared_manim_version;

  // The printout's form: a generic object (keys in byte order once written sorted). Fails with
  // "path contains invalid UTF-8 characters" for a project root that is not UTF-8.
  Result<util::json::Value, std::string> render_for_display() const;
  // The hashed form: fields in declaration order; fails like render_for_display, before
  // writing anything.
  Result<Unit, std::string> to_semantic_json(util::json::Writer& writer) const;
};

// The text forms of the profiles' renderers, one per profile, in order.
std::vector<std::string> profile_renderer_names(const std::vector<RenderProfile>& profiles);

// How each validated setting is enforced, for the config printout: six notes keyed by setting.
// `profile_name` and `profile_range` are those of the resolved knowledge profile.
util::json::Value enforcement_notes(const Config& config, std::string_view profile_name,
                                    std::string_view profile_range);

// One source of settings; every setting present or absent. An empty list or map is present.
struct ConfigLayer {
  // Tool settings.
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
  std::optional<PerFileIgnores> per_file_ignores;
  std::optional<std::vector<std::string>> source_roots;
  std::optional<std::vector<std::string>> stub_paths;
  // Render-profile settings.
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

// The built-in defaults: every setting present except knowledge-profile.
ConfigLayer default_config();

// Each setting from the first layer that has it.
ConfigLayer merge_layers(const std::vector<const ConfigLayer*>& layers);

// What manim.cfg supplies; a field is absent when its key did not occur in the CLI section.
struct ManimCfgValues {
  std::optional<double> frame_rate;
  std::optional<std::uint32_t> pixel_width;
  std::optional<std::uint32_t> pixel_height;
  std::optional<Renderer> renderer;
};

// The command-line options that configuration loading reads.
struct ConfigOverrides {
  std::optional<std::string> profile;
  std::optional<Renderer> renderer;
  std::optional<double> fps;
  std::optional<std::pair<std::uint32_t, std::uint32_t>> resolution;  // width, height
  std::vector<std::string> select;
  std::vector<std::string> ignore;
  std::optional<rules::Severity> fail_level;
  std::optional<rules::Confidence> min_confidence;
};

// Which render profiles a command asks for.
struct ProfileSelection {
  struct Default {};
  struct Named {
    std::string name;
  };
  struct All {};
  std::variant<Default, Named, All> value;
};

// The command-line layer: fps, select and ignore (when not empty), resolution, renderer,
// fail-level and min-confidence.
ConfigLayer command_line_layer(const ConfigOverrides& overrides);

}  // namespace vesk::config
