// What the index and name resolution resolve, seen through `vesk coverage`.

#include "support/e2e.hpp"

#include <gtest/gtest.h>

#include "util/json.hpp"

namespace {

using vesk::testing::run_vesk;
using vesk::testing::TempProject;
namespace json = vesk::util::json;

// Runs `vesk coverage` as JSON from the project's root and hands back the parsed document. A bad
// exit code or text on stderr is recorded as a failure but does not stop the helper. Output that
// does not parse throws instead, because gtest's ASSERT macros return without a value and so
// cannot be used in a function that returns one.
json::Value coverage_json(const TempProject& project) {
  const auto r = run_vesk({"coverage", "--format", "json"}, {.cwd = project.root()});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  auto parsed = json::parse(r.out);
  if (!parsed.ok()) throw std::runtime_error("coverage JSON does not parse: " + r.out);
  return std::move(parsed).value();
}

// Finds a file by exact comparison with its path in the report, which is relative to the project
// root and uses forward slashes. The result points into `document`, so the caller must keep the
// document in a variable for as long as it uses the entry; passing a temporary would leave the
// reference dangling. A path that is not listed throws rather than returning an empty entry.
const json::Value& file_entry(const json::Value& document, std::string_view path) {
  for (const auto& file : *document.get("files")->as_array()) {
    if (*file.get("path")->as_string() == path) return file;
  }
  throw std::runtime_error("no coverage entry for " + std::string(path));
}

// The key must be there and hold an unsigned number: both lookups are dereferenced without a
// check, so this is only for fields that the report always writes.
std::uint64_t count(const json::Value& object, std::string_view key) {
  return *object.get(key)->as_unsigned();
}

// Turns the object of name and count pairs into a map, so that a test can compare the whole set in
// one EXPECT_EQ. A name that should not be there then fails as surely as a missing one, and the
// order in the JSON plays no part.
std::map<std::string, std::uint64_t> call_names(const json::Value& file) {
  std::map<std::string, std::uint64_t> names;
  for (const auto& [name, value] : *file.get("unresolved_call_names")->as_object())
    names[name] = *value.as_unsigned();
  return names;
}

// Keeps the order of the array and any duplicates, so comparing the result with a list also checks
// the order in the report. Each item must be a string.
std::vector<std::string> strings(const json::Value& array) {
  std::vector<std::string> out;
  for (const auto& item : *array.as_array()) out.push_back(*item.as_string());
  return out;
}

TEST(IndexCoverage, StarImportsResolveWhateverTheFileOrder) {
  // The file names matter: `a_scenes.py` sorts before the `z_common.py` it imports from. A
  // resolver that needed the imported module to be read first would not know `Base` here. The
  // chain has two stars, since `Scene` itself reaches `Base` through `from manim import *`.
  const TempProject project(
      {{"a_scenes.py",
        "from z_common import *\n"
        "class Intro(Base):\n"
        "    def construct(self):\n"
        "        self.wait(1)\n"},
       {"z_common.py", "from manim import *\nclass Base(Scene):\n    pass\n"}});
  const auto document = coverage_json(project);
  const auto& scenes = file_entry(document, "a_scenes.py");
  // The single call is `self.wait(1)`. It resolves only if the lookup goes from Intro to Base to
  // Manim's Scene, across both star imports.
  EXPECT_EQ(count(scenes, "calls"), 1u);
  EXPECT_EQ(count(scenes, "unresolved_calls"), 0u);
  EXPECT_EQ(count(scenes, "unresolved_star_imports"), 0u);
  EXPECT_TRUE(strings(*scenes.get("apis_not_in_profile")).empty());
  EXPECT_EQ(count(*document.get("project"), "unresolved_star_imports"), 0u);
  // Both scene classes, whichever file holds the star import.
  EXPECT_EQ(document.get("scenes")->as_array()->size(), 2u);

  // The text is compared as a whole, so a changed word or count in any section fails here. The one
  // wait counts as a play of known duration, hence 1 of 1, while Base, which has no `construct`,
  // is still listed as a scene with 0 of 0.
  const auto text = run_vesk({"coverage"}, {.cwd = project.root()});
  EXPECT_EQ(
      text.out,
      "analysis coverage (knowledge profile upstream_0_20, target-python 3.11)\n"
      "\n"
      "scene a_scenes.Intro (a_scenes.py)\n"
      "  plays with unknown duration: 0 of 1\n"
      "  .animate builders with unknown target: 0 of 0\n"
      "\n"
      "scene z_common.Base (z_common.py)\n"
      "  plays with unknown duration: 0 of 0\n"
      "  .animate builders with unknown target: 0 of 0\n"
      "\n"
      "project\n"
      "  files parsed: 2 of 2\n"
      "  calls resolved: 1 of 1\n"
      "  play durations known: 1 of 1\n"
      "  scene constructors resolved: 2 of 2\n"
      "  constructs above target-python (MLC000): 0\n"
      "  unresolved imports: 0 (0 star, 0 relative, 0 absolute)\n"
      "  manim APIs not in the knowledge profile: 0\n"
      "  helper calls summarized, not inlined: 0\n"
      "\n"
      "analysis confidence: 2/2 files parsed, 1/1 calls resolved, 1/1 play durations known, 2/2 "
      "scene constructors resolved "
      "(counts of analyzed facts, not estimates)\n");
}

TEST(IndexCoverage, DunderAllDecidesWhatAStarImportBrings) {
  // `Circle` is not defined here, but the star import makes it a top-level public name of this
  // module, so it can be passed on to whoever star-imports the module in turn.
  const std::string common_body =
      "from manim import *\n"
      "def helper(): pass\n"
      "def _private(): pass\n"
      "class Base(Scene): pass\n";
  // `all` is Python text appended to the common module, and `unresolved` is the complete map of
  // call names expected to stay unresolved in `scenes.py`.
  struct Case {
    const char* what;
    std::string all;
    std::map<std::string, std::uint64_t> unresolved;
  };
  // `scenes.py` calls helper, _private, Circle and Base once each. Without `__all__` only the
  // underscore name is held back. With `['Base']` the other three are lost, Circle included. Once
  // the list is extended with `+=` it no longer limits the names: Circle resolves although neither
  // list holds it, and the outcome equals the first case.
  const Case cases[] = {
      {"no __all__: every public top-level name", "", {{"_private", 1}}},
      {"literal __all__: exactly its names",
       "__all__ = ['Base']\n",
       {{"Circle", 1}, {"_private", 1}, {"helper", 1}}},
      {"extended __all__: public names, and anything else is unknown",
       "__all__ = ['Base']\n__all__ += ['helper']\n",
       {{"_private", 1}}},
  };
  for (const auto& c : cases) {
    const TempProject project(
        {{"common.py", common_body + c.all},
         {"scenes.py", "from common import *\nhelper()\n_private()\nCircle()\nBase()\n"}});
    const auto document = coverage_json(project);
    const auto& scenes = file_entry(document, "scenes.py");
    EXPECT_EQ(call_names(scenes), c.unresolved) << c.what;
    // The import counts as resolved as soon as its module is found, even where `__all__` keeps
    // back names that the file calls. Those names show up only among the unresolved calls.
    EXPECT_EQ(count(scenes, "unresolved_star_imports"), 0u) << c.what;
  }
}

TEST(IndexCoverage, SourceRootsDecideModuleNames) {
  const char* intro = "from pkg.common import *\nhelper()\n";
  const char* common = "def helper(): pass\n";
  {
    // With `src` as a source root, `src/pkg/common.py` is the module `pkg.common`, which is the
    // name that `intro.py` imports. The report still lists the file by its path from the project
    // root, `src` included.
    const TempProject project({{"pyproject.toml", "[tool.vesk]\nsource-roots = [\"src\"]\n"},
                               {"src/pkg/__init__.py", ""},
                               {"src/pkg/intro.py", intro},
                               {"src/pkg/common.py", common}});
    const auto document = coverage_json(project);
    const auto& file = file_entry(document, "src/pkg/intro.py");
    EXPECT_EQ(count(file, "unresolved_star_imports"), 0u);
    EXPECT_EQ(count(file, "unresolved_calls"), 0u);
  }
  {
    // Without the root the modules are src.pkg.*, and pkg.common is no project module.
    const TempProject project(
        {{"src/pkg/__init__.py", ""}, {"src/pkg/intro.py", intro}, {"src/pkg/common.py", common}});
    const auto document = coverage_json(project);
    const auto& file = file_entry(document, "src/pkg/intro.py");
    EXPECT_EQ(count(file, "unresolved_star_imports"), 1u);
    // A star import whose module is not found brings no names, so the call to `helper` that
    // resolved above is now counted too.
    EXPECT_EQ(call_names(file), (std::map<std::string, std::uint64_t>{{"helper", 1}}));
  }
}

TEST(IndexCoverage, RelativeAndStarImportCounts) {
  // `top.py` lies in no package, so its relative imports have nothing to start from. `pkg` is a
  // real package, where `.` works but `..` already climbs past the top. That gives relative
  // imports which succeed and which fail within one project.
  const TempProject project(
      {{"top.py",
        "from .. import x, y\n"
        "from . import *\n"
        "from manim.animation import *\n"
        "from numpy import *\n"
        "from manim import *\n"
        "from pkg import *\n"
        "from pkg.inner import *\n"
        "from not_here import thing\n"
        "def f():\n"
        "    from . import z\n"},
       {"pkg/__init__.py", "from . import inner\nfrom .inner import *\n"},
       {"pkg/inner.py", "from . import sibling\nfrom .. import up\nfrom ... import z\n"}});
  const auto document = coverage_json(project);
  const auto& top = file_entry(document, "top.py");
  EXPECT_EQ(count(top, "unresolved_relative_imports"), 3u);
  // There are six star imports. Those from manim, pkg and pkg.inner resolve, which leaves the ones
  // from `.`, manim.animation and numpy.
  EXPECT_EQ(count(top, "unresolved_star_imports"), 3u);
  const auto& package = file_entry(document, "pkg/__init__.py");
  EXPECT_EQ(count(package, "unresolved_relative_imports"), 0u);
  EXPECT_EQ(count(package, "unresolved_star_imports"), 0u);
  const auto& inner = file_entry(document, "pkg/inner.py");
  // `..` and `...` both lead out of the top package and make up the two. `from . import sibling`
  // is not counted although no such module exists, because `.` does reach `pkg`.
  EXPECT_EQ(count(inner, "unresolved_relative_imports"), 2u);
  EXPECT_EQ(count(top, "unresolved_absolute_imports"), 1u);  // not_here
  // The project's numbers are the sums over its files: 3 + 0 + 2 relative imports and 3 + 0 stars.
  // The star import from numpy adds to the star count only, so `not_here` alone makes up the
  // absolute one.
  const auto& totals = *document.get("project");
  EXPECT_EQ(count(totals, "unresolved_relative_imports"), 5u);
  EXPECT_EQ(count(totals, "unresolved_star_imports"), 3u);
  EXPECT_EQ(count(totals, "unresolved_absolute_imports"), 1u);
}

// Lists the scene names in report order and keeps duplicates, which matters when two files share a
// module name and so both hold a scene of the same full name.
std::vector<std::string> scene_names(const json::Value& document) {
  std::vector<std::string> out;
  for (const auto& scene : *document.get("scenes")->as_array())
    out.push_back(*scene.get("name")->as_string());
  return out;
}

// Manim runs a scene file with the file's own folder first on the search path: a scene base
// class from a module beside the scene is found with the default configuration, and what stays
// unfound is counted.
TEST(IndexCoverage, SceneBaseFromAModuleOfItsOwnFolder) {
  // There is no pyproject.toml and so no source root: the modules are named `Source.AbstractAnim`
  // and `Source.Lesson`, while the import says plain `AbstractAnim`. Only a lookup in the
  // importing file's own folder can join the two.
  const TempProject project(
      {{"Source/AbstractAnim.py",
        "from manim import *\n"
        "class AbstractAnim(Scene):\n"
        "    def title(self):\n"
        "        self.wait(1)\n"},
       {"Source/Lesson.py",
        "from AbstractAnim import AbstractAnim\n"
        "from Missing import Other\n"
        "class Lesson(AbstractAnim):\n"
        "    def construct(self):\n"
        "        self.title()\n"}});
  const auto document = coverage_json(project);
  EXPECT_EQ(scene_names(document),
            (std::vector<std::string>{"Source.AbstractAnim.AbstractAnim", "Source.Lesson.Lesson"}));
  const auto& lesson = file_entry(document, "Source/Lesson.py");
  EXPECT_EQ(count(lesson, "unresolved_calls"), 0u);
  EXPECT_EQ(count(lesson, "unresolved_absolute_imports"), 1u);  // Missing
  EXPECT_EQ(count(*document.get("project"), "scenes_with_unknown_constructor_state"), 0u);
  // The only wait sits in `title`, which Lesson's `construct` calls through the inherited method.
  // It is counted once, although two scene classes have that method.
  EXPECT_EQ(count(*document.get("project"), "plays"), 1u);

  const auto text = run_vesk({"coverage"}, {.cwd = project.root()});
  EXPECT_NE(text.out.find("  unresolved imports: 1 (0 star, 0 relative, 1 absolute)\n"),
            std::string::npos)
      << text.out;
}

// A module file beside a package of its name, and two file names that decode to one text:
// Python imports one of each pair by the name, but every file's scenes are analysed, and every
// report names them as Python does, with the file beside.
TEST(IndexCoverage, EveryFileOfOneModuleNameKeepsItsScenes) {
  const char* scene = "from manim import *\nclass S(Scene):\n    def construct(self):\n"
                      "        self.wait(1)\n";
  // The bytes 0xff and 0xfe are not valid UTF-8, and each decodes to the replacement character
  // U+FFFD, so both files get one module name. A hex escape in C++ swallows every hex digit that
  // follows; here the dot ends it, but a name such as `b\xffa.py` would need a split literal.
  const TempProject project({{"a.py", scene},
                             {"a/__init__.py", scene},
                             {"b\xff.py", scene},
                             {"b\xfe.py", scene},
                             {"user.py", "from a import S\nclass T(S):\n    pass\n"}});
  const auto document = coverage_json(project);
  // The bytes ef bf bd are U+FFFD in UTF-8. Both names of each pair must appear, so four files
  // with the same source give four scenes, and `user.T` comes from the class that inherits from
  // one of them.
  EXPECT_EQ(scene_names(document),
            (std::vector<std::string>{"a.S", "a.S", "b\xef\xbf\xbd.S", "b\xef\xbf\xbd.S",
                                      "user.T"}));
  // The first element spells out its type because a range-for over a braced list has to deduce one
  // element type; the bare lists after it are then converted to that type.
  for (const std::vector<std::string>& command :
       {std::vector<std::string>{"coverage", "."}, {"static-facts", "."}, {"cost", "."}}) {
    const auto r = run_vesk(command, {.cwd = project.root()});
    EXPECT_EQ(r.exit_code, 0) << command.front() << "\n" << r.err;
    EXPECT_NE(r.out.find("a.S"), std::string::npos) << command.front() << "\n" << r.out;
    // Files that share a module name must not be told apart by a `~2` added to the name in a
    // report.
    EXPECT_EQ(r.out.find("~2.S"), std::string::npos) << command.front() << "\n" << r.out;
  }
  // One scene name selects the scenes of both files, and only the path in parentheses tells the
  // two results apart.
  const auto cost = run_vesk({"cost", "--scene", "a.S", "."}, {.cwd = project.root()});
  EXPECT_NE(cost.out.find("scene a.S (a.py)"), std::string::npos) << cost.out;
  EXPECT_NE(cost.out.find("scene a.S (a/__init__.py)"), std::string::npos) << cost.out;
}

// A tree that holds Manim's own package, as Manim's repository does: the knowledge profile
// describes `manim`, the copy is not analysed, and the scenes are.
TEST(IndexCoverage, ATreeThatHoldsManimsPackage) {
  const TempProject project(
      {{"manim/__init__.py",
        "from .scene.scene import *\nfrom .mobject.opengl.opengl_surface import *\n"},
       {"manim/scene/scene.py", "class Scene:\n    def play(self, *a): pass\n"},
       {"manim/mobject/opengl/opengl_surface.py", "class OpenGLSurface:\n    pass\n"},
       {"example_scenes/basic.py",
        "from manim import *\n"
        "from manim.mobject.opengl.opengl_surface import OpenGLSurface\n"
        "class Basic(Scene):\n"
        "    def construct(self):\n"
        "        self.add(Group(OpenGLSurface(lambda u, v: (u, v, 0))))\n"
        "        self.wait(1)\n"}});
  const auto document = coverage_json(project);
  // The copy defines a class called `Scene` as well, but neither it nor anything else under
  // `manim/` may show up as a scene.
  EXPECT_EQ(scene_names(document), (std::vector<std::string>{"example_scenes.basic.Basic"}));
  EXPECT_EQ(strings(*document.get("project")->get("profile_modules")),
            (std::vector<std::string>{"manim", "manim.mobject.opengl.opengl_surface",
                                      "manim.scene.scene"}));
  // JSON lists each of the three modules by its full name, while the text gives their number and
  // only the top package in parentheses.
  const auto text = run_vesk({"coverage"}, {.cwd = project.root()});
  EXPECT_NE(text.out.find("  project modules the knowledge profile stands in for: 3 (manim)\n"),
            std::string::npos)
      << text.out;
  // The scene uses a class whose module exists in the tree and is left to the profile. MLC126 must
  // stay silent under both renderers, even with the lowest confidence let through. The cache is
  // off so that no run can answer from the results of another.
  for (const char* renderer : {"cairo", "opengl"}) {
    const auto check = run_vesk({"check", "--select", "MLC", "--min-confidence", "low",
                                 "--renderer", renderer, "--format", "concise", "--no-cache"},
                                {.cwd = project.root()});
    EXPECT_EQ(check.out.find("MLC126"), std::string::npos) << renderer << "\n" << check.out;
  }
}

TEST(IndexCoverage, CalleeResolution) {
  // Each line is a different kind of callee: a name that is bound nowhere, the result of a call,
  // an attribute of an imported module, a class from a star import, and methods on a variable
  // whose class is known.
  const TempProject project({{"scene.py",
                              "import numpy as np\n"
                              "from manim import *\n"
                              "foo()\n"
                              "f()()\n"
                              "np.array([1, 2])\n"
                              "c = Circle()\n"
                              "c.shift(UP)\n"
                              "c.frobnicate()\n"
                              "foo()\n"}});
  const auto document = coverage_json(project);
  const auto& file = file_entry(document, "scene.py");
  // `f()()` is two calls, the inner one to `f` and the outer one to whatever it returns, so the
  // eight statements that follow from this source are foo, f, the outer call, np.array, Circle,
  // shift, frobnicate and foo again.
  EXPECT_EQ(count(file, "calls"), 8u);
  // The outer call of `f()()` has no name and is filed under `<dynamic>`. `np.array` is not here,
  // although numpy is no part of the project. Neither is `c.frobnicate()`: its class is known, so
  // it goes to the list of APIs that the profile lacks.
  EXPECT_EQ(call_names(file),
            (std::map<std::string, std::uint64_t>{{"<dynamic>", 1}, {"f", 1}, {"foo", 2}}));
  EXPECT_EQ(strings(*file.get("apis_not_in_profile")),
            std::vector<std::string>{"manim.mobject.geometry.arc.Circle.frobnicate"});
  const auto& top = *document.get("project")->get("top_unresolved_call_names")->as_array();
  // The size check has to stop the test, because the lines below index into the array. The highest
  // count comes first, so `foo` with 2 leads; `<dynamic>` and `f` both have 1, and `<` sorts
  // before `f`.
  ASSERT_EQ(top.size(), 3u);
  EXPECT_EQ(*top[0].get("name")->as_string(), "foo");
  EXPECT_EQ(*top[0].get("count")->as_unsigned(), 2u);
  EXPECT_EQ(*top[1].get("name")->as_string(), "<dynamic>");
}

TEST(IndexCoverage, HelperMethodsOfAProjectBaseScene) {
  const char* scenes =
      "from base import Base\n"
      "class Intro(Base):\n"
      "    def construct(self):\n"
      "        self.fade_all()\n";
  {
    // `Intro` does not define `fade_all` itself, so the call must find it in the base class of
    // another file before the search gets to Manim's Scene.
    const TempProject project(
        {{"base.py", "from manim import *\nclass Base(Scene):\n    def fade_all(self): pass\n"},
         {"scenes.py", scenes}});
    const auto document = coverage_json(project);
    const auto& file = file_entry(document, "scenes.py");
    EXPECT_EQ(count(file, "unresolved_calls"), 0u);
    EXPECT_TRUE(strings(*file.get("apis_not_in_profile")).empty());
  }
  {
    // Without the helper the call can only reach the Manim base class, which lacks it.
    const TempProject project({{"base.py", "from manim import *\nclass Base(Scene):\n    pass\n"},
                               {"scenes.py", scenes}});
    const auto document = coverage_json(project);
    const auto& file = file_entry(document, "scenes.py");
    // The method is reported under the module where Manim defines Scene, not under the `manim`
    // name that the star import used.
    EXPECT_EQ(strings(*file.get("apis_not_in_profile")),
              std::vector<std::string>{"manim.scene.scene.Scene.fade_all"});
  }
}

TEST(IndexCoverage, SameSourcesSameReport) {
  // `a.py` and `b.py` star-import each other, so the lookup of names must come to an end on a
  // cycle. `helper` and `q` add unresolved names with equal counts, whose order in the report must
  // not vary either.
  const TempProject project(
      {{"a.py",
        "from b import *\nfrom manim import *\nclass S(Base):\n    def construct(self):\n"
        "        self.play(Create(Circle()))\n        helper(x)\n"},
       {"b.py", "from a import *\nfrom manim import *\nclass Base(Scene): pass\n"},
       {"c.py", "import a\na.S().construct()\nq()\n"}});
  const auto first = run_vesk({"coverage", "--format", "json"}, {.cwd = project.root()});
  // Each pass is a new run compared byte for byte with the first, so an order that changes from
  // run to run shows up as a difference.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(run_vesk({"coverage", "--format", "json"}, {.cwd = project.root()}).out, first.out);
  }
}

}  // namespace
