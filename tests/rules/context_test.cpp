// The coverage collection over loaded sources and the analysed paths.

#include <gtest/gtest.h>

#include "analysis/project_analysis.hpp"
#include "config/config.hpp"
#include "knowledge/registry.hpp"
#include "reporting/coverage.hpp"
#include "source/source_file.hpp"

namespace {

const vesk::knowledge::KnowledgeProfile& base_profile() {
  // The static local resolves the name once and outlives the call, so the returned reference stays
  // valid for the tests.
  static const auto profile = vesk::knowledge::resolve_knowledge_profile("upstream_0_20");
  return profile.value();
}

TEST(CoverageCollection, OneEntryPerSourceInOrder) {
  vesk::source::SourceManager sources;
  sources.root = "/project";
  sources.files.push_back(
      vesk::source::SourceFile::from_bytes(0, sources.root, "/project/z.py", "x = 1\n"));
  // The byte 0xFF cannot occur in valid UTF-8, so this file has no parse result but must still get
  // its entry.
  sources.files.push_back(
      vesk::source::SourceFile::from_bytes(1, sources.root, "/project/a/b.py", "\xff\n"));
  // An empty file is a valid Python module and counts as parsed.
  sources.files.push_back(
      vesk::source::SourceFile::from_bytes(2, sources.root, "/project/a.py", ""));
  const vesk::analysis::ProjectAnalysis analysis;
  const auto summary =
      vesk::reporting::coverage::collect_coverage(sources, "3.10", base_profile(), analysis);
  EXPECT_EQ(summary.knowledge_profile, "upstream_0_20");
  EXPECT_EQ(summary.target_python, "3.10");
  ASSERT_EQ(summary.files.size(), 3u);
  // The entries follow the load order z.py, a/b.py, a.py, which is not alphabetical, so a sorted
  // summary would fail here.
  EXPECT_EQ(summary.files[0].path, "z.py");
  EXPECT_TRUE(summary.files[0].parsed);
  EXPECT_EQ(summary.files[1].path, "a/b.py");
  EXPECT_FALSE(summary.files[1].parsed);
  EXPECT_EQ(summary.files[2].path, "a.py");
  EXPECT_TRUE(summary.files[2].parsed);
  EXPECT_EQ(summary.project.files, 3u);
  // Three files were loaded and one could not be decoded, which leaves two.
  EXPECT_EQ(summary.project.files_parsed, 2u);
  EXPECT_TRUE(summary.scenes.empty());
}

TEST(ProjectAnalysis, AnalyzedPaths) {
  vesk::source::SourceManager sources;
  sources.root = "/p";
  for (const char* path : {"/p/b.py", "/p/a.py", "/p/c/d.py"}) {
    // The size is read before the new file is added, so each file's ID equals its index: 0, 1 and
    // 2.
    sources.files.push_back(
        vesk::source::SourceFile::from_bytes(sources.files.size(), sources.root, path, ""));
  }
  // IDs 0 and 2 select b.py and c/d.py, and a.py with ID 1 is left out.
  EXPECT_EQ(vesk::analysis::analyzed_paths(sources, {0, 2}),
            (std::set<std::string>{"b.py", "c/d.py"}));
  // An empty list of IDs means no paths, not all of them.
  EXPECT_TRUE(vesk::analysis::analyzed_paths(sources, {}).empty());
}

}  // namespace
