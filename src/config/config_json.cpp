/*
 * Turns the effective configuration and its render profiles into JSON in two shapes. The display
 * shape builds json::Value objects in memory, while the semantic shape streams into the caller's
 * writer in a fixed field order, because its bytes are hashed. Config drives both and hands each
 * active profile to the matching RenderProfile method; the two shapes carry the same fields and
 * must be changed together. Both refuse a project root that is not valid UTF-8. The last function
 * builds a separate object of sentences on how settings are enforced.
 */
#include <fmt/format.h>

#include "config/config.hpp"
#include "config/versions.hpp"
#include "util/json.hpp"
#include "util/unicode.hpp"

namespace vesk::config {

namespace json = util::json;

namespace {

// Keeps order and duplicates; an empty list becomes an empty array, not null.
json::Value strings(const std::vector<std::string>& items) {
  json::Array array;
  array.reserve(items.size());
  for (const auto& item : items) array.emplace_back(item);
  return array;
}

// The streaming counterpart of strings(). It writes one complete array value, so inside an object
// the caller must have written the key just before.
void write_strings(json::Writer& writer, const std::vector<std::string>& items) {
  writer.begin_array();
  for (const auto& item : items) writer.string(item);
  writer.end_array();
}

constexpr std::string_view kInvalidRoot = "path contains invalid UTF-8 characters";

}  // namespace

// The order of these calls is part of the result: moving, renaming or adding a key changes the
// bytes that Config::to_semantic_json produces for hashing, even when no setting changed.
void RenderProfile::to_json(json::Writer& writer) const {
  writer.begin_object();
  writer.key("name").string(name);
  writer.key("renderer").string(util::enum_name(renderer));
  writer.key("platform").string(util::enum_name(platform));
  writer.key("working_directory").string(working_directory);
  writer.key("pixel_width").unsigned_int(pixel_width);
  writer.key("pixel_height").unsigned_int(pixel_height);
  writer.key("frame_rate").floating(frame_rate);
  writer.key("assets_dir").string(assets_dir);
  writer.key("allowed_fonts");
  write_strings(writer, allowed_fonts);
  writer.key("cairo_fork_workers").unsigned_int(cairo_fork_workers);
  writer.key("cairo_static_layers").boolean(cairo_static_layers);
  writer.key("video_encoder").string(video_encoder);
  writer.key("transparent").boolean(transparent);
  writer.key("antialias").string(antialias);
  writer.key("opengl_readback").string(opengl_readback);
  writer.end_object();
}

// Must list the same fields as to_json, since nothing ties the two together at compile time.
json::Value RenderProfile::serialize_fields() const {
  json::Object object;
  object.insert_or_assign("name", name);
  object.insert_or_assign("renderer", util::enum_name(renderer));
  object.insert_or_assign("platform", util::enum_name(platform));
  object.insert_or_assign("working_directory", working_directory);
  object.insert_or_assign("pixel_width", pixel_width);
  object.insert_or_assign("pixel_height", pixel_height);
  object.insert_or_assign("frame_rate", frame_rate);
  object.insert_or_assign("assets_dir", assets_dir);
  object.insert_or_assign("allowed_fonts", strings(allowed_fonts));
  object.insert_or_assign("cairo_fork_workers", cairo_fork_workers);
  object.insert_or_assign("cairo_static_layers", cairo_static_layers);
  object.insert_or_assign("video_encoder", video_encoder);
  object.insert_or_assign("transparent", transparent);
  object.insert_or_assign("antialias", antialias);
  object.insert_or_assign("opengl_readback", opengl_readback);
  return object;
}

Result<json::Value, std::string> Config::render_for_display() const {
  // The root goes into a JSON string as raw path bytes, and a POSIX path may hold bytes that are
  // not UTF-8.
  if (!util::is_valid_utf8(project_root.native())) return make_err(std::string(kInvalidRoot));
  json::Object object;
  object.insert_or_assign("project_root", project_root.native());
  object.insert_or_assign("manim_version", manim_version);
  object.insert_or_assign("target_python", target_python);
  object.insert_or_assign("select", strings(select));
  object.insert_or_assign("ignore", strings(ignore));
  object.insert_or_assign("min_confidence", util::enum_name(min_confidence));
  object.insert_or_assign("fail_level", util::enum_name(fail_level));
  // The key is present even without a profile, with null as its value; both arms are json::Value
  // because the conditional needs one common type.
  object.insert_or_assign("knowledge_profile",
                          knowledge_profile ? json::Value(*knowledge_profile) : json::Value());
  object.insert_or_assign("respect_manim_cfg", respect_manim_cfg);
  object.insert_or_assign("exclude", strings(exclude));
  json::Object ignores;
  for (const auto& [pattern, selectors] : per_file_ignores) {
    ignores.insert_or_assign(pattern, strings(selectors));
  }
  object.insert_or_assign("per_file_ignores", std::move(ignores));
  object.insert_or_assign("source_roots", strings(source_roots));
  object.insert_or_assign("stub_paths", strings(stub_paths));
  object.insert_or_assign("default_profile", default_profile);
  object.insert_or_assign("all_profile_names", strings(all_profile_names));
  json::Array profiles;
  for (const auto& profile : active_profiles) profiles.push_back(profile.serialize_fields());
  object.insert_or_assign("active_profiles", std::move(profiles));
  return json::Value(std::move(object));
}

Result<Unit, std::string> Config::to_semantic_json(json::Writer& writer) const {
  // Checked before begin_object, since a failure later on would leave the caller's writer with a
  // half-written object.
  if (!util::is_valid_utf8(project_root.native())) return make_err(std::string(kInvalidRoot));
  writer.begin_object();
  writer.key("project_root").string(project_root.native());
  // This is the effective version. declared_manim_version is in neither form, so two
  // configurations that differ only in whether the version was declared write the same bytes.
  writer.key("manim_version").string(manim_version);
  writer.key("target_python").string(target_python);
  writer.key("select");
  write_strings(writer, select);
  writer.key("ignore");
  write_strings(writer, ignore);
  writer.key("min_confidence").string(util::enum_name(min_confidence));
  writer.key("fail_level").string(util::enum_name(fail_level));
  writer.key("knowledge_profile");
  // An explicit null keeps an unset profile distinct from one set to an empty string.
  if (knowledge_profile) {
    writer.string(*knowledge_profile);
  } else {
    writer.null();
  }
  writer.key("respect_manim_cfg").boolean(respect_manim_cfg);
  writer.key("exclude");
  write_strings(writer, exclude);
  writer.key("per_file_ignores").begin_object();
  // std::map walks its patterns in byte order, so the output does not depend on the order in which
  // they were added; the selectors under each pattern keep their list order.
  for (const auto& [pattern, selectors] : per_file_ignores) {
    writer.key(pattern);
    write_strings(writer, selectors);
  }
  writer.end_object();
  writer.key("source_roots");
  write_strings(writer, source_roots);
  writer.key("stub_paths");
  write_strings(writer, stub_paths);
  writer.key("default_profile").string(default_profile);
  writer.key("all_profile_names");
  write_strings(writer, all_profile_names);
  writer.key("active_profiles").begin_array();
  for (const auto& profile : active_profiles) profile.to_json(writer);
  writer.end_array();
  writer.end_object();
  return Unit{};
}

json::Value enforcement_notes(const Config& config, std::string_view profile_name,
                              std::string_view profile_range) {
  json::Object notes;
  notes.insert_or_assign(
      "frame-rate",
      "enforced: must be a positive finite number in every analyzed profile, from any source "
      "(CLI, profile, manim.cfg)");
  notes.insert_or_assign(
      "knowledge-profile",
      fmt::format("enforced: profile {} is loaded; an unknown knowledge-profile is a configuration "
                  "error",
                  profile_name));
  // Branches on the declared version and not on manim_version, which holds the default when none
  // was declared and so cannot tell the two cases apart.
  if (config.declared_manim_version) {
    notes.insert_or_assign(
        "manim-version",
        fmt::format("enforced: declared \"{}\" is validated against knowledge profile {} "
                    "(supported Manim range {})",
                    *config.declared_manim_version, profile_name, profile_range));
  } else {
    notes.insert_or_assign(
        "manim-version",
        fmt::format("not declared; the default \"{}\" is informational and not validated "
                    "(knowledge profile {} supports Manim {})",
                    config.manim_version, profile_name, profile_range));
  }
  notes.insert_or_assign(
      "resolution",
      "enforced: pixel width and height must be nonzero in every analyzed profile, from any "
      "source (CLI, profile, manim.cfg)");
  notes.insert_or_assign("stub-paths",
                         "not implemented yet; a non-empty stub-paths is a configuration error");
  // The maximum version fills two places, the top of the accepted range and the grammar version,
  // so raising the constants changes both statements. The arguments must stay in the order of the
  // placeholders: minimum, maximum, parser name, maximum again.
  notes.insert_or_assign(
      "target-python",
      fmt::format(
          "enforced post-parse: validated for format and parser support (Python {}.{} through "
          "{}.{}); the bundled parser grammar is fixed ({}, Python {}.{} grammar, no "
          "feature_version pinning), so target-python does not change parsing, but a parsed "
          "construct newer than the target (match, except*, PEP 695, walrus, positional-only "
          "parameters) is reported as MLC000 and a --fix that introduces one is rolled back",
          kMinPythonMajor, kMinPythonMinor, kMaxPythonMajor, kMaxPythonMinor, python_parser_name(),
          kMaxPythonMajor, kMaxPythonMinor));
  return notes;
}

}  // namespace vesk::config
