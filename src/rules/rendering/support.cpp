/*
 * Answers the shared questions without keeping state: class vectorization goes to the classifier
 * behind the query layer, and both profile lists are copied out of `active_profiles` on each call.
 */
#include "rules/rendering/support.hpp"

#include <algorithm>
#include <set>

#include "config/config.hpp"
#include "frontend/names/call_records.hpp"
#include "frontend/queries.hpp"

namespace vesk::rules::rendering {

Vectorization class_vectorization(const frontend::ProjectQueries& queries,
                                  std::string_view class_name) {
  return queries.classes().vectorization(class_name);
}

std::vector<std::string> profiles_with_renderer(const config::Config& config,
                                                config::Renderer renderer) {
  std::vector<std::string> names;
  // Walking the profiles in place keeps their order; with no match the list stays empty.
  for (const auto& profile : config.active_profiles) {
    if (profile.renderer == renderer) names.push_back(profile.name);
  }
  return names;
}

std::vector<std::string> all_profiles(const config::Config& config) {
  std::vector<std::string> names;
  names.reserve(config.active_profiles.size());
  for (const auto& profile : config.active_profiles) names.push_back(profile.name);
  return names;
}

}  // namespace vesk::rules::rendering
