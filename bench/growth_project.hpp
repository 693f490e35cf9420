#pragma once

// Synthetic projects whose cost must grow about linearly with their size: chains and cycles of
// star imports between modules, one long chain of scene classes, each class deriving from the
// one before it (optionally calling the parent's `construct` through `super()`), one scene of
// groups each nested in the next, one scene that gives a dot one more updater before each of its
// waits, one module a scene that gives a dot an updater and waits, one scene of many dots
// each given an updater: shown one after another, or all faded in by one play, and one scene
// whose helper methods each move a dot and call the next; and scenes of many objects each played
// in turn: dots with updaters shown one after another, foreground dots with updaters, images;
// one scene whose dot has each updater taken off and given again after a wait, and one whose
// group shown at the start is given one dot with an updater before each wait.
// The same shape and size always give the same bytes.
//
//   vesk::bench::write_growth_project(dir, vesk::bench::GrowthShape::StarChain, 1000);

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vesk::bench {

enum class GrowthShape {
  StarChain,        // module i: `from manim import *`, `from m{i-1} import *`, one scene
  StarCycle,        // the same, module 0 importing the last module
  ClassChain,       // one module: class C{i}(C{i-1}), each with its own construct
  ClassChainSuper,  // the same, each construct calling super().construct() first
  NestedGroups,     // one construct: g{i} = VGroup(g{i-1}, Dot()), the last one played and moved
                    // beside a dot with an updater
  UpdaterWaits,     // one construct: d.add_updater(...) then self.wait(0.1), `size` times
  UpdaterFiles,     // module i: `from manim import *`, one scene: a dot, its updater, a wait
  UpdaterCommon,    // the same, each module importing manim through `from common import *`
  UpdatersShown,    // one construct: d{i} = Dot(), a do-nothing dt updater, add, FadeIn, wait
  UpdatersShownTop, // the same, the updater bound at module level
  UpdatersListed,   // one construct: d{i} = Dot(), a do-nothing dt updater, add, appended to a
                    // list; then one play fading the list in and a wait
  UpdatersNextTo,   // the same, each updater keeping its dot next to one anchor
  UpdatersFadedIn,  // the same as UpdatersListed, the play naming each FadeIn(d{i}) (one logical
                    // line: past 1,600 dots it is longer than the tokenizer takes)
  HelperChain,      // one construct: m = Dot(), self.add(m), self.h0(m); h{i}(self, m):
                    // m.shift(RIGHT), self.h{i+1}(m); the last helper plays FadeIn(m)
  UpdatersShownNextTo,  // as UpdatersShown, each updater keeping its dot next to one anchor
  ForegroundPlayed,  // one construct: f{i} = Dot(), a dt updater, add_foreground_mobject, a play
                     // of f{i}.animate
  ImagesPlayed,      // one construct: i{i} = ImageMobject("img.png"), add, a play of
                     // i{i}.animate; the project holds a 2x2 img.png
  UpdaterReadded,    // one construct: a dot added, then u = a dt lambda, d.add_updater(u),
                     // self.wait(0.1), d.remove_updater(u), d.add_updater(u), `size` times
  GroupUpdaters,     // one construct: a VGroup added, then d{i} = Dot(), a dt updater,
                     // g.add(d{i}), self.wait(0.1), `size` times
};

inline std::string_view growth_shape_name(GrowthShape shape) {
  switch (shape) {
    case GrowthShape::StarChain: return "star-import chain";
    case GrowthShape::StarCycle: return "star-import cycle";
    case GrowthShape::ClassChain: return "class chain";
    case GrowthShape::ClassChainSuper: return "class chain, super()";
    case GrowthShape::NestedGroups: return "nested groups";
    case GrowthShape::UpdaterWaits: return "updater, wait";
    case GrowthShape::UpdaterFiles: return "updater files";
    case GrowthShape::UpdaterCommon: return "updater files, common";
    case GrowthShape::UpdatersShown: return "updaters shown";
    case GrowthShape::UpdatersShownTop: return "updaters shown, module U";
    case GrowthShape::UpdatersListed: return "updaters, one play";
    case GrowthShape::UpdatersNextTo: return "updaters, one play, next_to";
    case GrowthShape::UpdatersFadedIn: return "updaters, one play, named";
    case GrowthShape::HelperChain: return "helper chain";
    case GrowthShape::UpdatersShownNextTo: return "updaters shown, next_to";
    case GrowthShape::ForegroundPlayed: return "foreground played";
    case GrowthShape::ImagesPlayed: return "images played";
    case GrowthShape::UpdaterReadded: return "updater re-added";
    case GrowthShape::GroupUpdaters: return "group of updaters";
  }
  return "";
}

namespace detail {

inline void write_text(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

inline std::string star_module(int i, int size, bool cycle) {
  std::string text = "from manim import *\n";
  if (i > 0 || cycle) text += "from m" + std::to_string(i > 0 ? i - 1 : size - 1) + " import *\n";
  text += "\n\nclass S" + std::to_string(i) +
          "(Scene):\n    def construct(self):\n        d = Dot()\n        self.play(FadeIn(d))\n";
  return text;
}

}  // namespace detail

// Writes the project into `dir` (created when missing): `size` modules or classes.
inline void write_growth_project(const std::filesystem::path& dir, GrowthShape shape, int size) {
  std::filesystem::create_directories(dir);
  switch (shape) {
    case GrowthShape::StarChain:
    case GrowthShape::StarCycle:
      for (int i = 0; i < size; ++i) {
        detail::write_text(dir / ("m" + std::to_string(i) + ".py"),
                           detail::star_module(i, size, shape == GrowthShape::StarCycle));
      }
      return;
    case GrowthShape::ClassChain:
    case GrowthShape::ClassChainSuper: {
      std::string text =
          "from manim import *\n\n\nclass C0(Scene):\n    def construct(self):\n"
          "        self.wait(1)\n";
      for (int i = 1; i < size; ++i) {
        text += "\n\nclass C" + std::to_string(i) + "(C" + std::to_string(i - 1) +
                "):\n    def construct(self):\n";
        if (shape == GrowthShape::ClassChainSuper) text += "        super().construct()\n";
        text += "        self.wait(1)\n";
      }
      detail::write_text(dir / "chain.py", text);
      return;
    }
    case GrowthShape::NestedGroups: {
      std::string text =
          "from manim import *\n\n\nclass Nested(Scene):\n    def construct(self):\n"
          "        g0 = VGroup(Dot())\n";
      for (int i = 1; i < size; ++i) {
        text += "        g" + std::to_string(i) + " = VGroup(g" + std::to_string(i - 1) +
                ", Dot())\n";
      }
      const std::string last = "g" + std::to_string(size - 1);
      text += "        self.play(FadeIn(" + last + "))\n"
              "        d = Dot()\n"
              "        d.add_updater(lambda m, dt: m.shift(RIGHT * dt))\n"
              "        self.add(d)\n"
              "        self.play(" + last + ".animate.shift(UP))\n"
              "        self.wait(1)\n";
      detail::write_text(dir / "nested.py", text);
      return;
    }
    case GrowthShape::UpdaterWaits: {
      std::string text =
          "from manim import *\n\n\nclass Waits(Scene):\n    def construct(self):\n"
          "        d = Dot()\n        self.add(d)\n";
      for (int i = 0; i < size; ++i) {
        text += "        d.add_updater(lambda m, dt: m.shift(RIGHT * dt * " + std::to_string(i) +
                "))\n        self.wait(0.1)\n";
      }
      detail::write_text(dir / "waits.py", text);
      return;
    }
    case GrowthShape::UpdaterFiles:
    case GrowthShape::UpdaterCommon: {
      const bool shared = shape == GrowthShape::UpdaterCommon;
      if (shared) detail::write_text(dir / "common.py", "from manim import *\n");
      const std::string header = shared ? "from common import *\n" : "from manim import *\n";
      for (int i = 0; i < size; ++i) {
        const std::string n = std::to_string(i);
        detail::write_text(dir / ("s" + n + ".py"),
                           header + "\n\nclass S" + n +
                               "(Scene):\n    def construct(self):\n        d = Dot()\n"
                               "        self.add(d)\n"
                               "        d.add_updater(lambda m, dt: m.shift(RIGHT * dt))\n"
                               "        self.wait(1)\n");
      }
      return;
    }
    case GrowthShape::UpdatersShown:
    case GrowthShape::UpdatersShownTop:
    case GrowthShape::UpdatersShownNextTo: {
      std::string text =
          shape == GrowthShape::UpdatersShown
              ? "from manim import *\n\n\nclass Shown(Scene):\n    def construct(self):\n"
                "        U = lambda m, dt: m\n"
          : shape == GrowthShape::UpdatersShownTop
              ? "from manim import *\n\nU = lambda m, dt: m\n\n\nclass Shown(Scene):\n"
                "    def construct(self):\n"
              : "from manim import *\n\n\nclass Shown(Scene):\n    def construct(self):\n"
                "        anchor = Dot()\n        U = lambda m: m.next_to(anchor, UP)\n";
      for (int i = 0; i < size; ++i) {
        const std::string d = "d" + std::to_string(i);
        text += "        " + d + " = Dot()\n        " + d + ".add_updater(U)\n        self.add(" +
                d + ")\n        self.play(FadeIn(" + d + "))\n        self.wait()\n";
      }
      detail::write_text(dir / "shown.py", text);
      return;
    }
    case GrowthShape::UpdatersListed:
    case GrowthShape::UpdatersNextTo:
    case GrowthShape::UpdatersFadedIn: {
      std::string text =
          "from manim import *\n\n\nclass OnePlay(Scene):\n    def construct(self):\n";
      text += shape == GrowthShape::UpdatersNextTo
                  ? "        anchor = Dot()\n        U = lambda m: m.next_to(anchor, UP)\n"
                  : "        U = lambda m, dt: m\n";
      text += "        ds = []\n";
      for (int i = 0; i < size; ++i) {
        const std::string d = "d" + std::to_string(i);
        text += "        " + d + " = Dot()\n        " + d + ".add_updater(U)\n        self.add(" +
                d + ")\n        ds.append(" + d + ")\n";
      }
      if (shape == GrowthShape::UpdatersFadedIn) {
        text += "        self.play(";
        for (int i = 0; i < size; ++i) {
          text += (i > 0 ? ", FadeIn(d" : "FadeIn(d") + std::to_string(i) + ")";
        }
        text += ")\n";
      } else {
        text += "        self.play(*[FadeIn(d) for d in ds])\n";
      }
      text += "        self.wait()\n";
      detail::write_text(dir / "one_play.py", text);
      return;
    }
    case GrowthShape::HelperChain: {
      std::string text =
          "from manim import *\n\n\nclass Chain(Scene):\n    def construct(self):\n"
          "        m = Dot()\n        self.add(m)\n        self.h0(m)\n";
      for (int i = 0; i < size; ++i) {
        text += "\n    def h" + std::to_string(i) + "(self, m):\n        m.shift(RIGHT)\n" +
                "        self.h" + std::to_string(i + 1) + "(m)\n";
      }
      text += "\n    def h" + std::to_string(size) + "(self, m):\n        self.play(FadeIn(m))\n";
      detail::write_text(dir / "chain.py", text);
      return;
    }
    case GrowthShape::ForegroundPlayed: {
      std::string text =
          "from manim import *\n\n\nclass Front(Scene):\n    def construct(self):\n";
      for (int i = 0; i < size; ++i) {
        const std::string f = "f" + std::to_string(i);
        text += "        " + f + " = Dot()\n        " + f +
                ".add_updater(lambda m, dt: m.shift(RIGHT * dt))\n"
                "        self.add_foreground_mobject(" + f + ")\n        self.play(" + f +
                ".animate.shift(UP))\n";
      }
      detail::write_text(dir / "front.py", text);
      return;
    }
    case GrowthShape::ImagesPlayed: {
      static constexpr unsigned char kPng[] = {
          0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44,
          0x52, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x08, 0x02, 0x00, 0x00, 0x00, 0xfd,
          0xd4, 0x9a, 0x73, 0x00, 0x00, 0x00, 0x10, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8,
          0xcf, 0xc0, 0x00, 0x44, 0x0c, 0x10, 0x0a, 0x00, 0x1f, 0xee, 0x03, 0xfd, 0x8b, 0x5f, 0x14,
          0xd4, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
      detail::write_text(dir / "img.png",
                         std::string(reinterpret_cast<const char*>(kPng), sizeof kPng));
      std::string text =
          "from manim import *\n\n\nclass Images(Scene):\n    def construct(self):\n";
      for (int i = 0; i < size; ++i) {
        const std::string m = "i" + std::to_string(i);
        text += "        " + m + " = ImageMobject(\"img.png\")\n        self.add(" + m +
                ")\n        self.play(" + m + ".animate.shift(RIGHT * 0.01))\n";
      }
      detail::write_text(dir / "images.py", text);
      return;
    }
    case GrowthShape::UpdaterReadded: {
      std::string text =
          "from manim import *\n\n\nclass Readded(Scene):\n    def construct(self):\n"
          "        d = Dot()\n        self.add(d)\n";
      for (int i = 0; i < size; ++i) {
        text += "        u = lambda m, dt: m.shift(RIGHT * dt)\n        d.add_updater(u)\n"
                "        self.wait(0.1)\n        d.remove_updater(u)\n        d.add_updater(u)\n";
      }
      detail::write_text(dir / "readded.py", text);
      return;
    }
    case GrowthShape::GroupUpdaters: {
      std::string text =
          "from manim import *\n\n\nclass Grouped(Scene):\n    def construct(self):\n"
          "        g = VGroup()\n        self.add(g)\n";
      for (int i = 0; i < size; ++i) {
        const std::string d = "d_" + std::to_string(i);
        text += "        " + d + " = Dot()\n        " + d +
                ".add_updater(lambda m, dt: m.shift(RIGHT * dt))\n        g.add(" + d +
                ")\n        self.wait(0.1)\n";
      }
      detail::write_text(dir / "grouped.py", text);
      return;
    }
  }
}

}  // namespace vesk::bench
