/*
 * Locates the project around the input paths and turns its optional pyproject.toml and manim.cfg
 * into one effective configuration. find_project_root climbs from the first input towards the
 * nearest pyproject.toml, while load_config reads both files from a root it is given. The parsed
 * values, the command-line layer and the profile choice meet in resolve_config. Failures come back
 * as Result values, and the file-system queries take an error_code so that a missing path does not
 * throw.
 */
#include "config/loader.hpp"

#include <system_error>

#include "util/paths.hpp"
#include "util/text_file.hpp"

namespace vesk::config::loader {

namespace fs = std::filesystem;

namespace {

// The whole file as text; the error is the operating system's, or the note that the bytes
// are not UTF-8.
Result<std::string, std::string> read_utf8_file(const fs::path& path) {
  auto text = util::read_text_file(path);
  if (text.ok()) return std::move(text).value();
  // Bad UTF-8 arrives as an ordinary error code, so it is picked out before the generic system
  // message is used.
  if (text.error() == std::errc::illegal_byte_sequence) {
    return make_err(std::string("stream did not contain valid UTF-8"));
  }
  return make_err(text.error().message());
}

// A failed query, such as one on a missing path, gives false, so callers treat that file as
// absent. Symbolic links are followed.
bool is_regular(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

}  // namespace

Result<std::vector<fs::path>, std::string> resolve_inputs(const std::vector<fs::path>& inputs) {
  const std::vector<fs::path> current{"."};
  // Both branches are const lvalues, so this binds to one of the two lists without copying it.
  const auto& paths = inputs.empty() ? current : inputs;
  std::vector<fs::path> resolved;
  resolved.reserve(paths.size());
  for (const auto& path : paths) {
    std::error_code ec;
    // canonical needs the path to exist and also resolves symbolic links; any error it reports
    // ends in the same message.
    auto canonical = fs::canonical(path, ec);
    if (ec) {
      return make_err("path does not exist: " + util::display_path_text(path));
    }
    resolved.push_back(std::move(canonical));
  }
  return resolved;
}

std::optional<fs::path> find_pyproject(const fs::path& directory) {
  fs::path current = directory;
  // The climb works on the text of the path: "/a/b" tries /a/b, /a and then /, while "a/b" tries
  // a/b, a and the working directory, and goes no higher.
  while (true) {
    fs::path candidate = current / "pyproject.toml";
    if (is_regular(candidate)) return candidate;
    if (!current.has_relative_path()) return std::nullopt;  // the file-system root, or empty
    current = current.parent_path();
  }
}

Result<fs::path, std::string> find_project_root(const std::vector<fs::path>& paths) {
  if (paths.empty()) return make_err(std::string("no input paths"));
  const fs::path& first = paths.front();
  std::error_code ec;
  fs::path start;
  // A failed query counts as "not a directory", so the search then starts at the parent.
  if (fs::is_directory(first, ec)) {
    start = first;
  } else {
    start = first.parent_path();
    // A bare file name such as "scene.py" has an empty parent, which stands for the working
    // directory.
    if (start.empty()) start = ".";
  }
  if (auto found = find_pyproject(start)) {
    fs::path root = found->parent_path();
    return root.empty() ? start : root;
  }
  return start;
}

Result<PyprojectFile, std::string> parse_pyproject(std::string_view text) {
  return deserialize_pyproject_file(text);
}

Result<PyprojectFile, ConfigError> read_pyproject(const fs::path& path) {
  auto text = read_utf8_file(path);
  if (!text.ok()) return make_err(ConfigError{ConfigError::ReadFailed{path, text.error()}});
  auto parsed = parse_pyproject(text.value());
  if (!parsed.ok()) {
    return make_err(ConfigError{ConfigError::InvalidPyproject{path, std::move(parsed).error()}});
  }
  return std::move(parsed).value();
}

Result<std::optional<ManimCfgValues>, ConfigError> read_manim_cfg(const fs::path& root) {
  const fs::path path = root / "manim.cfg";
  if (!is_regular(path)) return std::optional<ManimCfgValues>();
  auto text = read_utf8_file(path);
  if (!text.ok()) return make_err(ConfigError{ConfigError::ReadFailed{path, text.error()}});
  auto values = parse_manim_cfg(text.value());
  if (!values.ok()) {
    return make_err(ConfigError{ConfigError::InvalidManimCfg{path, std::move(values).error()}});
  }
  return std::optional<ManimCfgValues>(std::move(values).value());
}

ProfileSelection profile_selection(const std::optional<std::string>& profile) {
  if (!profile) return ProfileSelection{ProfileSelection::Default{}};
  // The comparison is exact, so "All" becomes a Named selection.
  if (*profile == "all") return ProfileSelection{ProfileSelection::All{}};
  return ProfileSelection{ProfileSelection::Named{*profile}};
}

Result<Config, ConfigError> load_config(const fs::path& root, const ConfigOverrides& overrides) {
  std::optional<PyprojectSection> section;
  const fs::path pyproject = root / "pyproject.toml";
  if (is_regular(pyproject)) {
    auto file = read_pyproject(pyproject);
    if (!file.ok()) return make_err(std::move(file).error());
    if (file->tool && file->tool->vesk) section = std::move(*file->tool->vesk);
  }
  // Read and validated even when the configuration will not respect it.
  auto manim_cfg = read_manim_cfg(root);
  if (!manim_cfg.ok()) return make_err(std::move(manim_cfg).error());
  // A null section covers both a missing pyproject.toml and one without a vesk table. The pointer
  // refers to a local and is valid only during this call.
  return resolve_config(section ? &*section : nullptr, manim_cfg.value(),
                        command_line_layer(overrides), root, profile_selection(overrides.profile));
}

}  // namespace vesk::config::loader
