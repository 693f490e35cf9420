// Real, correct Manim code: the documentation gallery extracted from Manim's docstrings, Manim's
// example scenes, a multi-module project and thirteen projects by Manim users. Every finding any rule gives there at the lowest
// confidence is in a reviewed golden file (data/real_code/, reviewed in REVIEW.md beside it); a
// new finding fails the test until it is reviewed. The corpus is $VESK_CORPUS_ROOT, else
// ../shared/corpus beside the repository; without it the corpus tests skip.
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/corpus.hpp"
#include "support/e2e.hpp"
#include "support/golden.hpp"
#include "tools/gallery.hpp"

namespace fs = std::filesystem;
using vesk::testing::corpus_root;
using vesk::testing::run_vesk;
using vesk::testing::TempProject;

namespace {


std::vector<vesk::tools::GalleryModule> examples_of(std::string_view source) {
  auto found = vesk::tools::gallery_detail::file_examples(source, "pkg/mod.py");
  EXPECT_TRUE(found.ok()) << (found.ok() ? "" : found.error());
  return found.ok() ? found.value() : std::vector<vesk::tools::GalleryModule>{};
}

// The extractor reads a directive as the documentation build does: options and the blank line
// after them are not code, the block is dedented, a doctest keeps only its code, and the module
// gets the star import the build puts before every example.
TEST(GalleryExtractor, ReadsDirectivesAsTheDocumentationBuildDoes) {
  const auto modules = examples_of(
      "def f():\n"
      "    \"\"\"Summary.\n"
      "\n"
      "    Examples\n"
      "    --------\n"
      "    .. manim:: First\n"
      "        :save_last_frame:\n"
      "        :ref_classes: Dot\n"
      "\n"
      "        class First(Scene):\n"
      "            def construct(self):\n"
      "\n"
      "                self.add(Dot())   \n"
      "\n"
      "    After the block.\n"
      "\n"
      "    .. manim:: Second\n"
      "\n"
      "        >>> from manim import *\n"
      "        >>> dot = Dot()\n"
      "        >>> dot.color\n"
      "        ManimColor('#FFFFFF')\n"
      "        >>> class Second(Scene):\n"
      "        ...     def construct(self):\n"
      "        ...         self.add(dot)\n"
      "    \"\"\"\n"
      "\n"
      "\n"
      "class C:\n"
      "    \"\"\"Summary.\n"
      "\n"
      "    .. manim:: First\n"
      "\n"
      "\t    class First(Scene):\n"
      "\t        pass\n"
      "    \"\"\"\n");
  ASSERT_EQ(modules.size(), 3u);
  EXPECT_EQ(modules[0].name, "pkg_mod__First.py");
  EXPECT_EQ(modules[0].text,
            "# pkg/mod.py:6 First\n"
            "from manim import *\n"
            "class First(Scene):\n"
            "    def construct(self):\n"
            "\n"
            "        self.add(Dot())\n");
  EXPECT_EQ(modules[1].name, "pkg_mod__Second.py");
  EXPECT_EQ(modules[1].text,
            "# pkg/mod.py:17 Second\n"
            "from manim import *\n"
            "dot = Dot()\n"
            "dot.color\n"
            "class Second(Scene):\n"
            "    def construct(self):\n"
            "        self.add(dot)\n");
  // A second example of the same name in one file; tabs count to the next multiple of eight.
  EXPECT_EQ(modules[2].name, "pkg_mod__First_2.py");
  EXPECT_EQ(modules[2].text,
            "# pkg/mod.py:32 First\n"
            "from manim import *\n"
            "class First(Scene):\n"
            "    pass\n");
}

// Directives that are not examples: shown in a literal block, named by no class, inline in a
// sentence, with no code, or in a string that is not a docstring.
TEST(GalleryExtractor, SkipsWhatIsNotAnExample) {
  const auto modules = examples_of(
      "\"\"\"Module.\n"
      "\n"
      "Its usage looks as follows::\n"
      "\n"
      "    .. manim:: MyScene\n"
      "\n"
      "        class MyScene(Scene):\n"
      "            pass\n"
      "\n"
      ".. manim:: <Class name>\n"
      "    :quality: low\n"
      "\n"
      "The ``.. manim:: X`` directive.\n"
      "\n"
      ".. manim:: NoCode\n"
      "    :save_last_frame:\n"
      "\n"
      ".. note::\n"
      "\n"
      "    .. manim:: InANote\n"
      "\n"
      "        class InANote(Scene):\n"
      "            pass\n"
      "\"\"\"\n"
      "x = f(\"\"\"\n"
      ".. manim:: NotADocstring\n"
      "\n"
      "    class NotADocstring(Scene):\n"
      "        pass\n"
      "\"\"\")\n");
  ASSERT_EQ(modules.size(), 1u);
  EXPECT_EQ(modules[0].name, "pkg_mod__InANote.py");
}

// The docstring's value is what the documentation reads: escapes are decoded unless the string
// is raw, and an example that imports the star itself gets no second one.
TEST(GalleryExtractor, ReadsTheDocstringsValue) {
  const auto modules = examples_of(
      "def f():\n"
      "    r\"\"\"\n"
      "    .. manim:: Raw\n"
      "\n"
      "        from manim import *\n"
      "        t = MathTex(\"\\\\frac{1}{2}\")\n"
      "    \"\"\"\n"
      "def g():\n"
      "    \"\"\"\n"
      "    .. manim:: Cooked\n"
      "\n"
      "        t = MathTex(\"\\\\frac{1}{2}\")\n"
      "    \"\"\"\n");
  ASSERT_EQ(modules.size(), 2u);
  EXPECT_EQ(modules[0].text,
            "# pkg/mod.py:3 Raw\n"
            "from manim import *\n"
            "t = MathTex(\"\\\\frac{1}{2}\")\n");
  EXPECT_EQ(modules[1].text,
            "# pkg/mod.py:10 Cooked\n"
            "from manim import *\n"
            "t = MathTex(\"\\frac{1}{2}\")\n");
}

struct RealProject {
  std::string golden;        // under data/real_code/
  int files;                 // Python files analyzed
  int scenes;                // scene classes the interpreter ran
  int files_parsed = -1;     // when fewer than `files` parse (a real syntax error)
  int scenes_resolved = -1;  // when some scene's base chain stays unresolved
};

// Runs the check with every rule at the lowest confidence from `cwd` over `path`, compares the
// report with its reviewed golden file and makes sure the project was analyzed as far as it is
// known to be. The corpus is shared and read-only to the tests: no cache is written into it.
void expect_reviewed_findings(const fs::path& cwd, const std::string& path,
                              const RealProject& project,
                              const std::vector<std::string>& extra = {}) {
  std::vector<std::string> args{"check", "--select", "MLC", "--select", "MLR", "--select", "MLP",
                                "--select", "MLD", "--min-confidence", "low", "--format",
                                "concise", "--analysis-summary", "--no-cache"};
  args.insert(args.end(), extra.begin(), extra.end());
  args.push_back(path);
  const auto r = run_vesk(args, {.cwd = cwd});
  EXPECT_TRUE(r.exit_code == 0 || r.exit_code == 1) << r.exit_code << "\n" << r.err;
  vesk::testing::expect_matches_golden(
      fs::path(VESK_TEST_DATA) / "real_code" / project.golden, r.out);
  const auto of = [](int part, int whole) {
    return std::to_string(part < 0 ? whole : part) + " of " + std::to_string(whole) + "\n";
  };
  const auto summary =
      r.err.substr(r.err.rfind("project\n") == std::string::npos ? 0 : r.err.rfind("project\n"));
  EXPECT_NE(r.err.find("files parsed: " + of(project.files_parsed, project.files)),
            std::string::npos)
      << project.golden << "\n" << summary;
  EXPECT_NE(r.err.find("scene constructors resolved: " +
                       of(project.scenes_resolved, project.scenes)),
            std::string::npos)
      << project.golden << "\n" << summary;
}

TEST(RealCode, GalleryFindingsAreTheReviewedOnes) {
  const auto corpus = corpus_root();
  if (!corpus) GTEST_SKIP() << "no corpus (set VESK_CORPUS_ROOT)";
  auto gallery = vesk::tools::extract_gallery(*corpus / "manim-ce" / "manim");
  ASSERT_TRUE(gallery.ok()) << gallery.error();
  // CPython, reading every docstring of the package, finds 393 examples.
  ASSERT_EQ(gallery.value().size(), 393u);
  std::set<std::string> names;
  for (const auto& module : gallery.value()) names.insert(module.name);
  EXPECT_EQ(names.size(), gallery.value().size());
  TempProject project({}, /*with_pyproject=*/false);
  auto written = vesk::tools::write_gallery(gallery.value(), project.root());
  ASSERT_TRUE(written.ok()) << written.error();  // every module parses
  expect_reviewed_findings(project.root(), ".", {"gallery.txt", 393, 390});
}

TEST(RealCode, ExampleScenesFindingsAreTheReviewedOnes) {
  const auto corpus = corpus_root();
  if (!corpus) GTEST_SKIP() << "no corpus (set VESK_CORPUS_ROOT)";
  expect_reviewed_findings(*corpus / "manim-ce", "example_scenes",
                           {"example_scenes.txt", 4, 22});
}

TEST(RealCode, ManimForEconomicsFindingsAreTheReviewedOnes) {
  const auto corpus = corpus_root();
  if (!corpus || !fs::is_directory(*corpus / "manim-for-economics"))
    GTEST_SKIP() << "no corpus (set VESK_CORPUS_ROOT)";
  expect_reviewed_findings(*corpus / "manim-for-economics", ".",
                           {"manim_for_economics.txt", 42, 15});
}

// Thirteen projects by Manim users, each its own project root: the test analyzes a copy with an
// empty pyproject.toml beside the files. Their images, SVG files and fonts were not taken, so an
// unresolved asset says nothing about them: MLR104 is left out.
struct CommunityProject {
  const char* name;    // the test's name
  const char* folder;  // under community/
  RealProject project;
};

// The test's name, in place of the bytes gtest would print for the parameter.
void PrintTo(const CommunityProject& project, std::ostream* out) { *out << project.folder; }

class CommunityFindings : public ::testing::TestWithParam<CommunityProject> {};

TEST_P(CommunityFindings, AreTheReviewedOnes) {
  const auto corpus = corpus_root();
  const CommunityProject& community = GetParam();
  const fs::path source = corpus ? *corpus / "community" / community.folder : fs::path();
  if (!corpus || !fs::is_directory(source)) GTEST_SKIP() << "no corpus (set VESK_CORPUS_ROOT)";
  TempProject project;
  fs::copy(source, project.root(), fs::copy_options::recursive);
  expect_reviewed_findings(project.root(), ".", community.project, {"--ignore", "MLR104"});
}

INSTANTIATE_TEST_SUITE_P(
    RealCode, CommunityFindings,
    ::testing::Values(
        CommunityProject{"Aathish04", "Aathish04+manim-projects",
                         {"community/Aathish04.txt", 6, 5}},
        CommunityProject{"GarryBGoode", "GarryBGoode+Involute_gear_video_sources_2_3",
                         {"community/GarryBGoode.txt", 15, 18}},
        CommunityProject{"NoahMuskLin", "Noah-Musk-Lin+manimce-code",
                         {"community/Noah-Musk-Lin.txt", 59, 94}},
        CommunityProject{"ThanhChuong12", "ThanhChuong12+svm-manim-visualization",
                         {"community/ThanhChuong12.txt", 16, 6}},
        CommunityProject{"archambaultv", "archambaultv+manim_videos",
                         {"community/archambaultv.txt", 2, 5}},
        CommunityProject{"growtea", "grow-tea+manimations", {"community/grow-tea.txt", 32, 5}},
        CommunityProject{"homealone07", "homealone07+Manim-Animations",
                         {"community/homealone07.txt", 24, 26, 23, 25}},
        CommunityProject{"jeertmans", "jeertmans+manim-tutorial",
                         {"community/jeertmans.txt", 4, 13}},
        CommunityProject{"jungerm2", "jungerm2+manim-videos", {"community/jungerm2.txt", 9, 4}},
        CommunityProject{"ragibson", "ragibson+manim-videos", {"community/ragibson.txt", 38, 61}},
        CommunityProject{"rakshify", "rakshify+manim-videos", {"community/rakshify.txt", 2, 2}},
        CommunityProject{"shawnduong", "shawnduong+manimations",
                         {"community/shawnduong.txt", 91, 90}},
        CommunityProject{"stasj145", "stasj145+Manim-Tutorial",
                         {"community/stasj145.txt", 6, 6}}),
    [](const ::testing::TestParamInfo<CommunityProject>& info) {
      return std::string(info.param.name);
    });

}  // namespace
