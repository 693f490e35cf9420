/*
 * Answers the questions about render cost that several rules share. One group reads the Python
 * syntax trees for files that may replace the configured renderer, another filters and measures
 * render profiles, and a third reads an interpreted scene. For a Surface, a constructor call is
 * matched to the heap objects allocated at it, those objects to the plays that target them, and
 * the plays' sites to report locations. Where aliasing, updaters or certainty are in doubt, the
 * scene checks withhold the claim instead of guessing.
 */
#include "rules/performance/renderer_cost.hpp"

#include <algorithm>

#include "cost/estimator.hpp"
#include "frontend/names/call_records.hpp"
#include "knowledge/api_facts.hpp"
#include "python/walkers.hpp"
#include "rules/context.hpp"
#include "rules/scene_questions.hpp"
#include "semantic/interpreter/state.hpp"
#include "source/source_file.hpp"
#include "util/enum_names.hpp"

namespace vesk::rules::performance::renderer_cost {

namespace {

using semantic::heap::Cardinality;
using semantic::heap::Presence;
using semantic::heap::TriState;
using semantic::summaries::Channel;
using semantic::summaries::PlayKind;

using knowledge::api::kSurface;

// The renderer's name as Manim's configuration spells it.
constexpr std::string_view kCairo = util::enum_name(config::Renderer::Cairo);

bool is_cairo(const config::RenderProfile& profile) {
  return profile.renderer == config::Renderer::Cairo;
}

// The file and both ends must match exactly, so a call nested in the allocating expression does
// not count as the allocation.
bool at_site(const frontend::names::CallSite& call, const semantic::heap::AllocationSite& site) {
  return call.file == site.file && call.range.start == site.start && call.range.end == site.end;
}

namespace py = python;

// Compares the constant's text, so a variable that holds the same string at run time does not
// match.
bool is_text(const py::Expr* expression, std::string_view text) {
  const auto* constant = py::node_as<py::Constant>(expression);
  return constant != nullptr && constant->value_kind == py::ConstantKind::Str &&
         constant->text == text;
}

// `config` or `….config`.
bool is_config(const py::Expr* expression) {
  if (const auto* name = py::node_as<py::Name>(expression))
    return name->id == knowledge::api::kConfigName;
  const auto* attribute = py::node_as<py::Attribute>(expression);
  return attribute != nullptr && attribute->attr == knowledge::api::kConfigName;
}

// `config.renderer` or `config["renderer"]` as an assignment target.
bool is_renderer_target(const py::Expr* target) {
  if (const auto* attribute = py::node_as<py::Attribute>(target))
    return attribute->attr == knowledge::api::kRendererSetting && is_config(attribute->value);
  const auto* subscript = py::node_as<py::Subscript>(target);
  return subscript != nullptr && is_config(subscript->value) &&
         is_text(subscript->slice, knowledge::api::kRendererSetting);
}

// `tempconfig({"renderer": …})` or `config.update({"renderer": …})` with another value than
// "cairo".
bool sets_renderer_by_call(const py::Expr& expression) {
  const auto* call = py::node_as<py::Call>(&expression);
  if (call == nullptr) return false;
  // True once the callee is known to take renderer settings: `tempconfig` bare or as an attribute
  // of anything, but `update` only on a config, since any dict has an `update`.
  bool settings = false;
  if (const auto* name = py::node_as<py::Name>(call->func)) {
    settings = name->id == knowledge::api::kTempconfigName;
  } else if (const auto* attribute = py::node_as<py::Attribute>(call->func)) {
    settings =
        attribute->attr == knowledge::api::kTempconfigName ||
        (attribute->attr == knowledge::api::kConfigUpdateMethod && is_config(attribute->value));
  }
  if (!settings) return false;
  // Only dict literals among the positional arguments are read; a dict passed by name is skipped.
  for (const py::Expr* argument : call->args) {
    const auto* dict = py::node_as<py::Dict>(argument);
    if (dict == nullptr) continue;
    for (std::size_t i = 0; i < dict->keys.size(); ++i) {
      // A value that is not the literal text counts as another renderer: `{"renderer": choice}`
      // returns true, `{"renderer": "cairo"}` does not.
      if (is_text(dict->keys[i], knowledge::api::kRendererSetting) &&
          !is_text(dict->values[i], kCairo)) {
        return true;
      }
    }
  }
  return false;
}

}  // namespace

std::vector<source::FileId> files_that_may_set_renderer(const source::SourceManager& sources) {
  std::vector<source::FileId> out;
  for (const source::SourceFile& file : sources.files) {
    // A file without a syntax tree cannot be searched and is left out of the result.
    if (!file.module || file.module->module() == nullptr) continue;
    bool found = false;
    util::walk_statements(file.module->module()->body, [&](const py::Stmt& statement) {
      // One match settles the file, so the remaining visits of the walk do nothing.
      if (found) return;
      if (const auto* assign = py::node_as<py::Assign>(&statement)) {
        // A chained assignment such as `a = config.renderer = value` has several targets, and the
        // setting may be any of them.
        for (const py::Expr* target : assign->targets) {
          if (is_renderer_target(target) && !is_text(assign->value, kCairo)) {
            found = true;
            return;
          }
        }
      } else if (const auto* annotated = py::node_as<py::AnnAssign>(&statement)) {
        // A bare annotation such as `config.renderer: str` has no value and sets nothing.
        if (is_renderer_target(annotated->target) && annotated->value != nullptr &&
            !is_text(annotated->value, kCairo)) {
          found = true;
          return;
        }
      }
      // The call may be nested anywhere in a statement's expressions, so each expression is walked
      // in full.
      for (const py::Expr* expression : util::statement_expressions(statement)) {
        util::walk_expression(*expression, [&](const py::Expr& inner) {
          found = found || sets_renderer_by_call(inner);
        });
      }
    });
    if (found) out.push_back(file.file_id);
  }
  return out;
}

std::vector<std::string> cairo_profile_names(std::span<const config::RenderProfile> profiles) {
  std::vector<std::string> out;
  for (const config::RenderProfile& profile : profiles) {
    if (is_cairo(profile)) out.push_back(profile.name);
  }
  return out;
}

std::vector<config::RenderProfile> cairo_profiles(std::span<const config::RenderProfile> profiles) {
  std::vector<config::RenderProfile> out;
  std::copy_if(profiles.begin(), profiles.end(), std::back_inserter(out), is_cairo);
  return out;
}

// Looks up by the start of the play's call, in the play's own file.
const StateSnapshot* snapshot_at_play(const SceneAnalysis& scene, const PlayRecord& play) {
  return scene.snapshot_in_force(play.site.file, play.site.start);
}

bool updater_free_at(const StateSnapshot& snapshot, const ObjectId& scene_object) {
  for (const auto& [id, state] : snapshot.heap.objects) {
    // An updater that may have been registered out of sight counts like a seen one:
    // `unseen_updaters` must be No, and Maybe fails the proof.
    if (!state->updaters.empty() || state->unseen_updaters != TriState::No) return false;
  }
  // Without a state for the scene its updaters are unknown, so the answer is false.
  const semantic::heap::SceneState* scene = snapshot.heap.scene(scene_object);
  return scene != nullptr && scene->updaters.empty();
}

// Reads the whole play before answering, because one doubtful animation voids the result for all
// of them. The returned pointers refer into `play.animations`, so the play must outlive them.
std::optional<std::vector<const PlayAnimation*>> direct_target_animations(const PlayRecord& play,
                                                                          const ObjectId& object) {
  // Star arguments could bring in further animations, and a play that is not certainly present
  // proves nothing.
  if (play.kind != PlayKind::Play || play.star_args || play.certainty != Presence::Present) {
    return std::nullopt;
  }
  std::vector<const PlayAnimation*> out;
  for (const PlayAnimation& animation : play.animations) {
    if (animation.is_animation != TriState::Yes || !animation.state) return std::nullopt;
    bool targets = false;
    for (const ObjectId& target : animation.state->targets) {
      const TriState alias = ObjectId::may_alias(target, object);
      // A target that may be the object makes the set of animations uncertain, even if another
      // target surely is the object.
      if (alias == TriState::Maybe) return std::nullopt;
      if (alias == TriState::Yes) targets = true;
    }
    // The channel test below applies only to animations of this object; a style change to some
    // other object does not matter.
    if (!targets) continue;
    const auto& channels = animation.state->write_channels;
    if (animation.channels_exact != TriState::Yes || channels.contains(Channel::Style) ||
        channels.contains(Channel::Opacity)) {
      return std::nullopt;
    }
    out.push_back(&animation);
  }
  // An empty list becomes nullopt, so a caller that gets a list can rely on at least one
  // animation.
  if (out.empty()) return std::nullopt;
  return out;
}

// Bounds of 1 to 2 and of 3 with an open upper end sum to 4 with an open upper end. No bounds at
// all sum to 0 at both ends.
Num summed_bounds(std::span<const Num> bounds) {
  double lower = 0;
  std::optional<double> upper = 0.0;
  for (const Num& bound : bounds) {
    const cost::BoundEnds ends = cost::bound_ends(bound);
    lower += ends.lower.value_or(0);
    if (upper && ends.upper) {
      *upper += *ends.upper;
    } else {
      // One open upper end leaves the sum open for good, since no later bound can restore it.
      upper.reset();
    }
  }
  return cost::bound_from_ends(lower, upper);
}

// The threshold is 921600 pixels: 1920 × 1080 gives 2073600 and passes, while 854 × 480 gives
// 409920 and makes the whole answer false.
bool large_frames(std::span<const config::RenderProfile> profiles) {
  return std::ranges::all_of(profiles, [](const config::RenderProfile& profile) {
    return profile.pixel_area() >= kMinPixelArea;
  });
}

// `frame_pixels` is a plain number and `pixel_frames` a bound, so uncertainty in `frames` carries
// through. At 1920 × 1080, exactly 60 frames give 124416000 pixel frames.
util::json::Array profile_pixel_evidence(std::span<const config::RenderProfile> profiles,
                                         const Num& frames) {
  util::json::Array out;
  for (const config::RenderProfile& profile : profiles) {
    util::json::Object entry;
    entry.insert_or_assign("profile", profile.name);
    entry.insert_or_assign("frame_pixels", profile.pixel_area());
    entry.insert_or_assign(
        "pixel_frames",
        cost::bound_json(Num::mul(frames, Num::mul(Num::exact_int(profile.pixel_width),
                                                   Num::exact_int(profile.pixel_height)))));
    out.emplace_back(std::move(entry));
  }
  return out;
}

bool is_surface_object(const frontend::names::CallSite& call, const SceneAnalysis& scene,
                       const ObjectId& object) {
  // Only a singleton stands for one concrete object; a summary of several allocated at the same
  // call is refused.
  if (object.cardinality != Cardinality::Singleton || !at_site(call, object.site)) return false;
  const semantic::heap::ObjectState* state = scene.final_heap.get(object);
  // The check for no names is needed because `all_of` is true for an empty range, which would make
  // an object of no class a Surface.
  if (state == nullptr || !state->kind.is_known() || state->kind.names().empty()) return false;
  const auto& names = state->kind.names();
  return std::all_of(names.begin(), names.end(),
                     [](const std::string& name) { return name == kSurface; });
}

// One call can yield several heap objects, so the whole final heap is scanned, in the heap's own
// order.
std::vector<ObjectId> surface_objects(const frontend::names::CallSite& call,
                                      const SceneAnalysis& scene) {
  std::vector<ObjectId> out;
  for (const auto& [id, state] : scene.final_heap.objects) {
    if (is_surface_object(call, scene, id)) out.push_back(id);
  }
  return out;
}

// Object equality proves identity only for a singleton, hence the cardinality test beside it. The
// object must be held as a target of a certain animation; other kinds of hold do not count.
bool play_targets_object(const ObjectId& object, const PlayRecord& play) {
  if (play.kind != PlayKind::Play || play.certainty != Presence::Present) return false;
  const auto held = scene_questions::held_objects(play);
  return std::any_of(held.begin(), held.end(), [&](const scene_questions::HeldObject& each) {
    return each.hold == scene_questions::Hold::Target &&
           each.animation->is_animation == TriState::Yes && *each.object == object &&
           object.cardinality == Cardinality::Singleton;
  });
}

// The pointers refer into `scene.plays`, in its order, and are valid only while the scene analysis
// is left unchanged.
std::vector<const PlayRecord*> targeting_plays(const ObjectId& object, const SceneAnalysis& scene) {
  std::vector<const PlayRecord*> out;
  for (const PlayRecord& play : scene.plays) {
    if (play_targets_object(object, play)) out.push_back(&play);
  }
  return out;
}

std::vector<RelatedLocation> play_locations(const FactsContext& context,
                                            std::span<const semantic::heap::AllocationSite> plays,
                                            std::string_view message) {
  std::vector<RelatedLocation> out;
  out.reserve(plays.size());
  for (const semantic::heap::AllocationSite& play : plays) {
    // Each location gets its own copy of the message, since the view may not outlive the call.
    out.push_back(RelatedLocation::from_range(context, play.file, play.start, play.end,
                                              std::string(message)));
  }
  return out;
}

std::vector<RelatedLocation> surface_play_locations(
    const FactsContext& context, std::span<const semantic::heap::AllocationSite> plays) {
  return play_locations(context, plays, "this Cairo play captures the Surface every frame");
}

}  // namespace vesk::rules::performance::renderer_cost
