/*
 * Turns a profile name into a finished KnowledgeProfile and holds the checks that documents and
 * profiles must pass. Resolution finds the document by name; one without a base is converted
 * directly, while an overlay has its base found, resolved and merged with it. Documents are
 * validated before conversion, whereas exports and entry points are checked on the finished
 * profile, because an overlay may refer to symbols that only its base defines. Errors are returned
 * as values, and the first one found ends the work.
 */
#include "knowledge/registry.hpp"

#include <utility>

#include <fmt/format.h>

namespace vesk::knowledge {

namespace {

constexpr std::string_view kAlias = "v0_20";

Err<KnowledgeProfileError> failed(std::string name, std::string error) {
  return Err<KnowledgeProfileError>{
      {KnowledgeProfileError::FailedValidation{std::move(name), std::move(error)}}};
}

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Moves the content out, so the document is spent afterwards. The deletion lists and base_profile
// are not carried over; require_standalone_profile has already refused a document with a base.
KnowledgeProfile to_profile(ProfileDocument&& document) {
  KnowledgeProfile profile;
  profile.schema_version = document.schema_version;
  profile.name = std::move(document.name);
  profile.manim_version = std::move(document.manim_version);
  profile.source_digest = std::move(document.source_digest);
  profile.fork_capabilities = std::move(document.fork_capabilities);
  profile.symbols = std::move(document.symbols);
  profile.exports = std::move(document.exports);
  return profile;
}

// The last step for standalone and merged profiles alike. It must see the final symbols, since
// both checks look names up in them.
ProfileResult checked(KnowledgeProfile&& profile) {
  if (CheckResult exports = check_profile_exports(profile); !exports.ok()) {
    return Err{std::move(exports).error()};
  }
  if (CheckResult tex = check_tex_parallel_entry_points(profile); !tex.ok()) {
    return Err{std::move(tex).error()};
  }
  return std::move(profile);
}

}  // namespace

// A new alternative in the variant needs an overload in Visitor, or std::visit will not compile.
// Inside this method fmt:: still means the library, because lookup of a name before :: ignores
// functions.
std::string KnowledgeProfileError::fmt() const {
  struct Visitor {
    std::string operator()(const Unknown& e) const {
      return fmt::format("unknown knowledge profile `{}` (available: {})", e.name, e.available);
    }
    std::string operator()(const Invalid& e) const {
      return fmt::format("knowledge profile `{}` is not valid: {}", e.name, e.error);
    }
    std::string operator()(const FailedValidation& e) const {
      return fmt::format("knowledge profile `{}` failed validation: {}", e.name, e.error);
    }
  };
  return std::visit(Visitor{}, value);
}

// Checks a document on its own, without its base. The schema version comes first, as the other
// rules are those of the supported version. Whether deleted names exist cannot be told here;
// resolve_profile_overlay finds that out.
CheckResult validate_profile_document(const ProfileDocument& document) {
  if (document.schema_version != kSupportedSchemaVersion) {
    return failed(document.name, fmt::format("unsupported schema_version {} (supported: {})",
                                             document.schema_version, kSupportedSchemaVersion));
  }
  if (document.name.empty()) return failed(document.name, "profile name must not be empty");
  if (CheckResult digest =
          check_sha256_digest(document.name, "source_digest", document.source_digest);
      !digest.ok()) {
    return digest;
  }
  // Without a base there is nothing to delete from, so either deletion list is an error. The
  // remaining checks concern overlays alone.
  if (!document.base_profile) {
    if (!document.deleted_symbols.empty()) {
      return failed(document.name, "`deleted_symbols` requires a `base_profile`");
    }
    if (!document.deleted_exports.empty()) {
      return failed(document.name, "`deleted_exports` requires a `base_profile`");
    }
    return Unit{};
  }
  if (CheckResult digest = check_sha256_digest(document.name, "base_profile.source_digest",
                                               document.base_profile->source_digest);
      !digest.ok()) {
    return digest;
  }
  // To change a symbol, an overlay lists it in symbols and leaves it out of deleted_symbols, since
  // the new entry replaces the base's anyway.
  for (const std::string& deleted : document.deleted_symbols) {
    if (document.symbols.contains(deleted)) {
      return failed(
          document.name,
          fmt::format("symbol `{}` appears in both `symbols` and `deleted_symbols`", deleted));
    }
  }
  return Unit{};
}

// label names the field in the message, so one check serves both digests. An accepted value is 71
// characters long: the 7 of the prefix and 64 hex digits in either case. It tests the form and
// does not compute a digest.
CheckResult check_sha256_digest(std::string_view profile_name, std::string_view label,
                                std::string_view value) {
  constexpr std::string_view kPrefix = "sha256:";
  if (!value.starts_with(kPrefix)) {
    return failed(std::string(profile_name), fmt::format("`{}` must start with `sha256:`", label));
  }
  std::string_view digits = value.substr(kPrefix.size());
  bool well_formed = digits.size() == 64;
  for (char c : digits) well_formed = well_formed && is_hex_digit(c);
  if (!well_formed) {
    return failed(std::string(profile_name),
                  fmt::format("`{}` must be `sha256:` followed by 64 hex digits", label));
  }
  return Unit{};
}

// An export must lead straight to a symbol; a target that is merely another export's name is
// refused.
CheckResult check_profile_exports(const KnowledgeProfile& profile) {
  for (const auto& [exported, target] : profile.exports) {
    if (!profile.symbols.contains(target)) {
      return failed(profile.name,
                    fmt::format("export `{}` points at unknown symbol `{}`", exported, target));
    }
  }
  return Unit{};
}

CheckResult check_tex_parallel_entry_points(const KnowledgeProfile& profile) {
  const TexParallelCompile* tex = profile.tex_parallel_compile();
  // A profile without this section passes; one that has it must name at least one entry point, and
  // all of them must be in symbols.
  if (tex == nullptr) return Unit{};
  if (tex->entry_points.empty()) {
    return failed(profile.name,
                  "`fork_capabilities.tex_parallel_compile` declares no entry_points");
  }
  for (const std::string& entry_point : tex->entry_points) {
    if (!profile.symbols.contains(entry_point)) {
      return failed(profile.name,
                    fmt::format("`fork_capabilities.tex_parallel_compile` entry point `{}` is not "
                                "a curated symbol",
                                entry_point));
    }
  }
  return Unit{};
}

// Wraps a finished registry as a lookup so both routes share one algorithm. The lambdas refer to
// the registry and are used only during this call. A registry that failed to build returns its
// error whatever name is asked for.
ProfileResult resolve_knowledge_profile(const RegistryResult& registry, std::string_view name) {
  if (!registry.ok()) return Err{registry.error()};
  const ProfileRegistry& documents = registry.value();
  ProfileLookup lookup{
      [&](const std::string& wanted) -> Result<const ProfileDocument*, KnowledgeProfileError> {
        auto found = documents.find(wanted);
        return found == documents.end() ? nullptr : &found->second;
      },
      [&]() -> Result<std::string, KnowledgeProfileError> {
        std::string available;
        for (const auto& [registered, document] : documents) {
          if (!available.empty()) available += ", ";
          available += registered;
        }
        return available;
      }};
  return resolve_knowledge_profile(lookup, name);
}

ProfileResult resolve_knowledge_profile(const ProfileLookup& lookup, std::string_view name) {
  // The alias is translated for the requested name alone; a base_profile must give the base's
  // registered name. The message about an unknown profile below repeats the name as the caller
  // typed it.
  std::string wanted(name == kAlias ? kDefaultProfileName : name);
  auto found = lookup.find(wanted);
  if (!found.ok()) return Err{std::move(found).error()};
  if (found.value() == nullptr) {
    auto available = lookup.available();
    if (!available.ok()) return Err{std::move(available).error()};
    return Err<KnowledgeProfileError>{
        {KnowledgeProfileError::Unknown{std::string(name), std::move(available).value()}}};
  }
  const ProfileDocument& document = *found.value();
  // The document is passed by value and so copied, because the lookup keeps the original for later
  // resolutions.
  if (!document.base_profile) return require_standalone_profile(document);

  const BaseProfileRef& reference = *document.base_profile;
  auto base = lookup.find(reference.name);
  if (!base.ok()) return Err{std::move(base).error()};
  if (base.value() == nullptr) {
    return failed(document.name, fmt::format("base profile `{}` is not shipped", reference.name));
  }
  // Overlays go one level deep: if C builds on B and B on A, resolving C fails here while B still
  // resolves.
  if (base.value()->base_profile) {
    return failed(document.name,
                  fmt::format("base profile `{}` is itself an overlay; overlay chains are not "
                              "supported",
                              reference.name));
  }
  // The base goes through the full checks by itself first, so its own faults are reported under
  // its name and not the overlay's.
  ProfileResult resolved_base = require_standalone_profile(*base.value());
  if (!resolved_base.ok()) return resolved_base;
  return resolve_profile_overlay(resolved_base.value(), document);
}

ProfileResult require_standalone_profile(ProfileDocument document) {
  if (document.base_profile) {
    return failed(document.name,
                  fmt::format("profile declares base_profile `{}`; overlays must be resolved "
                              "against their base",
                              document.base_profile->name));
  }
  return checked(to_profile(std::move(document)));
}

// Builds the merged profile from copies and leaves base untouched. For example, base symbols A and
// B with an overlay that deletes A and lists B and C give the overlay's B and C.
ProfileResult resolve_profile_overlay(const KnowledgeProfile& base,
                                      const ProfileDocument& overlay) {
  if (CheckResult valid = validate_profile_document(overlay); !valid.ok()) {
    return Err{std::move(valid).error()};
  }
  // Needed after validation, which accepts a document without a base; the dereference below relies
  // on it.
  if (!overlay.base_profile) return failed(overlay.name, "overlay is missing `base_profile`");
  const BaseProfileRef& reference = *overlay.base_profile;
  if (reference.name != base.name) {
    return failed(overlay.name, fmt::format("base_profile.name `{}` does not match base `{}`",
                                            reference.name, base.name));
  }
  // Ties the overlay to the exact base it was written for. The digests are compared as text, so
  // the case of the hex digits has to agree too.
  if (reference.source_digest != base.source_digest) {
    return failed(overlay.name,
                  fmt::format("base_profile.source_digest `{}` does not match base digest `{}`",
                              reference.source_digest, base.source_digest));
  }

  SymbolMap symbols = base.symbols;
  for (const std::string& deleted : overlay.deleted_symbols) {
    // erase returns the number of entries removed, so 0 means the overlay names something the base
    // never had, and the merge stops.
    if (symbols.erase(deleted) == 0) {
      return failed(overlay.name, fmt::format("deleted symbol `{}` does not exist in base "
                                              "profile `{}`",
                                              deleted, base.name));
    }
  }
  for (const auto& [name, entry] : overlay.symbols) symbols.insert_or_assign(name, entry);

  NameMap exports = base.exports;
  for (const std::string& deleted : overlay.deleted_exports) {
    if (exports.erase(deleted) == 0) {
      return failed(overlay.name, fmt::format("deleted export `{}` does not exist in base "
                                              "profile `{}`",
                                              deleted, base.name));
    }
  }
  // Runs after the deletions, so an export that is both deleted and listed ends up with the
  // overlay's target.
  for (const auto& [name, target] : overlay.exports) exports.insert_or_assign(name, target);

  KnowledgeProfile merged;
  merged.schema_version = overlay.schema_version;
  merged.name = overlay.name;
  merged.manim_version = overlay.manim_version;
  merged.source_digest = overlay.source_digest;
  merged.base_profile = base.name;
  // Taken as a whole, not section by section: an overlay that declares just svg_cache loses the
  // base's cairo_fork_gate and the rest.
  merged.fork_capabilities =
      overlay.fork_capabilities ? overlay.fork_capabilities : base.fork_capabilities;
  merged.symbols = std::move(symbols);
  merged.exports = std::move(exports);
  // Catches conflicts that the merge itself creates, such as a base export still pointing at a
  // symbol the overlay deleted; the overlay must then delete or redirect that export as well.
  return checked(std::move(merged));
}

}  // namespace vesk::knowledge
