// Strict reading of a profile document: every record refuses keys it does not declare and
// keys given twice; enumeration values match exactly.

#include <array>
#include <string>

#include "knowledge/profile.hpp"
#include "util/json.hpp"

namespace vesk::knowledge {

namespace {

using util::json::FieldSpec;
using util::json::Presence;
using util::json::Reader;
using util::json::RecordSpec;
using util::json::UnknownKeys;

// The three kinds of presence used by the field tables below. kOptional is paired with
// std::optional members, kDefaulted with containers and plain bools, which hold a usable value
// without being wrapped in an optional.
constexpr Presence kRequired = Presence::Required;
constexpr Presence kOptional = Presence::Optional;
constexpr Presence kDefaulted = Presence::Defaulted;

// The record specs in this file are built here, so the refusal of undeclared keys is set in one
// place. The spec takes a span, which does not own its rows, so a field table must live as long as
// the spec made from it; the namespace-scope tables below do.
constexpr RecordSpec record(std::string_view expecting, std::span<const FieldSpec> fields) {
  return RecordSpec{expecting, fields, UnknownKeys::Refuse, false};
}

// ---- scalars and lists

bool read_text(Reader& r, std::string& out) { return r.read_string(out); }

// Works in two steps: read_option reports through present whether a value follows, then emplace
// makes an empty string that is filled in place. A missing value is a success and resets out. When
// read_string fails, out stays engaged with an unfinished value, so callers must go by the return
// value and not by has_value().
bool read_optional_text(Reader& r, std::optional<std::string>& out) {
  bool present = false;
  if (!r.read_option(present)) return false;
  if (!present) {
    out.reset();
    return true;
  }
  return r.read_string(out.emplace());
}

// Keeps three outcomes apart: unset, false and true. A fact the document leaves out must not turn
// into false, which is why the missing case resets the optional instead of storing a bool.
bool read_flag(Reader& r, std::optional<bool>& out) {
  bool present = false;
  if (!r.read_option(present)) return false;
  if (!present) {
    out.reset();
    return true;
  }
  return r.read_bool(out.emplace());
}

// Clearing first means the list holds just what this sequence supplies, in document order and with
// repeats kept. An element is appended before it is read, so a failed read leaves an unfinished
// string at the end, and the false result tells the caller to drop the list.
bool read_texts(Reader& r, std::vector<std::string>& out) {
  out.clear();
  return r.read_seq([&] { return r.read_string(out.emplace_back()); });
}

// Reads each name into a local string first, because the elements of a set cannot be filled in
// place the way read_texts fills a vector.
bool read_text_set(Reader& r, NameSet& out) {
  out.clear();
  return r.read_seq([&] {
    std::string name;
    if (!r.read_string(name)) return false;
    // The result of insert is ignored, so a name listed twice is not an error here.
    out.insert(std::move(name));
    return true;
  });
}

// The same two steps as read_optional_text, for enumerations that satisfy util::NamedEnum. emplace
// first stores a zero value, which need not be a declared enumerator, so out has meaning only
// after read_unit_enum has returned true.
template <util::NamedEnum Enum>
bool read_optional_enum(Reader& r, std::optional<Enum>& out) {
  bool present = false;
  if (!r.read_option(present)) return false;
  if (!present) {
    out.reset();
    return true;
  }
  return r.read_unit_enum(out.emplace());
}

// Reads a nested record through the function passed as read, which must take the reader and a
// Record&. Record has to be default-constructible, since emplace builds it before its fields are
// known. A present record whose fields are all left out still gives an engaged optional, which is
// different from no record at all.
template <typename Record, typename ReadFn>
bool read_optional_record(Reader& r, std::optional<Record>& out, ReadFn read) {
  bool present = false;
  if (!r.read_option(present)) return false;
  if (!present) {
    out.reset();
    return true;
  }
  return read(r, out.emplace());
}

// As in read_texts, an element is appended first and then overwritten by the read, so the last one
// is meaningless after a failure.
bool read_blockers(Reader& r, std::vector<ForkBlocker>& out) {
  out.clear();
  return r.read_seq([&] { return r.read_unit_enum(out.emplace_back()); });
}

// ---- fork capabilities

constexpr FieldSpec kTexFields[] = {{"entry_points", kRequired},
                                    {"same_key_coalesced", kOptional},
                                    {"cache_hit_short_circuits", kOptional},
                                    {"in_flight_blocks_cairo_fork", kOptional},
                                    {"note", kOptional}};
constexpr RecordSpec kTexSpec = record("struct TexParallelCompile", kTexFields);

// The pattern shared by the record readers below: read_record passes the position of a key in the
// spec's field table, and the switch maps that position to a member. Here
// in_flight_blocks_cairo_fork is row 3 and so case 3. Table and switch must change together,
// because the compiler does not tie a case number to its row. The default branch serves the last
// row, here note at index 4, so a row added without a case of its own would be read as the note.
bool read_tex(Reader& r, TexParallelCompile& out) {
  return r.read_record(kTexSpec, [&](std::size_t field) {
    switch (field) {
      case 0: return read_texts(r, out.entry_points);
      case 1: return read_flag(r, out.same_key_coalesced);
      case 2: return read_flag(r, out.cache_hit_short_circuits);
      case 3: return read_flag(r, out.in_flight_blocks_cairo_fork);
      default: return read_optional_text(r, out.note);
    }
  });
}

// Row order fixes the case numbers in read_fork_gate: config_key is 0 and note is 8. New rows are
// easiest to add just before note, since the default branch there stands for the last row.
constexpr FieldSpec kForkGateFields[] = {{"config_key", kRequired},
                                         {"min_workers", kRequired},
                                         {"linux_only", kOptional},
                                         {"monotonic_disable", kOptional},
                                         {"animation_allowlist", kDefaulted},
                                         {"composition_allowlist", kDefaulted},
                                         {"trusted_rate_functions", kDefaulted},
                                         {"blockers", kDefaulted},
                                         {"note", kOptional}};
constexpr RecordSpec kForkGateSpec = record("struct CairoForkGate", kForkGateFields);

bool read_fork_gate(Reader& r, CairoForkGate& out) {
  return r.read_record(kForkGateSpec, [&](std::size_t field) {
    switch (field) {
      case 0: return read_text(r, out.config_key);
      case 1: return r.read_u32(out.min_workers);
      case 2: return read_flag(r, out.linux_only);
      case 3: return read_flag(r, out.monotonic_disable);
      // Cases 4 to 6 fill lists of the same type, so a swapped row or case would still compile and
      // put the names into the wrong list.
      case 4: return read_texts(r, out.animation_allowlist);
      case 5: return read_texts(r, out.composition_allowlist);
      case 6: return read_texts(r, out.trusted_rate_functions);
      case 7: return read_blockers(r, out.blockers);
      default: return read_optional_text(r, out.note);
    }
  });
}

// min_play_frames is required along with config_key, so a document that describes this section has
// to state its threshold; the rest may be left out.
constexpr FieldSpec kStaticLayersFields[] = {{"config_key", kRequired},
                                             {"min_play_frames", kRequired},
                                             {"retains_trailing_static_runs", kOptional},
                                             {"blockers", kDefaulted},
                                             {"note", kOptional}};
constexpr RecordSpec kStaticLayersSpec = record("struct CairoStaticLayers", kStaticLayersFields);

bool read_static_layers(Reader& r, CairoStaticLayers& out) {
  return r.read_record(kStaticLayersSpec, [&](std::size_t field) {
    switch (field) {
      case 0: return read_text(r, out.config_key);
      // The number is stored as read; no minimum is applied here or in validate_profile_document.
      case 1: return r.read_u32(out.min_play_frames);
      case 2: return read_flag(r, out.retains_trailing_static_runs);
      case 3: return read_blockers(r, out.blockers);
      default: return read_optional_text(r, out.note);
    }
  });
}

constexpr FieldSpec kBulkFields[] = {{"min_frames", kRequired},
                                     {"min_family_count", kRequired},
                                     {"min_amortization", kRequired},
                                     {"animation_allowlist", kDefaulted},
                                     {"trusted_rate_functions", kDefaulted},
                                     {"blockers", kDefaulted},
                                     {"note", kOptional}};
constexpr RecordSpec kBulkSpec = record("struct CairoBulkInterpolation", kBulkFields);

// The three thresholds are all unsigned 32-bit numbers, so cases 0 to 2 are told apart by nothing
// but their position in kBulkFields. Keep the order min_frames, min_family_count, min_amortization
// in both places.
bool read_bulk(Reader& r, CairoBulkInterpolation& out) {
  return r.read_record(kBulkSpec, [&](std::size_t field) {
    switch (field) {
      case 0: return r.read_u32(out.min_frames);
      case 1: return r.read_u32(out.min_family_count);
      case 2: return r.read_u32(out.min_amortization);
      case 3: return read_texts(r, out.animation_allowlist);
      case 4: return read_texts(r, out.trusted_rate_functions);
      case 5: return read_blockers(r, out.blockers);
      default: return read_optional_text(r, out.note);
    }
  });
}

// No row is required, so an empty object is a complete record. svg_cache is then engaged while its
// flags are unset, and code that reads it has to test the flags one by one.
constexpr FieldSpec kSvgFields[] = {{"process_global", kOptional},
                                    {"keyed_by", kDefaulted},
                                    {"unbounded", kOptional},
                                    {"copies_on_hit", kOptional},
                                    {"note", kOptional}};
constexpr RecordSpec kSvgSpec = record("struct SvgCacheFacts", kSvgFields);

bool read_svg(Reader& r, SvgCacheFacts& out) {
  return r.read_record(kSvgSpec, [&](std::size_t field) {
    switch (field) {
      case 0: return read_flag(r, out.process_global);
      case 1: return read_texts(r, out.keyed_by);
      case 2: return read_flag(r, out.unbounded);
      case 3: return read_flag(r, out.copies_on_hit);
      default: return read_optional_text(r, out.note);
    }
  });
}

// Like kSvgFields, this table has no required row, so the presence of the section alone does not
// settle either of its two flags.
constexpr FieldSpec kStreamFields[] = {{"merges_partial_movie_files", kOptional},
                                       {"requires_disable_caching", kOptional},
                                       {"blockers", kDefaulted},
                                       {"note", kOptional}};
constexpr RecordSpec kStreamSpec = record("struct ContinuousMovieStream", kStreamFields);

bool read_stream(Reader& r, ContinuousMovieStream& out) {
  return r.read_record(kStreamSpec, [&](std::size_t field) {
    switch (field) {
      case 0: return read_flag(r, out.merges_partial_movie_files);
      case 1: return read_flag(r, out.requires_disable_caching);
      case 2: return read_blockers(r, out.blockers);
      default: return read_optional_text(r, out.note);
    }
  });
}

constexpr FieldSpec kConfigKeyFields[] = {
    {"name", kRequired}, {"default", kRequired}, {"note", kOptional}};
constexpr RecordSpec kConfigKeySpec = record("struct ForkConfigKey", kConfigKeyFields);

// The key default is stored in default_value, because default is a reserved word in C++ and cannot
// name a member. It is read as text, so the document gives the default as a string whatever kind
// of setting it belongs to.
bool read_config_key(Reader& r, ForkConfigKey& out) {
  return r.read_record(kConfigKeySpec, [&](std::size_t field) {
    switch (field) {
      case 0: return read_text(r, out.name);
      case 1: return read_text(r, out.default_value);
      default: return read_optional_text(r, out.note);
    }
  });
}

constexpr FieldSpec kForkFields[] = {{"tex_parallel_compile", kOptional},
                                     {"cairo_fork_gate", kOptional},
                                     {"cairo_static_layers", kOptional},
                                     {"cairo_bulk_interpolation", kOptional},
                                     {"svg_cache", kOptional},
                                     {"continuous_movie_stream", kOptional},
                                     {"config_keys", kDefaulted},
                                     {"note", kOptional}};
constexpr RecordSpec kForkSpec = record("struct ForkCapabilities", kForkFields);

// Six sections are nested records, each with a reader of its own passed to read_optional_record. A
// section the document leaves out stays unset, which resolve_profile_overlay does not fill in from
// the base: it takes the overlay's fork_capabilities as a whole or not at all.
bool read_fork(Reader& r, ForkCapabilities& out) {
  return r.read_record(kForkSpec, [&](std::size_t field) {
    switch (field) {
      case 0: return read_optional_record(r, out.tex_parallel_compile, read_tex);
      case 1: return read_optional_record(r, out.cairo_fork_gate, read_fork_gate);
      case 2: return read_optional_record(r, out.cairo_static_layers, read_static_layers);
      case 3: return read_optional_record(r, out.cairo_bulk_interpolation, read_bulk);
      case 4: return read_optional_record(r, out.svg_cache, read_svg);
      case 5: return read_optional_record(r, out.continuous_movie_stream, read_stream);
      case 6:
        // The list is emptied before its records are appended, as read_texts does for strings.
        // Config keys are not compared with one another, so two records with the same name are
        // both kept.
        out.config_keys.clear();
        return r.read_seq([&] { return read_config_key(r, out.config_keys.emplace_back()); });
      default: return read_optional_text(r, out.note);
    }
  });
}

// ---- symbols

constexpr FieldSpec kEffectsFields[] = {
    {"animate_override", kOptional},
    {"introducer", kOptional},
    {"remover", kOptional},
    {"replacement", kOptional},
    {"suspends_updaters", kOptional},
    {"auto_adds", kOptional},
    {"requires_target", kOptional},
    {"requires_saved_state", kOptional},
    {"generates_target", kOptional},
    {"saves_state", kOptional},
    {"scene_membership", kOptional},
    {"reorders_existing_to_front", kOptional},
    {"renderer_divergent_membership", kOptional},
    {"registers_updater", kOptional},
    {"removes_updater", kOptional},
    {"per_frame_callback", kOptional},
};
constexpr RecordSpec kEffectsSpec = record("struct SymbolEffects", kEffectsFields);

// Uses a table of member pointers in place of a switch, since all but one of the sixteen fields
// are optional flags. flags must have the same length and order as kEffectsFields:
// suspends_updaters, for example, is entry 4 in both. A shorter flags table would be read past its
// end.
bool read_effects(Reader& r, SymbolEffects& out) {
  std::optional<bool>* const flags[] = {
      &out.animate_override,
      &out.introducer,
      &out.remover,
      &out.replacement,
      &out.suspends_updaters,
      &out.auto_adds,
      &out.requires_target,
      &out.requires_saved_state,
      &out.generates_target,
      &out.saves_state,
      nullptr,
      &out.reorders_existing_to_front,
      &out.renderer_divergent_membership,
      &out.registers_updater,
      &out.removes_updater,
      &out.per_frame_callback,
  };
  return r.read_record(kEffectsSpec, [&](std::size_t field) {
    // The null entry at index 10 marks scene_membership, the one field that is an enumeration and
    // not a flag. Moving that row means moving the null entry with it.
    if (flags[field] == nullptr) {
      return read_optional_enum(r, out.scene_membership);
    }
    return read_flag(r, *flags[field]);
  });
}

constexpr FieldSpec kParamFields[] = {{"name", kRequired}, {"required", kDefaulted}};
constexpr RecordSpec kParamSpec = record("struct ParamFact", kParamFields);

// required is a plain bool, not an optional, so it is read with read_bool directly and has no
// unset state that a caller could test.
bool read_param(Reader& r, ParamFact& out) {
  return r.read_record(kParamSpec, [&](std::size_t field) {
    return field == 0 ? read_text(r, out.name) : r.read_bool(out.required);
  });
}

constexpr FieldSpec kSignatureFields[] = {{"params", kDefaulted}, {"accepts_var_args", kDefaulted}};
constexpr RecordSpec kSignatureSpec = record("struct SignatureFacts", kSignatureFields);

// Field 1 is handled first and returns; what follows is field 0, the parameter list. Parameters
// are appended in document order, which keeps their positions in the signature.
bool read_signature(Reader& r, SignatureFacts& out) {
  return r.read_record(kSignatureSpec, [&](std::size_t field) {
    if (field == 1) return r.read_bool(out.accepts_var_args);
    out.params.clear();
    return r.read_seq([&] { return read_param(r, out.params.emplace_back()); });
  });
}

constexpr FieldSpec kRendererFields[] = {{"cairo", kOptional},
                                         {"opengl", kOptional},
                                         {"opengl_only_mesh", kOptional},
                                         {"note", kOptional}};
constexpr RecordSpec kRendererSpec = record("struct RendererCompat", kRendererFields);

// The flags for the two renderers are read independently; nothing here checks that
// opengl_only_mesh agrees with cairo or opengl.
bool read_renderer(Reader& r, RendererCompat& out) {
  return r.read_record(kRendererSpec, [&](std::size_t field) {
    switch (field) {
      case 0: return read_flag(r, out.cairo);
      case 1: return read_flag(r, out.opengl);
      case 2: return read_flag(r, out.opengl_only_mesh);
      default: return read_optional_text(r, out.note);
    }
  });
}

// Several rows share a line, so count across and then down: kind is 0, accepted_target 2, effects
// 3, signature 5 and note 7. Only kind is required, so an entry may state nothing more than what
// sort of symbol it is.
constexpr FieldSpec kEntryFields[] = {
    {"kind", kRequired},     {"bases", kDefaulted},       {"accepted_target", kOptional},
    {"effects", kOptional},  {"returns_self", kOptional}, {"signature", kOptional},
    {"renderer", kOptional}, {"note", kOptional}};
constexpr RecordSpec kEntrySpec = record("struct SymbolEntry", kEntryFields);

bool read_entry(Reader& r, SymbolEntry& out) {
  return r.read_record(kEntrySpec, [&](std::size_t field) {
    switch (field) {
      case 0: return r.read_unit_enum(out.kind);
      case 1: return read_texts(r, out.bases);
      case 2: return read_optional_enum(r, out.accepted_target);
      case 3: return read_optional_record(r, out.effects, read_effects);
      case 4: return read_flag(r, out.returns_self);
      case 5: return read_optional_record(r, out.signature, read_signature);
      case 6: return read_optional_record(r, out.renderer, read_renderer);
      default: return read_optional_text(r, out.note);
    }
  });
}

// ---- the document

constexpr FieldSpec kBaseRefFields[] = {{"name", kRequired}, {"source_digest", kRequired}};
constexpr RecordSpec kBaseRefSpec = record("struct BaseProfileRef", kBaseRefFields);

// Both fields are text, so the index merely selects the target string. The form of the digest is
// checked later by validate_profile_document, and its match with the real base by
// resolve_profile_overlay.
bool read_base_ref(Reader& r, BaseProfileRef& out) {
  return r.read_record(kBaseRefSpec, [&](std::size_t field) {
    return read_text(r, field == 0 ? out.name : out.source_digest);
  });
}

// Positions run across and then down, two rows to a line: source_digest is 3, base_profile 4,
// symbols 6, deleted_exports 8 and exports 9. The last row, which the default branch of
// read_document handles, is exports here and not a note.
constexpr FieldSpec kDocumentFields[] = {
    {"schema_version", kRequired},   {"name", kRequired},
    {"manim_version", kRequired},    {"source_digest", kRequired},
    {"base_profile", kOptional},     {"fork_capabilities", kOptional},
    {"symbols", kDefaulted},         {"deleted_symbols", kDefaulted},
    {"deleted_exports", kDefaulted}, {"exports", kDefaulted}};
constexpr RecordSpec kDocumentSpec = record("struct ProfileDocument", kDocumentFields);

// Checks shape alone. Rules that span several fields, such as deletions needing a base profile,
// and the accepted schema_version are left to validate_profile_document, so a successful read is
// not yet a usable profile.
bool read_document(Reader& r, ProfileDocument& out) {
  return r.read_record(kDocumentSpec, [&](std::size_t field) {
    switch (field) {
      case 0: return r.read_u32(out.schema_version);
      case 1: return read_text(r, out.name);
      case 2: return read_text(r, out.manim_version);
      case 3: return read_text(r, out.source_digest);
      case 4: return read_optional_record(r, out.base_profile, read_base_ref);
      case 5: return read_optional_record(r, out.fork_capabilities, read_fork);
      case 6:
        // A qualified name given twice: the later entry replaces the earlier one.
        out.symbols.clear();
        return r.read_map([&](std::string&& name) {
          // The entry is built in a local and moved into the map after it has been read in full,
          // so a broken entry never reaches symbols. Replacement is of the whole entry: fields set
          // by an earlier one of the same name are not carried over.
          SymbolEntry entry;
          if (!read_entry(r, entry)) return false;
          out.symbols.insert_or_assign(std::move(name), std::move(entry));
          return true;
        });
      case 7: return read_text_set(r, out.deleted_symbols);
      case 8: return read_text_set(r, out.deleted_exports);
      default:
        // Exports follow the same rule as symbols: if X is mapped to a and later to b, X ends up
        // at b. Whether a target exists is checked after any overlay merge, in
        // check_profile_exports.
        out.exports.clear();
        return r.read_map([&](std::string&& name) {
          std::string target;
          if (!r.read_string(target)) return false;
          out.exports.insert_or_assign(std::move(name), std::move(target));
          return true;
        });
    }
  });
}

}  // namespace

// Fills a local document and returns it only when the whole text was read, so callers never see a
// half-filled one. The error is flattened to a string, which load_profile_document wraps in
// Invalid together with the file name.
Result<ProfileDocument, std::string> ProfileDocument::deserialize(std::string_view text) {
  ProfileDocument document;
  auto read =
      util::json::read_document(text, [&](Reader& r) { return read_document(r, document); });
  if (!read.ok()) return Err{read.error().to_string()};
  return document;
}

}  // namespace vesk::knowledge
