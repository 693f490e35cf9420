#include "cache/assets.hpp"

#include <array>
#include <string_view>

#include "frontend/names/resolution.hpp"
#include "knowledge/profile.hpp"

namespace vesk::cache {

namespace {

struct AssetClass {
  std::string_view name;
  std::string_view parameter;
};

constexpr std::array<AssetClass, 2> kAssetClasses{{
    {"manim.mobject.svg.svg_mobject.SVGMobject", "file_name"},
    {"manim.mobject.types.image_mobject.ImageMobject", "filename_or_array"},
}};

// The asset class a call constructs: exactly one of its candidates is a profile symbol, and
// that symbol is an asset class.
const AssetClass* asset_class(const frontend::names::CallSite& call,
                              const knowledge::KnowledgeProfile& profile) {
  const AssetClass* found = nullptr;
  int symbols = 0;
  for (std::string_view candidate : call.callee.candidates) {
    if (profile.symbol(candidate) == nullptr) continue;
    ++symbols;
    found = nullptr;
    for (const auto& asset : kAssetClasses) {
      if (candidate == asset.name) found = &asset;
    }
  }
  return symbols == 1 ? found : nullptr;
}

bool names_an_asset_literal(const frontend::names::CallSite& call, const AssetClass& asset) {
  const frontend::names::CallArgument* argument = call.arguments.keyword(asset.parameter);
  if (argument == nullptr) {
    if (call.positional_count == 0 || call.arguments.empty()) return false;
    argument = &call.arguments[0];
  }
  if (!argument->literal) return false;
  const auto& literal = *argument->literal;
  return literal.kind == frontend::names::LiteralValue::Kind::Str && !literal.bytes &&
         !literal.formatted && !literal.text.empty() && literal.text.front() != '~';
}

}  // namespace

std::set<source::FileId> asset_call_files(const frontend::names::NameResolution& names,
                                          const knowledge::KnowledgeProfile& profile) {
  std::set<source::FileId> out;
  for (const auto& call : names.call_sites) {
    if (out.contains(call.file)) continue;
    const AssetClass* asset = asset_class(call, profile);
    if (asset != nullptr && names_an_asset_literal(call, *asset)) out.insert(call.file);
  }
  return out;
}

}  // namespace vesk::cache
