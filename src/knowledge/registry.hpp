#pragma once

// The embedded profile documents: loading and validation, the process-wide registry, and
// resolution of a profile name (with overlay merge).

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "knowledge/profile.hpp"
#include "util/result.hpp"

namespace vesk::knowledge {

struct KnowledgeProfileError {
  // "unknown knowledge profile `{name}` (available: {available})"
  struct Unknown {
    std::string name;
    std::string available;
    bool operator==(const Unknown&) const = default;
  };
  // "knowledge profile `{name}` is not valid: {error}"; name is the embedded file name.
  struct Invalid {
    std::string name;
    std::string error;
    bool operator==(const Invalid&) const = default;
  };
  // "knowledge profile `{name}` failed validation: {error}"; name is the profile's own name.
  struct FailedValidation {
    std::string name;
    std::string error;
    bool operator==(const FailedValidation&) const = default;
  };

  std::variant<Unknown, Invalid, FailedValidation> value;
  bool operator==(const KnowledgeProfileError&) const = default;

  // The display text.
  std::string fmt() const;
};

// The name every command uses when the configuration names none.
inline constexpr std::string_view kDefaultProfileName = "upstream_0_20";
inline constexpr std::uint32_t kSupportedSchemaVersion = 1;

// One row of the embedded profile table: a file name (the document's label in messages)
// and the document's text.
struct EmbeddedProfileText {
  std::string_view file_name;
  std::string_view text;
};

using ProfileRegistry = std::map<std::string, ProfileDocument>;
using RegistryResult = Result<ProfileRegistry, KnowledgeProfileError>;
using ProfileResult = Result<KnowledgeProfile, KnowledgeProfileError>;
using CheckResult = Result<Unit, KnowledgeProfileError>;

// The embedded profile table, in its fixed order.
std::span<const EmbeddedProfileText> embedded_profile_table();

// Loads the rows in order into a registry; the first failure becomes the registry's error.
RegistryResult build_profile_registry(std::span<const EmbeddedProfileText> table);

Result<ProfileDocument, KnowledgeProfileError> load_profile_document(std::string_view file_name,
                                                                     std::string_view text);
CheckResult validate_profile_document(const ProfileDocument& document);
CheckResult check_sha256_digest(std::string_view profile_name, std::string_view label,
                                std::string_view value);
CheckResult check_profile_exports(const KnowledgeProfile& profile);
CheckResult check_tex_parallel_entry_points(const KnowledgeProfile& profile);

// Where resolution finds documents: `find` gives the document registered under a name (null
// when there is none) or the error that stopped the search; `available` lists every registered
// name in order, for the message about an unknown one.
struct ProfileLookup {
  std::function<Result<const ProfileDocument*, KnowledgeProfileError>(const std::string&)> find;
  std::function<Result<std::string, KnowledgeProfileError>()> available;
};

// The documents of a table, each parsed when a lookup first reaches it and then kept, once
// however many threads ask. A lookup is valid while its documents live.
class LazyDocuments {
 public:
  explicit LazyDocuments(std::span<const EmbeddedProfileText> table);

  ProfileLookup lookup() const;
  // How many documents lookups have reached so far.
  std::size_t parsed() const;

 private:
  using DocumentResult = Result<ProfileDocument, KnowledgeProfileError>;
  struct Slot {
    std::once_flag once;
    std::optional<DocumentResult> document;
    std::atomic<bool> ready{false};
  };

  const DocumentResult& document(std::size_t index) const;

  std::span<const EmbeddedProfileText> table_;
  std::unique_ptr<Slot[]> slots_;
};

// The embedded table's documents, shared by every resolution in the process.
const LazyDocuments& embedded_documents();

// Resolves a profile name ("v0_20" is an alias of "upstream_0_20") against the embedded
// documents, merging an overlay onto its base. The documents are looked at in table order and
// parsed when first reached, so a run of the first profile never parses the others.
ProfileResult resolve_knowledge_profile(std::string_view name);
// The same against any registry.
ProfileResult resolve_knowledge_profile(const RegistryResult& registry, std::string_view name);
ProfileResult resolve_knowledge_profile(const ProfileLookup& lookup, std::string_view name);

ProfileResult require_standalone_profile(ProfileDocument document);
ProfileResult resolve_profile_overlay(const KnowledgeProfile& base, const ProfileDocument& overlay);

}  // namespace vesk::knowledge
