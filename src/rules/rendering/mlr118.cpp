/*
 * Reports SVGMobject calls whose asset file holds content that the SVG scan flags. The path
 * literal of a call is resolved under the active profiles in turn, and the call goes further only
 * if they all land on the same file. That file is read and scanned once, and the result is kept in
 * a map for later calls that name it. The directory listings object is shared by the whole check:
 * it is told which source file is being judged before the lookups, and is given the digest of the
 * asset afterwards.
 */
#include <map>

#include "analysis/asset_paths.hpp"
#include "config/config.hpp"
#include "knowledge/api_facts.hpp"
#include "rules/builders.hpp"
#include "rules/context.hpp"
#include "rules/rendering/asset_search.hpp"
#include "rules/rendering/literals.hpp"
#include "rules/rendering/rendering.hpp"
#include "rules/rendering/svg_assets.hpp"
#include "source/limits.hpp"
#include "source/source_file.hpp"
#include "util/hash.hpp"
#include "util/unicode.hpp"

namespace vesk::rules::rendering {

static std::vector<Diagnostic> check(const RuleContext& context);
namespace {

constexpr std::string_view kCapabilities[] = {"qualified-calls"};
constexpr RuleMetadata kMetadata{
    .id = "MLR118",
    .title = "Project SVG contains content SVGMobject cannot faithfully convert",
    .required_capabilities = kCapabilities,
    .supersedes = {},
    .implementation_phase = 4,
    .minimum_confidence = Confidence::High,
    .default_severity = Severity::Warning,
    .default_enabled = true,
    .status = RuleStatus::Implemented,
    .checks = check_once<check>,
};

using knowledge::api::kSvgMobject;

// What the file held: its scan, and the digest of the bytes read (when recorded).
struct Scan {
  // Unset when the file could not be read or is not valid UTF-8. An empty list means the scan ran
  // and found nothing. Neither leads to a diagnostic.
  std::optional<std::vector<std::string>> issues;
  std::optional<std::string> digest;
};

// Only regular files within the source size limit are read: a FIFO, a device or a huge file
// named like an SVG is left alone.
Scan scan_file(const std::filesystem::path& path, bool recorded) {
  Scan out;
  const auto bytes = util::read_regular_file(path, source::kMaxSourceBytes);
  if (!bytes) return out;
  // Taken before the UTF-8 test, so a file that is read but cannot be scanned still has its digest
  // recorded.
  if (recorded) out.digest = util::sha256_hex(*bytes);
  if (util::is_valid_utf8(*bytes)) out.issues = svg_assets::scan_svg_text(*bytes);
  return out;
}

}  // namespace

const RuleMetadata& Mlr118::metadata() const { return kMetadata; }

static std::vector<Diagnostic> check(const RuleContext& context) {
  std::vector<Diagnostic> out;
  if (!context.queries().has_profile()) return out;
  const util::ConfinedRoot root(context.sources.root);
  // Assets are looked up below this root, so without a valid one there is nothing to resolve.
  if (!root.valid()) return out;
  // One read and scan per file, however many calls name it.
  std::map<std::filesystem::path, Scan> scans;
  DirectoryListings listings(context.asset_lookups());
  for (const auto& call : context.queries().calls()) {
    // Star arguments can supply values that are not visible at the call, so the path argument
    // would be uncertain.
    if (call.has_star_args || call.has_star_kwargs) continue;
    const auto argument = analysis::asset_path_argument(context.queries(), call);
    if (!argument || argument->constructor->name != kSvgMobject) continue;
    // Must come before the lookups and the read below, which go through the same listings object.
    listings.judging(argument->file);
    std::optional<std::filesystem::path> found;
    // Built anew for each call, because the list is moved into the diagnostic at the end.
    std::vector<std::string> profiles;
    bool agreed = true;
    for (const auto& profile : context.config.active_profiles) {
      auto path = first_existing_asset(root, listings,
                                       profile_working_directory(context.sources.root, profile),
                                       profile.assets_dir, argument->literal,
                                       argument->constructor->extensions);
      // The first profile only has to find a file; each later one must find the same file. If one
      // profile finds `a/logo.svg` and the next finds `b/logo.svg` or nothing, the call is
      // dropped, as the finding would not hold for the whole run.
      if (!path || (found && *found != *path)) {
        agreed = false;
        break;
      }
      found = std::move(path);
      profiles.push_back(profile.name);
    }
    // With no active profiles the loop never runs and agreed stays true, so found has to be tested
    // as well.
    if (!agreed || !found) continue;
    auto scan = scans.find(*found);
    // A failed read is stored too, as a Scan with no issues set, so the file is not tried again
    // for the next call.
    if (scan == scans.end()) {
      scan = scans.emplace(*found, scan_file(*found, listings.recording())).first;
    }
    // Done for each call and not only on the first scan: a second source file that names the same
    // asset needs the digest noted while it is the one being judged.
    if (scan->second.digest) listings.read(*found, *scan->second.digest);
    if (!scan->second.issues || scan->second.issues->empty()) continue;
    const auto& issues = *scan->second.issues;
    const std::string asset = root_relative_display(root, *found);
    // Two issues `a` and `b` give `a, b`; the separator is added only once there is text before
    // it.
    std::string joined;
    for (const auto& issue : issues) {
      if (!joined.empty()) joined += ", ";
      joined += issue;
    }
    util::json::Object evidence;
    evidence.insert_or_assign("asset", asset);
    evidence.insert_or_assign("issues", util::json::Array(issues.begin(), issues.end()));
    // Placed on the path argument, not on the whole call.
    out.push_back(make_diagnostic_explicit(
        kMetadata, context.sources.file(argument->file), argument->start, argument->end,
        Confidence::High,
        "`" + asset + "` contains SVG content that SVGMobject cannot faithfully convert: " +
            joined,
        "SVGMobject converts supported vector shape elements into VMobjects; embedded "
        "text/images and filter, mask, or clipPath definitions are not reproduced faithfully. "
        "A <use> whose local href has no matching id also loses its referenced geometry. "
        "Convert these features to ordinary paths (for example with the source graphics "
        "editor) before rendering.",
        std::move(evidence), std::move(profiles), std::nullopt));
  }
  return out;
}

}  // namespace vesk::rules::rendering
