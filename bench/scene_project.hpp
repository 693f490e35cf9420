/*
 * Writes a small Python package to disk: a project file, a helper module and numbered part files
 * full of scene classes. write_scene_project lays out the files and class headers and has a Body
 * write each construct method. Body keeps a list of the variables assigned so far and picks from
 * it, so that later statements refer to earlier ones. Its choices come from a Pick seeded with the
 * scene's number, so adding or dropping one draw shifts the later choices in that body. The calls
 * Body writes must match the functions defined in kHelpers.
 */
#pragma once

// A synthetic Manim project for the benchmarks and the determinism test: scene classes of a
// chosen length made of constructions, plays, waits, helper calls, updaters, loops and branches,
// over a module of helpers and a project base scene. The same shape always gives the same bytes.
//
//   vesk::bench::write_scene_project(dir, {.scenes = 200, .statements = 300});

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace vesk::bench {

struct SceneProjectShape {
  int scenes = 200;
  // The last unit is finished once begun, so a body can run past this number by up to six lines.
  int statements = 300;  // statements in each scene's construct, compound headers included
  int scenes_per_file = 10;
};

namespace detail {

// A small fixed-seed generator: the project must not depend on the standard library's engines.
class Pick {
 public:
  // The + 1 keeps a seed of 0 from giving state 0, which the shifts and xors below could not
  // leave.
  explicit Pick(std::uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}
  // A xorshift step, reduced to the range 0 to n - 1; n must not be 0.
  std::uint32_t below(std::uint32_t n) {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return static_cast<std::uint32_t>(state_ % n);
  }

 private:
  std::uint64_t state_;
};

// Saved as scenes/helpers.py. Body calls make_label, build_row and pulse with these parameters,
// and the scene headers name BaseScene and CameraScene, so a change here has to be carried over
// there.
inline const char* const kHelpers =
    "from manim import *\n"
    "\n"
    "\n"
    "def make_label(text, index):\n"
    "    label = Text(text, font_size=24)\n"
    "    label.shift(RIGHT * index)\n"
    "    return label\n"
    "\n"
    "\n"
    "def build_row(count):\n"
    "    row = VGroup()\n"
    "    for i in range(count):\n"
    "        row.add(Square(side_length=0.5).shift(RIGHT * i))\n"
    "    return row\n"
    "\n"
    "\n"
    "def pulse(scene, mob, times=1):\n"
    "    for _ in range(times):\n"
    "        scene.play(Indicate(mob))\n"
    "    if times > 2:\n"
    "        scene.wait(0.25)\n"
    "\n"
    "\n"
    "def spin(mob, dt):\n"
    "    mob.rotate(dt)\n"
    "\n"
    "\n"
    "class BaseScene(Scene):\n"
    "    def setup(self):\n"
    "        self.title = Text(\"Title\")\n"
    "        self.fast = True\n"
    "        self.add(self.title)\n"
    "\n"
    "    def intro(self, mob):\n"
    "        self.play(Write(self.title))\n"
    "        self.play(FadeIn(mob))\n"
    "\n"
    "\n"
    "class CameraScene(MovingCameraScene):\n"
    "    def setup(self):\n"
    "        super().setup()\n"
    "        self.zoom = 2\n";

// Writes one construct body of `statements` statements at two levels of indentation.
class Body {
 public:
  Body(std::uint64_t seed, int statements) : pick_(seed), left_(statements) {}

  // Assigning m0 first gives name() something to pick from; with an empty list it would divide by
  // zero. The line is written even when no statements were asked for. Call this once per Body,
  // since the text keeps growing in out_.
  std::string write() {
    line(0, "m0 = Circle(radius=1)");
    names_.push_back("m0");
    while (left_ > 0) unit();
    return out_;
  }

 private:
  std::string name() { return names_[pick_.below(static_cast<std::uint32_t>(names_.size()))]; }
  // The list length serves as the next number, so names do not repeat: with m0 to m4 present the
  // result is m5. The name can be picked from this moment, before its assignment has been written.
  std::string fresh() {
    std::string n = "m" + std::to_string(names_.size());
    names_.push_back(n);
    return n;
  }
  // Gives 1.0 to 9.9, so a length, duration or factor is not zero.
  std::string number() {
    return std::to_string(1 + pick_.below(9)) + "." + std::to_string(pick_.below(10));
  }
  // Depth 0 is 8 spaces, the inside of a method in a class, and depth 1 is 12. The text must be a
  // single line, because each call counts as one statement.
  void line(int depth, const std::string& text) {
    out_.append(8 + 4 * static_cast<std::size_t>(depth), ' ').append(text).push_back('\n');
    --left_;
  }

  void unit() {
    // Cases 0 to 14 and the default each have one chance in 16; the default splits again into
    // four, one in 64 each.
    switch (pick_.below(16)) {
      case 0: line(0, fresh() + " = Square(side_length=" + number() + ")"); break;
      // left_ falls with each line, so the labels in a body differ. With 300 statements, m0 takes
      // the first, and a Text right after it reads "label 299".
      case 1: line(0, fresh() + " = Text(\"label " + std::to_string(left_) + "\")"); break;
      case 2: line(0, "self.add(" + name() + ")"); break;
      case 3: line(0, "self.play(FadeIn(" + name() + "), run_time=" + number() + ")"); break;
      case 4: line(0, "self.play(" + name() + ".animate.shift(RIGHT * " + number() + "))"); break;
      case 5: line(0, "self.wait(" + number() + ")"); break;
      case 6:
        line(0, fresh() + " = helpers.make_label(\"x\", " + std::to_string(left_) + ")");
        break;
      case 7:
        // times runs from 0 to 3, and only 3 reaches the extra wait in pulse.
        line(0,
             "helpers.pulse(self, " + name() + ", times=" + std::to_string(pick_.below(4)) + ")");
        break;
      case 8: {
        const std::string target = name();
        line(0, "for i in range(" + std::to_string(2 + pick_.below(5)) + "):");
        line(1, "dot = Dot(point=RIGHT * i)");
        line(1, target + ".add(dot)");
        line(1, "self.play(GrowFromCenter(dot), run_time=0.2)");
        break;
      }
      case 9: {
        // Each name() is a new draw, so the condition and the two branches may speak of different
        // variables.
        line(0, "if " + name() + ".width > " + number() + ":");
        line(1, "self.play(Create(" + name() + "))");
        line(0, "else:");
        line(1, "self.play(Uncreate(" + name() + "))");
        line(1, "self.wait(0.5)");
        break;
      }
      case 10: {
        line(0, "count = 0");
        line(0, "while count < " + std::to_string(2 + pick_.below(4)) + ":");
        line(1, "count += 1");
        line(1, name() + ".rotate(0.1 * count)");
        break;
      }
      case 11: {
        // Held in a local so that the updater is cleared from the same variable it was added to; a
        // second draw could pick another.
        const std::string target = name();
        line(0, target + ".add_updater(lambda mob, dt: mob.rotate(dt))");
        line(0, "self.wait(1)");
        line(0, target + ".clear_updaters()");
        break;
      }
      case 12: {
        const std::string a = name();
        const std::string b = name();
        // Taken after a and b, so the group cannot list itself: with m0 to m4 known, the group is
        // m5 and its members come from m0 to m4.
        const std::string group = fresh();
        line(0, group + " = VGroup(" + a + ", " + b + ")");
        line(0, "self.play(LaggedStart(*[FadeOut(x) for x in " + group + "], lag_ratio=0.2))");
        break;
      }
      case 13: {
        line(0, "if self.fast:");
        line(1, "step = 1");
        line(0, "elif " + name() + ".height > 2:");
        line(1, "step = 2");
        line(0, "else:");
        line(1, "step = 3");
        line(0, "self.play(" + name() + ".animate.scale(step), rate_func=smooth)");
        break;
      }
      case 14: {
        line(0, fresh() + " = helpers.build_row(" + std::to_string(2 + pick_.below(6)) + ")");
        line(0, "self.play(Transform(" + name() + ", " + name() + "))");
        break;
      }
      default: {
        // Now and then something the lifecycle rules speak about.
        switch (pick_.below(4)) {
          case 0:
            line(0, "self.play(FadeIn(" + name() + "), FadeIn(" + name() + "), lag_ratio=0.5)");
            break;
          case 1: line(0, "self.wait(stop_condition=lambda: False, frozen_frame=True)"); break;
          case 2: {
            // Held in a local so that the same variable stands first and last in the group.
            const std::string a = name();
            line(0, fresh() + " = VGroup(" + a + ", " + name() + ", " + a + ")");
            break;
          }
          default: line(0, "self.remove(" + name() + ")"); break;
        }
        break;
      }
    }
  }

  Pick pick_;
  int left_;
  std::vector<std::string> names_;
  std::string out_;
};

// Binary mode keeps each line end a single byte on every platform. A failed open leaves the stream
// in a failed state, so the check after the write catches that too.
inline void write_file(const std::filesystem::path& path, const std::string& text) {
  std::ofstream file(path, std::ios::binary);
  file << text;
  if (!file) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace detail

// Existing files of the same names are overwritten and others are left alone, so a smaller project
// written over a larger one keeps the old extra parts.
inline void write_scene_project(const std::filesystem::path& root, const SceneProjectShape& shape) {
  std::filesystem::create_directories(root / "scenes");
  detail::write_file(root / "pyproject.toml", "[project]\nname = \"generated\"\n\n[tool.vesk]\n");
  // The empty file marks scenes as a regular package, from which the parts import their helpers.
  detail::write_file(root / "scenes" / "__init__.py", "");
  detail::write_file(root / "scenes" / "helpers.py", detail::kHelpers);
  // A step of 0 would keep the loop below from ending. With 25 scenes and 10 per file, it writes
  // part0 and part1 with ten scenes each and part2 with five.
  const int per_file = shape.scenes_per_file > 0 ? shape.scenes_per_file : 1;
  for (int first = 0; first < shape.scenes; first += per_file) {
    std::string text =
        "from manim import *\n"
        "\n"
        "from scenes import helpers\n"
        "from scenes.helpers import BaseScene, CameraScene\n";
    for (int s = first; s < shape.scenes && s < first + per_file; ++s) {
      const char* base = s % 3 == 0 ? "Scene" : s % 3 == 1 ? "BaseScene" : "CameraScene";
      text += "\n\nclass Scene" + std::to_string(s) + "(" + base + "):\n";
      if (s % 7 == 0) {
        // An initialiser, forgetting the base class's on every seventh such scene.
        text += "    def __init__(self, **kwargs):\n";
        // Scenes 0, 49 and 98 go without this call, while 7, 14 and so on up to 42 have it.
        if (s % 49 != 0) text += "        super().__init__(**kwargs)\n";
        text += "        self.fast = False\n\n";
      }
      text += "    def construct(self):\n";
      // The seed follows the scene's number and not its file, so a different scenes_per_file moves
      // scenes between parts without changing their bodies.
      text += detail::Body(static_cast<std::uint64_t>(s) + 1, shape.statements).write();
    }
    detail::write_file(root / "scenes" / ("part" + std::to_string(first / per_file) + ".py"), text);
  }
}

}  // namespace vesk::bench
