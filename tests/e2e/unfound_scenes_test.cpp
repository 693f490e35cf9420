// The hint that names classes which may be scenes the analysis did not see, for `check` and
// `cost` alike: which classes it names, how it names many, and that it changes neither standard
// output nor the exit code, cached or not.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/e2e.hpp"

namespace {

using vesk::testing::Expect;
using vesk::testing::expect_run;
using vesk::testing::run_vesk;
using vesk::testing::RunOptions;
using vesk::testing::TempProject;

using Files = std::vector<std::pair<std::string, std::string>>;

const std::string kCheckNext =
    "for a base class in a project file not checked, name the folder that holds both files "
    "(vesk check <folder>)";

std::string cost_next(const std::string& scene) {
  return "for a base class in a project file not named, `cost` takes one path: name the folder "
         "that holds both files and pick the scene (vesk cost <folder> --scene " +
         scene + ")";
}

const std::string kManimZoomed =
    "a scene on a Manim class the analysis does not describe (`ZoomedScene`) is not analysed";
const std::string kLibrary =
    "a scene on a class of another library, such as a slide deck's, is not analysed";

// The reason for project modules that no search folder reaches, `where` they are, with the
// `source-roots` setting written as `roots`.
std::string unreached(const std::string& where, const std::string& roots) {
  return "for a base class in a project module that is in no source root (" + where +
         "), set `source-roots = [" + roots + "]` in `[tool.vesk]`";
}

// The reason for project modules of one name that several folders hold, `where`.
std::string clash(const std::string& where) {
  return "for a base class in a project module whose name several folders hold (" + where +
         "), the names clash: no one `source-roots` setting finds them all, as the first root "
         "that holds the name wins";
}

// The reason for project modules imported in another case, `where`.
std::string miscased(const std::string& where) {
  return "for a base class in a project module imported in another case than the project names "
         "it (" +
         where +
         "), the case differs, and no Linux file system finds it: import it as the project names "
         "it";
}

// A project module's scene base, `BaseScene`, beside a mobject on a project class.
const std::string kSceneBase =
    "from manim import *\n\n\nclass BaseScene(Scene):\n    def setup(self):\n"
    "        self.title = Text(\"x\")\n\n\nclass Box(VGroup):\n    pass\n";

// A scene on `BaseScene` that `import_line` brings in: `Intro` defines `construct` and plays
// with a zero run time (line 6); `Boxes` is a mobject, on a project class, without one.
std::string on_scene_base(const std::string& import_line) {
  return import_line +
         "\n\n\nclass Intro(BaseScene):\n    def construct(self):\n"
         "        self.play(FadeIn(Circle(), run_time=0))\n\n\nclass Boxes(Box):\n    pass\n";
}

// Scenes in a package of the project that imports itself by its own name, from a folder that is
// no source root.
Files in_own_package(const std::string& folder) {
  return {{folder + "/manim_scenes/__init__.py", ""},
          {folder + "/manim_scenes/common.py", kSceneBase},
          {folder + "/manim_scenes/intro.py", on_scene_base("from manim_scenes.common import *")}};
}
const Files kUnreached = in_own_package("videos");

// A module beside the scenes' folder, not above it.
const Files kBeside = {{"lib/helpers.py", kSceneBase},
                       {"scenes/intro.py", on_scene_base("from helpers import *")}};

// A package under `src`, its scenes in another folder.
const Files kUnderSrc = {{"src/manim_pymunk/__init__.py", kSceneBase},
                         {"examples/balls.py", on_scene_base("from manim_pymunk import *")}};

// Files that are the union of `parts`.
Files joined(const std::vector<Files>& parts) {
  Files out;
  for (const Files& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// A scene on Manim's zoomed scene, by a name that `module_text`, in `module`, re-exports; the
// scene's file `scene_text` ends in `base`, the class's base.
Files reexported(const std::string& module, const std::string& module_text,
                 const std::string& imports, const std::string& base) {
  return {{module, module_text},
          {"scene.py", imports + "\n\n\nclass Zoom(" + base +
                           "):\n    def construct(self):\n        self.wait(1)\n"}};
}

// The hint line naming `classes`, `count` of them in all, with the reasons its kinds of base
// give, in order.
std::string hint(const std::string& classes, std::size_t count,
                 const std::vector<std::string>& reasons) {
  const bool one = count == 1;
  std::string why;
  for (const std::string& reason : reasons) why += (why.empty() ? ": " : "; ") + reason;
  return "vesk: hint: " + classes + " may be " +
         (one ? "a scene on a base class" : "scenes on base classes") +
         " the analysis cannot follow, and " + (one ? "was" : "were") + " not analysed" + why +
         "\n";
}

const std::string kDeck =
    "from manim import *\nfrom manim_slides import Slide\n\n\nclass Deck(Slide):\n"
    "    def construct(self):\n        self.play(Create(Circle()))\n        self.next_slide()\n";

// A class is named only where its ancestry leaves what the analysis sees through a base that is
// neither the profile's nor Python's own, nor a Manim class that is no scene, and it defines
// `construct` (itself or through a project class) or that base may be a project class in a file
// not named. A base reached through a project module's star import is judged where it ends. The
// line says why for each kind of base. The hint is the same uncached and stored, a repeated run
// answered whole from the cache says none, and `cost` names the same classes.
TEST(UnfoundScenes, OnlyAClassThatMayBeASceneTheAnalysisDidNotSeeIsNamed) {
  struct Case {
    std::string name;
    Files files;
    std::string path;   // the one path both commands are given
    std::string named;  // the classes the hint names; empty: no hint
    std::size_t count;
    std::string scene;  // the class `cost` advises to pick; empty: no base in a project file
    std::vector<std::string> others;  // the reasons after the project file's
  };
  // Each defines `construct`: only that its bases are Python's own keeps it out.
  std::string own =
      "from manim import *\nfrom tkinter import *\nimport abc\nimport typing\n"
      "from enum import Enum\nfrom typing import Generic, NamedTuple, TypeVar\n\n"
      "T = TypeVar(\"T\")\n";
  const std::vector<std::string> bases = {"Exception",  "object",  "dict",       "Enum",
                                          "NamedTuple", "abc.ABC", "Generic[T]", "typing.List[int]",
                                          "list[int]",  "Own0"};
  for (std::size_t i = 0; i < bases.size(); ++i) {
    own += "\n\nclass Own" + std::to_string(i) + "(" + bases[i] +
           "):\n    def construct(self):\n        pass\n";
  }
  const std::string base =
      "from manim import *\n\n\nclass BaseScene(Scene):\n    def construct(self):\n"
      "        self.body()\n";
  const std::string parts =
      "from manim import *\nfrom base import BaseScene\nfrom base import *\nfrom toolkit import "
      "Widget\n\n\nclass Intro(BaseScene):\n    def body(self):\n        self.wait(1)\n\n\n"
      "class Outro(OtherScene):\n    def body(self):\n        self.wait(1)\n\n\n"
      "class Panel(Widget):\n    pass\n";
  // Mobjects on Manim classes the profile does not describe, through a project module's star
  // import that leads to Manim's: none is a scene, with `construct` or without.
  const Files shapes = {
      {"pkg/__init__.py", ""},
      {"pkg/helpers.py", "from manim import *\n\n\ndef shade(m):\n    return m\n"},
      {"pkg/shapes.py",
       "from manim import *\nfrom .helpers import *\n\n\nclass Row(VDict):\n    pass\n\n\n"
       "class Bend(CurvedArrow):\n    def construct(self):\n        pass\n"},
      {"pkg/charts.py",
       "from .helpers import *\nfrom .helpers import BarChart as Chart\n\n\n"
       "class Bars(BarChart):\n    pass\n\n\nclass Other(Chart):\n    pass\n"}};
  // Scenes on Manim's zoomed scene, by the name the star import binds, by module and through
  // the package: named where they define `construct`, themselves or through a project class,
  // with their reason; `Base` defines none.
  const std::string zoomed =
      "from manim import *\n\n\nclass Base(ZoomedScene):\n    pass\n\n\n"
      "class Closer(Base):\n    def construct(self):\n        self.wait(1)\n\n\n"
      "class Zoom(ZoomedScene):\n    def construct(self):\n        self.wait(1)\n";
  // A deck, scenes on Manim classes the profile describes and does not, reached through star
  // imports of project modules, and a base in a file not named where only `main.py` is.
  const Files kinds = {
      {"pkg/__init__.py", ""},
      {"pkg/helpers.py", "from manim import *\n"},
      {"pkg/deck.py", kDeck},
      {"pkg/zoom.py",
       "from .helpers import *\n\n\nclass Closer(ThreeDScene):\n    def construct(self):\n"
       "        pass\n\n\nclass Far(ZoomedScene):\n    def construct(self):\n        pass\n\n\n"
       "class Near(SpecialThreeDScene):\n    pass\n"},
      {"pkg/main.py",
       "from manim import *\nfrom .deck import Deck\nfrom .zoom import *\n\n\n"
       "class Plane(LinearTransformationScene):\n    def construct(self):\n        pass\n\n\n"
       "class Talk(Deck):\n    pass\n\n\nclass Wide(Near):\n    def construct(self):\n"
       "        pass\n"}};
  const std::vector<Case> cases = {
      {"Python's own bases",
       {{"own.py", own},
        {"gui.py",
         "from tkinter import *\n\n\nclass App(Frame):\n    def construct(self):\n"
         "        pass\n"}},
       ".",
       "",
       0,
       "",
       {}},
      {"library classes without construct",
       {{"window.py",
         "import pyglet\nfrom moderngl import Context\n\n\nclass Window(pyglet.window.Window):\n"
         "    def on_draw(self):\n        pass\n\n\nclass Gl(Context):\n    pass\n"}},
       ".",
       "",
       0,
       "",
       {}},
      {"a deck, and a class on it that inherits its construct",
       {{"slides/deck.py", kDeck},
        {"slides/more.py", "from slides.deck import Deck\n\n\nclass More(Deck):\n    pass\n"}},
       ".",
       "`Deck` (slides/deck.py:5), `More` (slides/more.py:4)",
       2,
       "",
       {kLibrary}},
      // `Intro` and `Outro` rest on a file beside theirs, by name and by a star import; nothing
      // on disk defines `toolkit`.
      {"base classes in a file not named",
       {{"base.py", base}, {"parts.py", parts}},
       "parts.py",
       "`Intro` (parts.py:7), `Outro` (parts.py:12)",
       2,
       "Intro",
       {}},
      {"a base class through a relative import of a file not named",
       {{"pkg/__init__.py", ""},
        {"pkg/base.py", base},
        {"pkg/part.py",
         "from .base import BaseScene\n\n\nclass Part(BaseScene):\n    def body(self):\n"
         "        pass\n"}},
       "pkg/part.py",
       "`Part` (pkg/part.py:4)",
       1,
       "Part",
       {}},
      {"mobjects through a project star import, the folder named", shapes, "pkg", "", 0, "", {}},
      {"mobjects through a project star import, the file named",
       shapes,
       "pkg/shapes.py",
       "",
       0,
       "",
       {}},
      {"scenes on a Manim class the profile does not describe",
       {{"zoom.py", zoomed},
        {"named.py",
         "import manim\nfrom manim.scene.zoomed_scene import ZoomedScene as Zs\n\n\n"
         "class Far(Zs):\n    def construct(self):\n        pass\n\n\n"
         "class Near(manim.ZoomedScene):\n    def construct(self):\n        pass\n\n\n"
         "class Row(manim.VDict):\n    def construct(self):\n        pass\n"}},
       ".",
       "`Far` (named.py:5), `Near` (named.py:10), `Closer` (zoom.py:8), `Zoom` (zoom.py:13)",
       4,
       "",
       {kManimZoomed}},
      // Through a module not named, a base may be its class: then that is the reason.
      {"each kind of base, the file named",
       kinds,
       "pkg/main.py",
       "`Plane` (pkg/main.py:6), `Talk` (pkg/main.py:11), `Wide` (pkg/main.py:15)",
       3,
       "Talk",
       {"a scene on a Manim class the analysis does not describe (`LinearTransformationScene`) "
        "is not analysed"}},
      {"each kind of base, the folder named",
       kinds,
       "pkg",
       "`Deck` (pkg/deck.py:5), `Plane` (pkg/main.py:6), `Talk` (pkg/main.py:11), `Wide` "
       "(pkg/main.py:15), `Far` (pkg/zoom.py:9)",
       5,
       "",
       {"a scene on a Manim class the analysis does not describe (`LinearTransformationScene`, "
        "`SpecialThreeDScene`, `ZoomedScene`) is not analysed",
        kLibrary}},
      // A module of the project that neither the file's folder nor a source root holds is the
      // project's, with the setting that finds it; the mobject stays unnamed.
      {"a project module no source root reaches, the folder named",
       kUnreached,
       ".",
       "`Intro` (videos/manim_scenes/intro.py:4)",
       1,
       "",
       {unreached("`manim_scenes` in `videos`", "\"videos\", \".\"")}},
      {"a project module no source root reaches, the file named",
       kUnreached,
       "videos/manim_scenes/intro.py",
       "`Intro` (videos/manim_scenes/intro.py:4)",
       1,
       "",
       {unreached("`manim_scenes` in `videos`", "\"videos\", \".\"")}},
      // Not above the scene's file: the files named hold it, wherever they lie.
      {"a project module beside the scenes' folder",
       kBeside,
       ".",
       "`Intro` (scenes/intro.py:4)",
       1,
       "",
       {unreached("`helpers` in `lib`", "\"lib\", \".\"")}},
      {"a project package under `src`",
       kUnderSrc,
       ".",
       "`Intro` (examples/balls.py:4)",
       1,
       "",
       {unreached("`manim_pymunk` in `src`", "\"src\", \".\"")}},
      // The first root that holds a name names its module, so no setting finds both packages;
      // one that only one folder holds still gets its setting.
      {"one package name in two folders",
       joined({in_own_package("rollandgarro"), in_own_package("tennis")}),
       ".",
       "`Intro` (rollandgarro/manim_scenes/intro.py:4), `Intro` (tennis/manim_scenes/intro.py:4)",
       2,
       "",
       {clash("`manim_scenes` in `rollandgarro` and `tennis`")}},
      {"one package name in three folders, the file named",
       joined({in_own_package("a"), in_own_package("b"), in_own_package("c"), kBeside}),
       "b/manim_scenes/intro.py",
       "`Intro` (b/manim_scenes/intro.py:4)",
       1,
       "",
       {unreached("`manim_scenes` in `b`", "\"b\", \".\"")}},
      {"one package name in three folders, beside a module one folder holds",
       joined({in_own_package("a"), in_own_package("b"), in_own_package("c"), kBeside}),
       ".",
       "`Intro` (a/manim_scenes/intro.py:4), `Intro` (b/manim_scenes/intro.py:4), `Intro` "
       "(c/manim_scenes/intro.py:4), `Intro` (scenes/intro.py:4)",
       4,
       "",
       {unreached("`helpers` in `lib`", "\"lib\", \".\""),
        clash("`manim_scenes` in `a`, `b` and `c`")}},
      {"a module folder in another case",
       {{"Core/__init__.py", kSceneBase},
        {"scene.py", on_scene_base("import core\nfrom core import BaseScene")}},
       ".",
       "`Intro` (scene.py:5)",
       1,
       "",
       {miscased("`core` for `Core` in `.`")}},
      {"a module file in another case, by its attribute",
       {{"lib/Shapes.py", kSceneBase},
        {"scene.py",
         "import shapes\n\n\nclass Intro(shapes.BaseScene):\n    def construct(self):\n"
         "        pass\n"}},
       ".",
       "`Intro` (scene.py:4)",
       1,
       "",
       {miscased("`shapes` for `Shapes` in `lib`")}},
      // `Base` is bound by no star import where `__all__` leaves it out and Manim's binds no such
      // name: the class statement raises NameError, and so does its subclass's module. Where
      // another star import may bind it, the class is named.
      {"a base that a star import's `__all__` leaves out",
       {{"helpers.py",
         "from manim import *\n\n__all__ = [\"helper\"]\n\n\ndef helper():\n    pass\n\n\n"
         "class Base(Scene):\n    pass\n"},
        {"scene.py",
         "from helpers import *\n\n\nclass S(Base):\n    def construct(self):\n"
         "        self.wait(1)\n"},
        {"manim_too.py",
         "from manim import *\nfrom helpers import *\n\n\nclass U(Base):\n"
         "    def construct(self):\n        self.wait(1)\n"},
        {"more.py",
         "from scene import S\n\n\nclass T(S):\n    def construct(self):\n        pass\n"}},
       ".",
       "",
       0,
       "",
       {}},
      {"a base that `__all__` may list later",
       {{"helpers.py",
         "from manim import *\n\n__all__ = [\"helper\"]\n__all__.append(\"Base\")\n\n\n"
         "def helper():\n    pass\n\n\nclass Base(Scene):\n    pass\n"},
        {"scene.py",
         "from manim import *\nfrom helpers import *\n\n\nclass S(Base):\n"
         "    def construct(self):\n        self.wait(1)\n"}},
       ".",
       "`S` (scene.py:5)",
       1,
       "",
       {}},
      {"a base that a star import's `__all__` leaves out, beside another library's",
       {{"helpers.py",
         "from manim import *\n\n__all__ = [\"helper\"]\n\n\ndef helper():\n    pass\n\n\n"
         "class Base(Scene):\n    pass\n"},
        {"scene.py",
         "from helpers import *\nfrom toolkit import *\n\n\nclass S(Base):\n"
         "    def construct(self):\n        self.wait(1)\n"}},
       ".",
       "`S` (scene.py:5)",
       1,
       "",
       {kLibrary}},
      // Manim's zoomed scene re-exported by a project module: the reason is Manim's, as for a
      // direct import.
      {"a re-export listed by `__all__`",
       reexported("common.py", "from manim import ZoomedScene\n\n__all__ = [\"ZoomedScene\"]\n",
                  "from common import *", "ZoomedScene"),
       ".",
       "`Zoom` (scene.py:4)",
       1,
       "",
       {kManimZoomed}},
      {"a re-export listed by a package's `__all__`",
       reexported("pkg/__init__.py",
                  "from manim import ZoomedScene\n\n__all__ = [\"ZoomedScene\"]\n",
                  "from pkg import *", "ZoomedScene"),
       ".",
       "`Zoom` (scene.py:4)",
       1,
       "",
       {kManimZoomed}},
      {"a re-export without `__all__`, by a star import",
       reexported("plain.py", "from manim import ZoomedScene\n", "from plain import *",
                  "ZoomedScene"),
       ".",
       "`Zoom` (scene.py:4)",
       1,
       "",
       {kManimZoomed}},
      {"a re-export without `__all__`, by name",
       reexported("plain.py", "from manim import ZoomedScene\n", "from plain import ZoomedScene",
                  "ZoomedScene"),
       ".",
       "`Zoom` (scene.py:4)",
       1,
       "",
       {kManimZoomed}},
      {"an assignment of Manim's name, by a star import",
       reexported("alias.py", "from manim import *\n\nBase = ZoomedScene\n", "from alias import *",
                  "Base"),
       ".",
       "`Zoom` (scene.py:4)",
       1,
       "",
       {kManimZoomed}},
      {"an assignment of Manim's name, through the module",
       reexported("alias.py", "import manim\n\nBase = manim.ZoomedScene\n", "import alias",
                  "alias.Base"),
       ".",
       "`Zoom` (scene.py:4)",
       1,
       "",
       {kManimZoomed}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempProject project;
    for (const auto& [path, text] : c.files) project.write(path, text);
    const RunOptions cwd{.cwd = project.root()};
    const auto reasons = [&](const std::string& next) {
      std::vector<std::string> out;
      if (!c.scene.empty()) out.push_back(next);
      out.insert(out.end(), c.others.begin(), c.others.end());
      return out;
    };
    const std::string checked = c.named.empty() ? "" : hint(c.named, c.count, reasons(kCheckNext));
    expect_run(run_vesk({"check", "--no-cache", c.path}, cwd), {"", checked, 0});
    expect_run(run_vesk({"check", c.path}, cwd), {"", checked, 0});
    expect_run(run_vesk({"check", c.path}, cwd), {"", "", 0});
    const auto cost = run_vesk({"cost", c.path}, cwd);
    EXPECT_EQ(cost.exit_code, 0);
    EXPECT_EQ(cost.err, c.named.empty() ? "" : hint(c.named, c.count, reasons(cost_next(c.scene))));
  }
}

// The setting the hint names for a project module that no search folder reaches is the one that
// finds it: with it, the scene is found and analysed (its zero run time reported) and the hint
// is gone. A new root comes before the configured root that holds it; after it, the same roots
// leave the scene unfound.
TEST(UnfoundScenes, TheSourceRootsTheHintNamesFindTheScene) {
  struct Case {
    Files files;
    std::string file;        // the scene's file
    std::string where;       // the module and its folder, as the hint names them
    std::string configured;  // the `source-roots` setting; empty: none
    std::string named;       // the setting the hint names
    std::string misordered;  // the same roots in an order that does not find the scene
  };
  const std::vector<Case> cases = {
      {kUnreached, "videos/manim_scenes/intro.py", "`manim_scenes` in `videos`", "",
       "\"videos\", \".\"", "\".\", \"videos\""},
      {in_own_package("src/videos"), "src/videos/manim_scenes/intro.py",
       "`manim_scenes` in `src/videos`", "\"src\", \".\"", "\"src/videos\", \"src\", \".\"",
       "\"src\", \"src/videos\", \".\""},
      {kBeside, "scenes/intro.py", "`helpers` in `lib`", "", "\"lib\", \".\"", "\".\", \"lib\""},
      {kUnderSrc, "examples/balls.py", "`manim_pymunk` in `src`", "", "\"src\", \".\"",
       "\".\", \"src\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    TempProject project;
    for (const auto& [path, text] : c.files) project.write(path, text);
    const auto set_roots = [&](const std::string& roots) {
      project.write("pyproject.toml", "[tool.vesk]\nsource-roots = [" + roots + "]\n");
    };
    if (!c.configured.empty()) set_roots(c.configured);
    const RunOptions cwd{.cwd = project.root()};
    expect_run(run_vesk({"check", "--no-cache", "."}, cwd),
               {"", hint("`Intro` (" + c.file + ":4)", 1, {unreached(c.where, c.named)}), 0});
    set_roots(c.named);
    const auto found = run_vesk({"check", "--no-cache", "."}, cwd);
    EXPECT_EQ(found.exit_code, 1);
    EXPECT_EQ(found.err, "");
    EXPECT_NE(found.out.find(c.file + ":6:"), std::string::npos) << found.out;
    EXPECT_NE(found.out.find("MLC104"), std::string::npos) << found.out;
    set_roots(c.misordered);
    const auto unfound = run_vesk({"check", "--no-cache", "."}, cwd);
    EXPECT_EQ(unfound.exit_code, 0);
    EXPECT_EQ(unfound.out, "");
  }
}

// With both folders as source roots, the first gives the package its name: a scene whose base
// only the other's package defines, imported by a star import or by name, is not found, and
// the hint says the names clash. The scene of the first is analysed.
TEST(UnfoundScenes, OnePackageNameInTwoSourceRootsClashes) {
  for (const std::string import_line :
       {"from manim_scenes.common import *",
        "from manim import *\nfrom manim_scenes.common import TennisScene"}) {
    SCOPED_TRACE(import_line);
    TempProject project;
    for (const auto& [path, text] : in_own_package("rollandgarro")) project.write(path, text);
    std::string base = kSceneBase;
    base.replace(base.find("BaseScene"), 9, "TennisScene");
    std::string scene = on_scene_base(import_line);
    scene.replace(scene.find("BaseScene"), 9, "TennisScene");
    project.write("tennis/manim_scenes/__init__.py", "");
    project.write("tennis/manim_scenes/common.py", base);
    project.write("tennis/manim_scenes/intro.py", scene);
    project.write("pyproject.toml",
                  "[tool.vesk]\nsource-roots = [\"rollandgarro\", \"tennis\", \".\"]\n");
    const auto run = run_vesk({"check", "--no-cache", "."}, {.cwd = project.root()});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.out.find("rollandgarro/manim_scenes/intro.py:6:"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("tennis/"), std::string::npos) << run.out;
    const std::string line = import_line.find('\n') == std::string::npos ? "4" : "5";
    EXPECT_EQ(run.err, hint("`Intro` (tennis/manim_scenes/intro.py:" + line + ")", 1,
                            {clash("`manim_scenes` in `rollandgarro` and `tennis`")}));
  }
}

// Decks beside Manim's scenes are named whether or not scenes were found, on one line that
// names five and says how many in all; standard output and the exit code are those of the
// project without them, cached or not, for `check` and `cost` alike; the first cached run says
// it, and the later ones, answered whole from the cache in any format, do not. A scene argument
// that picks a found scene leaves the hint out.
TEST(UnfoundScenes, ManyDecksBesideScenesAreCountedOnOneLine) {
  std::string decks = "from manim import *\nfrom manim_slides import Slide\n";
  for (int i = 0; i < 200; ++i) {
    const std::string number = std::to_string(1000 + i).substr(1);
    decks += "\n\nclass Deck" + number +
             "(Slide):\n    def construct(self):\n        self.play(FadeIn(Square()))\n";
  }
  const std::string intro =
      "from manim import *\n\n\nclass Intro(Scene):\n    def construct(self):\n"
      "        self.play(Create(Circle()), run_time=0)\n";
  const std::string named =
      "`Deck000` (decks.py:5), `Deck001` (decks.py:10), `Deck002` (decks.py:15), `Deck003` "
      "(decks.py:20), `Deck004` (decks.py:25) and 195 more (200 classes in all)";
  TempProject alone({{"intro.py", intro}});
  TempProject beside({{"intro.py", intro}, {"decks.py", decks}});
  const RunOptions in_alone{.cwd = alone.root()};
  const RunOptions in_beside{.cwd = beside.root()};
  bool stored = false;
  for (const std::string format : {"concise", "json"}) {
    SCOPED_TRACE(format);
    const auto expected = run_vesk({"check", "--no-cache", "--format", format}, in_alone);
    ASSERT_EQ(expected.exit_code, 1);
    ASSERT_NE(expected.out, "");
    ASSERT_EQ(expected.err, "");
    expect_run(run_vesk({"check", "--no-cache", "--format", format}, in_beside),
               {expected.out, hint(named, 200, {kLibrary}), 1});
    for (int run = 0; run < 2; ++run) {
      expect_run(run_vesk({"check", "--format", format}, in_beside),
                 {expected.out, stored ? "" : hint(named, 200, {kLibrary}), 1});
      stored = true;
    }
  }
  const auto cost = run_vesk({"cost", "."}, in_alone);
  ASSERT_EQ(cost.exit_code, 0);
  expect_run(run_vesk({"cost", "."}, in_beside), {cost.out, hint(named, 200, {kLibrary}), 0});
  const auto picked = run_vesk({"cost", ".", "--scene", "Intro"}, in_alone);
  expect_run(run_vesk({"cost", ".", "--scene", "Intro"}, in_beside), {picked.out, "", 0});
}

// Whether a base may be a project class in a file not named depends on the files beside the
// ones checked: a stored result rests on them too, so the run after one appears or goes
// analyses again and says the hint as it now stands.
TEST(UnfoundScenes, AModuleFileThatAppearsBesideTheCheckedFileIsSeenFromTheCache) {
  TempProject project({{"intro.py",
                        "from toolkit import Base\n\n\nclass Intro(Base):\n"
                        "    def body(self):\n        pass\n"}});
  const RunOptions cwd{.cwd = project.root()};
  for (int run = 0; run < 2; ++run) expect_run(run_vesk({"check", "intro.py"}, cwd), {"", "", 0});
  project.write("toolkit.py", "class Base:\n    pass\n");
  const std::string named = hint("`Intro` (intro.py:4)", 1, {kCheckNext});
  expect_run(run_vesk({"check", "intro.py"}, cwd), {"", named, 0});
  expect_run(run_vesk({"check", "intro.py"}, cwd), {"", "", 0});
  expect_run(run_vesk({"check", "--no-cache", "intro.py"}, cwd), {"", named, 0});
  std::filesystem::remove(project.path("toolkit.py"));
  project.write("toolkit/__init__.py", "");
  expect_run(run_vesk({"check", "intro.py"}, cwd), {"", named, 0});
  std::filesystem::remove_all(project.path("toolkit"));
  for (int run = 0; run < 2; ++run) expect_run(run_vesk({"check", "intro.py"}, cwd), {"", "", 0});
}

// A folder above the checked file that comes to hold the module is seen by the next cached run,
// as a file beside it is.
TEST(UnfoundScenes, AModuleFolderThatAppearsAboveTheCheckedFileIsSeenFromTheCache) {
  TempProject project({{"a/b/intro.py",
                        "from toolkit import Base\n\n\nclass Intro(Base):\n"
                        "    def construct(self):\n        pass\n"}});
  const RunOptions cwd{.cwd = project.root()};
  const std::string named = "`Intro` (a/b/intro.py:4)";
  expect_run(run_vesk({"check", "."}, cwd), {"", hint(named, 1, {kLibrary}), 0});
  expect_run(run_vesk({"check", "."}, cwd), {"", "", 0});
  project.write("a/toolkit/__init__.py", "");
  expect_run(run_vesk({"check", "."}, cwd),
             {"", hint(named, 1, {unreached("`toolkit` in `a`", "\"a\", \".\"")}), 0});
}

}  // namespace
