/*
 * Warns where the project uses a symbol that the knowledge profile flags as unsupported under a
 * renderer that a configured profile uses. The check makes two passes: first over calls that
 * resolve to one profile symbol, then over the base lists of project classes. Both hand the use to
 * unsupported_use, which intersects the flagged renderers with the configured profiles and builds
 * the diagnostic, or returns none if they do not meet.
 */
#include <fmt/format.h>
#include <fmt/ranges.h>

#include "analysis/project_analysis.hpp"
#include "knowledge/symbol_entry.hpp"
#include "rules/builders.hpp"
#include "rules/context.hpp"
#include "rules/rendering/support.hpp"
#include "rules/rendering/renderer.hpp"
#include "rules/rendering/rendering.hpp"
#include "source/source_file.hpp"

namespace vesk::rules::rendering {

static std::vector<Diagnostic> check(const RuleContext& context);
namespace {

constexpr std::string_view kCapabilities[] = {"qualified-calls"};
constexpr RuleMetadata kMetadata{
    .id = "MLR107",
    .title = "API/mobject is unsupported under a renderer this run targets",
    .required_capabilities = kCapabilities,
    .supersedes = {},
    .implementation_phase = 4,
    .minimum_confidence = Confidence::High,
    .default_severity = Severity::Warning,
    .default_enabled = true,
    .status = RuleStatus::Implemented,
    .checks = check_once<check>,
};

// The finding of one use of a flagged symbol; none when no active profile uses a renderer the
// symbol is flagged for.
std::optional<Diagnostic> unsupported_use(const RuleContext& context, source::FileId file,
                                          frontend::ByteRange range, std::string_view symbol,
                                          const knowledge::SymbolEntry& entry,
                                          std::string_view use) {
  // The two lists grow together, and a flagged renderer without a profile adds to neither. If a
  // symbol is flagged for two renderers but the only profile uses the second, the message names
  // the second renderer and that profile alone.
  std::vector<std::string> renderers;
  std::vector<std::string> profiles;
  for (const config::Renderer flagged : renderer::unsupported_renderers(entry)) {
    auto names = profiles_with_renderer(context.config, flagged);
    if (names.empty()) continue;
    renderers.emplace_back(util::enum_name(flagged));
    profiles.insert(profiles.end(), names.begin(), names.end());
  }
  // A renderer is added only along with at least one profile, so an empty profile list means the
  // renderer list is empty as well.
  if (profiles.empty()) return std::nullopt;
  util::json::Object evidence;
  evidence.insert_or_assign("symbol", symbol);
  evidence.insert_or_assign("unsupported_renderers",
                            util::json::Array(renderers.begin(), renderers.end()));
  evidence.insert_or_assign("use", use);
  // Reading entry.renderer here relies on it being set whenever unsupported_renderers returned
  // something for the entry, which is the only way to get past the return above.
  if (entry.renderer->note) evidence.insert_or_assign("note", *entry.renderer->note);
  // Must be formatted before the return statement below, which moves the profile list into the
  // diagnostic.
  std::string message =
      fmt::format("`{}` is not supported under the {} renderer this run targets (profiles: {})",
                  short_name(symbol), fmt::join(renderers, "/"), fmt::join(profiles, ", "));
  return make_diagnostic_explicit(
      kMetadata, context.sources.file(file), range.start, range.end, Confidence::High,
      std::move(message),
      "The versioned Manim knowledge profile marks this symbol's contract as renderer-specific: "
      "under the flagged renderer the API either raises or renders differently. Restrict the "
      "render profiles or guard the usage by renderer.",
      std::move(evidence), std::move(profiles), std::nullopt);
}

}  // namespace

const RuleMetadata& Mlr107::metadata() const { return kMetadata; }

static std::vector<Diagnostic> check(const RuleContext& context) {
  std::vector<Diagnostic> out;
  const frontend::ProjectQueries& queries = context.queries();
  if (!queries.has_profile()) return out;
  for (const auto& call : queries.calls()) {
    const auto symbol = queries.unique_profile_symbol(call);
    // Calls without one unique symbol are dropped, since it would be unclear whose renderer
    // contract applies.
    if (!symbol || renderer::unsupported_renderers(*symbol->entry).empty()) continue;
    if (auto found =
            unsupported_use(context, call.file, call.range, symbol->name, *symbol->entry, "call")) {
      out.push_back(std::move(*found));
    }
  }
  // The flagged symbols are collected once, before the class loops, so that a run without them
  // never walks the project's classes.
  std::vector<frontend::ProfileSymbol> flagged;
  for (const frontend::ProfileSymbol& symbol : queries.renderer_contract_symbols()) {
    if (!renderer::unsupported_renderers(*symbol.entry).empty()) flagged.push_back(symbol);
  }
  if (flagged.empty()) return out;
  for (const auto& [name, info] : queries.project_classes()) {
    for (const auto& symbol : flagged) {
      // A base and its source range share an index, so the loop stops at the shorter of the two
      // lists. A class with two flagged bases can give two findings, each placed on the base
      // expression and not on the whole class.
      for (std::size_t p = 0; p < info.bases.size() && p < info.base_ranges.size(); ++p) {
        // The text is compared with the symbol's name only once the base is resolved; an
        // unresolved base proves nothing about which class it is.
        if (!info.bases[p].is_resolved() || info.bases[p].text != symbol.name) continue;
        if (auto found = unsupported_use(context, info.file, info.base_ranges[p], symbol.name,
                                         *symbol.entry, "base-class")) {
          out.push_back(std::move(*found));
        }
      }
    }
  }
  return out;
}

}  // namespace vesk::rules::rendering
