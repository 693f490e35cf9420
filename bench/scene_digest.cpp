// Times joining the scene digests of a many-scene project in scene order, as a check does once
// every scene has finished: N scenes of P plays each, their play calls each made by one scene
// and every fourth one also by the next (a helper method two scenes share), and one preparation
// site every scene reaches (a base class's method). Prints the thread CPU time of the join at
// N and 2N scenes and their ratio: near 2 where the join is linear, 4 where it is quadratic.
//   bench_scene_digest [SCENES] [PLAYS]   (default 4000 scenes, 25 plays each)
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "measure.hpp"
#include "rules/scene_digest.hpp"

namespace {

using vesk::rules::SceneDigest;

std::vector<SceneDigest> project_digests(std::size_t scenes, std::size_t plays) {
  const SceneDigest::Site shared{0, 10, 20};
  std::vector<SceneDigest> out(scenes);
  for (std::size_t s = 0; s < scenes; ++s) {
    SceneDigest& digest = out[s];
    for (std::size_t p = 0; p < plays; ++p) digest.modelled_plays.push_back(s * plays + p);
    if (s > 0) {
      for (std::size_t p = 0; p < plays; p += 4) digest.modelled_plays.push_back((s - 1) * plays + p);
    }
    const std::string name = "scenes.Scene" + std::to_string(s);
    digest.unprepared[vesk::semantic::interpreter::PreparationKind::SaveState][shared] = {name};
    digest.unprepared[vesk::semantic::interpreter::PreparationKind::GenerateTarget]
                     [{1, static_cast<std::uint32_t>(s * 8), static_cast<std::uint32_t>(s * 8 + 5)}] =
        {name};
    digest.flat_scenes.insert(name);
  }
  return out;
}

// The thread CPU time of joining them, in milliseconds; `size` gets the joined play count.
double join_ms(std::vector<SceneDigest> digests, std::size_t& size) {
  const double start = vesk::bench::thread_cpu_ms();
  SceneDigest joined;
  for (SceneDigest& digest : digests) joined.append(std::move(digest));
  const double elapsed = vesk::bench::thread_cpu_ms() - start;
  size = joined.modelled_plays.size();
  return elapsed;
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t scenes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 4000;
  const std::size_t plays = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 25;
  if (scenes == 0 || plays == 0) {
    std::fprintf(stderr, "usage: bench_scene_digest [SCENES] [PLAYS]\n");
    return 2;
  }
  std::printf("%8s %7s %11s %10s\n", "scenes", "plays", "joined", "cpu ms");
  double times[2] = {0, 0};
  for (int k = 0; k < 2; ++k) {
    const std::size_t n = scenes << k;
    std::size_t joined = 0;
    // The best of three: the first run also pays for the allocator's fresh pages.
    double best = -1;
    for (int repeat = 0; repeat < 3; ++repeat) {
      const double ms = join_ms(project_digests(n, plays), joined);
      if (best < 0 || ms < best) best = ms;
    }
    times[k] = best;
    std::printf("%8zu %7zu %11zu %10.2f\n", n, plays, joined, best);
  }
  std::printf("ratio at twice the scenes: %.2f (2: linear, 4: quadratic)\n", times[1] / times[0]);
  return 0;
}
