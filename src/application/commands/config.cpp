#include "application/commands.hpp"
#include "config/loader.hpp"
#include "config/versions.hpp"
#include "knowledge/registry.hpp"
#include "util/json.hpp"

namespace vesk::application {

CommandResult print_effective_config(const std::filesystem::path& current_dir) {
  // The current directory decides the root as it is, without being made canonical.
  auto root = config::loader::find_project_root({current_dir});
  if (!root.ok()) return make_err(AppError::message(std::move(root).error()));
  auto loaded = config::loader::load_config(root.value(), config::ConfigOverrides{});
  if (!loaded.ok()) return make_err(AppError::config(loaded.error()));
  const config::Config& config = loaded.value();

  auto profile = knowledge::resolve_knowledge_profile(
      config.knowledge_profile.value_or(std::string(knowledge::kDefaultProfileName)));
  if (!profile.ok()) return make_err(AppError::knowledge_profile(profile.error()));
  if (config.declared_manim_version) {
    auto checked = config::check_manim_version(*config.declared_manim_version, profile->name,
                                               profile->manim_version);
    if (!checked.ok()) return make_err(AppError::config(checked.error()));
  }

  auto display = config.render_for_display();
  if (!display.ok()) return make_err(AppError::message(display.error()));
  auto* object = display.value().as_object();
  object->insert_or_assign("enforcement",
                           config::enforcement_notes(config, profile->name, profile->manim_version));

  CommandOutcome outcome;
  outcome.stdout_text = util::json::to_pretty(display.value(), "  ", util::json::KeyOrder::Sorted);
  outcome.stdout_text += '\n';
  return outcome;
}

}  // namespace vesk::application
