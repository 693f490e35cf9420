#include "application/analysis.hpp"

namespace vesk::application {

RequiredAnalyses required_analyses(const std::set<std::string>& capabilities) {
  if (capabilities.contains("cost-facts") || capabilities.contains("cost-report")) {
    return {.needs_semantics = true, .needs_cost_facts = true};
  }
  if (capabilities.contains("lifecycle")) return {.needs_semantics = true};
  return {};
}

}  // namespace vesk::application
