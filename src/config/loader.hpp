#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.hpp"
#include "config/errors.hpp"
#include "config/pyproject.hpp"
#include "util/result.hpp"

namespace vesk::config::loader {

// Canonical forms of the inputs, in order; "." when there are none. The first input without
// one fails with the message "path does not exist: {}" naming it as typed.
Result<std::vector<std::filesystem::path>, std::string> resolve_inputs(
    const std::vector<std::filesystem::path>& inputs);

// The directory of the nearest `pyproject.toml` above the first path (from its directory when
// it is no directory), else that start directory. The message "no input paths" when there is
// no path.
Result<std::filesystem::path, std::string> find_project_root(
    const std::vector<std::filesystem::path>& paths);

// The nearest regular file `pyproject.toml` at or above `directory`.
std::optional<std::filesystem::path> find_pyproject(const std::filesystem::path& directory);

// The effective configuration of the project at `root`.
Result<Config, ConfigError> load_config(const std::filesystem::path& root,
                                        const ConfigOverrides& overrides);

// Reads `pyproject.toml` as UTF-8 text and maps it onto the records.
Result<PyprojectFile, ConfigError> read_pyproject(const std::filesystem::path& path);
Result<PyprojectFile, std::string> parse_pyproject(std::string_view text);

// Reads `manim.cfg` of the root; nothing when the root has none.
Result<std::optional<ManimCfgValues>, ConfigError> read_manim_cfg(
    const std::filesystem::path& root);
Result<ManimCfgValues, std::string> parse_manim_cfg(std::string_view text);
// The last value of `key` (lower case) in the `[CLI]` section of a Manim configuration file, as
// parse_manim_cfg reads the lines; none when the section does not set it.
std::optional<std::string> manim_cfg_value(std::string_view text, std::string_view key);

// "all" selects every profile; any other text names one.
ProfileSelection profile_selection(const std::optional<std::string>& profile);

// Defaults, precedence and validation; the first fault is returned.
Result<Config, ConfigError> resolve_config(const PyprojectSection* section,
                                           const std::optional<ManimCfgValues>& manim_cfg,
                                           const ConfigLayer& command_line,
                                           const std::filesystem::path& root,
                                           const ProfileSelection& selection);

// One render profile from its table and the other layers.
RenderProfile build_profile(const ProfileSection& profile, const ConfigLayer& command_line,
                            const ConfigLayer& tool, const ConfigLayer& manim_cfg,
                            const ConfigLayer& defaults);

}  // namespace vesk::config::loader
