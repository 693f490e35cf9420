/*
 * Holds plain value types that record what a profile states about each fast path, with one enum of
 * blocking features shared by several of them. ForkCapabilities gathers the sections, and both
 * ProfileDocument and KnowledgeProfile keep it as an optional. A caller therefore tests first for
 * the whole and then for the section, as `tex_parallel_compile()` does. The structs store and
 * compare facts but evaluate none of them, and their equality is part of the equality of the
 * profile types that contain them.
 */
#pragma once

// Curated facts about the fast paths of a locally modified Manim build, carried by a
// profile under `fork_capabilities`.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/enum_names.hpp"

namespace vesk::knowledge {

// Features that block a fork fast path, in stored order (the order of the name list in
// the unknown-name error).
enum class ForkBlocker : std::uint8_t {
  ParentEncoderOpened,
  TransparentOutput,
  NonMp4Output,
  NonLibx264Encoder,
  DryRun,
  SaveLastFrame,
  SaveSections,
  LogToFile,
  SoundAdded,
  SceneUpdaters,
  ForegroundMobjects,
  Meshes,
  AlwaysUpdateMobjects,
  StopCondition,
  InteractiveMode,
  SubclassedRendererOrCamera,
  CustomSceneAttributeHooks,
  MonkeypatchedInternals,
  UntrustedMobjectHooks,
  UnsupportedAnimationType,
  UntrustedAnimationLifecycle,
  CustomRateFunc,
  NonStraightPathFunc,
  InFlightTexWorkers,
  ExtraLiveThreads,
  FrozenStaticWait,
  NonOpaqueBackground,
  UpdaterBearingFamily,
  NonzeroLagRatio,
  ReversedRateFunction,
  OverlappingAnimationFamilies,
  CachingEnabled,
};

// The strings stand in the order of the enumerators, so an insertion or a move has to be made in
// both lists. The assertion below relies on CachingEnabled being last: its value 31 plus 1 must
// equal the count, 32. A new last enumerator has to take its place there.
VESK_ENUM_NAMES(ForkBlocker, "parent_encoder_opened", "transparent_output", "non_mp4_output",
                "non_libx264_encoder", "dry_run", "save_last_frame", "save_sections", "log_to_file",
                "sound_added", "scene_updaters", "foreground_mobjects", "meshes",
                "always_update_mobjects", "stop_condition", "interactive_mode",
                "subclassed_renderer_or_camera", "custom_scene_attribute_hooks",
                "monkeypatched_internals", "untrusted_mobject_hooks", "unsupported_animation_type",
                "untrusted_animation_lifecycle", "custom_rate_func", "non_straight_path_func",
                "in_flight_tex_workers", "extra_live_threads", "frozen_static_wait",
                "non_opaque_background", "updater_bearing_family", "nonzero_lag_ratio",
                "reversed_rate_function", "overlapping_animation_families", "caching_enabled")
static_assert(util::enum_count<ForkBlocker> ==
              static_cast<std::size_t>(ForkBlocker::CachingEnabled) + 1);

struct TexParallelCompile {
  std::vector<std::string> entry_points;
  // Three states: an empty optional means the profile does not say, which equality keeps distinct
  // from false. Testing the optional itself asks whether a value is present, not whether it is
  // true.
  std::optional<bool> same_key_coalesced;
  std::optional<bool> cache_hit_short_circuits;
  std::optional<bool> in_flight_blocks_cairo_fork;
  std::optional<std::string> note;
  bool operator==(const TexParallelCompile&) const = default;
};

struct CairoForkGate {
  std::string config_key;
  // Not optional, so 0 cannot be told apart from a value that was never set.
  std::uint32_t min_workers = 0;
  std::optional<bool> linux_only;
  std::optional<bool> monotonic_disable;
  std::vector<std::string> animation_allowlist;
  std::vector<std::string> composition_allowlist;
  std::vector<std::string> trusted_rate_functions;
  // A vector keeps order and duplicates, and equality sees both: the same blockers in another
  // order make two gates unequal.
  std::vector<ForkBlocker> blockers;
  std::optional<std::string> note;
  bool operator==(const CairoForkGate&) const = default;
};

struct CairoStaticLayers {
  std::string config_key;
  std::uint32_t min_play_frames = 0;
  std::optional<bool> retains_trailing_static_runs;
  std::vector<ForkBlocker> blockers;
  std::optional<std::string> note;
  bool operator==(const CairoStaticLayers&) const = default;
};

struct CairoBulkInterpolation {
  std::uint32_t min_frames = 0;
  std::uint32_t min_family_count = 0;
  std::uint32_t min_amortization = 0;
  std::vector<std::string> animation_allowlist;
  std::vector<std::string> trusted_rate_functions;
  std::vector<ForkBlocker> blockers;
  std::optional<std::string> note;
  bool operator==(const CairoBulkInterpolation&) const = default;
};

struct SvgCacheFacts {
  std::optional<bool> process_global;
  std::vector<std::string> keyed_by;
  std::optional<bool> unbounded;
  std::optional<bool> copies_on_hit;
  std::optional<std::string> note;
  bool operator==(const SvgCacheFacts&) const = default;
};

struct ContinuousMovieStream {
  std::optional<bool> merges_partial_movie_files;
  std::optional<bool> requires_disable_caching;
  std::vector<ForkBlocker> blockers;
  std::optional<std::string> note;
  bool operator==(const ContinuousMovieStream&) const = default;
};

struct ForkConfigKey {
  std::string name;
  // Named differently from its key because `default` is a reserved word in C++.
  std::string default_value;  // JSON key "default"
  std::optional<std::string> note;
  bool operator==(const ForkConfigKey&) const = default;
};

// Sections are independent, so one being present says nothing about the others.
struct ForkCapabilities {
  std::optional<TexParallelCompile> tex_parallel_compile;
  std::optional<CairoForkGate> cairo_fork_gate;
  std::optional<CairoStaticLayers> cairo_static_layers;
  std::optional<CairoBulkInterpolation> cairo_bulk_interpolation;
  std::optional<SvgCacheFacts> svg_cache;
  std::optional<ContinuousMovieStream> continuous_movie_stream;
  // A list, not a map: nothing here keeps names unique, and an empty list looks the same as one
  // never given.
  std::vector<ForkConfigKey> config_keys;
  std::optional<std::string> note;
  bool operator==(const ForkCapabilities&) const = default;
};

}  // namespace vesk::knowledge
