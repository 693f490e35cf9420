#include "rules/rendering/asset_search.hpp"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>

#include "support/e2e.hpp"

namespace vesk::rules::rendering {
namespace {

namespace fs = std::filesystem;
using vesk::testing::TempProject;

constexpr std::array<std::string_view, 1> kSvg = {".svg"};
constexpr std::array<std::string_view, 5> kImage = {".jpg", ".jpeg", ".png", ".gif", ".ico"};

// The resolution as one text: "resolved", "unverifiable", "case:<matches, joined by |>" or
// "unresolved:<tried, joined by |>".
std::string describe(const AssetResolution& resolution) {
  if (std::holds_alternative<AssetResolved>(resolution)) return "resolved";
  if (std::holds_alternative<AssetUnverifiable>(resolution)) return "unverifiable";
  if (const auto* mismatch = std::get_if<AssetCaseMismatch>(&resolution)) {
    std::string out = "case:";
    for (std::size_t i = 0; i < mismatch->matches.size(); ++i) {
      out += (i ? "|" : "") + mismatch->matches[i];
    }
    return out;
  }
  std::string out = "unresolved:";
  const auto& tried = std::get<AssetUnresolved>(resolution).tried;
  for (std::size_t i = 0; i < tried.size(); ++i) out += (i ? "|" : "") + tried[i];
  return out;
}

TEST(AssetSearch, ResolvesLikeManimInsideTheRoot) {
  TempProject dir;
  dir.write("p/logo.svg", "");
  dir.write("p/assets/icon.svg", "");
  dir.write("p/assets/picture.png", "");
  dir.write("p/assets/Mixed.SVG", "");
  dir.write("p/assets/Brand.svg", "");
  dir.write("p/assets/BRAND.svg", "");
  dir.write("p/render/only.svg", "");
  dir.write("p/ART/other.svg", "");
  dir.write("p/art/pic.svg", "");
  dir.write("outside.svg", "");
  const fs::path project = dir.path("p");
  fs::create_symlink("../outside.svg", project / "escape.svg");
  const util::ConfinedRoot root(project);
  struct Case {
    std::string working_directory;
    std::string assets_dir;
    std::string literal;
    bool image;
    std::string expected;
  };
  const std::string outside_dir = dir.root().string();
  const std::vector<Case> cases = {
      {".", ".", "logo.svg", false, "resolved"},
      {".", "assets", "icon", false, "resolved"},
      {".", "assets", "picture", true, "resolved"},
      {".", "assets", "logo", false, "unresolved:logo|assets/logo|assets/logo.svg"},
      {".", ".", "logo", false, "resolved"},
      // The working directory and the assets folder are one place: each path is named once.
      {".", ".", "missing.svg", false, "unresolved:missing.svg|missing.svg.svg"},
      {".", "assets", "nothing", true,
       "unresolved:nothing|assets/nothing|assets/nothing.jpg|assets/nothing.jpeg|"
       "assets/nothing.png|assets/nothing.gif|assets/nothing.ico"},
      {".", "assets", "mixed.svg", false, "case:Mixed.SVG"},
      // Every spelling on disk, not one picked among them.
      {".", "assets", "brand.svg", false, "case:BRAND.svg|Brand.svg"},
      {".", ".", "ASSETS/brand.SVG", false, "case:assets/BRAND.svg|assets/Brand.svg"},
      // The first spelling of a directory need not hold the file.
      {".", ".", "Art/pic.svg", false, "case:art/pic.svg"},
      {".", ".", "Assets/Icon.svg", false, "case:assets/icon.svg"},
      {"render", "../assets", "icon.svg", false, "resolved"},
      {"render", ".", "only", false, "resolved"},
      {project.string(), ".", "logo.svg", false, "resolved"},
      {".", ".", (project / "logo.svg").string(), false, "resolved"},
      {".", ".", (project / "nope.svg").string(), false,
       "unresolved:nope.svg|nope.svg.svg"},
      // Out of the root, or not checkable: never looked at.
      {".", ".", "../outside.svg", false, "unverifiable"},
      {".", ".", "assets/../../outside.svg", false, "unverifiable"},
      {".", ".", (dir.root() / "outside.svg").string(), false, "unverifiable"},
      {".", ".", "escape.svg", false, "unverifiable"},
      {"..", ".", "outside.svg", false, "unverifiable"},
      {outside_dir, ".", "outside.svg", false, "unverifiable"},
      {".", "..", "outside", false, "unverifiable"},
      {"missing", ".", "logo.svg", false, "unverifiable"},
      {"logo.svg", ".", "x.svg", false, "unverifiable"},
      {".", ".", "~/logo.svg", false, "unverifiable"},
      {".", ".", "C:/logo.svg", false, "unverifiable"},
      {".", ".", "assets\\icon.svg", false, "unverifiable"},
      // The working directory's candidate settles it before the assets one leaves the root.
      {".", "..", "logo.svg", false, "resolved"},
  };
  // One set of listings for every case, as a check keeps it for all its calls.
  DirectoryListings listings;
  for (const Case& c : cases) {
    const auto extensions = c.image ? std::span<const std::string_view>(kImage)
                                    : std::span<const std::string_view>(kSvg);
    EXPECT_EQ(describe(resolve_asset(root, listings, project / c.working_directory, c.assets_dir,
                                     c.literal, extensions)),
              c.expected)
        << c.working_directory << " " << c.assets_dir << " " << c.literal;
  }
}

// Over several assets folders: found in any, a case-only match in any (the working directory's
// first, then the folders in order), else every folder's paths, each once.
TEST(AssetSearch, ReadsEveryAssetsFolder) {
  TempProject dir;
  dir.write("p/assets/joker.PNG", "");
  dir.write("p/assets/Logo.svg", "");
  dir.write("p/art/logo.SVG", "");
  dir.write("p/art/joker.Png", "");
  dir.write("p/art/found.png", "");
  dir.write("outside/x.svg", "");
  const fs::path project = dir.path("p");
  const util::ConfinedRoot root(project);
  const std::vector<fs::path> folders{project / ".", project / "assets", project / "art"};
  const struct {
    std::string literal;
    bool image;
    std::string resolution;
    std::string extension_case;  // MLD305's on-disk name, or empty
  } cases[] = {
      {"found", true, "resolved", ""},
      {"logo.svg", false, "case:Logo.svg", ""},
      {"joker", true,
       "unresolved:joker|joker.jpg|joker.jpeg|joker.png|joker.gif|joker.ico|assets/joker|"
       "assets/joker.jpg|assets/joker.jpeg|assets/joker.png|assets/joker.gif|assets/joker.ico|"
       "art/joker|art/joker.jpg|art/joker.jpeg|art/joker.png|art/joker.gif|art/joker.ico",
       "joker.PNG"},
      {"LOGO", false, "unresolved:LOGO|LOGO.svg|assets/LOGO|assets/LOGO.svg|art/LOGO|art/LOGO.svg",
       "Logo.svg"},
  };
  DirectoryListings listings;
  for (const auto& c : cases) {
    const auto extensions = c.image ? std::span<const std::string_view>(kImage)
                                    : std::span<const std::string_view>(kSvg);
    EXPECT_EQ(describe(resolve_asset(root, listings, project, folders, c.literal, extensions)),
              c.resolution)
        << c.literal;
    EXPECT_EQ(extension_case_asset(root, listings, folders, c.literal, extensions)
                  .value_or(""),
              c.extension_case)
        << c.literal;
  }
  // A folder out of the root leaves the literal unverifiable.
  const std::vector<fs::path> leaving{project / "assets", dir.path("outside")};
  EXPECT_EQ(describe(resolve_asset(root, listings, project, leaving, "x.svg", kSvg)),
            "unverifiable");
}

TEST(AssetSearch, SyntaxFilter) {
  for (const std::string_view literal : {"~", "~/x", "a\\b", "C:", "z:x"}) {
    EXPECT_TRUE(unverifiable_asset_syntax(literal)) << literal;
  }
  for (const std::string_view literal : {"C", "1:x", "a/b", "/abs", ":x"}) {
    EXPECT_FALSE(unverifiable_asset_syntax(literal)) << literal;
  }
}

}  // namespace
}  // namespace vesk::rules::rendering
