/*
 * Collects the renderers an entry rules out; an entry without renderer facts gives an empty list.
 */
#include "rules/rendering/renderer.hpp"

#include "knowledge/symbol_entry.hpp"

namespace vesk::rules::rendering::renderer {

std::vector<config::Renderer> unsupported_renderers(const knowledge::SymbolEntry& entry) {
  std::vector<config::Renderer> flagged;
  if (!entry.renderer) return flagged;
  // Comparing with `== false` keeps an unstated value apart from a stated false.
  if (entry.renderer->cairo == false) flagged.push_back(config::Renderer::Cairo);
  if (entry.renderer->opengl == false) flagged.push_back(config::Renderer::Opengl);
  return flagged;
}

}  // namespace vesk::rules::rendering::renderer
