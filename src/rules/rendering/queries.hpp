#pragma once

// Queries the rendering and portability checks share: whether a class is a vectorized mobject,
// and which active render profiles use a renderer. Both answer "not known" rather than guess and may run from any rule task; what they keep is built
// before the first question and only read afterwards.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "config/values.hpp"
#include "util/dotted_name.hpp"
#include "util/enum_names.hpp"

namespace vesk::config {
struct Config;
}
namespace vesk::knowledge {
struct KnowledgeProfile;
struct SymbolEntry;
}  // namespace vesk::knowledge
namespace vesk::frontend {
class ProjectQueries;
}
namespace vesk::frontend::names {
struct CallSite;
}

namespace vesk::rules::rendering {

enum class Vectorization : std::uint8_t { Vectorized, NotVectorized, Unknown };
VESK_ENUM_NAMES(Vectorization, "vectorized", "not-vectorized", "unknown")

// Whether a class is a VMobject or derives from one. A curated name answers by its kind alone
// (vmobject, mobject, anything else Unknown); a project class is Vectorized as soon as one base
// is, NotVectorized only when every base is a non-vectorized mobject and its ancestry is
// complete; a class met again on its own base path, an unresolved base and an unknown name are
// Unknown.
Vectorization class_vectorization(const frontend::ProjectQueries& queries,
                                  std::string_view class_name);

// class_vectorization for a check that asks about many classes: every project class whose
// bases lead into no cycle is answered once, up front. Borrows the query layer.
class ClassVectorizations {
 public:
  explicit ClassVectorizations(const frontend::ProjectQueries& queries);
  Vectorization operator()(std::string_view class_name) const;

 private:
  const frontend::ProjectQueries* queries_;
  std::unordered_map<std::string_view, Vectorization> known_;
};

// The names of the active render profiles that use `renderer`, in configuration order. A rule
// about one renderer scopes its findings to these and reports nothing when there are none.
std::vector<std::string> profiles_with_renderer(const config::Config& config,
                                                config::Renderer renderer);

// How messages name a class or function.
using util::short_name;

// The names of every active render profile, in configuration order.
std::vector<std::string> all_profiles(const config::Config& config);

}  // namespace vesk::rules::rendering
