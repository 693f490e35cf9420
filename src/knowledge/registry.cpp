#include "knowledge/registry.hpp"

#include <array>
#include <set>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "util/embedded.hpp"
#include "util/invariant.hpp"

namespace vesk::knowledge {

namespace {

constexpr std::size_t kEmbeddedCount = 2;

// One flag a document, each written only inside that document's one-time guard.
std::array<bool, kEmbeddedCount> document_parsed{};

using DocumentResult = Result<ProfileDocument, KnowledgeProfileError>;

template <std::size_t Index>
const DocumentResult& embedded_document() {
  static const DocumentResult document = [] {
    document_parsed[Index] = true;
    const EmbeddedProfileText& row = embedded_profile_table()[Index];
    return load_profile_document(row.file_name, row.text);
  }();
  return document;
}

template <std::size_t... Index>
constexpr auto document_slots(std::index_sequence<Index...>) {
  return std::array<const DocumentResult& (*)(), sizeof...(Index)>{
      &embedded_document<Index>...};
}

// The embedded documents in table order, each parsed when first reached.
const ProfileLookup& embedded_lookup() {
  static constexpr auto slots = document_slots(std::make_index_sequence<kEmbeddedCount>{});
  static const ProfileLookup lookup{
      [](const std::string& wanted) -> Result<const ProfileDocument*, KnowledgeProfileError> {
        for (auto slot : slots) {
          const DocumentResult& document = slot();
          if (!document.ok()) return Err{document.error()};
          if (document.value().name == wanted) return &document.value();
        }
        return nullptr;
      },
      []() -> Result<std::string, KnowledgeProfileError> {
        std::set<std::string_view> names;
        for (auto slot : slots) {
          const DocumentResult& document = slot();
          if (!document.ok()) return Err{document.error()};
          names.insert(document.value().name);
        }
        std::string available;
        for (std::string_view name : names) {
          if (!available.empty()) available += ", ";
          available += name;
        }
        return available;
      }};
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

std::size_t embedded_documents_parsed() {
  std::size_t parsed = 0;
  for (bool flag : document_parsed) parsed += flag;
  return parsed;
}

RegistryResult build_profile_registry(std::span<const EmbeddedProfileText> table) {
  ProfileRegistry registry;
  for (const EmbeddedProfileText& row : table) {
    auto document = load_profile_document(row.file_name, row.text);
    if (!document.ok()) return Err{std::move(document).error()};
    std::string name = document.value().name;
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
