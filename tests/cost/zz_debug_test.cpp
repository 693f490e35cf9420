/*
 * Prints the cost facts of one scene file for reading by hand and asserts nothing. The path comes
 * from the `ZZ_FILE` environment variable, and the test skips itself when that is unset. The text
 * goes through `run_scenes` at 60 fps, and the point queries, allocation sizes and per-site bounds
 * are written to standard output.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <sstream>

#include "cost/estimator.hpp"
#include "cost/queries.hpp"
#include "scene_run.hpp"

namespace vesk::cost::testing_support {
TEST(ZzDebug, Dump) {
  const char* path = std::getenv("ZZ_FILE");
  if (!path) GTEST_SKIP();
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  const SceneRun r = run_scenes(ss.str(), {profile_at(60)}, &vesk::testing::base_profile());
  for (const auto& q : r.facts.point_queries) {
    std::cout << "PQ site " << q.site << " " << q.method << " kind " << util::enum_name(q.kind) << " fam "
              << util::json::to_compact(bound_json(q.family_size)) << " pts "
              << util::json::to_compact(bound_json(q.points)) << " curves "
              << util::json::to_compact(bound_json(q.curves))
              << " proven " << execution_plays(r.facts, q.site).proven.size() << "\n";
  }
  for (const auto& [site, bytes] : r.facts.allocation_bytes)
    std::cout << "ALLOC " << site << " " << util::json::to_compact(bound_json(bytes)) << "\n";
  // The map key is an index into `project.names.call_sites`, which ties each bound to its place in
  // the source.
  for (const auto& [site, recs] : r.facts.site_records) {
    const SiteBounds b = site_bounds(r.facts, site);
    std::cout << "HOT " << site << " line-start " << r.project.names.call_sites[site].range.start << " pts "
              << util::json::to_compact(bound_json(b.points)) << " fam " << util::json::to_compact(bound_json(b.family_size)) << "\n";
  }
}
}  // namespace vesk::cost::testing_support
