// Document validation, the profile checks, resolution by name and the overlay merge, on
// hand-made documents.

#include <gtest/gtest.h>

#include <string>

#include "knowledge/registry.hpp"

namespace {

using namespace vesk;
using namespace vesk::knowledge;

// Two well-formed digests that differ in each hex digit, so a test can tell whether a value came
// from the base or from the overlay.
const std::string kDigestA = "sha256:" + std::string(64, 'a');
const std::string kDigestB = "sha256:" + std::string(64, 'b');

SymbolEntry entry(SymbolKind kind) {
  SymbolEntry e;
  e.kind = kind;
  return e;
}

// A standalone document that passes validation: each export points at a defined symbol, and there
// is no `base_profile`. Tests edit a fresh copy. Its four symbols and three exports feed the
// totals in OverlayMergedOntoBase, so adding an entry here changes those numbers.
ProfileDocument base_document() {
  ProfileDocument d;
  d.schema_version = 1;
  d.name = "upstream_0_20";
  d.manim_version = ">=0.20,<0.21";
  d.source_digest = kDigestA;
  d.symbols["m.Scene"] = entry(SymbolKind::Scene);
  d.symbols["m.Scene.play"] = entry(SymbolKind::Method);
  d.symbols["m.RIGHT"] = entry(SymbolKind::Constant);
  d.symbols["m.LEFT"] = entry(SymbolKind::Constant);
  d.exports["Scene"] = "m.Scene";
  d.exports["RIGHT"] = "m.RIGHT";
  d.exports["LEFT"] = "m.LEFT";
  return d;
}

// An overlay that merges cleanly onto base_document(). It adds two symbols and one export, and has
// a digest of its own.
ProfileDocument overlay_document() {
  ProfileDocument d;
  d.schema_version = 1;
  d.name = "local_x";
  d.manim_version = ">=0.20,<0.21";
  d.source_digest = kDigestB;
  // Both parts must agree with base_document(): the name finds the base, and the digest must equal
  // the base's `source_digest`. Changing either one there breaks the tests that expect a
  // successful merge.
  d.base_profile = BaseProfileRef{"upstream_0_20", kDigestA};
  d.symbols["m.Tex.precompile"] = entry(SymbolKind::Method);
  d.exports["X264_PRESETS"] = "m.X264_PRESETS";
  d.symbols["m.X264_PRESETS"] = entry(SymbolKind::Constant);
  ForkCapabilities fork;
  fork.tex_parallel_compile.emplace();
  // One entry point is defined by this overlay and the other by the base alone, so the list is
  // valid against the merged symbols but not against the overlay's own.
  fork.tex_parallel_compile->entry_points = {"m.Tex.precompile", "m.Scene.play"};
  d.fork_capabilities = fork;
  return d;
}

// Files each document under the name it carries at this moment, so a test that renames a document
// has to do so before the call. The std::move is a mere cast, so `d.name` is still readable when
// both arguments are passed.
RegistryResult registry_of(std::vector<ProfileDocument> documents) {
  ProfileRegistry registry;
  for (ProfileDocument& d : documents) registry.emplace(d.name, std::move(d));
  return registry;
}

// The display text of a failure, or "ok".
template <typename T>
std::string outcome(const Result<T, KnowledgeProfileError>& result) {
  // Turns success and failure into one string, so a table can hold a single expected text per
  // case. The value of a successful result is not looked at.
  return result.ok() ? "ok" : result.error().fmt();
}

// Pins the wording of the three error forms, including an empty name, which still gets its
// backticks. The extra parentheses around each braced value are required: without them the
// preprocessor would split the macro's arguments at the commas inside the braces.
TEST(KnowledgeProfileError, DisplayTexts) {
  EXPECT_EQ((KnowledgeProfileError{KnowledgeProfileError::Unknown{"nope", "a, b"}}.fmt()),
            "unknown knowledge profile `nope` (available: a, b)");
  EXPECT_EQ((KnowledgeProfileError{KnowledgeProfileError::Invalid{"v0_20.json", "bad"}}.fmt()),
            "knowledge profile `v0_20.json` is not valid: bad");
  EXPECT_EQ((KnowledgeProfileError{KnowledgeProfileError::FailedValidation{"", "why"}}.fmt()),
            "knowledge profile `` failed validation: why");
}

// Most failing cases break one rule, but some break two at once, and the expected text then shows
// which check runs first: schema version before name, `deleted_symbols` before `deleted_exports`,
// base digest before overlapping symbols. Reordering the checks in validate_profile_document
// changes these results.
TEST(Validation, DocumentChecksInOrder) {
  struct Case {
    const char* label;
    // A plain function pointer, which a lambda converts to as long as it captures nothing; edits
    // must therefore use constants or namespace-level values such as kDigestA.
    void (*edit)(ProfileDocument&);
    const char* expected;
  };
  const Case cases[] = {
      {"valid base", [](ProfileDocument&) {}, "ok"},
      {"version before name",
       [](ProfileDocument& d) {
         // Both the version and the name are wrong here. The version is reported, and the message
         // carries the already emptied name.
         d.schema_version = 2;
         d.name.clear();
       },
       "knowledge profile `` failed validation: unsupported schema_version 2 (supported: 1)"},
      {"empty name", [](ProfileDocument& d) { d.name.clear(); },
       "knowledge profile `` failed validation: profile name must not be empty"},
      {"standalone with both deleted lists",
       [](ProfileDocument& d) {
         d.deleted_symbols.insert("m.A");
         d.deleted_exports.insert("A");
       },
       "knowledge profile `upstream_0_20` failed validation: `deleted_symbols` requires a "
       "`base_profile`"},
      {"standalone with deleted exports", [](ProfileDocument& d) { d.deleted_exports.insert("A"); },
       "knowledge profile `upstream_0_20` failed validation: `deleted_exports` requires a "
       "`base_profile`"},
      {"overlay with malformed base digest",
       [](ProfileDocument& d) {
         // `m.Scene` is also defined by the base document, so this case has an overlap error too;
         // the malformed digest has to be reported ahead of it.
         d.base_profile = BaseProfileRef{"upstream_0_20", "sha256:xyz"};
         d.deleted_symbols.insert("m.Scene");
       },
       "knowledge profile `upstream_0_20` failed validation: `base_profile.source_digest` must be "
       "`sha256:` followed by 64 hex digits"},
      {"symbols deleted and defined, smallest reported",
       [](ProfileDocument& d) {
         // The base name can be made up, because validating a document takes no registry and so
         // cannot look the base up.
         d.base_profile = BaseProfileRef{"anything", kDigestA};
         // These three are also in `symbols`. In byte order `m.RIGHT` precedes `m.Scene` and
         // `m.Scene.play`, since 'R' sorts before 'S', so it is the one named whatever order they
         // are listed in.
         d.deleted_symbols = {"m.Scene.play", "m.RIGHT", "m.Scene"};
       },
       "knowledge profile `upstream_0_20` failed validation: symbol `m.RIGHT` appears in both "
       "`symbols` and `deleted_symbols`"},
      {"export deleted and defined passes",
       [](ProfileDocument& d) {
         // Unlike a symbol, an export may be both deleted and defined.
         // ReplacementDeletionAndForkBlock relies on this to point `LEFT` at another symbol.
         d.base_profile = BaseProfileRef{"anything", kDigestA};
         d.deleted_exports.insert("Scene");
       },
       "ok"},
  };
  for (const Case& c : cases) {
    // A fresh copy per case keeps one edit from leaking into the next.
    ProfileDocument d = base_document();
    c.edit(d);
    EXPECT_EQ(outcome(validate_profile_document(d)), c.expected) << c.label;
  }
}

// A digest can fail in two ways with different texts: the lowercase `sha256:` prefix is missing,
// or what follows it is not exactly 64 hex digits. The prefix is tested first, so `sha256` without
// the colon gives the first text and a bare `sha256:` the second.
TEST(Validation, DigestForm) {
  const std::string start =
      "knowledge profile `p` failed validation: `source_digest` must start "
      "with `sha256:`";
  const std::string form =
      "knowledge profile `p` failed validation: `source_digest` must be "
      "`sha256:` followed by 64 hex digits";
  // Hex digits may be in either case, while the prefix may not. The mixed case has 22 digits plus
  // 42 zeros, which makes 64; lengths 63 and 65 probe both sides, and a `g` in last place shows
  // that the final character is examined too.
  const std::pair<std::string, std::string> cases[] = {
      {kDigestA, "ok"},
      {"sha256:" + std::string(64, 'F'), "ok"},
      {"sha256:0123456789abcdefABCDEF" + std::string(42, '0'), "ok"},
      {"sha256:" + std::string(63, 'a'), form},
      {"sha256:" + std::string(65, 'a'), form},
      {"sha256:" + std::string(63, 'a') + "g", form},
      {"sha256:", form},
      {"SHA256:" + std::string(64, 'a'), start},
      {"sha256", start},
      {"", start},
  };
  for (const auto& [value, expected] : cases) {
    EXPECT_EQ(outcome(check_sha256_digest("p", "source_digest", value)), expected) << value;
  }
}

TEST(ProfileChecks, ExportsAndTexEntryPoints) {
  KnowledgeProfile p;
  p.name = "p";
  EXPECT_EQ(outcome(check_profile_exports(p)), "ok");
  // Inserted in reverse order with two dangling targets, `Zed` and `Beta`. The check reports
  // `Beta`, the smaller name, so the message does not depend on insertion order.
  p.exports["Zed"] = "m.Zed";
  p.exports["Beta"] = "m.Beta";
  p.exports["Alpha"] = "m.Alpha";
  p.symbols["m.Alpha"] = entry(SymbolKind::Constant);
  EXPECT_EQ(outcome(check_profile_exports(p)),
            "knowledge profile `p` failed validation: export `Beta` points at unknown symbol "
            "`m.Beta`");

  // The dangling exports are still in place, yet this check passes: it looks at entry points
  // alone. Having no fork block, or a block without `tex_parallel_compile`, counts as nothing to
  // check.
  EXPECT_EQ(outcome(check_tex_parallel_entry_points(p)), "ok");
  p.fork_capabilities = ForkCapabilities{};
  EXPECT_EQ(outcome(check_tex_parallel_entry_points(p)), "ok");
  // Once the capability is present, an empty list is an error, unlike an absent capability.
  p.fork_capabilities->tex_parallel_compile = TexParallelCompile{};
  EXPECT_EQ(outcome(check_tex_parallel_entry_points(p)),
            "knowledge profile `p` failed validation: `fork_capabilities.tex_parallel_compile` "
            "declares no entry_points");
  // `m.Alpha` is a defined symbol and the other two are not. A single error comes back, for the
  // first unknown entry.
  p.fork_capabilities->tex_parallel_compile->entry_points = {"m.Alpha", "m.Nope", "m.Other"};
  EXPECT_EQ(outcome(check_tex_parallel_entry_points(p)),
            "knowledge profile `p` failed validation: `fork_capabilities.tex_parallel_compile` "
            "entry point `m.Nope` is not a curated symbol");
}

// Resolves a standalone profile by its own name and through the alias `v0_20`, which must give
// equal profiles; the result carries the real name, not the alias.
TEST(Resolution, NamesAndAlias) {
  RegistryResult registry = registry_of({base_document(), overlay_document()});
  auto upstream = resolve_knowledge_profile(registry, "upstream_0_20");
  auto alias = resolve_knowledge_profile(registry, "v0_20");
  ASSERT_TRUE(upstream.ok());
  ASSERT_TRUE(alias.ok());
  EXPECT_EQ(upstream.value(), alias.value());
  EXPECT_EQ(alias->name, "upstream_0_20");
  EXPECT_FALSE(alias->base_profile);

  // Near misses: other letter case, a trailing space, an empty name. None is folded or trimmed
  // into a match.
  for (const char* name : {"V0_20", "upstream_0_20 ", "", "nope"}) {
    auto result = resolve_knowledge_profile(registry, name);
    ASSERT_FALSE(result.ok()) << name;
    // The available names come back sorted, although the base was registered first, and the alias
    // is not among them.
    EXPECT_EQ(
        result.error(),
        (KnowledgeProfileError{KnowledgeProfileError::Unknown{name, "local_x, upstream_0_20"}}))
        << name;
  }
}

// A registry that failed to load answers each lookup with the stored error. Even `nope` gets that
// error instead of Unknown, so the cause of the failure is not hidden behind a missing name.
TEST(Resolution, StoredRegistryErrorIsReturnedForAnyName) {
  KnowledgeProfileError stored{KnowledgeProfileError::Invalid{"v0_20.json", "boom"}};
  RegistryResult registry{Err{stored}};
  for (const char* name : {"upstream_0_20", "nope"}) {
    auto result = resolve_knowledge_profile(registry, name);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), stored);
  }
}

TEST(Resolution, OverlayMergedOntoBase) {
  RegistryResult registry = registry_of({base_document(), overlay_document()});
  auto merged = resolve_knowledge_profile(registry, "local_x");
  ASSERT_TRUE(merged.ok()) << merged.error().fmt();
  // Identity comes from the overlay: name and digest are its own, and the base survives only as a
  // name in `base_profile`.
  EXPECT_EQ(merged->name, "local_x");
  EXPECT_EQ(merged->source_digest, kDigestB);
  EXPECT_EQ(merged->base_profile, "upstream_0_20");
  EXPECT_EQ(merged->fork_capabilities, overlay_document().fork_capabilities);
  // Four base symbols plus two from the overlay make 6, and three exports plus one make 4; no key
  // occurs on both sides.
  EXPECT_EQ(merged->symbols.size(), 6u);
  EXPECT_EQ(merged->exports.size(), 4u);
  EXPECT_TRUE(merged->symbol("m.Scene.play"));
  EXPECT_TRUE(merged->symbol("m.Tex.precompile"));
}

// Each case damages one side of a pair that otherwise merges. The profile named in the message
// matters: faults of the overlay or of the merged result are blamed on `local_x`, while a base
// that is broken by itself is blamed on `upstream_0_20`.
TEST(Resolution, OverlayFailures) {
  struct Case {
    const char* label;
    void (*edit_base)(ProfileDocument&);
    void (*edit_overlay)(ProfileDocument&);
    const char* expected;
  };
  auto none = [](ProfileDocument&) {};
  // The digest comparison is exact, so `A` and `a` differ even though both are valid hex. Deleting
  // `m.RIGHT` leaves the base's export `RIGHT` dangling, which shows that exports are checked
  // again after the merge.
  const Case cases[] = {
      {"base not shipped", none, [](ProfileDocument& d) { d.base_profile->name = "elsewhere"; },
       "knowledge profile `local_x` failed validation: base profile `elsewhere` is not shipped"},
      {"base digest differs in letter case", none,
       [](ProfileDocument& d) { d.base_profile->source_digest = "sha256:" + std::string(64, 'A'); },
       "knowledge profile `local_x` failed validation: base_profile.source_digest "
       "`sha256:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA` does not match "
       "base digest `sha256:aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa`"},
      {"deleted symbol absent from base", none,
       [](ProfileDocument& d) { d.deleted_symbols.insert("m.Ghost"); },
       "knowledge profile `local_x` failed validation: deleted symbol `m.Ghost` does not exist "
       "in base profile `upstream_0_20`"},
      {"deleted export absent from base", none,
       [](ProfileDocument& d) { d.deleted_exports.insert("Ghost"); },
       "knowledge profile `local_x` failed validation: deleted export `Ghost` does not exist in "
       "base profile `upstream_0_20`"},
      {"deleted symbol still exported by the base", none,
       [](ProfileDocument& d) { d.deleted_symbols.insert("m.RIGHT"); },
       "knowledge profile `local_x` failed validation: export `RIGHT` points at unknown symbol "
       "`m.RIGHT`"},
      {"base fails its own checks", [](ProfileDocument& d) { d.exports["Broken"] = "m.Broken"; },
       none,
       "knowledge profile `upstream_0_20` failed validation: export `Broken` points at unknown "
       "symbol `m.Broken`"},
      {"entry point of neither profile", none,
       [](ProfileDocument& d) {
         // Added as the third entry. The first two, one from each profile, must pass before this
         // one is reported.
         d.fork_capabilities->tex_parallel_compile->entry_points.push_back("m.Nope");
       },
       "knowledge profile `local_x` failed validation: `fork_capabilities.tex_parallel_compile` "
       "entry point `m.Nope` is not a curated symbol"},
  };
  for (const Case& c : cases) {
    ProfileDocument base = base_document();
    ProfileDocument overlay = overlay_document();
    c.edit_base(base);
    c.edit_overlay(overlay);
    RegistryResult registry = registry_of({base, overlay});
    EXPECT_EQ(outcome(resolve_knowledge_profile(registry, "local_x")), c.expected) << c.label;
  }
}

// `top` names `middle` with the digest `middle` really has, so the reference itself is correct.
// What remains to be rejected is that `middle` has a base of its own.
TEST(Resolution, BaseThatIsItselfAnOverlay) {
  ProfileDocument middle = overlay_document();
  middle.name = "middle";
  ProfileDocument top = overlay_document();
  top.name = "top";
  top.base_profile = BaseProfileRef{"middle", kDigestB};
  RegistryResult registry = registry_of({base_document(), middle, top});
  EXPECT_EQ(outcome(resolve_knowledge_profile(registry, "top")),
            "knowledge profile `top` failed validation: base profile `middle` is itself an "
            "overlay; overlay chains are not supported");
}

// Calls the merge steps without a registry, which reaches refusals that a lookup by name would
// not: a document with the wrong role, or a base other than the one the overlay names.
TEST(Merge, DirectCalls) {
  auto base = require_standalone_profile(base_document());
  ASSERT_TRUE(base.ok());
  EXPECT_EQ(outcome(require_standalone_profile(overlay_document())),
            "knowledge profile `local_x` failed validation: profile declares base_profile "
            "`upstream_0_20`; overlays must be resolved against their base");

  ProfileDocument no_reference = overlay_document();
  no_reference.base_profile.reset();
  EXPECT_EQ(outcome(resolve_profile_overlay(base.value(), no_reference)),
            "knowledge profile `local_x` failed validation: overlay is missing `base_profile`");

  ProfileDocument wrong_name = overlay_document();
  wrong_name.base_profile->name = "other";
  EXPECT_EQ(outcome(resolve_profile_overlay(base.value(), wrong_name)),
            "knowledge profile `local_x` failed validation: base_profile.name `other` does not "
            "match base `upstream_0_20`");

  // The overlay is validated by the merge itself, so a direct caller gets the document checks as
  // well.
  ProfileDocument invalid = overlay_document();
  invalid.schema_version = 3;
  EXPECT_EQ(outcome(resolve_profile_overlay(base.value(), invalid)),
            "knowledge profile `local_x` failed validation: unsupported schema_version 3 "
            "(supported: 1)");
}

TEST(Merge, ReplacementDeletionAndForkBlock) {
  KnowledgeProfile base = require_standalone_profile(base_document()).value();
  // This block has no `tex_parallel_compile`, so inheriting it brings no entry points that would
  // need checking.
  base.fork_capabilities = ForkCapabilities{};
  base.fork_capabilities->note = "base block";
  const KnowledgeProfile base_before = base;

  ProfileDocument overlay = overlay_document();
  // With its own block gone, the overlay has to inherit the base's. In OverlayMergedOntoBase the
  // overlay's block is the one kept.
  overlay.fork_capabilities.reset();
  SymbolEntry replaced = entry(SymbolKind::Method);
  replaced.note = "overlay entry";
  overlay.symbols["m.Scene.play"] = replaced;
  // Set on the base's entry alone: the merged entry must equal `replaced` as built above, not a
  // mix of both. `base_before` was copied earlier, and the key already exists, so the size
  // comparison at the end still holds.
  base.symbols["m.Scene.play"].returns_self = false;
  // Delete and re-add an export: the overlay's target wins.
  overlay.deleted_exports.insert("LEFT");
  overlay.exports["LEFT"] = "m.RIGHT";
  overlay.deleted_exports.insert("Scene");
  // The symbol and its export go together; deleting the symbol alone would leave `Scene` pointing
  // at nothing and fail the merge.
  overlay.deleted_symbols.insert("m.Scene");

  auto merged = resolve_profile_overlay(base, overlay);
  ASSERT_TRUE(merged.ok()) << merged.error().fmt();
  EXPECT_EQ(merged->symbols.at("m.Scene.play"), replaced);  // whole entry replaced
  EXPECT_FALSE(merged->symbol("m.Scene"));
  EXPECT_EQ(merged->exports.at("LEFT"), "m.RIGHT");
  EXPECT_FALSE(merged->exports.contains("Scene"));
  ASSERT_TRUE(merged->fork_capabilities);  // the base's block, since the overlay has none
  EXPECT_EQ(merged->fork_capabilities->note, "base block");
  // The base is left unchanged.
  EXPECT_EQ(base.symbols.size(), base_before.symbols.size());
  EXPECT_EQ(base.exports, base_before.exports);
}

}  // namespace
