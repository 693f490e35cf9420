// Building the project index: module table, iterations, exports, classes, ancestry, functions.

#include <gtest/gtest.h>

#include "frontend/index/search_folders.hpp"
#include "support/index.hpp"

namespace {

using namespace vesk;
using frontend::TextSet;
using frontend::index::BaseRef;
using frontend::index::ClassKind;
using frontend::index::ModuleRecord;
using frontend::names::Binding;
using vesk::testing::analyze;
using vesk::testing::Files;

// The name under which Scene is indexed, whichever way a module imports it: a base written
// manim.Scene and one that came in through a star import both end up as this text, so expectations
// on bases and ancestors compare with it.
constexpr const char* kScene = "manim.scene.scene.Scene";

// With no files, both results must equal their default-constructed values, so nothing the analysis
// seeds for itself, such as facts about manim, may leak into the index or the name resolution.
TEST(ProjectIndex, EmptyProject) {
  const auto project = analyze({});
  EXPECT_EQ(project.index, frontend::index::ProjectIndex{});
  EXPECT_EQ(project.names, frontend::names::NameResolution{});
}

TEST(ProjectIndex, ModuleTableAndCollisions) {
  // A file's id is its position in this list, and later expectations use the ids as bare numbers:
  // a/b.py is 0, a/b/__init__.py is 1, .hidden.py is 2 and broken.py is 3. Reordering the list
  // changes what they check.
  const auto project = analyze({{"a/b.py", "x = 1\nclass S(Scene): pass\n"},
                                {"a/b/__init__.py", "from manim import Scene\ny = 1\n"},
                                {".hidden.py", "z = 1\n"},
                                {"broken.py", "def (:\n"}});
  EXPECT_EQ(project.index.module_paths.size(), 3u);  // the file that did not parse has none
  // As Python's import finds it, the package defines the module; the module file beside it is
  // still a module, under a name that no import can write.
  EXPECT_EQ(project.index.module_paths.at(1), (ModuleRecord{"a.b", true}));
  // The suffix keeps the shadowed file addressable. File 0 would also be a.b, but file 1 holds
  // that name, so it becomes a.b~2. Since ~ cannot stand in a Python identifier, no import
  // statement can reach it by accident.
  EXPECT_EQ(project.index.module_paths.at(0), (ModuleRecord{"a.b~2", false}));
  // This set holds more than the modules with a file: "a" is here because it is the parent of a.b,
  // though no a/__init__.py exists. The hidden file appears without its leading dot, while the
  // modules table below keys it with the dot.
  EXPECT_EQ(project.index.module_names, (TextSet{"", "a", "a.b", "a.b~2", "hidden"}));
  EXPECT_EQ(project.module("a.b").file, 1u);
  EXPECT_TRUE(project.module("a.b").bindings.contains("y"));
  EXPECT_TRUE(project.module("a.b").is_package);
  EXPECT_EQ(project.module("a.b~2").file, 0u);
  // Each of the two files binds a different name, y in the package and x in the module file, so
  // these lookups show that the records were not merged or swapped.
  EXPECT_TRUE(project.module("a.b~2").bindings.contains("x"));
  EXPECT_TRUE(project.index.modules.contains(".hidden"));
}

// Which of the files of one module name an import finds, and that every file stays a module.
TEST(ProjectIndex, FilesOfOneModuleName) {
  // One set of files whose paths compete for a module name. The roots are passed on in search
  // order, and modules lists the name each file must get, keyed by file id.
  struct Case {
    const char* what;
    Files files;
    std::vector<std::string> roots;
    std::vector<std::pair<source::FileId, std::string>> modules;  // file -> its module
  };
  // In the second case src is a root listed before ".", so src/a.py is also plain "a" and wins
  // although it comes later in the file list. In the third, files 0 and 1 decode alike; file 2
  // already owns the ~2 name by its own path, so file 1 has to skip to ~3.
  const Case cases[] = {
      {"a package before a module file of its folder, whatever the order",
       {{"a/__init__.py", "A = 1\n"}, {"a.py", "A = 2\n"}},
       {"."},
       {{0, "a"}, {1, "a~2"}}},
      {"the first source root before the later ones",
       {{"a.py", "A = 1\n"}, {"src/a.py", "A = 2\n"}},
       {"src", "."},
       {{1, "a"}, {0, "a~2"}}},
      {"two names that decode to the same text: the first file, then the next free name",
       {{"\xff.py", "A = 1\n"}, {"\xfe.py", "A = 2\n"}, {"\xef\xbf\xbd~2.py", "A = 3\n"}},
       {"."},
       {{0, "\xef\xbf\xbd"}, {2, "\xef\xbf\xbd~2"}, {1, "\xef\xbf\xbd~3"}}},
  };
  // Both directions are checked, from file to name and from name to file, because the index keeps
  // them in separate tables that have to agree.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto project = analyze(c.files, c.roots);
    for (const auto& [file, name] : c.modules) {
      EXPECT_EQ(project.index.module_paths.at(file).name, name);
      EXPECT_EQ(project.module(name).file, file);
    }
  }
}

// A scene file finds the modules of its own folder first, as Manim puts the folder first on the
// search path; then the source roots.
TEST(ProjectIndex, ImportsSearchTheModulesOwnFolderFirst) {
  const auto project = analyze({
      {"Source/AbstractAnim.py", "from manim import *\nclass AbstractAnim(Scene): pass\n"},
      {"Source/Lesson.py",
       "from AbstractAnim import AbstractAnim\nimport helpers.text as t\nimport common\n"
       "class Lesson(AbstractAnim):\n    def construct(self): pass\n"},
      {"Source/helpers/text.py", "X = 1\n"},
      {"common.py", "Y = 1\n"},
      {"AbstractAnim.py", "class AbstractAnim: pass\n"},
  });
  // Two files offer AbstractAnim, one beside the lesson and one at the root. Only the one beside
  // it derives from Scene, so the wrong choice would also take Lesson out of the scene classes
  // checked further down.
  EXPECT_EQ(project.binding("Source.Lesson", "AbstractAnim"),
            Binding::class_("Source.AbstractAnim.AbstractAnim"));
  // The folder is searched for dotted names as well: helpers.text is found as
  // Source/helpers/text.py, and the binding carries the module's full index name, not the text
  // written in the import.
  EXPECT_EQ(project.binding("Source.Lesson", "t"), Binding::module("Source.helpers.text"));
  // Source has no common.py, so the search goes on to the root and finds the module there.
  EXPECT_EQ(project.binding("Source.Lesson", "common"), Binding::module("common"));
  EXPECT_TRUE(project.index.scene_classes.contains("Source.Lesson.Lesson"));
  // A module at a root has no folder of its own before the roots.
  EXPECT_FALSE(project.index.scene_classes.contains("AbstractAnim.AbstractAnim"));
}

// Python 3 has no implicit relative import: a module inside a package finds top-level modules
// in the folder of the scene file its run renders, then at the roots, never in its own folder.
TEST(ProjectIndex, APackageModuleFindsTopLevelModulesFromTheRenderedScenesFolder) {
  // Both import forms are used because they resolve separately: the first binds the module config,
  // the second a name inside it.
  const std::string helpers = "import config\nfrom config import VALUE\n";
  const std::string scene =
      "from manim import *\nfrom pkg.helpers import VALUE\n"
      "class S(Scene):\n    def construct(self): pass\n";
  {
    // pkg/config.py lies beside helpers.py but must not be found. The rendered file is main.py,
    // whose folder is the root, and the root has no config.py. The name therefore stays as
    // written, and VALUE becomes an external name under it.
    const auto project = analyze({{"main.py", scene},
                                  {"pkg/__init__.py", ""},
                                  {"pkg/helpers.py", helpers},
                                  {"pkg/config.py", "VALUE = 1\n"}});
    EXPECT_EQ(project.binding("pkg.helpers", "config"), Binding::module("config"));
    EXPECT_EQ(project.binding("pkg.helpers", "VALUE"), Binding::external("config.VALUE"));
  }
  {
    // VALUE is a function in the root's config.py and a plain value in pkg/config.py, so the kind
    // of the binding tells which of the two files was read.
    const auto project = analyze({{"main.py", scene},
                                  {"config.py", "def VALUE(): pass\n"},
                                  {"pkg/helpers.py", helpers},
                                  {"pkg/config.py", "VALUE = 1\n"}});
    EXPECT_EQ(project.binding("pkg.helpers", "config"), Binding::module("config"));
    EXPECT_EQ(project.binding("pkg.helpers", "VALUE"), Binding::function("config.VALUE"));
  }
  {
    // Rendered itself, the file's own folder comes first.
    const auto project =
        analyze({{"pkg/helpers.py", helpers + "class S:\n    def construct(self): pass\n"},
                 {"pkg/config.py", "VALUE = 1\n"}});
    // No scene file loads helpers here, and the class with a construct method makes helpers the
    // file being rendered. Its folder pkg is then searched first, which turns the same import into
    // pkg.config.
    EXPECT_EQ(project.binding("pkg.helpers", "config"), Binding::module("pkg.config"));
  }
}

// A helper loaded by scene files of two folders finds a module in a place that depends on which
// scene is rendered: the binding is unknown. Where both runs agree it stays known.
TEST(ProjectIndex, AModuleWhoseRunsDisagreeIsUnknown) {
  // Both scene files use this same text, so the two runs differ only in the folder they start
  // from.
  const std::string scene =
      "from manim import *\nfrom shared.base import Base\n"
      "class S(Base):\n    def construct(self): pass\n";
  // The ids used below follow from this order: the scenes are files 0 and 2, and shared/base.py is
  // file 4. Only lessons/a has a style.py, which is what makes the two runs disagree.
  const auto project = analyze({
      {"lessons/a/scene.py", scene},
      {"lessons/a/style.py", "COLOR = 1\n"},
      {"lessons/b/scene.py", scene},
      {"shared/__init__.py", ""},
      {"shared/base.py",
       "from manim import Scene\nimport style\nfrom style import COLOR\nimport numpy\n"
       "class Base(Scene): pass\n"},
  });
  // Rendering lessons/a/scene.py finds lessons.a.style, while rendering lessons/b/scene.py finds
  // no such file in its folder or at the root. Picking either answer would be wrong for the other
  // run.
  EXPECT_EQ(project.binding("shared.base", "style"), Binding::unknown());
  EXPECT_EQ(project.binding("shared.base", "COLOR"), Binding::unknown());
  // No folder holds a numpy module, so both runs give the same answer and the binding survives.
  // Having several runs does not by itself make an import unknown.
  EXPECT_EQ(project.binding("shared.base", "numpy"), Binding::module("numpy"));
  EXPECT_EQ(project.binding("lessons.a.scene", "Base"), Binding::class_("shared.base.Base"));
  // The relation between files and the runs that load them is computed from the finished index, so
  // it can be queried apart from the bindings that were derived with it.
  const auto renders = frontend::index::module_runs(project.sources, project.index);
  // The folders are those of the scene files whose runs load file 4, not the folder of file 4
  // itself, which would be "shared".
  const auto folders = renders.folders_of(4);
  EXPECT_EQ(std::vector<std::string>(folders.begin(), folders.end()),
            (std::vector<std::string>{"lessons.a", "lessons.b"}));
  const auto runs = renders.runs_of(4);
  EXPECT_EQ(std::vector<source::FileId>(runs.begin(), runs.end()),
            (std::vector<source::FileId>{0, 2}));
  // Files 0 and 2 are both rendered files and neither imports the other, so no single run loads
  // both. File 4 is imported by file 0 and therefore shares its run.
  EXPECT_FALSE(renders.share_a_run(0, 2));
  EXPECT_TRUE(renders.share_a_run(0, 4));
}

// A tree that holds Manim's own package: the knowledge profile describes `manim`, so the copy
// is no project module and the scenes resolve their bases through the profile.
TEST(ProjectIndex, ACopyOfManimsPackageIsTheProfiles) {
  const auto project = analyze({
      {"manim/__init__.py", "from .scene.scene import *\n"},
      {"manim/scene/scene.py", "class Scene:\n    def play(self): pass\n"},
      {"manim/mobject/opengl/opengl_surface.py", "class OpenGLSurface: pass\n"},
      {"example_scenes/basic.py",
       "from manim import *\nfrom manim.mobject.opengl.opengl_surface import OpenGLSurface\n"
       "class S(Scene):\n    def construct(self): self.play()\n"
       "class M(OpenGLSurface): pass\n"},
  });
  // Four files parse, yet only example_scenes/basic.py gets a record. The name manim must be
  // missing even from the set of known names, or imports of it would be looked up in the project
  // and not in the profile.
  EXPECT_EQ(project.index.module_paths.size(), 1u);
  EXPECT_EQ(project.index.modules.size(), 1u);
  EXPECT_FALSE(project.index.module_names.contains("manim"));
  EXPECT_EQ(project.index.scene_classes, (TextSet{"example_scenes.basic.S"}));
  EXPECT_FALSE(project.index.classes.contains("manim.scene.scene.Scene"));
  // In the copy OpenGLSurface has no base class, so reading the project's text could not make M a
  // mobject. The kind can only have come from the profile.
  EXPECT_TRUE(project.index.mobject_classes.contains("example_scenes.basic.M"));
}

TEST(ProjectIndex, ExportSets) {
  // explicit_all says that the exports were taken from a literal __all__. complete says that the
  // list is known to be whole, and it can be true without an __all__, as in the first case.
  struct Case {
    const char* what;
    std::string source;
    TextSet exports;
    bool explicit_all;
    bool complete;
  };
  // Without a usable literal, the exports fall back to the bound names that do not start with an
  // underscore. In the augmented case this gives A and B, leaves out _c, and marks the list
  // incomplete because the real __all__ was not evaluated. A star import from numpy also makes the
  // list incomplete, since its names are not known, but a literal __all__ makes it whole again
  // because it no longer depends on them.
  const Case cases[] = {
      {"no __all__", "A = 1\n_private = 2\ndef f(): pass\n", {"A", "f"}, false, true},
      {"literal __all__", "__all__ = ['A', 'B']\nA = 1\nC = 3\n", {"A", "B"}, true, true},
      {"augmented __all__",
       "__all__ = ['A']\n__all__ += ['B']\nA = 1\nB = 2\n_c = 3\n",
       {"A", "B"},
       false,
       false},
      {"dynamic __all__ keeps the earlier literal out",
       "__all__ = ['A']\n__all__ = names()\nA = 1\n",
       {"A"},
       false,
       false},
      {"__all__ inside an if and a class body",
       "if c:\n  __all__ = ['A']\nclass K:\n  __all__ = ['K']\n",
       {"K"},
       true,
       true},
      {"__all__ in a function body is not read",
       "def f():\n  __all__ = ['x']\nA = 1\n",
       {"A", "f"},
       false,
       true},
      {"two targets are not read", "__all__ = other = ['A']\nB = 1\n", {"B", "other"}, false, true},
      {"star import from numpy", "from numpy import *\nA = 1\n", {"A"}, false, false},
      {"star import from numpy with a literal __all__",
       "from numpy import *\n__all__ = ['A']\n",
       {"A"},
       true,
       true},
  };
  // Each source is analyzed as a project of its own, so no case can see another's bindings. The
  // label is attached to every expectation to name the failing row.
  for (const auto& c : cases) {
    const auto project = analyze({{"m.py", c.source}});
    const auto& module = project.module("m");
    EXPECT_EQ(project.exports("m"), c.exports) << c.what;
    EXPECT_EQ(module.has_explicit_all, c.explicit_all) << c.what;
    EXPECT_EQ(module.exports_complete, c.complete) << c.what;
  }
  // The module has its own flag for a star import whose names are not known, which matters to name
  // lookup and not just to the export list.
  EXPECT_TRUE(analyze({{"m.py", "from numpy import *\n"}}).module("m").unresolved_star_import);
}

TEST(ProjectIndex, StarImportsBindWhatTheModuleExports) {
  // A literal __all__ name the module never binds comes in as Unknown; without __all__, names
  // starting with "_" stay behind, whichever module bound them; the star's names win over
  // earlier ones, later statements over the star's, and `del` removes a star-imported name.
  const auto project = analyze({
      {"a.py", "__all__ = ['A', 'ghost']\nclass A: pass\nclass B: pass\n"},
      {"b.py", "from a import *\nclass _Hidden: pass\nclass C: pass\n_x = 1\nx_ = 2\n"},
      {"c.py",
       "A = 1\nC = 2\nfrom b import *\nC = 3\ndel ghost\nif f():\n  from a import *\n"},
  });
  EXPECT_EQ(project.module("b").exported.at("ghost"), Binding::unknown());
  // A and ghost come from a's __all__, while B stays out because that list omits it. C and x_ are
  // b's own; the trailing underscore does not make x_ private. _Hidden and _x are bound in b but
  // not exported.
  EXPECT_EQ(project.exports("b"), (TextSet{"A", "C", "ghost", "x_"}));
  EXPECT_TRUE(project.module("b").bindings.contains("_Hidden"));
  // The star import replaces the earlier value A = 1 with a's class. The conditional import at the
  // end binds the same class again, so both paths agree and the binding stays exact.
  EXPECT_EQ(project.binding("c", "A"), Binding::class_("a.A"));
  // C goes from a value to the class b.C through the star import and back to a value through C =
  // 3. The last star import cannot change it, because a does not export a C.
  EXPECT_EQ(project.binding("c", "C"), Binding::value());
  EXPECT_EQ(project.binding("c", "ghost"), Binding::unknown()) << "bound again on one path";
  EXPECT_FALSE(project.module("c").bindings.contains("_x"));
  EXPECT_FALSE(project.module("c").bindings.contains("B"));
  // ghost is back in the list although it was deleted, since one path through the if binds it
  // again. A name that may be bound counts as exported.
  EXPECT_EQ(project.exports("c"), (TextSet{"A", "C", "ghost", "x_"}));
}

TEST(ProjectIndex, ImportsBetweenModulesResolveWhateverTheOrder) {
  // a star-imports b, and b imports X from a: later iterations see earlier tables.
  const auto project = analyze({{"a.py", "from b import *\nclass X: pass\n"},
                                {"b.py", "from a import X\nclass Y(X): pass\n"}});
  // The star import brings in b's X, which is a.X itself, and the class statement after it binds
  // the same class, so the result does not depend on which module is walked first.
  EXPECT_EQ(project.binding("a", "X"), Binding::class_("a.X"));
  EXPECT_EQ(project.binding("a", "Y"), Binding::class_("b.Y"));
  EXPECT_EQ(project.binding("b", "X"), Binding::class_("a.X"));
  // The base is written as plain X in b.py, but the reference holds the name of the class that the
  // import leads to.
  EXPECT_EQ(project.index.classes.at("b.Y").bases,
            (std::vector<BaseRef>{BaseRef::resolved("a.X")}));
  // The flag describes the settled state. On an early pass b's exports may not be known yet, and
  // that must not leave a mark on the final result.
  EXPECT_FALSE(project.module("a").unresolved_star_import);
}

TEST(ProjectIndex, ChangesTravelAlongChainsOfImports) {
  // Each link of a chain ending in d.py settles after the link it reads; a walk kept from
  // before must still see every binding, export list and completeness it read change.
  struct Case {
    const char* what;
    Files files;
  };
  // In each case a.A must end up with d.C as its base, three imports away. With named imports the
  // class travels as C in d, B in c and b, and BB in a. In the last case e exports nothing, so d's
  // list holds just C before and after; what changes is that d can be called complete, and c, b
  // and a have to hear of it.
  const Case cases[] = {
      {"named imports",
       {{"a.py", "from b import B as BB\nclass A(BB): pass\n"},
        {"b.py", "from c import *\n"},
        {"c.py", "from d import C as B\n"},
        {"d.py", "class C: pass\n"}}},
      {"star imports",
       {{"a.py", "from b import *\nclass A(C): pass\n"},
        {"b.py", "from c import *\n"},
        {"c.py", "from d import *\n"},
        {"d.py", "class C: pass\n"}}},
      // d's export list never changes; only its completeness does, once e.py is seen.
      {"completeness",
       {{"a.py", "from b import *\nclass A(C): pass\n"},
        {"b.py", "from c import *\n"},
        {"c.py", "from d import *\n"},
        {"d.py", "from e import *\nclass C: pass\n"},
        {"e.py", "_hidden = 1\n"}}},
  };
  for (const auto& c : cases) {
    const auto project = analyze(c.files);
    EXPECT_EQ(project.index.classes.at("a.A").bases,
              (std::vector<BaseRef>{BaseRef::resolved("d.C")}))
        << c.what;
    // These three modules each read another one through an import in every case, so they are the
    // ones a stale result would show up in.
    for (const char* name : {"a", "b", "c"}) {
      EXPECT_TRUE(project.module(name).exports_complete) << c.what << " " << name;
      EXPECT_FALSE(project.module(name).unresolved_star_import) << c.what << " " << name;
    }
  }
}

TEST(ProjectIndex, StarImportChainsAndCyclesSettle) {
  // Module i star-imports module i - 1; in name order m10 comes before m2 and m9. In the cycle
  // m0 also imports the last module: every module ends with every name, its export list never
  // known complete.
  for (const bool cycle : {false, true}) {
    Files files;
    // Two-digit numbers are needed to make name order differ from chain order: m10 and m11 sort
    // before m2. With ten modules or fewer the two orders would be the same.
    constexpr int kModules = 12;
    for (int i = 0; i < kModules; ++i) {
      std::string text;
      // Module i takes its names from module i - 1. Module 0 has no predecessor and imports
      // nothing in the chain; in the cycle it imports m11, which closes the ring.
      if (i > 0 || cycle)
        text += "from m" + std::to_string(i > 0 ? i - 1 : kModules - 1) + " import *\n";
      text += "class S" + std::to_string(i) + ": pass\n";
      files.push_back({"m" + std::to_string(i) + ".py", text});
    }
    const auto project = analyze(files);
    for (int i = 0; i < kModules; ++i) {
      const auto& module = project.module("m" + std::to_string(i));
      TextSet expected;
      for (int j = 0; j < kModules; ++j) {
        // In the chain names flow one way, so m3 exports S0 to S3. In the ring each class reaches
        // all twelve modules.
        if (cycle || j <= i) expected.insert("S" + std::to_string(j));
      }
      EXPECT_EQ(project.exports("m" + std::to_string(i)), expected) << cycle << " m" << i;
      // Completeness of a star importer rests on that of the module it reads. Around a ring this
      // leads back to the module itself, so it is never established, even though the names have
      // stopped changing.
      EXPECT_EQ(module.exports_complete, !cycle) << cycle << " m" << i;
      // However many star imports the name has passed through, the binding still points at the
      // module that defines the class.
      EXPECT_EQ(project.binding("m" + std::to_string(i), "S0"), Binding::class_("m0.S0"));
    }
  }
}

TEST(ProjectIndex, ImportBindingsOfAModule) {
  const auto project = analyze({{"pkg/__init__.py", "from .sub import Thing\n"},
                                {"pkg/sub.py", "class Thing: pass\n"},
                                {"m.py",
                                 "import a.b.c\n"
                                 "import a.b.c as x\n"
                                 "from manim import Circle, NotExported\n"
                                 "from manim.mobject.geometry import Circle as G\n"
                                 "from numpy import array\n"
                                 "from pkg import sub, missing, Thing\n"
                                 "from pkg.gone import y\n"
                                 "from . import rel\n"
                                 "from .. import up\n"}});
  // A plain dotted import binds just its first part, so a is module a, while the alias x stands
  // for the whole a.b.c. Circle imported from manim gets the path of its definition, but G keeps
  // the path written in its import. For missing, NotExported and y the package is one whose
  // contents are known, so a name not found there is unknown and not external. m.py lies at the
  // root and has no parent package, so its relative imports are unknown too.
  const std::pair<const char*, Binding> expected[] = {
      {"a", Binding::module("a")},
      {"x", Binding::module("a.b.c")},
      {"Circle", Binding::external("manim.mobject.geometry.arc.Circle")},
      {"NotExported", Binding::unknown()},
      {"G", Binding::external("manim.mobject.geometry.Circle")},
      {"array", Binding::external("numpy.array")},
      {"sub", Binding::module("pkg.sub")},
      {"missing", Binding::unknown()},
      {"Thing", Binding::class_("pkg.sub.Thing")},
      {"y", Binding::unknown()},
      {"rel", Binding::unknown()},
      {"up", Binding::unknown()},
  };
  for (const auto& [name, binding] : expected)
    EXPECT_EQ(project.binding("m", name), binding) << name;
  // In an __init__.py a single dot means the package itself, so .sub is pkg.sub here.
  EXPECT_EQ(project.binding("pkg", "Thing"), Binding::class_("pkg.sub.Thing"));
}

TEST(ProjectIndex, ClassesAncestryAndKinds) {
  const auto project = analyze({{"m.py",
                                 "from manim import *\n"
                                 "import manim\n"
                                 "class B(Scene): pass\n"
                                 "class C(B): pass\n"
                                 "base = object\n"
                                 "class D(base): pass\n"
                                 "class E(F): pass\n"
                                 "class F(E): pass\n"
                                 "class G(Circle, Create): pass\n"
                                 "class H(manim.Scene, B): pass\n"
                                 "class I(make_base()): pass\n"
                                 "class J: pass\n"}});
  const auto& classes = project.index.classes;
  // C reaches Scene only through the project class B. External ancestors are gathered along the
  // whole chain, not just from the direct bases.
  EXPECT_EQ(classes.at("m.C").external_ancestors, (TextSet{kScene}));
  EXPECT_TRUE(classes.at("m.C").ancestors_complete);
  EXPECT_EQ(classes.at("m.C").kinds, (std::set<ClassKind>{ClassKind::Scene}));
  // base is bound to a value and not to a class the index knows, so the reference keeps the
  // written text and the ancestry is marked incomplete.
  EXPECT_EQ(classes.at("m.D").bases, (std::vector<BaseRef>{BaseRef::unresolved("base")}));
  EXPECT_FALSE(classes.at("m.D").ancestors_complete);
  // E's base F is not bound yet when E is defined.
  EXPECT_EQ(classes.at("m.E").bases, (std::vector<BaseRef>{BaseRef::unresolved("F")}));
  // Kinds form a set because a class can inherit from several families; G is listed under both
  // mobjects and animations below.
  EXPECT_EQ(classes.at("m.G").kinds,
            (std::set<ClassKind>{ClassKind::Mobject, ClassKind::Animation}));
  // Bases keep the order of the class statement, which Python's method lookup depends on. Scene is
  // reached twice, directly and through B, yet appears once among the external ancestors.
  EXPECT_EQ(classes.at("m.H").bases,
            (std::vector<BaseRef>{BaseRef::resolved(kScene), BaseRef::resolved("m.B")}));
  EXPECT_EQ(classes.at("m.H").external_ancestors, (TextSet{kScene}));
  // A base that is an expression is never evaluated; its source text stands as the unresolved
  // name.
  EXPECT_EQ(classes.at("m.I").bases, (std::vector<BaseRef>{BaseRef::unresolved("make_base()")}));
  // Having no bases is a complete answer: the ancestor set is empty and known to be so, unlike
  // that of D, whose set may lack something.
  EXPECT_TRUE(classes.at("m.J").ancestors_complete);
  EXPECT_TRUE(classes.at("m.J").external_ancestors.empty());
  EXPECT_EQ(project.index.scene_classes, (TextSet{"m.B", "m.C", "m.H"}));
  EXPECT_EQ(project.index.mobject_classes, (TextSet{"m.G"}));
  EXPECT_EQ(project.index.animation_classes, (TextSet{"m.G"}));
  // Ranges are offsets into the file's text, and a class begins at its class keyword. H has two
  // bases and thus two base ranges, so a base can be traced back to its place in the source.
  EXPECT_EQ(classes.at("m.C").range.start, project.sources.files[0].text.find("class C"));
  EXPECT_EQ(classes.at("m.H").base_ranges.size(), 2u);
}

TEST(ProjectIndex, CyclesOfProjectBases) {
  // Bases that only resolve across modules let a cycle form.
  const auto project = analyze({{"a.py", "from b import B\nclass A(B): pass\n"},
                                {"b.py", "from a import A\nclass B(A): pass\n"}});
  for (const char* name : {"a.A", "b.B"}) {
    const auto& cls = project.index.classes.at(name);
    // Both bases resolve, so the missing completeness comes from the cycle itself and not from an
    // unresolved name.
    EXPECT_TRUE(cls.bases[0].is_resolved()) << name;
    EXPECT_TRUE(cls.external_ancestors.empty()) << name;
    EXPECT_FALSE(cls.ancestors_complete) << name;
  }
  // Method lookup has to stop on a cycle as well. Neither class defines m, so the search ends with
  // an empty set after visiting them.
  EXPECT_EQ(project.index.find_method("a.A", "m"), TextSet{});
}

TEST(ProjectIndex, ClassBasedOnAnEarlierClassOfItsName) {
  // A base is read before the class statement binds its name, so it names the earlier class,
  // which the later one replaces in the index: the earlier class's bases stand in for it.
  const auto project = analyze({{"m.py",
                                 "from manim import *\n"
                                 "class C(Scene): pass\n"
                                 "class C(C):\n"
                                 "  def construct(self): pass\n"
                                 "class D(Scene): pass\n"
                                 "Base = D\n"
                                 "class D(Base): pass\n"
                                 "class E(Scene): pass\n"
                                 "class E(E): pass\n"
                                 "class E(E, Mobject): pass\n"
                                 "from manim import Circle as F\n"
                                 "class F(F): pass\n"}});
  const auto& classes = project.index.classes;
  for (const char* name : {"m.C", "m.D"}) {
    // C names its earlier self directly and D does so through the alias Base. Without the
    // substitution each class would be its own base and end up as a cycle with incomplete
    // ancestry.
    EXPECT_EQ(classes.at(name).bases, (std::vector<BaseRef>{BaseRef::resolved(kScene)})) << name;
    EXPECT_TRUE(classes.at(name).ancestors_complete) << name;
    EXPECT_EQ(classes.at(name).base_ranges.size(), 1u) << name;
  }
  // The substitution is repeated for each statement: the second E takes over Scene from the first,
  // and the third takes Scene from the second and adds Mobject.
  EXPECT_EQ(classes.at("m.E").external_ancestors,
            (TextSet{kScene, "manim.mobject.mobject.Mobject"}));
  // The earlier F is an imported class, which the new one does not replace in the index, so the
  // base simply refers to it.
  EXPECT_EQ(classes.at("m.F").bases,
            (std::vector<BaseRef>{BaseRef::resolved("manim.mobject.geometry.arc.Circle")}));
  EXPECT_EQ(project.index.scene_classes, (TextSet{"m.C", "m.D", "m.E"}));
  EXPECT_TRUE(classes.at("m.C").methods.contains("construct"));
}

TEST(ProjectIndex, ExternalAncestorSearch) {
  using frontend::index::AncestorFacts;
  // The search runs on a hand-made table here. ext.X and ext.Y have no entry of their own, which
  // is what makes them external; C and D name each other to form a cycle.
  frontend::TextMap<std::vector<BaseRef>> bases{
      {"A", {BaseRef::resolved("B"), BaseRef::resolved("ext.X")}},
      {"B", {BaseRef::resolved("ext.Y"), BaseRef::unresolved("f()")}},
      {"C", {BaseRef::resolved("D")}},
      {"D", {BaseRef::resolved("C")}},
  };
  frontend::TextMap<AncestorFacts> memo;
  TextSet in_progress;
  // A knows ext.X directly and gets ext.Y from B. The unresolved f() makes B incomplete, and that
  // carries over to A although both of A's own bases are resolved.
  EXPECT_EQ(frontend::index::external_ancestors("A", bases, memo, in_progress),
            (AncestorFacts{{"ext.X", "ext.Y"}, false}));
  // The recursive visit stores B's answer too, so a later class based on B does not search again.
  // Each finished class must also leave the in-progress set, or it would be taken for a cycle the
  // next time.
  EXPECT_EQ(memo.at("B"), (AncestorFacts{{"ext.Y"}, false}));
  EXPECT_TRUE(in_progress.empty());
  // A class met while in progress gives (nothing, false) and is not memoized.
  in_progress.insert("Q");
  EXPECT_EQ(frontend::index::external_ancestors("Q", bases, memo, in_progress),
            (AncestorFacts{{}, false}));
  EXPECT_FALSE(memo.contains("Q"));
  in_progress.clear();
  EXPECT_EQ(frontend::index::external_ancestors("C", bases, memo, in_progress),
            (AncestorFacts{{}, false}));
  // D was searched while C was in progress, so it met the cycle and was stored as incomplete. The
  // fixed point is consistent: either class of the cycle reports no external ancestor and an
  // incomplete set.
  EXPECT_EQ(memo.at("D"), (AncestorFacts{{}, false}));
}

TEST(ProjectIndex, FunctionsWithConflictingSignatures) {
  const auto project = analyze({{"mod.py",
                                 "def f(x): pass\n"
                                 "def f(x, y): pass\n"
                                 "def g(a=1): pass\n"
                                 "def g(a=2): pass\n"
                                 "class K:\n"
                                 "  def update(self): pass\n"
                                 "  def update(self, dt): pass\n"
                                 "  if True:\n"
                                 "    def later(self): pass\n"
                                 "def outer():\n"
                                 "  def inner(): pass\n"}});
  const auto& functions = project.index.functions;
  // The two definitions of f take one and two parameters, so no single signature fits and none is
  // kept. The name is still listed in definitions, as checked at the end.
  EXPECT_FALSE(functions.contains("mod.f"));
  // The two versions of g differ only in the default's value, and the signature records just that
  // a default exists, so they do not conflict. The assertion stops the test before the lookup
  // below could fail on a missing key.
  ASSERT_TRUE(functions.contains("mod.g"));
  EXPECT_TRUE(functions.at("mod.g")[0].has_default);
  EXPECT_FALSE(functions.contains("mod.K.update"));
  // A function inside an if of a class body gets a signature, but it is not among the class's
  // methods, which is why the count below is 1.
  EXPECT_TRUE(functions.contains("mod.K.later"));
  EXPECT_FALSE(functions.contains("mod.outer.inner"));
  const auto& cls = project.index.classes.at("mod.K");
  EXPECT_EQ(cls.methods.size(), 1u);
  // For a method defined twice the range is that of the later definition, the one that is in force
  // when the class body has run.
  EXPECT_EQ(cls.methods.at("update").start,
            project.sources.files[0].text.find("def update(self, dt)"));
  EXPECT_EQ(project.index.definitions.at("mod.f"), Binding::function("mod.f"));
  EXPECT_EQ(project.index.definitions.at("mod.K"), Binding::class_("mod.K"));
  EXPECT_EQ(project.index.definitions.at("mod.K.update"), Binding::function("mod.K.update"));
}

TEST(ProjectIndex, StatementWalkOfTheIndexPass) {
  const auto project = analyze({{"m.py",
                                 "from manim import *\n"
                                 "import mod\n"
                                 "from typing import TYPE_CHECKING\n"
                                 "if TYPE_CHECKING:\n"
                                 "  def typed(): pass\n"
                                 "try:\n"
                                 "  def tried(): pass\n"
                                 "except ImportError:\n"
                                 "  pass\n"
                                 "def host():\n"
                                 "  class Hidden: pass\n"
                                 "class Outer:\n"
                                 "  class Inner(Scene): pass\n"
                                 "class A(mod.Base): pass\n"
                                 "if a:\n"
                                 "  class Twice: x = 1\n"
                                 "else:\n"
                                 "  class Twice: y = 1\n"
                                 "class Sq(Square):\n"
                                 "  @override_animate(Square.set_color)\n"
                                 "  def _set_color_animation(self, color, anim_args=None): pass\n"
                                 "  @override_animate(shift)\n"
                                 "  def _shift(self): pass\n"
                                 "  @other(scale)\n"
                                 "  def _scale(self): pass\n"},
                                {"mod.py", "class Base: pass\n"}});
  const auto& functions = project.index.functions;
  // Both branches of the walk are entered without evaluating a condition: a def under
  // TYPE_CHECKING or in a try body belongs to the module. Function bodies are not entered, so
  // Hidden gets no entry, while a class nested in a class is indexed under its dotted name.
  EXPECT_TRUE(functions.contains("m.typed"));
  EXPECT_TRUE(functions.contains("m.tried"));
  EXPECT_FALSE(project.index.classes.contains("m.host.Hidden"));
  EXPECT_TRUE(project.index.scene_classes.contains("m.Outer.Inner"));
  // mod.Base is resolved by following the module binding of mod into the other file, although that
  // file comes later in the list.
  EXPECT_EQ(project.index.classes.at("m.A").bases,
            (std::vector<BaseRef>{BaseRef::resolved("mod.Base")}));
  // The later class statement of a qualified name is the indexed one.
  EXPECT_EQ(project.index.classes.at("m.Twice").range.start,
            project.sources.files[0].text.find("class Twice: y"));
  // Only the last part of the decorator's argument is kept, so Square.set_color gives set_color
  // and a bare shift gives shift. scale is absent because its decorator is not override_animate.
  EXPECT_EQ(project.index.classes.at("m.Sq").override_animate_targets,
            (TextSet{"set_color", "shift"}));
  // Both branches bind Twice to the same class.
  EXPECT_EQ(project.binding("m", "Twice"), Binding::class_("m.Twice"));
}

TEST(ProjectIndex, AssignmentTargetsOfTheWalk) {
  const auto project = analyze({{"m.py",
                                 "class C: pass\n"
                                 "a = b = C()\n"
                                 "c, [d, *e] = C()\n"
                                 "*f, g = h = C()\n"
                                 "with C() as (w1, w2): pass\n"
                                 "obj.attr = C()\n"
                                 "seq[0] = C()\n"}});
  for (const char* name : {"a", "b", "h"}) {
    // Every target of a chained assignment receives the whole object, so each is an instance of
    // m.C. This holds for h too, although the first target of its statement is a pattern.
    EXPECT_EQ(project.binding("m", name), Binding::value_of("m.C")) << name;
  }
  // Unpacking loses the class, however deep the name stands.
  for (const char* name : {"c", "d", "e", "f", "g", "w1", "w2"}) {
    EXPECT_EQ(project.binding("m", name), Binding::value()) << name;
  }
  // Assigning to an attribute or an element changes an object and binds no name, so neither the
  // object nor the attribute may appear as a module binding.
  for (const char* name : {"obj", "attr", "seq"}) {
    EXPECT_FALSE(project.module("m").bindings.contains(name)) << name;
  }
}

}  // namespace

#include "application/scene_ranges.hpp"

namespace {

TEST(SceneRanges, FromTheIndexSceneClasses) {
  const auto project = vesk::testing::analyze({{"b.py",
                                                "from manim import *\n"
                                                "class Zeta(Scene):\n"
                                                "    class Inner(Scene): pass\n"
                                                "\n"
                                                "class Alpha(Scene): pass\n"
                                                "class Plain: pass\n"},
                                               {"a.py", "x = 1\n"}});
  const auto ranges = vesk::application::scene_ranges_by_path(project.index, project.sources);
  // a.py is analyzed but holds no scene, so it gets no entry at all, not even an empty list.
  ASSERT_EQ(ranges.size(), 1u);
  const auto& list = ranges.at("b.py");
  ASSERT_EQ(list.size(), 3u);
  // The list follows the source and not the alphabet: Zeta comes first, then its nested class,
  // then Alpha. Plain is left out because it is no scene.
  EXPECT_EQ(list[0].name, "b.Zeta");
  EXPECT_EQ(list[0].first_line, 2u);
  EXPECT_EQ(list[0].last_line, 3u);
  EXPECT_EQ(list[1].name, "b.Zeta.Inner");
  EXPECT_EQ(list[2].name, "b.Alpha");
  EXPECT_EQ(list[2].first_line, list[2].last_line);
}

// A baseline names a scene by qualified name, which denotes the later statement of that name.
TEST(SceneRanges, OnlyTheStatementANameDenotes) {
  const auto project = vesk::testing::analyze({{"s.py",
                                                "from manim import *\n"
                                                "class A(Scene): pass\n"
                                                "class A(Scene):\n"
                                                "    pass\n"}});
  const auto ranges = vesk::application::scene_ranges_by_path(project.index, project.sources);
  ASSERT_EQ(ranges.at("s.py").size(), 1u);
  EXPECT_EQ(ranges.at("s.py")[0].first_line, 3u);
  EXPECT_EQ(ranges.at("s.py")[0].last_line, 4u);
}

}  // namespace
