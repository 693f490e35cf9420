#pragma once

// What the renderer-cost rules share with the other performance rules that read the scene
// interpretation directly: the frame size worth advice, the Cairo profiles, the heap snapshot in
// force at a play, whether any updater is registered there, the animations that certainly
// target an object, and the Surface objects that plays animate.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.hpp"
#include "diagnostics/diagnostic.hpp"
#include "source/file_id.hpp"
#include "semantic/interpreter/state.hpp"
#include "util/json.hpp"

namespace vesk::frontend::names {
struct CallSite;
}
namespace vesk::rules {
struct FactsContext;
}
namespace vesk::source {
struct SourceManager;
}

namespace vesk::rules::performance::renderer_cost {

using semantic::heap::Num;
using semantic::heap::ObjectId;
using semantic::interpreter::PlayAnimation;
using semantic::interpreter::PlayRecord;
using semantic::interpreter::SceneAnalysis;
using semantic::interpreter::StateSnapshot;

// The smallest frame, 1280 × 720 pixels, whose re-rendering MLP205 and MLP222 find worth their
// advice; one smaller profile silences them.
inline constexpr std::uint64_t kMinPixelArea = 1280 * 720;
// Every profile's frame reaches `kMinPixelArea` (true for none).
bool large_frames(std::span<const config::RenderProfile> profiles);

// The Cairo profiles (and their names) in configured order, repeats kept.
std::vector<std::string> cairo_profile_names(std::span<const config::RenderProfile> profiles);
std::vector<config::RenderProfile> cairo_profiles(std::span<const config::RenderProfile> profiles);

// The files that may choose the renderer themselves: each assigns `config.renderer` (or
// `config["renderer"]`) or passes "renderer" to `tempconfig`/`config.update`, with any value
// but the text "cairo", in FileId order. Manim reads the setting when the scene is built, so a
// render that loads such a file may be OpenGL whatever the profile says, or be so on some paths
// only; a render that does not load it never runs the setting.
std::vector<source::FileId> files_that_may_set_renderer(const source::SourceManager& sources);

// The last snapshot taken before the play in the body that holds it; null when there is none.
const StateSnapshot* snapshot_at_play(const SceneAnalysis& scene, const PlayRecord& play);
// No object of the snapshot carries an updater, and the scene's own state is there without one.
bool updater_free_at(const StateSnapshot& snapshot, const ObjectId& scene_object);

// The animations of a play on every path that certainly target the object without writing its
// style or opacity; none when any animation or target of the play leaves that in doubt.
std::optional<std::vector<const PlayAnimation*>> direct_target_animations(const PlayRecord& play,
                                                                          const ObjectId& object);

// The sum of several bounds as an interval: the proven lower ends added (a bound without one
// adds 0; a sum past the largest double keeps it), and the upper ends added when every bound
// has one, else open. The one sum of the seconds or frames of several plays.
Num summed_bounds(std::span<const Num> bounds);

// [{"profile", "frame_pixels", "pixel_frames"}] over the active profiles.
util::json::Array profile_pixel_evidence(std::span<const config::RenderProfile> profiles,
                                         const Num& frames);

// ---- Surface workloads

bool is_surface_object(const frontend::names::CallSite& call, const SceneAnalysis& scene,
                       const ObjectId& object);
std::vector<ObjectId> surface_objects(const frontend::names::CallSite& call,
                                      const SceneAnalysis& scene);
bool play_targets_object(const ObjectId& object, const PlayRecord& play);
std::vector<const PlayRecord*> targeting_plays(const ObjectId& object, const SceneAnalysis& scene);
// One related location at each play's call (`plays` the calls' sites), all with one message.
std::vector<RelatedLocation> play_locations(const FactsContext& context,
                                            std::span<const semantic::heap::AllocationSite> plays,
                                            std::string_view message);
// One related location at each play's call (`plays` the calls' sites).
std::vector<RelatedLocation> surface_play_locations(
    const FactsContext& context, std::span<const semantic::heap::AllocationSite> plays);

}  // namespace vesk::rules::performance::renderer_cost
