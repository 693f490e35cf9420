/*
 * Finds images that Cairo draws again on each frame because they stand at or after the first
 * moving member of a play's display list. The work is split in two: scene_part reads one scene and
 * stores plain sites, durations and positions, and report later turns the collected parts into one
 * finding per image. Both steps apply the same profile condition, so nothing is gathered or
 * reported unless the Cairo profiles pass the large-frame test. The order of placements within an
 * image matters, since the finding quotes the first one.
 */
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "cost/durations.hpp"
#include "cost/estimator.hpp"
#include "knowledge/api_facts.hpp"
#include "rules/builders.hpp"
#include "rules/context.hpp"
#include "rules/performance/display_order.hpp"
#include "rules/performance/performance.hpp"
#include "rules/performance/renderer_cost.hpp"
#include "source/source_file.hpp"

namespace vesk::rules::performance {
namespace {

using semantic::heap::Num;
using semantic::heap::ObjectId;

// A play that re-rasterizes an image: where the image stands in the play's display list.
struct Placement {
  semantic::heap::AllocationSite play;
  Num duration;
  // Counted from zero; the messages add one when they print it.
  std::uint64_t position;
  // The size of the whole display list at that play, not of the moving suffix.
  std::uint64_t length;
};
struct SceneImage {
  ObjectId image;
  // Never empty when built by scene_part, and report relies on that when it takes the first
  // element.
  std::vector<Placement> placements;  // in record order
};
struct Part {
  std::string scene;
  std::vector<SceneImage> images;  // in object order
};
// Both steps are declared here because kMetadata names them as template arguments before they are
// defined.
Part scene_part(const SceneContext& alone);
std::vector<Diagnostic> report(const ReportStepContext& context,
                               std::span<const Part* const> parts);

constexpr std::string_view kCapabilities[] = {"lifecycle", "cost-facts"};
constexpr RuleMetadata kMetadata{
    .id = "MLP222",
    .title = "ImageMobject re-rasterized every frame inside Cairo's moving suffix",
    .required_capabilities = kCapabilities,
    .supersedes = {},
    .implementation_phase = 3,
    .minimum_confidence = Confidence::High,
    .default_severity = Severity::Warning,
    .default_enabled = true,
    .status = RuleStatus::Implemented,
    .checks = check_in_parts<Part, scene_part, report>,
};

using knowledge::api::kImageMobject;

constexpr std::string_view kExplanation =
    "Cairo re-rasterizes every display-list member from the first moving one onward, each frame, "
    "and composites the result over the full frame (scene.py get_moving_mobjects; DESIGN 4.3 "
    "Cairo stage). Image rasters pay per-pixel work — expensive for large images — even when the "
    "image itself never changes. The image's own pixel size is not statically known; the "
    "re-raster claim holds regardless.";

// The Cairo profiles, when every one renders frames large enough for the advice.
std::vector<config::RenderProfile> large_cairo_profiles(const CheckContext& context) {
  // All or nothing: if the group fails the large-frame test, no profile is returned, and both
  // callers take an empty list as nothing to do.
  auto cairo = renderer_cost::cairo_profiles(context.config.active_profiles);
  if (!renderer_cost::large_frames(cairo)) return {};
  return cairo;
}

Part scene_part(const SceneContext& alone) {
  Part out;
  if (large_cairo_profiles(alone).empty()) return out;
  const auto& scene = alone.scene();
  // A scene with an incomplete method resolution order yields no images. Its name stays empty too,
  // which does no harm because report reads the name only while looping over images.
  if (scene.mro_incomplete) return out;
  out.scene = scene.class_name;
  // Groups the walk's hits by image. An entry is created only as its first placement is added, so
  // no image ends up with an empty list, and the ordered map fixes the order of the findings.
  std::map<ObjectId, std::vector<Placement>> images;
  for (const display_order::SuffixImage& at : display_order::display_walk(alone).suffix_images) {
    images[at.image].push_back(
        Placement{at.play->site, at.play->recorded_duration, at.position, at.length});
  }
  for (auto& [image, placements] : images) {
    // The map key is const and has to be copied, while the placements can be moved out because the
    // map is dropped right after.
    out.images.push_back(SceneImage{image, std::move(placements)});
  }
  return out;
}

std::vector<Diagnostic> report(const ReportStepContext& context,
                               std::span<const Part* const> parts) {
  std::vector<Diagnostic> out;
  const auto cairo = large_cairo_profiles(context);
  if (cairo.empty()) return out;
  // Names and pixel areas depend only on the profiles, so they are built once and copied into
  // every finding.
  std::vector<std::string> cairo_names;
  util::json::Array frame_pixels;
  for (const config::RenderProfile& profile : cairo) {
    cairo_names.push_back(profile.name);
    util::json::Object entry;
    entry.insert_or_assign("profile", profile.name);
    entry.insert_or_assign("pixel_area", profile.pixel_area());
    frame_pixels.emplace_back(std::move(entry));
  }
  for (const Part* part : parts) {
    for (const auto& [image, placements] : part->images) {
      std::vector<Num> bounds;
      for (const Placement& p : placements) {
        bounds.push_back(cost::play_frames(context.cost_facts(), context.queries(), p.play,
                                           p.duration, context.config.active_profiles));
      }
      // One bound per play is added up, so the figure covers all the plays listed for the image.
      const Num frames = renderer_cost::summed_bounds(bounds);
      const cost::BoundEnds ends = cost::bound_ends(frames);
      // A frame count is printed only when the bound says something: a lower end above zero, or a
      // known upper end. With a lower end of 0 and no upper end, the text falls back to every
      // frame of the plays.
      const std::string exposure =
          ends.lower.value_or(0) > 0 || ends.upper
              ? fmt::format("for {} frames across {} play(s)", cost::frames_text(frames),
                            placements.size())
              : fmt::format("for every frame of {} play(s)", placements.size());
      // The headline position comes from the first recorded play; the positions in the other plays
      // appear only in the related locations.
      const Placement& at = placements.front();
      util::json::Object position;
      // The evidence keeps the zero-based index while the message adds one: index 2 of 5 is shown
      // as 3/5.
      position.insert_or_assign("index", at.position);
      position.insert_or_assign("total", at.length);
      util::json::Object evidence;
      evidence.insert_or_assign("scene", part->scene);
      evidence.insert_or_assign("resolved", kImageMobject);
      evidence.insert_or_assign("display_position", std::move(position));
      evidence.insert_or_assign("plays_in_moving_suffix", placements.size());
      evidence.insert_or_assign("frames", cost::bound_json(frames));
      // Copied, not moved, since the next image's finding needs the same array.
      evidence.insert_or_assign("frame_pixels", frame_pixels);
      evidence.insert_or_assign("image_area",
                                "unknown (no pixel-area fact; size described qualitatively)");
      // Anchored at the site where the image was allocated; the plays that redraw it are attached
      // below as related locations.
      Diagnostic d = make_diagnostic(
          kMetadata, context, context.sources.file(image.site.file), image.site.start,
          image.site.end,
          fmt::format("This ImageMobject sits at position {}/{} of Cairo's effective display "
                      "list, at or after the first moving member: it is re-rasterized and "
                      "composited {}. If the image is static background, give it a lower z_index "
                      "(or add it before the moving objects) so it stays in the static base.",
                      at.position + 1, at.length, exposure),
          std::string(kExplanation), std::move(evidence));
      d.applicable_profiles = cairo_names;
      for (const Placement& p : placements) {
        d.related_locations.push_back(RelatedLocation::from_range(
            context, p.play.file, p.play.start, p.play.end,
            fmt::format("this play re-rasterizes the image every frame (display position {}/{})",
                        p.position + 1, p.length)));
      }
      out.push_back(std::move(d));
    }
  }
  return out;
}

}  // namespace

// The metadata is local to this source file, so this accessor is how other code reaches it; the
// constant has static storage, which keeps the returned reference valid.
const RuleMetadata& Mlp222::metadata() const { return kMetadata; }

}  // namespace vesk::rules::performance
