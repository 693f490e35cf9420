/*
 * Looks up a builder's target in the scene's final heap and returns its class candidates by
 * pointer, so callers should not keep the result longer than `scene`.
 */
#include "rules/lifecycle/builder_chain.hpp"

namespace vesk::rules::lifecycle::builder_chain {

const std::vector<std::string>* target_kinds(const semantic::interpreter::SceneAnalysis& scene,
                                             const semantic::interpreter::BuilderRecord& builder) {
  if (!builder.receiver) return nullptr;
  const semantic::heap::ObjectState* target = scene.final_heap.get(*builder.receiver);
  if (target == nullptr || !target->kind.is_known()) return nullptr;
  return &target->kind.names();
}

}  // namespace vesk::rules::lifecycle::builder_chain
