#include "analysis/asset_paths.hpp"

#include <array>
#include <string>

#include "knowledge/profile.hpp"
#include "util/ascii.hpp"

namespace vesk::analysis {
namespace {

constexpr std::array<std::string_view, 1> kSvgExtensions = {".svg"};
constexpr std::array<std::string_view, 5> kImageExtensions = {".jpg", ".jpeg", ".png", ".gif",
                                                              ".ico"};
constexpr std::array<AssetConstructor, 2> kConstructors = {{
    {"manim.mobject.svg.svg_mobject.SVGMobject", "file_name", kSvgExtensions},
    {"manim.mobject.types.image_mobject.ImageMobject", "filename_or_array", kImageExtensions},
}};

}  // namespace

std::span<const AssetConstructor> asset_constructors() { return kConstructors; }

std::optional<AssetPathArgument> asset_path_argument(const knowledge::KnowledgeProfile& profile,
                                                     const frontend::names::CallSite& call) {
  const auto& candidates = call.callee.candidates;
  if (candidates.size() != 1) return std::nullopt;
  const std::string_view target = candidates.front();
  // The few constructor names first: most calls are none of them, and the profile lookup is
  // the dearer test.
  const AssetConstructor* constructor = nullptr;
  for (const AssetConstructor& known : kConstructors) {
    if (known.name == target) constructor = &known;
  }
  if (constructor == nullptr) return std::nullopt;
  if (profile.symbols.find(target) == profile.symbols.end()) return std::nullopt;
  const frontend::names::CallArgument* argument = call.arguments.keyword(constructor->keyword);
  if (argument == nullptr) {
    if (call.positional_count == 0 || call.arguments.empty()) return std::nullopt;
    argument = &call.arguments[0];
  }
  if (!argument->literal) return std::nullopt;
  const frontend::names::LiteralValue& literal = *argument->literal;
  if (literal.kind != frontend::names::LiteralValue::Kind::Str || literal.bytes ||
      literal.text.empty()) {
    return std::nullopt;
  }
  return AssetPathArgument{constructor, literal.text, literal.start, literal.end, call.file};
}

bool windows_style_asset_path(std::string_view literal) {
  if (literal.find('\\') != std::string_view::npos) return true;
  return literal.size() >= 2 && util::is_ascii_alpha(literal[0]) && literal[1] == ':';
}

std::vector<AssetPathArgument> asset_path_arguments(
    const knowledge::KnowledgeProfile& profile,
    std::span<const frontend::names::CallSite> calls) {
  std::vector<AssetPathArgument> out;
  for (const auto& call : calls) {
    if (auto argument = asset_path_argument(profile, call)) out.push_back(*argument);
  }
  return out;
}

std::vector<std::filesystem::path> asset_candidates(const std::filesystem::path& working_directory,
                                                    std::string_view assets_dir,
                                                    std::string_view literal,
                                                    std::span<const std::string_view> extensions) {
  const std::filesystem::path assets = working_directory / assets_dir;
  std::vector<std::filesystem::path> out{working_directory / literal, assets / literal};
  for (const std::string_view extension : extensions) {
    out.push_back(assets / (std::string(literal) + std::string(extension)));
  }
  return out;
}

}  // namespace vesk::analysis
