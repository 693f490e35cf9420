/*
 * Pins down which inputs reach a cache key and in what byte layout. One test rebuilds the hashed
 * bytes by hand, one changes a single input at a time to see which keys move, and one checks that
 * keys made from shared state equal those made from scratch. The project fixture keeps file
 * contents in memory, so editing its lists is enough to change a key.
 */
#include <gtest/gtest.h>

#include "cache/keys.hpp"
#include "config/loader.hpp"
#include "knowledge/registry.hpp"
#include "support.hpp"
#include "util/build_hash.hpp"
#include "util/json.hpp"
#include "util/version.hpp"

namespace vesk::cache {
namespace {

namespace fs = std::filesystem;

// Eight length bytes, lowest first, then the bytes themselves: "a.py" becomes 04, seven zeros and
// the four letters. Without the length, "ab" then "c" would hash like "a" then "bc".
std::string field(std::string_view bytes) {
  std::string out;
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((bytes.size() >> (8 * i)) & 0xFF));
  return out.append(bytes);
}

struct Project {
  testing::TempDir dir;
  config::Config config;
  knowledge::KnowledgeProfile profile;
  std::vector<fs::path> paths;
  std::vector<std::string> bytes;

  Project() {
    dir.write("pyproject.toml", "[tool.vesk]\n");
    config = config::loader::load_config(dir.root(), {}).value();
    profile = knowledge::resolve_knowledge_profile("upstream_0_20").value();
  }
  // Paths and bytes are parallel lists, so both must grow together. Nothing is written to disk.
  void add(std::string_view name, std::string text) {
    paths.push_back(dir.path(name));
    bytes.push_back(std::move(text));
  }
  // Entries point into the path list, so use them before another add can reallocate it.
  std::vector<FileEntry> entries(std::initializer_list<std::size_t> which) const {
    std::vector<FileEntry> out;
    for (std::size_t i : which) out.push_back({&paths[i], bytes[i]});
    return out;
  }
  CacheKey whole() const {
    std::vector<FileEntry> all;
    for (std::size_t i = 0; i < paths.size(); ++i) all.push_back({&paths[i], bytes[i]});
    return project_key(dir.root(), config, profile, all).value();
  }
  // Takes all the project's paths but the contents of the members only.
  CacheKey component(std::initializer_list<std::size_t> members) const {
    return component_key(dir.root(), config, profile, paths, entries(members)).value();
  }
};

TEST(CacheKeys, PreimageIsLengthPrefixedFields) {
  Project project;
  std::string config_json;
  util::json::Writer writer(config_json);
  ASSERT_TRUE(project.config.to_semantic_json(writer).ok());
  std::string profile_json;
  project.profile.serialize(profile_json);
  // The explicit length 4 keeps the zero bytes, which would otherwise end the literal after its
  // first byte.
  const std::string common = field("vesk/project-analysis-cache") + field("whole-project") +
                             field(std::string("\x01\x00\x00\x00", 4)) +
                             field(util::tool_version()) + field(util::semantic_build_hash()) +
                             field(config_json) + field(profile_json);
  EXPECT_EQ(project.whole(), util::sha256(common + field(std::string(8, '\0'))))
      << "no files: a zero count and nothing after it";
  project.add("a.py", "");
  // An empty file still adds its path, relative to the root, and eight zero bytes for its empty
  // content.
  EXPECT_EQ(project.whole(),
            util::sha256(common + field(std::string("\x01\0\0\0\0\0\0\0", 8)) + field("a.py") +
                         field("")));
}

TEST(CacheKeys, WhatChangesWhichKey) {
  Project project;
  project.add("a.py", "import b\n");
  project.add("b.py", "x = 1\n");
  project.add("c.py", "y = 2\n");
  const CacheKey whole = project.whole();
  const CacheKey ab = project.component({0, 1});
  const CacheKey c = project.component({2});
  EXPECT_EQ(project.whole(), whole) << "deterministic";
  EXPECT_NE(project.component({0, 1}), project.whole()) << "the kinds never collide";

  project.bytes[2] = "y = 3\n";
  EXPECT_NE(project.whole(), whole);
  EXPECT_NE(project.component({2}), c);
  EXPECT_EQ(project.component({0, 1}), ab) << "another component's edit";
  // Undone so that the next check sees a changed path alone.
  project.bytes[2] = "y = 2\n";

  project.paths[2] = project.dir.path("d.py");
  EXPECT_NE(project.component({0, 1}), ab) << "every key names every file";
  project.paths[2] = project.dir.path("c.py");

  project.config.fail_level = rules::Severity::Info;
  EXPECT_NE(project.component({0, 1}), ab) << "any configuration value";
  EXPECT_NE(project.whole(), whole);
}

TEST(CacheKeys, ARunsKeysContinueFromTheSharedFields) {
  Project project;
  project.add("a.py", "import b\n");
  project.add("b.py", "x = 1\n");
  auto keys = RunKeys::make(project.dir.root(), project.config, project.profile, project.paths);
  ASSERT_TRUE(keys.ok());
  // Three keys come from one object, so making one must leave the shared fields intact for the
  // next.
  EXPECT_EQ(keys.value().project_key(project.entries({0, 1})), project.whole());
  EXPECT_EQ(keys.value().component_key(project.entries({1})), project.component({1}));
  EXPECT_EQ(keys.value().component_key(project.entries({0, 1})), project.component({0, 1}));
}

TEST(CacheKeys, AProjectRootThatIsNotUtf8CannotBeKeyed) {
  Project project;
  // The byte 0xFF never occurs in valid UTF-8, and with no files given, the error can't come from
  // a file's path.
  project.config.project_root = "/tmp/bad\xff";
  auto key = project_key(project.config.project_root, project.config, project.profile, {});
  ASSERT_FALSE(key.ok());
  EXPECT_EQ(key.error().display(), "invalid cached JSON: path contains invalid UTF-8 characters");
}

}  // namespace
}  // namespace vesk::cache
