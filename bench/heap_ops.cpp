// Times the heap operations that the interpreter repeats most: copying a heap (a block's entry
// state, a snapshot after every statement), changing one object of a copy, and joining two
// heaps that differ in one object, for heaps of 10, 1,000 and 100,000 objects. Prints the mean
// thread CPU time per operation (steadier than wall-clock time on a busy machine) and the
// memory that 1,000 changed copies add.
//   bench_heap_ops [SIZES...]
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "measure.hpp"
#include "semantic/heap/heap.hpp"

namespace {

using namespace vesk::semantic::heap;

ObjectId id_of(std::size_t i) {
  return {{i % 7, static_cast<std::uint32_t>(i * 16), static_cast<std::uint32_t>(i * 16 + 9)},
          {},
          Cardinality::Singleton};
}

Heap build(std::size_t objects) {
  Heap h;
  for (std::size_t i = 0; i < objects; ++i) {
    ObjectState s;
    s.kind = KindSet::known({"manim.mobject.geometry.arc.Circle"});
    s.fill_opacity = Num::exact_float(0.5);
    s.points = Num::exact_int(static_cast<std::int64_t>(i));
    if (i > 0) s.parents.insert(id_of(i / 2));
    h.join_object(id_of(i), s);
  }
  SceneState scene;
  scene.kind = KindSet::known({"m.MyScene"});
  h.join_scene(id_of(objects), scene);
  return h;
}

template <class F>
double mean_ns(int repeats, F&& f) {
  const double start = vesk::bench::thread_cpu_ms();
  for (int i = 0; i < repeats; ++i) f(i);
  return (vesk::bench::thread_cpu_ms() - start) * 1e6 / repeats;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::size_t> sizes = {10, 1000, 100000};
  if (argc > 1) {
    sizes.clear();
    for (int i = 1; i < argc; ++i) sizes.push_back(std::strtoull(argv[i], nullptr, 10));
  }
  std::printf("%10s %12s %16s %14s %18s\n", "objects", "copy ns", "copy+change ns", "join ns",
              "1000 changed MiB");
  for (std::size_t n : sizes) {
    const Heap base = build(n);
    std::size_t sink = 0;
    const double copy = mean_ns(200000, [&](int) {
      Heap copy = base;
      sink += copy.objects.size();
    });
    const double change = mean_ns(20000, [&](int i) {
      Heap copy = base;
      copy.get_mut(id_of(static_cast<std::size_t>(i) % n))->z_index = Num::exact_int(i);
      sink += copy.objects.size();
    });
    Heap changed = base;
    changed.get_mut(id_of(n / 2))->z_index = Num::exact_int(3);
    const int join_repeats = n >= 100000 ? 20 : n >= 1000 ? 2000 : 100000;
    const double join = mean_ns(join_repeats, [&](int) {
      Heap joined = Heap::join(base, changed);
      sink += joined.objects.size();
    });
    const double before = vesk::bench::resident_mib();
    std::vector<Heap> kept;
    kept.reserve(1000);
    for (std::size_t i = 0; i < 1000; ++i) {
      kept.push_back(base);
      kept.back().get_mut(id_of(i % n))->z_index = Num::exact_int(static_cast<std::int64_t>(i));
    }
    const double grown = vesk::bench::resident_mib() - before;
    std::printf("%10zu %12.1f %16.1f %14.1f %18.2f\n", n, copy, change, join, grown);
    if (sink == 0) std::printf("\n");
  }
  return 0;
}
