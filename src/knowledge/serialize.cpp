// The compact JSON form of a resolved profile. Cache keys hash these bytes, so equal profiles
// must give identical text: members in declared order, unstated members and defaults left out.

#include "knowledge/profile.hpp"
#include "util/json.hpp"

namespace vesk::knowledge {

namespace {

using util::json::Writer;

// An unstated flag leaves no trace, while a stated false is written. With `remover` false the text
// holds "remover":false, with nullopt it holds no such key, so the two states hash differently.
void flag(Writer& w, std::string_view key, const std::optional<bool>& value) {
  if (value) w.key(key).boolean(*value);
}

// Presence decides, not content: a note that is set but empty is still written as an empty string.
void optional_text(Writer& w, std::string_view key, const std::optional<std::string>& value) {
  if (value) w.key(key).string(*value);
}

// An empty list is dropped unless `keep_empty` is set, in which case it becomes []. Items go out
// in stored order without sorting or removing duplicates, so two lists with the same items in
// another order give different text.
void texts(Writer& w, std::string_view key, const std::vector<std::string>& values,
           bool keep_empty = false) {
  if (values.empty() && !keep_empty) return;
  w.key(key).begin_array();
  for (const std::string& value : values) w.string(value);
  w.end_array();
}

// Blockers are written by name, not by number. Reordering the enum together with its names keeps
// the text the same; renaming a blocker changes it, and so the hashes built on it.
void blockers(Writer& w, const std::vector<ForkBlocker>& values) {
  if (values.empty()) return;
  w.key("blockers").begin_array();
  for (ForkBlocker blocker : values) w.string(util::enum_name(blocker));
  w.end_array();
}

// The caller must have written the key already, as this writes just the value. A capability that
// is present but has nothing stated still gives its object, for example "svg_cache":{}, which
// differs from an absent one.
void write_fork(Writer& w, const ForkCapabilities& fork) {
  w.begin_object();
  if (const auto& tex = fork.tex_parallel_compile) {
    w.key("tex_parallel_compile").begin_object();
    // Compilation stated with no entry points reads "entry_points":[] here, where the other lists
    // of this function would vanish when empty.
    texts(w, "entry_points", tex->entry_points, /*keep_empty=*/true);
    flag(w, "same_key_coalesced", tex->same_key_coalesced);
    flag(w, "cache_hit_short_circuits", tex->cache_hit_short_circuits);
    flag(w, "in_flight_blocks_cairo_fork", tex->in_flight_blocks_cairo_fork);
    optional_text(w, "note", tex->note);
    w.end_object();
  }
  if (const auto& gate = fork.cairo_fork_gate) {
    w.key("cairo_fork_gate").begin_object();
    // The key and the worker count are plain members with no unstated form, so they are written
    // whatever they hold, an empty string or zero included.
    w.key("config_key").string(gate->config_key);
    w.key("min_workers").unsigned_int(gate->min_workers);
    flag(w, "linux_only", gate->linux_only);
    flag(w, "monotonic_disable", gate->monotonic_disable);
    texts(w, "animation_allowlist", gate->animation_allowlist);
    texts(w, "composition_allowlist", gate->composition_allowlist);
    texts(w, "trusted_rate_functions", gate->trusted_rate_functions);
    blockers(w, gate->blockers);
    optional_text(w, "note", gate->note);
    w.end_object();
  }
  if (const auto& layers = fork.cairo_static_layers) {
    w.key("cairo_static_layers").begin_object();
    w.key("config_key").string(layers->config_key);
    w.key("min_play_frames").unsigned_int(layers->min_play_frames);
    flag(w, "retains_trailing_static_runs", layers->retains_trailing_static_runs);
    blockers(w, layers->blockers);
    optional_text(w, "note", layers->note);
    w.end_object();
  }
  if (const auto& bulk = fork.cairo_bulk_interpolation) {
    w.key("cairo_bulk_interpolation").begin_object();
    // These three thresholds are written even when zero, for the same reason as `min_workers`
    // above.
    w.key("min_frames").unsigned_int(bulk->min_frames);
    w.key("min_family_count").unsigned_int(bulk->min_family_count);
    w.key("min_amortization").unsigned_int(bulk->min_amortization);
    texts(w, "animation_allowlist", bulk->animation_allowlist);
    texts(w, "trusted_rate_functions", bulk->trusted_rate_functions);
    blockers(w, bulk->blockers);
    optional_text(w, "note", bulk->note);
    w.end_object();
  }
  if (const auto& svg = fork.svg_cache) {
    w.key("svg_cache").begin_object();
    flag(w, "process_global", svg->process_global);
    texts(w, "keyed_by", svg->keyed_by);
    flag(w, "unbounded", svg->unbounded);
    flag(w, "copies_on_hit", svg->copies_on_hit);
    optional_text(w, "note", svg->note);
    w.end_object();
  }
  if (const auto& stream = fork.continuous_movie_stream) {
    w.key("continuous_movie_stream").begin_object();
    flag(w, "merges_partial_movie_files", stream->merges_partial_movie_files);
    flag(w, "requires_disable_caching", stream->requires_disable_caching);
    blockers(w, stream->blockers);
    optional_text(w, "note", stream->note);
    w.end_object();
  }
  // The config keys form an array of objects rather than one object, so their stored order is part
  // of the text.
  if (!fork.config_keys.empty()) {
    w.key("config_keys").begin_array();
    for (const ForkConfigKey& key : fork.config_keys) {
      w.begin_object();
      w.key("name").string(key.name);
      // Written even when empty, so an empty default stays visible to whoever reads the text.
      w.key("default").string(key.default_value);
      optional_text(w, "note", key.note);
      w.end_object();
    }
    w.end_array();
  }
  optional_text(w, "note", fork.note);
  w.end_object();
}

// The order of these calls follows the members of SymbolEffects. A member added there must be
// added here too, or two profiles that differ in it alone would give the same text and share a
// cache key.
void write_effects(Writer& w, const SymbolEffects& e) {
  w.begin_object();
  flag(w, "animate_override", e.animate_override);
  flag(w, "introducer", e.introducer);
  flag(w, "remover", e.remover);
  flag(w, "replacement", e.replacement);
  flag(w, "suspends_updaters", e.suspends_updaters);
  flag(w, "auto_adds", e.auto_adds);
  flag(w, "requires_target", e.requires_target);
  flag(w, "requires_saved_state", e.requires_saved_state);
  flag(w, "generates_target", e.generates_target);
  flag(w, "saves_state", e.saves_state);
  if (e.scene_membership) {
    w.key("scene_membership").string(util::enum_name(*e.scene_membership));
  }
  flag(w, "reorders_existing_to_front", e.reorders_existing_to_front);
  flag(w, "renderer_divergent_membership", e.renderer_divergent_membership);
  flag(w, "registers_updater", e.registers_updater);
  flag(w, "removes_updater", e.removes_updater);
  flag(w, "per_frame_callback", e.per_frame_callback);
  w.end_object();
}

void write_entry(Writer& w, const SymbolEntry& entry) {
  w.begin_object();
  // The kind goes out for each entry, even when it is Constant, the value a fresh SymbolEntry
  // starts with.
  w.key("kind").string(util::enum_name(entry.kind));
  texts(w, "bases", entry.bases);
  if (entry.accepted_target) {
    w.key("accepted_target").string(util::enum_name(*entry.accepted_target));
  }
  // Effects that are present with nothing stated give "effects":{}, while absent effects give no
  // key.
  if (entry.effects) {
    w.key("effects");
    write_effects(w, *entry.effects);
  }
  flag(w, "returns_self", entry.returns_self);
  // A signature known to take nothing is written as {}, which keeps it apart from an unknown
  // signature, for which no key appears.
  if (const auto& signature = entry.signature) {
    w.key("signature").begin_object();
    if (!signature->params.empty()) {
      w.key("params").begin_array();
      for (const ParamFact& param : signature->params) {
        w.begin_object();
        w.key("name").string(param.name);
        // False is the default and is left out. A required x followed by an optional y gives
        // [{"name":"x","required":true},{"name":"y"}].
        if (param.required) w.key("required").boolean(true);
        w.end_object();
      }
      w.end_array();
    }
    if (signature->accepts_var_args) w.key("accepts_var_args").boolean(true);
    w.end_object();
  }
  if (const auto& renderer = entry.renderer) {
    w.key("renderer").begin_object();
    flag(w, "cairo", renderer->cairo);
    flag(w, "opengl", renderer->opengl);
    flag(w, "opengl_only_mesh", renderer->opengl_only_mesh);
    optional_text(w, "note", renderer->note);
    w.end_object();
  }
  optional_text(w, "note", entry.note);
  w.end_object();
}

}  // namespace

// Changing the order, a key or the treatment of empty values here or in the helpers changes the
// bytes, and with them the cache keys of profiles whose content is the same.
void KnowledgeProfile::serialize(std::string& out) const {
  Writer w(out);
  w.begin_object();
  w.key("schema_version").unsigned_int(schema_version);
  w.key("name").string(name);
  w.key("manim_version").string(manim_version);
  w.key("source_digest").string(source_digest);
  // Unlike the optional members further down, a missing base profile or missing fork capabilities
  // are written as an explicit null, so both keys are present in each profile's text.
  w.key("base_profile");
  if (base_profile) {
    w.string(*base_profile);
  } else {
    w.null();
  }
  w.key("fork_capabilities");
  if (fork_capabilities) {
    write_fork(w, *fork_capabilities);
  } else {
    w.null();
  }
  // Both maps are written even when empty, as {}. Nothing is sorted here: the text is
  // deterministic just as far as the iteration order of `symbols` and `exports` is.
  w.key("symbols").begin_object();
  for (const auto& [qualified_name, entry] : symbols) {
    w.key(qualified_name);
    write_entry(w, entry);
  }
  w.end_object();
  w.key("exports").begin_object();
  for (const auto& [exported, target] : exports) w.key(exported).string(target);
  w.end_object();
  w.end_object();
}

}  // namespace vesk::knowledge
