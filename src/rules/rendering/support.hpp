#pragma once

// What the rendering and portability checks share: whether a class is a vectorized mobject
// (the classifier's question), and which active render profiles use a renderer.

#include <string>
#include <string_view>
#include <vector>

#include "config/values.hpp"
#include "frontend/classes.hpp"
#include "util/dotted_name.hpp"

namespace vesk::config {
struct Config;
}
namespace vesk::frontend {
class ProjectQueries;
}
namespace vesk::frontend::names {
struct CallSite;
}

namespace vesk::rules::rendering {

// Whether a class is a vectorized mobject to these checks: the classifier's own question
// (`frontend::ClassClassifier::vectorization`), which answers differently from `is_a` by design.
using frontend::ClassVectorizations;
using frontend::Vectorization;
Vectorization class_vectorization(const frontend::ProjectQueries& queries,
                                  std::string_view class_name);

// The names of the active render profiles that use `renderer`, in configuration order. A rule
// about one renderer scopes its findings to these and reports nothing when there are none.
std::vector<std::string> profiles_with_renderer(const config::Config& config,
                                                config::Renderer renderer);

// How messages name a class or function.
using util::short_name;

// The names of every active render profile, in configuration order.
std::vector<std::string> all_profiles(const config::Config& config);

}  // namespace vesk::rules::rendering
