/*
 * Turns several partial sources of settings into one validated Config. Each source becomes a
 * ConfigLayer whose empty fields mean "not set here", and merge_layers takes each field from the
 * strongest layer that has it: command line, then the profile's own table, the tool table,
 * manim.cfg and the built-in defaults. resolve_config runs the whole sequence: it builds the
 * layers, merges the project-wide settings, picks the active profiles, has build_profile merge
 * each of them, and stops at the first error. No state is kept between calls apart from two
 * constant statics.
 */
#include <fmt/format.h>

#include <cmath>
#include <set>

#include "config/loader.hpp"
#include "config/versions.hpp"
#include "diagnostics/selectors.hpp"
#include "util/number_text.hpp"

namespace vesk::config {

// The fields that merge_layers copies. A ConfigLayer field left out of this list stays empty in
// each merge result, so value_or_default would quietly give the built-in default even when a
// stronger layer set it. Add new layer fields here as well as in the layer builders.
#define VESK_CONFIG_LAYER_FIELDS(X) \
  X(manim_version)                  \
  X(target_python)                  \
  X(select)                         \
  X(ignore)                         \
  X(min_confidence)                 \
  X(fail_level)                     \
  X(default_profile)                \
  X(knowledge_profile)              \
  X(respect_manim_cfg)              \
  X(exclude)                        \
  X(per_file_ignores)               \
  X(source_roots)                   \
  X(stub_paths)                     \
  X(renderer)                       \
  X(platform)                       \
  X(working_directory)              \
  X(pixel_width)                    \
  X(pixel_height)                   \
  X(frame_rate)                     \
  X(assets_dir)                     \
  X(allowed_fonts)                  \
  X(cairo_fork_workers)             \
  X(cairo_static_layers)            \
  X(video_encoder)                  \
  X(transparent)                    \
  X(antialias)                      \
  X(opengl_readback)

// The weakest layer. It fills each field of the list above except knowledge_profile, which has no
// default and stays empty unless a stronger layer names one. The value_or_default calls below rely
// on the other fields being set.
ConfigLayer default_config() {
  ConfigLayer d;
  d.manim_version = "0.20";
  d.target_python = "3.11";
  d.select = std::vector<std::string>{"MLC", "MLR", "MLP", "MLD"};
  d.ignore = std::vector<std::string>{};
  d.min_confidence = rules::Confidence::High;
  d.fail_level = rules::Severity::Warning;
  d.default_profile = "default";
  d.respect_manim_cfg = true;
  d.exclude = std::vector<std::string>{".venv/**", "media/**"};
  d.per_file_ignores = PerFileIgnores{};
  d.source_roots = std::vector<std::string>{"."};
  d.stub_paths = std::vector<std::string>{};
  d.renderer = Renderer::Cairo;
  d.platform = Platform::Linux;
  d.working_directory = ".";
  d.pixel_width = 1920;
  d.pixel_height = 1080;
  d.frame_rate = 60.0;
  d.assets_dir = ".";
  d.allowed_fonts = std::vector<std::string>{};
  d.cairo_fork_workers = 0;
  d.cairo_static_layers = false;
  d.video_encoder = "libx264";
  d.transparent = false;
  d.antialias = "default";
  d.opengl_readback = "auto";
  return d;
}

// Resolves each field on its own, with the strongest layer first in the list. The winning value
// replaces weaker ones whole: select {"MLC"} over {"MLR", "MLP"} gives {"MLC"}, not a union. A
// list that is set but empty still counts as set and hides weaker layers. The pointers must not be
// null.
ConfigLayer merge_layers(const std::vector<const ConfigLayer*>& layers) {
  ConfigLayer out;
// The break leaves only the loop of the current field, so the next field starts again from the
// strongest layer.
#define VESK_MERGE_FIELD(field)      \
  for (const auto* layer : layers) { \
    if (layer->field) {              \
      out.field = layer->field;      \
      break;                         \
    }                                \
  }
  VESK_CONFIG_LAYER_FIELDS(VESK_MERGE_FIELD)
#undef VESK_MERGE_FIELD
  return out;
}

// Fields that the overrides do not carry, such as default_profile, stay empty and so fall through
// to weaker layers.
ConfigLayer command_line_layer(const ConfigOverrides& overrides) {
  ConfigLayer layer;
  layer.frame_rate = overrides.fps;
  // An empty list means the option was not given. Storing it would make the field set, and the
  // merge would then drop the selectors of the tool table.
  if (!overrides.select.empty()) layer.select = overrides.select;
  if (!overrides.ignore.empty()) layer.ignore = overrides.ignore;
  // Both dimensions are set together, so a resolution given here never mixes with a width or
  // height from a weaker layer.
  if (overrides.resolution) {
    layer.pixel_width = overrides.resolution->first;
    layer.pixel_height = overrides.resolution->second;
  }
  layer.renderer = overrides.renderer;
  layer.fail_level = overrides.fail_level;
  layer.min_confidence = overrides.min_confidence;
  return layer;
}

// Gives one name for each profile in the same order; profiles that share a renderer repeat its
// name.
std::vector<std::string> profile_renderer_names(const std::vector<RenderProfile>& profiles) {
  std::vector<std::string> names;
  names.reserve(profiles.size());
  for (const auto& profile : profiles) names.emplace_back(util::enum_name(profile.renderer));
  return names;
}

namespace loader {

namespace {

// Carries the project-wide keys only. The render fields stay empty, and the profile tables are
// read by resolve_config straight from the section.
ConfigLayer tool_layer(const PyprojectSection& section) {
  ConfigLayer layer;
  layer.manim_version = section.manim_version;
  layer.target_python = section.target_python;
  layer.select = section.select;
  layer.ignore = section.ignore;
  layer.min_confidence = section.min_confidence;
  layer.fail_level = section.fail_level;
  layer.default_profile = section.default_profile;
  layer.knowledge_profile = section.knowledge_profile;
  layer.respect_manim_cfg = section.respect_manim_cfg;
  layer.exclude = section.exclude;
  layer.per_file_ignores = section.per_file_ignores;
  layer.source_roots = section.source_roots;
  layer.stub_paths = section.stub_paths;
  return layer;
}

// The counterpart of tool_layer for the render fields. The profile's name is no layer field, so
// build_profile copies it separately.
ConfigLayer profile_layer(const ProfileSection& profile) {
  ConfigLayer layer;
  layer.renderer = profile.renderer;
  layer.platform = profile.platform;
  layer.working_directory = profile.working_directory;
  layer.pixel_width = profile.pixel_width;
  layer.pixel_height = profile.pixel_height;
  layer.frame_rate = profile.frame_rate;
  layer.assets_dir = profile.assets_dir;
  layer.allowed_fonts = profile.allowed_fonts;
  layer.cairo_fork_workers = profile.cairo_fork_workers;
  layer.cairo_static_layers = profile.cairo_static_layers;
  layer.video_encoder = profile.video_encoder;
  layer.transparent = profile.transparent;
  layer.antialias = profile.antialias;
  layer.opengl_readback = profile.opengl_readback;
  return layer;
}

// Only these four settings can come from manim.cfg; in a merge they outrank nothing but the
// built-in defaults.
ConfigLayer manim_cfg_layer(const ManimCfgValues& values) {
  ConfigLayer layer;
  layer.frame_rate = values.frame_rate;
  layer.pixel_width = values.pixel_width;
  layer.pixel_height = values.pixel_height;
  layer.renderer = values.renderer;
  return layer;
}

// The value-initialized result is reached only when both are empty, which cannot happen for a
// fallback field that default_config sets.
template <typename T>
T value_or_default(const std::optional<T>& value, const std::optional<T>& fallback) {
  if (value) return *value;
  if (fallback) return *fallback;
  return T{};
}

// Wraps the selector check's error as a ConfigError; key tells the check which setting the list
// came from.
Result<Unit, ConfigError> validate(std::span<const std::string> selectors, std::string_view key) {
  auto valid = rules::validate_selectors(selectors, key);
  if (!valid.ok()) return make_err(ConfigError{ConfigError::InvalidSelector{valid.error()}});
  return Unit{};
}

Result<Unit, ConfigError> validate_profile(const RenderProfile& profile) {
  // The negated comparison also catches NaN, for which every ordering test is false. Zero,
  // negatives and NaN fail the first half; infinity passes it and is stopped by isfinite.
  if (!(profile.frame_rate > 0.0) || !std::isfinite(profile.frame_rate)) {
    return make_err(ConfigError{ConfigError::InvalidValue{
        fmt::format("frame rate must be a positive finite number; profile \"{}\" resolved to {}",
                    profile.name, util::display_float(profile.frame_rate))}});
  }
  // The dimensions are unsigned, so zero is the only value to refuse here.
  if (profile.pixel_width == 0 || profile.pixel_height == 0) {
    return make_err(ConfigError{ConfigError::InvalidValue{
        fmt::format("resolution dimensions must be nonzero; profile \"{}\" resolved to {}x{}",
                    profile.name, profile.pixel_width, profile.pixel_height)}});
  }
  return Unit{};
}

}  // namespace

// Merges one profile with the shared layers. With fps 30 on the command line, 24 in the profile
// and 15 in manim.cfg the result is 30; without the command line it is 24, and without both it is
// 15. Width and height merge separately, so a profile that sets only pixel_width 1280 over the
// defaults resolves to 1280x1080. The result is not checked here; resolve_config passes it to
// validate_profile.
RenderProfile build_profile(const ProfileSection& profile, const ConfigLayer& command_line,
                            const ConfigLayer& tool, const ConfigLayer& manim_cfg,
                            const ConfigLayer& defaults) {
  const ConfigLayer own = profile_layer(profile);
  const ConfigLayer merged = merge_layers({&command_line, &own, &tool, &manim_cfg, &defaults});
  RenderProfile out;
  out.name = profile.name;
  out.renderer = value_or_default(merged.renderer, defaults.renderer);
  out.platform = value_or_default(merged.platform, defaults.platform);
  out.working_directory = value_or_default(merged.working_directory, defaults.working_directory);
  out.pixel_width = value_or_default(merged.pixel_width, defaults.pixel_width);
  out.pixel_height = value_or_default(merged.pixel_height, defaults.pixel_height);
  out.frame_rate = value_or_default(merged.frame_rate, defaults.frame_rate);
  out.assets_dir = value_or_default(merged.assets_dir, defaults.assets_dir);
  out.allowed_fonts = value_or_default(merged.allowed_fonts, defaults.allowed_fonts);
  out.cairo_fork_workers = value_or_default(merged.cairo_fork_workers, defaults.cairo_fork_workers);
  out.cairo_static_layers =
      value_or_default(merged.cairo_static_layers, defaults.cairo_static_layers);
  out.video_encoder = value_or_default(merged.video_encoder, defaults.video_encoder);
  out.transparent = value_or_default(merged.transparent, defaults.transparent);
  out.antialias = value_or_default(merged.antialias, defaults.antialias);
  out.opengl_readback = value_or_default(merged.opengl_readback, defaults.opengl_readback);
  return out;
}

// A null section means there is no tool table and acts like an empty one. The order of the checks
// decides which error is reported when several apply: duplicate names, selectors, default profile,
// selection, render values, stub paths, target Python, then the manim version.
Result<Config, ConfigError> resolve_config(const PyprojectSection* section,
                                           const std::optional<ManimCfgValues>& manim_cfg,
                                           const ConfigLayer& command_line,
                                           const std::filesystem::path& root,
                                           const ProfileSelection& selection) {
  const ConfigLayer defaults = default_config();
  const ConfigLayer tool = section != nullptr ? tool_layer(*section) : ConfigLayer{};
  static const std::vector<ProfileSection> kNoProfiles;
  const std::vector<ProfileSection>& declared = section != nullptr ? section->profile : kNoProfiles;

  // The command line never sets respect-manim-cfg, so the tool table decides.
  const bool respect_manim_cfg =
      merge_layers({&command_line, &tool, &defaults}).respect_manim_cfg.value_or(true);
  // Stays empty when manim.cfg is absent or not respected, so it can remain in the merge lists
  // without effect. The respect flag has to be settled first, which is why it is merged without
  // this layer.
  ConfigLayer manim_layer;
  if (respect_manim_cfg && manim_cfg) manim_layer = manim_cfg_layer(*manim_cfg);

  std::set<std::string> names;
  for (const auto& profile : declared) {
    // Names must be unique because the lookup by name below returns the first match and would hide
    // a second table.
    if (!names.insert(profile.name).second) {
      return make_err(ConfigError{ConfigError::DuplicateProfile{profile.name}});
    }
  }

  // Holds the place that a profile's own layer takes in build_profile; project-wide settings
  // belong to no profile.
  const ConfigLayer empty;
  const ConfigLayer global = merge_layers({&command_line, &empty, &tool, &manim_layer, &defaults});
  const auto select = global.select.value_or(std::vector<std::string>{});
  const auto ignore = global.ignore.value_or(std::vector<std::string>{});
  const auto per_file_ignores = global.per_file_ignores.value_or(PerFileIgnores{});

  if (auto r = validate(select, "select"); !r.ok()) return make_err(std::move(r).error());
  if (auto r = validate(ignore, "ignore"); !r.ok()) return make_err(std::move(r).error());
  for (const auto& [pattern, selectors] : per_file_ignores) {
    const std::string key = fmt::format("per-file-ignores[{}]", pattern);
    if (auto r = validate(selectors, key); !r.ok()) return make_err(std::move(r).error());
  }

  // The profile list and the name of the default profile.
  static const ProfileSection kImplicit = [] {
    ProfileSection implicit;
    implicit.name = "default";
    return implicit;
  }();
  // Points into the section's own list or at the static implicit profile, both of which outlive
  // this call's use of them.
  std::vector<const ProfileSection*> profiles;
  std::string default_name = value_or_default(global.default_profile, defaults.default_profile);
  // Captures the list by reference, so it sees the profiles added below; it must not be called
  // before they are in.
  const auto find = [&](std::string_view name) -> const ProfileSection* {
    for (const auto* profile : profiles) {
      if (profile->name == name) return profile;
    }
    return nullptr;
  };
  if (!declared.empty()) {
    for (const auto& profile : declared) profiles.push_back(&profile);
    // A default named in the tool table must be one of the declared profiles, even when the
    // selection asks for another one.
    if (tool.default_profile) {
      if (find(*tool.default_profile) == nullptr) {
        return make_err(ConfigError{ConfigError::UnknownProfile{*tool.default_profile}});
      }
    } else if (find("default") == nullptr) {
      // Tables are declared but none is called "default" and no default is named. This is an error
      // for every selection; only its kind depends on whether a profile was asked for by name.
      if (std::holds_alternative<ProfileSelection::Named>(selection.value)) {
        return make_err(ConfigError{ConfigError::UnknownProfile{"default"}});
      }
      return make_err(ConfigError{ConfigError::DefaultProfileMissing{}});
    }
  } else {
    // Without profile tables the implicit "default" is the only profile, so naming it is accepted
    // and any other name is unknown.
    if (tool.default_profile && *tool.default_profile != "default") {
      return make_err(ConfigError{ConfigError::UnknownProfile{*tool.default_profile}});
    }
    profiles.push_back(&kImplicit);
    default_name = "default";
  }

  std::vector<const ProfileSection*> active;
  if (std::holds_alternative<ProfileSelection::Default>(selection.value)) {
    // The lookup succeeds because the branches above confirmed the name, provided the command-line
    // layer leaves default_profile empty, as command_line_layer does.
    active.push_back(find(default_name));
  } else if (const auto* named = std::get_if<ProfileSelection::Named>(&selection.value)) {
    const auto* profile = find(named->name);
    if (profile == nullptr) return make_err(ConfigError{ConfigError::UnknownProfile{named->name}});
    active.push_back(profile);
  } else {
    // The remaining selection takes all profiles, in declaration order.
    active = profiles;
  }

  std::vector<RenderProfile> built;
  built.reserve(active.size());
  for (const auto* profile : active) {
    built.push_back(build_profile(*profile, command_line, tool, manim_layer, defaults));
  }
  // Only active profiles are built and checked: a declared profile with frame rate 0 causes no
  // error until it is selected.
  for (const auto& profile : built) {
    if (auto r = validate_profile(profile); !r.ok()) return make_err(std::move(r).error());
  }

  // An empty stub-paths list, which is also the default, passes; only a list with entries is
  // refused.
  if (global.stub_paths && !global.stub_paths->empty()) {
    return make_err(ConfigError{ConfigError::StubPathsNotImplemented{}});
  }
  const std::string target_python = value_or_default(global.target_python, defaults.target_python);
  if (auto r = check_target_python(target_python); !r.ok()) return make_err(std::move(r).error());
  // Looks at the declared value alone, since the built-in default needs no check. This tests only
  // the form; check_manim_version compares a version with a range.
  if (tool.manim_version && !parse_version(*tool.manim_version)) {
    return make_err(
        ConfigError{ConfigError::InvalidValue{invalid_manim_version_message(*tool.manim_version)}});
  }

  Config config;
  config.project_root = root;
  config.manim_version = value_or_default(global.manim_version, defaults.manim_version);
  config.target_python = target_python;
  config.select = select;
  config.ignore = ignore;
  config.min_confidence = value_or_default(global.min_confidence, defaults.min_confidence);
  config.fail_level = value_or_default(global.fail_level, defaults.fail_level);
  // Stays optional: an empty value tells the reader that no layer chose a knowledge profile.
  config.knowledge_profile = global.knowledge_profile;
  config.respect_manim_cfg = respect_manim_cfg;
  config.exclude = value_or_default(global.exclude, defaults.exclude);
  config.per_file_ignores = per_file_ignores;
  config.source_roots = value_or_default(global.source_roots, defaults.source_roots);
  config.stub_paths = value_or_default(global.stub_paths, defaults.stub_paths);
  config.default_profile = default_name;
  // Lists every profile, active or not, while active_profiles holds only the selected ones in
  // resolved form.
  for (const auto* profile : profiles) config.all_profile_names.push_back(profile->name);
  config.active_profiles = std::move(built);
  // Empty when the table names no version, which tells a declared "0.20" from the same value taken
  // from the defaults.
  config.declared_manim_version = tool.manim_version;
  return config;
}

}  // namespace loader

}  // namespace vesk::config
