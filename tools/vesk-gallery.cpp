// Developer tool: writes Manim's documentation gallery (every `.. manim::` example in the
// docstrings under MANIM_PACKAGE_DIR) into DEST as a project, one module per example, and prints
// how many it wrote. `scripts/gallery DEST` runs it over the corpus.
#include <fmt/format.h>

#include <cstdio>
#include <filesystem>

#include "gallery.hpp"

int main(int argc, char** argv) {
  if (argc != 3) {
    fmt::print(stderr, "usage: vesk-gallery MANIM_PACKAGE_DIR DEST\n");
    return 2;
  }
  auto gallery = vesk::tools::extract_gallery(argv[1]);
  if (!gallery.ok()) {
    fmt::print(stderr, "vesk-gallery: {}\n", gallery.error());
    return 1;
  }
  if (auto written = vesk::tools::write_gallery(gallery.value(), argv[2]); !written.ok()) {
    fmt::print(stderr, "vesk-gallery: {}\n", written.error());
    return 1;
  }
  fmt::print("{} examples written to {}\n", gallery.value().size(), argv[2]);
  return 0;
}
