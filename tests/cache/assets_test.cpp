#include <algorithm>
#include <functional>

#include <gtest/gtest.h>

#include "analysis/asset_lookups.hpp"
#include "analysis/asset_paths.hpp"
#include "cache/assets.hpp"
#include "config/config.hpp"
#include "source/source_file.hpp"
#include "support.hpp"
#include "util/hash.hpp"

namespace vesk::cache {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

const analysis::AssetConstructor& constructor(std::string_view short_name) {
  for (const auto& known : analysis::asset_constructors()) {
    if (known.name.ends_with(short_name)) return known;
  }
  throw std::logic_error("no such constructor");
}

config::RenderProfile render_profile(std::string working_directory, std::string assets_dir) {
  config::RenderProfile profile;
  profile.name = "p";
  profile.working_directory = std::move(working_directory);
  profile.assets_dir = std::move(assets_dir);
  return profile;
}

// The set of one literal in `scenes/s.py`, as paths relative to the root ("" for the root).
std::set<std::string> dependencies_of(const TempDir& dir, std::string_view literal,
                                      std::string_view constructor_name = "SVGMobject",
                                      std::vector<config::RenderProfile> profiles = {
                                          render_profile(".", ".")}) {
  source::SourceManager sources;
  sources.root = dir.root();
  source::SourceFile file;
  file.path = dir.path("scenes/s.py");
  sources.files.push_back(std::move(file));
  const analysis::ConfiguredAssetsDirs configured = analysis::configured_assets_dirs(sources);
  const analysis::AssetPathArgument argument{&constructor(constructor_name), literal, 0, 0, 0};
  const util::ConfinedRoot root(dir.root());
  std::set<std::string> out;
  for (const fs::path path :
       asset_dependencies(root, sources, profiles, {&argument, 1}, configured)) {
    const auto relative = root.relative_components(path);
    EXPECT_TRUE(relative) << "recorded outside the root: " << path;
    std::string text;
    for (const auto& name : relative.value_or(std::vector<std::string>{})) {
      text += (text.empty() ? "" : "/") + name;
    }
    out.insert(text);
  }
  return out;
}

TEST(AssetDependencies, WhatTheSearchLooksAt) {
  TempDir dir;
  dir.write("logo.svg", "<svg/>");
  dir.write("scenes/s.py", "");
  using Set = std::set<std::string>;
  // The candidates, the missing one with its nearest existing ancestor, and the source's
  // neighbour (missing, in an existing directory).
  EXPECT_EQ(dependencies_of(dir, "logo.svg"),
            (Set{"", "logo.svg", "logo.svg.svg", "scenes", "scenes/logo.svg"}));
  EXPECT_EQ(dependencies_of(dir, "./logo.svg"),
            (Set{"", "logo.svg", "logo.svg.svg", "scenes", "scenes/logo.svg"}))
      << "a leading . ends the case-insensitive search at once";
  EXPECT_EQ(dependencies_of(dir, "art/x.svg"), (Set{"", "art", "scenes", "scenes/art"}))
      << "a missing folder stands for what is below it";
  EXPECT_EQ(dependencies_of(dir, "a\\b.svg"), (Set{""})) << "Windows-style: the working directory";
  EXPECT_EQ(dependencies_of(dir, "C:x.svg"), (Set{""}));
  EXPECT_EQ(dependencies_of(dir, "~/x.svg"), (Set{})) << "depends on the rendering machine";
  EXPECT_EQ(dependencies_of(dir, (dir.root() / "logo.svg").string()),
            (Set{"", "logo.svg", "logo.svg.svg"}))
      << "rooted: no search, no source neighbour";

  // The assets directory, missing: the candidates in it are missing while it is.
  EXPECT_EQ(dependencies_of(dir, "photo", "ImageMobject", {render_profile(".", "media")}),
            (Set{"", "photo", "media", "scenes", "scenes/photo"}));
  dir.write("media/keep", "");
  EXPECT_EQ(dependencies_of(dir, "photo", "ImageMobject", {render_profile(".", "media")}),
            (Set{"", "photo", "media", "media/photo", "media/photo.jpg", "media/photo.jpeg",
                 "media/photo.png", "media/photo.gif", "media/photo.ico", "scenes", "scenes/photo"}));

  // Case-insensitive matches: every spelling on disk is followed, as the rules follow them.
  dir.write("LOGO.svg", "<svg/>");
  EXPECT_TRUE(dependencies_of(dir, "Logo.svg").contains("LOGO.svg"));
  EXPECT_TRUE(dependencies_of(dir, "Logo.svg").contains("logo.svg"));
  dir.write("ART/x.svg", "<svg/>");
  dir.write("art/y.svg", "<svg/>");
  EXPECT_TRUE(dependencies_of(dir, "Art/y.svg").contains("ART/y.svg"));
  EXPECT_TRUE(dependencies_of(dir, "Art/y.svg").contains("art/y.svg"));
}

// A missing folder of many parts: its first missing part stands for the rest, so what is
// recorded grows with the value's length, not with its square.
TEST(AssetDependencies, AMissingFolderRecordsItsFirstMissingPart) {
  TempDir dir;
  dir.write("scenes/s.py", "");
  dir.write("m/keep", "");
  using Set = std::set<std::string>;
  EXPECT_EQ(dependencies_of(dir, "x.svg", "SVGMobject", {render_profile(".", "m/n/o/p")}),
            (Set{"", "x.svg", "m", "m/n", "scenes", "scenes/x.svg"}));
  // The same from a configuration file: the parts of its value add no paths.
  std::size_t short_value = 0;
  for (const int parts : {3, 300}) {
    std::string value = "a";
    for (int i = 1; i < parts; ++i) value += "/a";
    dir.write("sub/big.cfg", "[CLI]\nassets_dir = " + value + "\n");
    const std::size_t recorded = dependencies_of(dir, "x.svg").size();
    if (parts == 3) short_value = recorded;
    EXPECT_EQ(recorded, short_value) << parts << " parts";
  }
}

TEST(AssetDependencies, NothingOutsideTheRoot) {
  TempDir outer;
  outer.write("outside.svg", "<svg/>");
  outer.write("project/scenes/s.py", "");
  fs::create_symlink("../outside.svg", outer.path("project/escape.svg"));
  // The project is `outer/project`: every literal below names `outer/outside.svg` one way or
  // another, and nothing but paths that begin with the project root is recorded.
  source::SourceManager sources;
  sources.root = outer.path("project");
  source::SourceFile file;
  file.path = outer.path("project/scenes/s.py");
  sources.files.push_back(std::move(file));
  const analysis::ConfiguredAssetsDirs configured = analysis::configured_assets_dirs(sources);
  const util::ConfinedRoot root(sources.root);
  const StampScope scope(sources.root);
  const std::vector<config::RenderProfile> profiles = {render_profile(".", "."),
                                                       render_profile("..", "."),
                                                       render_profile(".", "..")};
  const std::vector<std::string> literals = {"../outside.svg", "a/../../outside.svg",
                                             outer.path("outside.svg").string(), "escape.svg"};
  for (const std::string& literal : literals) {
    const analysis::AssetPathArgument argument{&constructor("SVGMobject"), literal, 0, 0, 0};
    for (const fs::path path :
         asset_dependencies(root, sources, profiles, {&argument, 1}, configured)) {
      EXPECT_TRUE(root.relative_components(path)) << literal << ": " << path;
      // The only file the literals reach lies outside: it is never stamped as one.
      auto stamp = stamp_path(path, scope);
      ASSERT_TRUE(stamp.ok()) << path;
      EXPECT_NE(stamp.value().kind, DependencyKind::File) << literal << ": " << path;
    }
  }
}

// The stamps taken before the analysis describe each folder as the search for configuration
// files listed it: on a tree left as it was, the stamps the folders give themselves (the
// project root's with the cache's folder, made or not; names that are not UTF-8; links); after
// a change that the search did not see, stamps that differ from the folders' own. Listed with
// the names of the literals, a file that none of them matches in any case is no change.
TEST(ConfigurationReads, FoldersAreStampedByTheSearchsListings) {
  struct Case {
    std::string name;
    std::function<void(const TempDir&)> change;  // after the search
  };
  const std::vector<Case> cases = {
      {"nothing", [](const TempDir&) {}},
      {"the cache's folder made",
       [](const TempDir& dir) { fs::create_directory(dir.path(".vesk-cache")); }},
      {"a .cfg file written", [](const TempDir& dir) { dir.write("sub/y.cfg", "[CLI]\n"); }},
      {"a .cfg file removed", [](const TempDir& dir) { fs::remove(dir.path("sub/x.cfg")); }},
      {"a folder removed", [](const TempDir& dir) { fs::remove_all(dir.path("sub/deeper")); }},
      {"a folder renamed",
       [](const TempDir& dir) { fs::rename(dir.path("sub/deeper"), dir.path("sub/.deeper")); }},
      {"a .cfg file replaced by a folder",
       [](const TempDir& dir) {
         fs::remove(dir.path("sub/x.cfg"));
         fs::create_directory(dir.path("sub/x.cfg"));
       }},
      {"a folder replaced by a link to it",
       [](const TempDir& dir) {
         fs::rename(dir.path("sub/deeper"), dir.path("other"));
         fs::create_directory_symlink("../other", dir.path("sub/deeper"));
       }},
      {"a file no literal names written", [](const TempDir& dir) { dir.write("sub/a.py.w", ""); }},
      {"a file a literal names in another case written",
       [](const TempDir& dir) { dir.write("sub/LOGO.svg", ""); }},
  };
  const ListedNames literals{"logo.svg"};
  for (const ListedNames* names : {static_cast<const ListedNames*>(nullptr), &literals}) {
    for (const Case& c : cases) {
      TempDir dir;
      dir.write("manim.cfg", "[CLI]\nframe_rate = 30\n");
      dir.write("sub/x.cfg", "[CLI]\nassets_dir = imgs\n");
      dir.write("sub/deeper/notes.txt", "");
      dir.write("sub/caf\xe9.txt", "");
      dir.write(".hidden/y.cfg", "");
      fs::create_symlink("x.cfg", dir.path("sub/link.cfg"));
      fs::create_directory_symlink("sub", dir.path("linked"));
      source::SourceManager sources;
      sources.root = dir.root();
      const analysis::ConfiguredAssetsDirs configured = analysis::configured_assets_dirs(sources);
      const util::ConfinedRoot root(dir.root());
      const StampScope scope(dir.root());
      const DependencyPathSet paths = configuration_dependencies(root, configured);
      const FileReads reads = configuration_reads(root, configured, names);
      c.change(dir);
      const auto as_listed = stamp_dependencies(paths, scope, &paths, &reads, names);
      const auto as_found = stamp_dependencies(paths, scope, &paths, nullptr, names);
      ASSERT_TRUE(as_listed.ok()) << c.name;
      ASSERT_TRUE(as_found.ok()) << c.name;
      const bool unchanged = c.name == "nothing" || c.name == "the cache's folder made" ||
                             (names != nullptr && c.name == "a file no literal names written");
      EXPECT_EQ(same_stamps(as_listed.value(), as_found.value()), unchanged)
          << c.name << (names != nullptr ? ", with names" : "");
    }
  }
}

}  // namespace
}  // namespace vesk::cache

namespace vesk::cache {
namespace {

// The paths the derivation found missing are stamped as missing before the analysis, whatever
// is there by then: a folder back by then holds paths the set does not.
TEST(AssetDependencies, WhatTheDerivationFoundMissingIsStampedAsMissing) {
  TempDir dir;
  dir.write("scenes/s.py", "");
  source::SourceManager sources;
  sources.root = dir.root();
  source::SourceFile file;
  file.path = dir.path("scenes/s.py");
  sources.files.push_back(std::move(file));
  const analysis::ConfiguredAssetsDirs configured = analysis::configured_assets_dirs(sources);
  const analysis::AssetPathArgument argument{&constructor("SVGMobject"), "art/x.svg", 0, 0, 0};
  const util::ConfinedRoot root(dir.root());
  const StampScope scope(dir.root());
  const std::vector<config::RenderProfile> profiles = {render_profile(".", ".")};
  FileReads missing;
  const DependencyPathSet paths =
      asset_dependencies(root, sources, profiles, {&argument, 1}, configured, &missing);
  std::set<std::string> found;
  for (const auto& [path, read] : missing) {
    EXPECT_EQ(read.found, FileRead::Found::Absent) << path;
    EXPECT_TRUE(paths.contains(path)) << path;
    found.insert(fs::path(path).lexically_relative(dir.root()).string());
  }
  EXPECT_EQ(found, (std::set<std::string>{"art", "scenes/art"}));
  dir.write("art/x.svg", "<svg/>");
  const auto as_found = stamp_dependencies(paths, scope, nullptr, &missing);
  const auto now = stamp_dependencies(paths, scope);
  ASSERT_TRUE(as_found.ok() && now.ok());
  const std::string art = dir.path("art").string();
  for (const auto* stamps : {&as_found.value(), &now.value()}) {
    const auto at = std::find_if(stamps->begin(), stamps->end(),
                                 [&](const DependencyStamp& s) { return s.path == art; });
    ASSERT_NE(at, stamps->end());
    EXPECT_EQ(at->kind, stamps == &now.value() ? DependencyKind::Directory : DependencyKind::Missing);
  }
}

// What the checks found at a path, against the stamp the path gives after the analysis.
TEST(AssetViews, AStampHoldsOnlyWhatTheChecksFound) {
  using Found = analysis::AssetLookup::Found;
  TempDir dir;
  dir.write("imgs/pic.png", "png");
  const util::ConfinedRoot root(dir.root());
  const StampScope scope(dir.root());
  const std::string folder = dir.path("imgs").string();
  const std::string pic = dir.path("imgs/pic.png").string();
  const std::string below_pic = pic + "/x";  // a look-up holds a view of its path
  const analysis::AssetLookup::Entries entries = analysis::list_entries(folder).value().entries;
  const analysis::AssetLookup::Entries none;
  const std::string png = util::sha256_hex("png");
  const std::string gif = util::sha256_hex("gif");
  struct Case {
    std::string name;
    std::vector<analysis::AssetLookup> lookups;
    bool holds;
  };
  const std::vector<Case> cases = {
      {"a file found", {{0, pic, Found::File, {}, nullptr}}, true},
      {"a file found missing", {{0, pic, Found::Missing, {}, nullptr}}, false},
      {"a folder found", {{0, folder, Found::Directory, {}, nullptr}}, true},
      {"a folder found a file", {{0, folder, Found::File, {}, nullptr}}, false},
      {"a path below a file found missing",
       {{0, below_pic, Found::Missing, {}, nullptr}},
       true},
      {"the bytes read", {{0, pic, Found::Bytes, png, nullptr}}, true},
      {"other bytes read", {{0, pic, Found::Bytes, gif, nullptr}}, false},
      {"the folder as listed", {{0, folder, Found::Listed, {}, &entries}}, true},
      {"the folder listed empty", {{0, folder, Found::Listed, {}, &none}}, false},
      {"two files' checks found two things",
       {{0, pic, Found::File, {}, nullptr}, {1, pic, Found::Missing, {}, nullptr}},
       false},
  };
  for (const Case& c : cases) {
    const AssetViews views = asset_views(root, c.lookups, {true, true});
    const DependencyPathSet paths{folder};
    const auto first = stamp_dependencies(paths, scope);
    const DependencyPathSet beyond = view_beyond(paths, views.all);
    const auto stamps = stamp_dependencies(paths, scope);
    const auto beyond_stamps = stamp_dependencies(beyond, scope);
    ASSERT_TRUE(first.ok() && stamps.ok() && beyond_stamps.ok()) << c.name;
    EXPECT_EQ(stamps_hold(paths, stamps.value(), first.value(), beyond, beyond_stamps.value(),
                          views.all),
              c.holds)
        << c.name;
  }
  // A folder that changed between the first stamps and those after: no view holds it.
  const DependencyPathSet paths{folder};
  const auto first = stamp_dependencies(paths, scope);
  dir.write("imgs/other.png", "png");
  const auto later = stamp_dependencies(paths, scope);
  ASSERT_TRUE(first.ok() && later.ok());
  EXPECT_FALSE(stamps_hold(paths, later.value(), first.value(), {}, {}, {}));
  fs::remove(dir.path("imgs/other.png"));
  // Listed with the literals' names, the folder holds what the checks listed while a name that
  // no literal matches comes, and not while one that a literal matches in another case does.
  const ListedNames names{"pic.png"};
  const std::vector<analysis::AssetLookup> listed{{0, folder, Found::Listed, {}, &entries}};
  for (const auto& [name, holds] : {std::pair{"a.py.w", true}, std::pair{"PIC.png", false}}) {
    dir.write(std::string("imgs/") + name, "");
    const AssetViews views = asset_views(root, listed, {true}, &names);
    const auto stamps = stamp_dependencies(paths, scope, nullptr, nullptr, &names);
    ASSERT_TRUE(stamps.ok()) << name;
    EXPECT_EQ(stamps_hold(paths, stamps.value(), stamps.value(), {}, {}, views.all), holds) << name;
    fs::remove(dir.path(std::string("imgs/") + name));
  }
}

}  // namespace
}  // namespace vesk::cache
