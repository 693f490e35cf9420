/*
 * Reports asset literals that a Linux profile would find only if letter case were ignored once a
 * known extension is appended. For each asset argument and Linux profile, the normal asset search
 * runs first, then a wider one if configured assets folders add places to look. Only when the
 * asset is still unresolved are the extended names compared with the directory entries. One
 * DirectoryListings serves the whole run, so a directory listed for one argument is reused for the
 * next. Profiles that lead to the same spelling share one diagnostic.
 */
#include <map>
#include <optional>
#include <variant>

#include "analysis/asset_paths.hpp"
#include "config/config.hpp"
#include "frontend/index/search_folders.hpp"
#include "rules/builders.hpp"
#include "rules/context.hpp"
#include "rules/portability/portability.hpp"
#include "rules/rendering/asset_search.hpp"
#include "rules/rendering/literals.hpp"
#include "source/source_file.hpp"
#include "util/ascii.hpp"

namespace vesk::rules::portability {

// Declared ahead of its body because kMetadata takes it as a template argument of check_once.
static std::vector<Diagnostic> check(const RuleContext& context);
namespace {

constexpr std::string_view kCapabilities[] = {"qualified-calls"};
constexpr std::string_view kSupersedes[] = {"MLR104"};
constexpr RuleMetadata kMetadata{
    .id = "MLD305",
    .title = "Asset path matches an existing file only case-insensitively on a case-sensitive "
             "target platform",
    .required_capabilities = kCapabilities,
    .supersedes = kSupersedes,
    .implementation_phase = 4,
    .minimum_confidence = Confidence::High,
    .default_severity = Severity::Warning,
    .default_enabled = true,
    .status = RuleStatus::Implemented,
    .checks = check_once<check>,
};

using util::ConfinedRoot;

}  // namespace

const RuleMetadata& Mld305::metadata() const { return kMetadata; }

static std::vector<Diagnostic> check(const RuleContext& context) {
  std::vector<Diagnostic> out;
  if (!context.queries().has_profile()) return out;
  const ConfinedRoot root(context.sources.root);
  rendering::DirectoryListings listings(context.asset_lookups());
  const auto arguments = analysis::asset_path_arguments(context.queries());
  // Needed only once an asset is not found.
  const analysis::ConfiguredAssetsDirs* configured = nullptr;
  const frontend::index::ModuleRuns* renders = nullptr;
  for (const auto& argument : arguments) {
    const std::string_view literal = argument.literal;
    // Drops the syntax that resolve_asset would call unverifiable, and absolute paths, before the
    // filesystem is touched.
    if (rendering::unverifiable_asset_syntax(literal) || literal.starts_with('/')) continue;
    listings.judging(argument.file);
    const source::SourceFile& file = context.sources.file(argument.file);
    // Keyed by on-disk spelling: if profiles "draft" and "final" both lead to "Logo.SVG", one
    // entry holds both names and one diagnostic comes out.
    std::map<std::string, std::vector<std::string>> corrections;
    for (const auto& profile : context.config.active_profiles) {
      if (profile.platform != config::Platform::Linux) continue;
      const auto working_directory =
          rendering::profile_working_directory(context.sources.root, profile);
      const auto extensions = argument.constructor->extensions;
      // Found, not checkable, or a case mismatch of the literal itself (MLR104's, with its fix):
      // nothing here.
      auto resolution = rendering::resolve_asset(root, listings, working_directory,
                                                 profile.assets_dir, literal, extensions);
      if (!std::holds_alternative<rendering::AssetUnresolved>(resolution)) continue;
      if (!configured) configured = &context.configured_assets_dirs();
      if (!renders) renders = &context.queries().module_runs();
      const auto folders = rendering::searched_assets_folders(
          *configured, *renders, working_directory, profile.assets_dir, file, argument);
      // No list means some configured assets folder is unknown, so a failed lookup would prove
      // nothing for this profile.
      if (!folders) continue;
      // The list starts with the profile's own assets folder, which the first search covered, so a
      // second search pays off only when further folders follow it.
      if (folders->size() > 1) {
        resolution = rendering::resolve_asset(root, listings, working_directory, *folders,
                                              literal, extensions);
        if (!std::holds_alternative<rendering::AssetUnresolved>(resolution)) continue;
      }
      // With literal "logo" and extension ".svg", a directory entry "Logo.SVG" matches the joined
      // "logo.svg" and becomes the correction. The bare literal was already compared inside
      // resolve_asset, so only extended names are tried here.
      auto corrected =
          rendering::extension_case_asset(root, listings, *folders, literal, extensions);
      if (!corrected) continue;
      corrections[*corrected].push_back(profile.name);
    }
    for (auto& [corrected, profiles] : corrections) {
      util::json::Object evidence;
      evidence.insert_or_assign("constructor", std::string(argument.constructor->name));
      evidence.insert_or_assign("literal", std::string(literal));
      evidence.insert_or_assign("on_disk", corrected);
      out.push_back(make_diagnostic_explicit(
          kMetadata, file, argument.start, argument.end, Confidence::High,
          "Asset \"" + std::string(literal) + "\" passed to `" +
              std::string(rendering::short_name(argument.constructor->name)) +
              "()` exists on disk only as \"" + corrected +
              "\"; the lookup on the case-sensitive target platform (linux) fails",
          "Manim resolves the path against the render working directory and then assets_dir "
          "(with known extensions appended) using the exact character case. A case-insensitive "
          "development filesystem can mask the mismatch locally, but the render on a "
          "case-sensitive platform raises OSError. Rewrite the literal to the on-disk case.",
          std::move(evidence), std::move(profiles), std::nullopt));
    }
  }
  return out;
}

}  // namespace vesk::rules::portability
