/*
 * Loads the embedded profile documents and supplies them to name resolution, either on demand or
 * all at once as a registry. Both routes go through load_profile_document, which parses a text and
 * then validates it. On the lazy route a lookup walks the table in order, loads a slot at most
 * once, keeps the result even if it is an error, and stops at the first match or failure. One set
 * of slots is shared by the resolutions in the process that bring no registry or lookup of their
 * own.
 */
#include "knowledge/registry.hpp"

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "util/embedded.hpp"
#include "util/invariant.hpp"

namespace vesk::knowledge {

namespace {

// Must equal the number of text_of rows below; a larger count would leave rows with empty text.
constexpr std::size_t kEmbeddedCount = 2;

// The embedded documents in table order, each parsed when first reached.
const ProfileLookup& embedded_lookup() {
  static const ProfileLookup lookup = embedded_documents().lookup();
  return lookup;
}

Err<KnowledgeProfileError> failed(std::string name, std::string error) {
  return Err<KnowledgeProfileError>{
      {KnowledgeProfileError::FailedValidation{std::move(name), std::move(error)}}};
}

}  // namespace

std::span<const EmbeddedProfileText> embedded_profile_table() {
  static const std::array<EmbeddedProfileText, kEmbeddedCount> table = [] {
    auto text_of = [](std::string_view file_name) {
      std::optional<std::string_view> text = util::embedded_file(file_name);
      VESK_ASSERT(text.has_value(), "embedded knowledge profile missing from the build");
      return EmbeddedProfileText{file_name, *text};
    };
    return std::array<EmbeddedProfileText, kEmbeddedCount>{text_of("v0_20.json"),
                                              text_of("local_0_20_1_4d25c031.json")};
  }();
  return table;
}

LazyDocuments::LazyDocuments(std::span<const EmbeddedProfileText> table)
    : table_(table), slots_(std::make_unique<Slot[]>(table.size())) {}

const LazyDocuments::DocumentResult& LazyDocuments::document(std::size_t index) const {
  Slot& slot = slots_[index];
  // Threads that arrive during a load wait for it, and a stored failure is not retried. ready is
  // set after the document is in place, so parsed() can count finished loads, failed ones
  // included, without waiting.
  std::call_once(slot.once, [&] {
    slot.document.emplace(load_profile_document(table_[index].file_name, table_[index].text));
    slot.ready.store(true, std::memory_order_release);
  });
  return *slot.document;
}

std::size_t LazyDocuments::parsed() const {
  std::size_t count = 0;
  for (std::size_t i = 0; i < table_.size(); ++i)
    count += slots_[i].ready.load(std::memory_order_acquire);
  return count;
}

// Both functions capture this, and the pointers they return aim into the slots, so neither may
// outlive this object.
ProfileLookup LazyDocuments::lookup() const {
  return ProfileLookup{
      [this](const std::string& wanted) -> Result<const ProfileDocument*, KnowledgeProfileError> {
        for (std::size_t i = 0; i < table_.size(); ++i) {
          const DocumentResult& found = document(i);
          // A profile's name is known only after loading, so an earlier document that fails ends
          // the search even if a later one would match.
          if (!found.ok()) return Err{found.error()};
          if (found.value().name == wanted) return &found.value();
        }
        return nullptr;
      },
      [this]() -> Result<std::string, KnowledgeProfileError> {
        // The set sorts the names and drops repeats; its views point into documents held by the
        // slots.
        std::set<std::string_view> names;
        for (std::size_t i = 0; i < table_.size(); ++i) {
          const DocumentResult& found = document(i);
          if (!found.ok()) return Err{found.error()};
          names.insert(found.value().name);
        }
        std::string available;
        for (std::string_view name : names) {
          if (!available.empty()) available += ", ";
          available += name;
        }
        return available;
      }};
}

const LazyDocuments& embedded_documents() {
  static const LazyDocuments documents(embedded_profile_table());
  return documents;
}

RegistryResult build_profile_registry(std::span<const EmbeddedProfileText> table) {
  ProfileRegistry registry;
  for (const EmbeddedProfileText& row : table) {
    auto document = load_profile_document(row.file_name, row.text);
    if (!document.ok()) return Err{std::move(document).error()};
    std::string name = document.value().name;
    // The name is copied out beforehand because the document is moved into the map under it.
    if (registry.contains(name)) {
      return failed(std::move(name),
                    fmt::format("duplicate embedded profile name in `{}`", row.file_name));
    }
    registry.emplace(std::move(name), std::move(document).value());
  }
  return registry;
}

Result<ProfileDocument, KnowledgeProfileError> load_profile_document(std::string_view file_name,
                                                                     std::string_view text) {
  auto document = ProfileDocument::deserialize(text);
  if (!document.ok()) {
    // Labelled with the file name, since a text that failed to parse may have yielded no profile
    // name.
    return Err<KnowledgeProfileError>{
        {KnowledgeProfileError::Invalid{std::string(file_name), std::move(document).error()}}};
  }
  if (CheckResult valid = validate_profile_document(document.value()); !valid.ok()) {
    return Err{std::move(valid).error()};
  }
  return std::move(document).value();
}

ProfileResult resolve_knowledge_profile(std::string_view name) {
  return resolve_knowledge_profile(embedded_lookup(), name);
}

}  // namespace vesk::knowledge
