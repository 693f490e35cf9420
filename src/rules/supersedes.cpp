/*
 * Removes findings that a superseding rule's finding displaces at the same place. It first
 * collects the displaced rule IDs by place, then marks the diagnostics to drop, and moves the rest
 * out last.
 */
#include "rules/supersedes.hpp"

#include <algorithm>
#include <cstdint>
#include <map>
#include <string_view>
#include <tuple>

#include "rules/registry.hpp"

namespace vesk::rules {

std::vector<Diagnostic> apply_supersedes(std::vector<Diagnostic> diagnostics) {
  using Key = std::tuple<std::string_view, std::string_view, std::uint64_t, std::uint64_t,
                         std::uint64_t, std::uint64_t>;
  // The key borrows the diagnostic's path strings, so the list must stay unmoved while keys are
  // compared.
  auto key_of = [](const Diagnostic& d) {
    return Key{d.path,          d.byte_path,      d.span.start.line, d.span.start.column,
               d.span.end.line, d.span.end.column};
  };
  std::map<Key, std::vector<std::string_view>> superseded;
  for (const Diagnostic& d : diagnostics) {
    // A rule ID without metadata displaces nothing, but its diagnostic can still be displaced.
    const RuleMetadata* metadata = find_rule_metadata(d.rule_id);
    if (metadata == nullptr || metadata->supersedes.empty()) continue;
    auto& ids = superseded[key_of(d)];
    ids.insert(ids.end(), metadata->supersedes.begin(), metadata->supersedes.end());
  }
  if (superseded.empty()) return diagnostics;
  // Decide every diagnostic before removing any: the keys point into the list.
  std::vector<bool> dropped(diagnostics.size(), false);
  for (std::size_t i = 0; i < diagnostics.size(); ++i) {
    auto it = superseded.find(key_of(diagnostics[i]));
    if (it == superseded.end()) continue;
    const auto& ids = it->second;
    // A diagnostic that is itself dropped still displaces others: with A over B and B over C at
    // one span, A alone stays.
    dropped[i] = std::find(ids.begin(), ids.end(), diagnostics[i].rule_id) != ids.end();
  }
  std::vector<Diagnostic> kept;
  kept.reserve(diagnostics.size());
  for (std::size_t i = 0; i < diagnostics.size(); ++i) {
    if (!dropped[i]) kept.push_back(std::move(diagnostics[i]));
  }
  return kept;
}

}  // namespace vesk::rules
