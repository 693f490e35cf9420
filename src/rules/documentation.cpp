#include "rules/documentation.hpp"

#include <fmt/format.h>

#include "diagnostics/selectors.hpp"
#include "rules/registry.hpp"
#include "util/ascii.hpp"
#include "util/embedded.hpp"

namespace vesk::rules {
namespace {

// Table order of the documentation, which is neither registry order nor byte order: the
// families in this order, each in ID order (MLC000 and MLC001 first).
std::vector<std::string_view> documentation_order() {
  std::vector<std::string_view> ids;
  for (std::string_view family : {"MLC", "MLR", "MLD", "MLP"}) {
    for (const auto& [id, metadata] : rule_registry()) {
      if (id.starts_with(family)) ids.push_back(id);
    }
  }
  return ids;
}

}  // namespace

std::vector<RuleDocument> rule_documentation() {
  std::vector<RuleDocument> documents;
  for (std::string_view id : documentation_order()) {
    auto text = util::embedded_file(fmt::format("{}.md", id));
    if (text) documents.push_back({id, *text});
  }
  return documents;
}

std::optional<std::string_view> find_rule_documentation(std::string_view id) {
  for (const RuleDocument& document : rule_documentation()) {
    if (document.id == id) return document.text;
  }
  return std::nullopt;
}

Result<std::string, std::string> explain_rule(std::string_view argument) {
  std::string id = util::ascii_upper(argument);
  // A reserved rule's document, if one is written ahead of its check, is not shown: `explain`
  // says what `rules` says.
  const RuleMetadata* metadata = find_rule_metadata(id);
  if (metadata != nullptr && metadata->status == RuleStatus::Implemented) {
    if (auto text = find_rule_documentation(id)) return std::string(*text);
  }
  if (is_reserved_rule_id(id)) {
    auto phase = planned_phase(id);
    std::string planned = phase ? fmt::format(" (planned for phase {})", *phase) : std::string();
    return fmt::format(
        "{} is reserved and not implemented yet{}. It is never reported as checked.\n", id,
        planned);
  }
  return make_err(fmt::format("unknown rule: {}", argument));
}

std::string rules_listing() {
  std::string out;
  for (const std::string& id : reserved_rule_ids()) {
    auto phase = planned_phase(id);
    std::string phase_text = phase ? fmt::format("{}", *phase) : std::string("?");
    const RuleMetadata* metadata = find_rule_metadata(id);
    const RuleStatus status = metadata != nullptr ? metadata->status : RuleStatus::Reserved;
    if (metadata == nullptr || metadata->title.empty()) {
      fmt::format_to(std::back_inserter(out), "{}  phase {}  {}\n", id, phase_text, status);
    } else {
      fmt::format_to(std::back_inserter(out), "{}  phase {}  {}  {}\n", id, phase_text, status,
                     metadata->title);
    }
  }
  return out;
}

}  // namespace vesk::rules
