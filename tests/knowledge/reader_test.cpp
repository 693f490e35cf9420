// Strict reading of small hand-made documents, and the compact written form.

#include <gtest/gtest.h>

#include <string>

#include "knowledge/registry.hpp"

namespace {

using namespace vesk;
using namespace vesk::knowledge;

// Feeds small JSON texts to the strict profile reader and compares exact error messages, then
// builds profiles in memory and compares their exact written bytes. doc() supplies a minimal valid
// document and a test adds the members it cares about, so a failure points at those. read_error()
// and load_profile_document() cover refusals, deserialize() the accepted forms, and serialized()
// the writer. The last test joins both halves by reading two texts and comparing what is written
// for them. The digest sits inside the frame built by doc(), so its length shifts the columns that
// the tests expect.
const std::string kDigest = "sha256:" + std::string(64, 'a');

// A document around the given extra members (each starting with a comma, or empty).
std::string doc(const std::string& members) {
  // The text before `members` is 152 characters on one line, so added text starts at column 153,
  // and a bare document is 153 characters long. Changing the spacing, name, version or digest
  // length here moves the column numbers in ErrorTable.
  return "{\"schema_version\": 1, \"name\": \"p\", \"manim_version\": \">=0.20\", "
         "\"source_digest\": \"" +
         kDigest + "\"" + members + "}";
}

// Success becomes the text "ok", so a document that is wrongly accepted fails the comparison with
// its expected message instead of asking a good result for its error.
std::string read_error(const std::string& text) {
  auto result = ProfileDocument::deserialize(text);
  return result.ok() ? "ok" : result.error();
}

// Compares whole messages, position included. The column is the closing quote for an unknown key,
// the last digit for a number out of range and the closing brace for a missing field. For a record
// given as an array it is one before the bracket.
TEST(Reader, ErrorTable) {
  // Kind names in the order the reader lists them. The message repeats the full list, so adding,
  // renaming or reordering a kind changes this text.
  const std::string kinds =
      "`scene`, `mobject`, `vmobject`, `animation`, `camera`, `function`, `method`, `constant`";
  struct Case {
    const char* label;
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {"undeclared key deep inside a symbol",
       doc(",\n\"symbols\": {\"m.A\": {\"kind\": \"animation\",\n \"effects\": {\"introduces\": "
           "true}}}"),
       "unknown field `introduces`, expected one of `animate_override`, `introducer`, `remover`, "
       "`replacement`, `suspends_updaters`, `auto_adds`, `requires_target`, "
       "`requires_saved_state`, `generates_target`, `saves_state`, `scene_membership`, "
       "`reorders_existing_to_front`, `renderer_divergent_membership`, `registers_updater`, "
       "`removes_updater`, `per_frame_callback` at line 3 column 25"},
      {"duplicate key in an entry",
       doc(", \"symbols\": {\"m.A\": {\"kind\": \"scene\", \"kind\": \"scene\"}}"),
       "duplicate field `kind` at line 1 column 197"},
      {"kind in the wrong case", doc(", \"symbols\": {\"m.A\": {\"kind\": \"Scene\"}}"),
       "unknown variant `Scene`, expected one of " + kinds + " at line 1 column 189"},
      {"accepted_target in lower case",
       doc(", \"symbols\": {\"m.A\": {\"kind\": \"animation\", \"accepted_target\": "
           "\"vmobject\"}}"),
       "unknown variant `vmobject`, expected `Mobject` or `VMobject` at line 1 column 224"},
      {"schema_version above u32", "{\"schema_version\": 4294967296}",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 29"},
      {"schema_version negative", "{\"schema_version\": -1}",
       "invalid value: integer `-1`, expected u32 at line 1 column 21"},
      {"schema_version with a fraction", "{\"schema_version\": 1.0}",
       "invalid type: floating point `1.0`, expected u32 at line 1 column 22"},
      {"missing required fields, first in order", "{\"manim_version\": \"x\"}",
       "missing field `schema_version` at line 1 column 22"},
      {"base reference without digest", doc(", \"base_profile\": {\"name\": \"b\"}"),
       "missing field `source_digest` at line 1 column 183"},
      {"entry without kind", doc(", \"symbols\": {\"m.A\": {}}"),
       "missing field `kind` at line 1 column 175"},
      {"param without name",
       doc(", \"symbols\": {\"m.f\": {\"kind\": \"function\", \"signature\": {\"params\": [{}]}}}"),
       "missing field `name` at line 1 column 221"},
      {"extra key in a param",
       doc(", \"symbols\": {\"m.f\": {\"kind\": \"function\", \"signature\": {\"params\": "
           "[{\"name\": \"x\", \"type\": \"int\"}]}}}"),
       "unknown field `type`, expected `name` or `required` at line 1 column 239"},
      {"extra key in base_profile", doc(", \"base_profile\": {\"name\": \"b\", \"digest\": \"x\"}"),
       "unknown field `digest`, expected `name` or `source_digest` at line 1 column 192"},
      {"null for a defaulted list",
       doc(", \"symbols\": {\"m.A\": {\"kind\": \"scene\", \"bases\": null}}"),
       "invalid type: null, expected a sequence at line 1 column 204"},
      {"null symbols", doc(", \"symbols\": null"),
       "invalid type: null, expected a map at line 1 column 169"},
      {"misspelt key in the fork gate",
       doc(", \"fork_capabilities\": {\"cairo_fork_gate\": {\"config_key\": \"k\", "
           "\"min_workers\": 2, \"blocker\": []}}"),
       "unknown field `blocker`, expected one of `config_key`, `min_workers`, `linux_only`, "
       "`monotonic_disable`, `animation_allowlist`, `composition_allowlist`, "
       "`trusted_rate_functions`, `blockers`, `note` at line 1 column 242"},
      {"min_workers as a float",
       doc(", \"fork_capabilities\": {\"cairo_fork_gate\": {\"config_key\": \"k\", "
           "\"min_workers\": 2.0}}"),
       "invalid type: floating point `2.0`, expected u32 at line 1 column 233"},
      {"min_workers as a string",
       doc(", \"fork_capabilities\": {\"cairo_fork_gate\": {\"config_key\": \"k\", "
           "\"min_workers\": \"2\"}}"),
       "invalid type: string \"2\", expected u32 at line 1 column 233"},
      {"min_workers above u32",
       doc(", \"fork_capabilities\": {\"cairo_fork_gate\": {\"config_key\": \"k\", "
           "\"min_workers\": 4294967296}}"),
       "invalid value: integer `4294967296`, expected u32 at line 1 column 240"},
      {"configuration default as a number",
       doc(", \"fork_capabilities\": {\"config_keys\": [{\"name\": \"k\", \"default\": 0}]}"),
       "invalid type: integer `0`, expected a string at line 1 column 218"},
      {"blocker in another case",
       doc(", \"fork_capabilities\": {\"continuous_movie_stream\": {\"blockers\": [\"Dry_Run\"]}}"),
       "unknown variant `Dry_Run`, expected one of `parent_encoder_opened`, "
       "`transparent_output`, `non_mp4_output`, `non_libx264_encoder`, `dry_run`, "
       "`save_last_frame`, `save_sections`, `log_to_file`, `sound_added`, `scene_updaters`, "
       "`foreground_mobjects`, `meshes`, `always_update_mobjects`, `stop_condition`, "
       "`interactive_mode`, `subclassed_renderer_or_camera`, `custom_scene_attribute_hooks`, "
       "`monkeypatched_internals`, `untrusted_mobject_hooks`, `unsupported_animation_type`, "
       "`untrusted_animation_lifecycle`, `custom_rate_func`, `non_straight_path_func`, "
       "`in_flight_tex_workers`, `extra_live_threads`, `frozen_static_wait`, "
       "`non_opaque_background`, `updater_bearing_family`, `nonzero_lag_ratio`, "
       "`reversed_rate_function`, `overlapping_animation_families`, `caching_enabled` at line 1 "
       "column 226"},
      {"bulk interpolation missing two counts",
       doc(", \"fork_capabilities\": {\"cairo_bulk_interpolation\": {\"min_frames\": 12}}"),
       "missing field `min_family_count` at line 1 column 222"},
      {"a record given as an array",
       doc(", \"fork_capabilities\": {\"cairo_fork_gate\": [\"k\", 2]}"),
       "invalid type: sequence, expected struct CairoForkGate at line 1 column 195"},
      {"trailing value", doc("") + " {}", "trailing characters at line 1 column 155"},
  };
  // A mismatch does not stop the loop, so the remaining cases still run, and the label tells which
  // one failed.
  for (const Case& c : cases) EXPECT_EQ(read_error(c.text), c.expected) << c.label;
}

// load_profile_document() puts the file name in front of the reader's own message and keeps the
// position unchanged.
TEST(Reader, InvalidDocumentIsWrappedWithTheFileName) {
  auto result = load_profile_document("v0_20.json", doc("") + "\r\n\r\nx");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().fmt(),
            "knowledge profile `v0_20.json` is not valid: trailing characters at line 3 column 1");
}

// The counterpart of ErrorTable. Acceptance here concerns the reader alone: one of these texts is
// read without complaint and then refused by validation.
TEST(Reader, AcceptedForms) {
  // Nulls and absence leave optional members unstated; trailing blank lines are fine.
  auto with_nulls = ProfileDocument::deserialize(
      doc(", \"base_profile\": null, \"fork_capabilities\": null, \"symbols\": {\"m.A\": "
          "{\"kind\": "
          "\"scene\", \"accepted_target\": null, \"effects\": null, \"returns_self\": null, "
          "\"signature\": null, \"renderer\": null, \"note\": null}}") +
      "\r\n\r\n \t");
  // Fatal on failure, because the lines below dereference the result; the reader's message is
  // printed to explain why.
  ASSERT_TRUE(with_nulls.ok()) << with_nulls.error();
  // Just the kind is set, so equality shows that the nulls left the same state as a default-built
  // entry, not a stated false or an empty record. Null is accepted for optional members, while a
  // defaulted list such as `bases` refuses it in ErrorTable.
  SymbolEntry scene;
  scene.kind = SymbolKind::Scene;
  EXPECT_EQ(with_nulls->symbols.at("m.A"), scene);

  auto empty = ProfileDocument::deserialize(doc(""));
  ASSERT_TRUE(empty.ok()) << empty.error();
  // Absent maps and deletion lists read as empty containers, so code that walks them need not ask
  // whether the key was present.
  EXPECT_TRUE(empty->symbols.empty() && empty->exports.empty() && empty->deleted_symbols.empty() &&
              empty->deleted_exports.empty());

  // A later duplicate in a map replaces the earlier value; a deleted name is held once.
  auto dupes = ProfileDocument::deserialize(
      doc(", \"symbols\": {\"m.A\": {\"kind\": \"scene\"}, \"m.A\": {\"kind\": \"constant\"}}, "
          "\"exports\": {\"A\": \"m.B\", \"A\": \"m.A\"}, \"deleted_exports\": [\"x\", \"x\"]"));
  ASSERT_TRUE(dupes.ok()) << dupes.error();
  // Replacement applies to names used as map keys. A repeated field inside one entry is an error,
  // as the duplicate `kind` case in ErrorTable shows.
  EXPECT_EQ(dupes->symbols.at("m.A").kind, SymbolKind::Constant);
  EXPECT_EQ(dupes->exports.at("A"), "m.A");
  EXPECT_EQ(dupes->deleted_exports.size(), 1u);

  // 4294967295 is the largest u32, one below the value ErrorTable expects to be refused.
  // Deserializing checks the range, not whether the version is supported.
  auto max = ProfileDocument::deserialize(
      "{\"schema_version\": 4294967295, \"name\": \"p\", "
      "\"manim_version\": \"\", \"source_digest\": \"\"}");
  ASSERT_TRUE(max.ok()) << max.error();
  EXPECT_EQ(max->schema_version, 4294967295u);

  // A version the reader accepts but validation refuses.
  std::string v2 = doc("");
  // The first 1 in the text is the value of schema_version, so nothing else is touched. A digit 1
  // placed earlier in doc() would be changed instead.
  v2.replace(v2.find("1"), 1, "2");
  auto loaded = load_profile_document("x.json", v2);
  ASSERT_FALSE(loaded.ok());
  // Parsing has succeeded by now, so the message names the profile `p`. A document that cannot be
  // parsed is reported under its file name, as in the test above.
  EXPECT_EQ(loaded.error().fmt(),
            "knowledge profile `p` failed validation: unsupported schema_version 2 (supported: 1)");

  // Fork records: empty block, null gate, duplicated blockers kept.
  auto fork = ProfileDocument::deserialize(
      doc(", \"fork_capabilities\": {\"cairo_fork_gate\": null, \"cairo_static_layers\": "
          "{\"min_play_frames\": 3, \"config_key\": \"c\", \"blockers\": [\"meshes\", \"meshes\"], "
          "\"retains_trailing_static_runs\": null}}"));
  ASSERT_TRUE(fork.ok()) << fork.error();
  // Stops here if the block is absent, since the next lines read through it. A null gate inside a
  // present block still counts as absent.
  ASSERT_TRUE(fork->fork_capabilities);
  EXPECT_FALSE(fork->fork_capabilities->cairo_fork_gate);
  // Blockers are a plain list that keeps repeats, unlike deleted_exports above, which held two
  // equal names once.
  EXPECT_EQ(fork->fork_capabilities->cairo_static_layers->blockers,
            (std::vector<ForkBlocker>{ForkBlocker::Meshes, ForkBlocker::Meshes}));
}

// Uniqueness is judged by the name stated inside the document, so two files with different file
// names can still clash.
TEST(Reader, DuplicateEmbeddedNameFailsTheRegistry) {
  std::string base = doc("");
  // The search includes the quotes, so it matches the name's value and replaces exactly those
  // three characters.
  base.replace(base.find("\"p\""), 3, "\"upstream_0_20\"");
  // Both rows hold the same text. The first one claims the name, so the error blames the second
  // file.
  const EmbeddedProfileText table[] = {{"v0_20.json", base}, {"local_0_20_1_4d25c031.json", base}};
  RegistryResult registry = build_profile_registry(table);
  ASSERT_FALSE(registry.ok());
  EXPECT_EQ(registry.error().fmt(),
            "knowledge profile `upstream_0_20` failed validation: duplicate embedded profile name "
            "in `local_0_20_1_4d25c031.json`");
  // A failed registry hands its own error to whoever resolves a name. `anything` is not a profile
  // in this table, yet the caller gets the duplicate-name error and not one about an unknown name.
  auto resolved = resolve_knowledge_profile(registry, "anything");
  ASSERT_FALSE(resolved.ok());
  EXPECT_EQ(resolved.error(), registry.error());
}

// serialize() writes into a string supplied by the caller. This one starts empty, so the result
// holds a single profile and can be compared directly.
std::string serialized(const KnowledgeProfile& profile) {
  std::string out;
  profile.serialize(out);
  return out;
}

// Compares exact bytes, so a change in key order, spacing or the treatment of defaults fails here.
TEST(Serialize, CompactDeclaredOrderAndDefaultsLeftOut) {
  KnowledgeProfile p;
  p.schema_version = 1;
  p.name = "n\"\\\x01\n";
  // The two UTF-8 bytes of one non-ASCII letter, which the writer copies through unescaped.
  p.manim_version = "\xc3\xa9";
  p.source_digest = "d";
  // base_profile and fork_capabilities are written as null when unset, and the two maps as {}.
  // Optional members inside a symbol are left out instead, as the second half shows.
  EXPECT_EQ(serialized(p),
            "{\"schema_version\":1,\"name\":\"n\\\"\\\\\\u0001\\n\",\"manim_version\":\"\xc3\xa9\","
            "\"source_digest\":\"d\",\"base_profile\":null,\"fork_capabilities\":null,"
            "\"symbols\":{},\"exports\":{}}");

  SymbolEntry stated;
  stated.kind = SymbolKind::Method;
  stated.effects = SymbolEffects{};
  stated.signature = SignatureFacts{{ParamFact{"x", false}, ParamFact{"y", true}}, false};
  stated.renderer = RendererCompat{};
  // Refers into `stated`, so its fields must be set before `stated` is copied into the profile.
  // Later changes would not reach the copy.
  SymbolEffects& e = *stated.effects;
  // A stated false is written, because it differs from an unstated fact. A parameter's `required`
  // is treated differently: false is its default, so x is written without it.
  e.saves_state = false;
  e.scene_membership = SceneMembershipEffect::Wait;
  e.per_frame_callback = true;
  // Set last but written first, because the order comes from the declaration and not from
  // assignment.
  e.animate_override = true;
  p.symbols["m.b"] = stated;
  SymbolEntry bare;
  bare.kind = SymbolKind::Scene;
  // Stated, but holding nothing beyond defaults. It is written as {}, so the presence of a
  // signature is not lost.
  bare.signature = SignatureFacts{};
  // Inserted after m.b yet written before it, since symbols are written in name order. The exports
  // are also added in reverse to show the same.
  p.symbols["m.a"] = bare;
  p.exports["b"] = "m.b";
  p.exports["a"] = "m.a";
  p.base_profile = "base";
  p.fork_capabilities = ForkCapabilities{};
  // Compares from base_profile onwards, as the fields before it are covered by the first
  // expectation.
  EXPECT_EQ(serialized(p).substr(serialized(p).find("\"base_profile\"")),
            "\"base_profile\":\"base\",\"fork_capabilities\":{},\"symbols\":{"
            "\"m.a\":{\"kind\":\"scene\",\"signature\":{}},"
            "\"m.b\":{\"kind\":\"method\",\"effects\":{\"animate_override\":true,"
            "\"saves_state\":false,\"scene_membership\":\"wait\",\"per_frame_callback\":true},"
            "\"signature\":{\"params\":[{\"name\":\"x\"},{\"name\":\"y\",\"required\":true}]},"
            "\"renderer\":{}}},\"exports\":{\"a\":\"m.a\",\"b\":\"m.b\"}}");
}

// Covers the fork block by itself, with some records filled, some left at defaults and the rest
// absent. Absent records do not appear in the text at all.
TEST(Serialize, ForkRecords) {
  KnowledgeProfile p;
  ForkCapabilities& fork = p.fork_capabilities.emplace();
  // Has no entry points and is still written with an empty `entry_points` list. The static layers
  // below have no blockers either, but there the empty list is left out.
  fork.tex_parallel_compile.emplace();
  // Filled before the gate and written after it, again by declared order.
  CairoStaticLayers& layers = fork.cairo_static_layers.emplace();
  layers.config_key = "cairo_static_layers";
  layers.min_play_frames = 3;
  layers.retains_trailing_static_runs = true;
  CairoForkGate& gate = fork.cairo_fork_gate.emplace();
  gate.config_key = "k";
  // The largest u32 must come out unchanged; passing it through a signed 32-bit integer would
  // print -1.
  gate.min_workers = 4294967295u;
  // Repeats are written as given, which matches the reader keeping them.
  gate.blockers = {ForkBlocker::DryRun, ForkBlocker::DryRun};
  gate.linux_only = false;
  // The third member is unset, so the record is written with its name and default alone.
  fork.config_keys.push_back(ForkConfigKey{"x264_preset", "medium", std::nullopt});
  fork.note = "n";
  std::string text = serialized(p);
  std::string block = text.substr(text.find("\"fork_capabilities\":"));
  // Cuts the text where `symbols` begins, which works because the writer puts symbols straight
  // after the fork capabilities.
  block = block.substr(0, block.find(",\"symbols\""));
  EXPECT_EQ(block,
            "\"fork_capabilities\":{\"tex_parallel_compile\":{\"entry_points\":[]},"
            "\"cairo_fork_gate\":{\"config_key\":\"k\",\"min_workers\":4294967295,"
            "\"linux_only\":false,\"blockers\":[\"dry_run\",\"dry_run\"]},"
            "\"cairo_static_layers\":{\"config_key\":\"cairo_static_layers\",\"min_play_frames\":3,"
            "\"retains_trailing_static_runs\":true},"
            "\"config_keys\":[{\"name\":\"x264_preset\",\"default\":\"medium\"}],\"note\":\"n\"}");
}

// Spelling out a default or omitting it must not show in the written form. The second text also
// puts `kind` after the signature, so the order of the input must not show either.
TEST(Serialize, StatedDefaultsWriteLikeAbsentOnes) {
  auto explicit_defaults = ProfileDocument::deserialize(
      doc(", \"symbols\": {\"m.f\": {\"kind\": \"function\", \"bases\": [], \"note\": null, "
          "\"signature\": {\"params\": [{\"name\": \"a\", \"required\": false}], "
          "\"accepts_var_args\": false}}}"));
  auto implicit = ProfileDocument::deserialize(
      doc(", \"symbols\": {\"m.f\": {\"signature\": {\"params\": [{\"name\": \"a\"}]}, \"kind\": "
          "\"function\"}}"));
  ASSERT_TRUE(explicit_defaults.ok() && implicit.ok());
  // The documents are moved into the conversion and must not be read afterwards. Neither names a
  // base, so each can become a profile without a merge.
  auto a = require_standalone_profile(std::move(explicit_defaults).value());
  auto b = require_standalone_profile(std::move(implicit).value());
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_EQ(serialized(a.value()), serialized(b.value()));
}

}  // namespace
