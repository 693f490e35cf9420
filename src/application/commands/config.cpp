#include "analysis/discovery.hpp"
#include "analysis/load_project.hpp"
#include "application/commands.hpp"
#include "config/loader.hpp"
#include "util/json.hpp"

namespace vesk::application {

CommandResult print_effective_config(const std::filesystem::path& current_dir) {
  // The current directory decides the root as it is, without being made canonical.
  auto root = config::loader::find_project_root({current_dir});
  if (!root.ok()) return make_err(AppError::message(std::move(root).error()));
  auto loaded = analysis::load_configuration(root.value(), config::ConfigOverrides{});
  if (!loaded.ok()) return make_err(AppError::load(loaded.error()));
  const auto& [config, profile] = loaded.value();
  // An exclude glob that every analysing command refuses is refused here too, with its text.
  if (auto exclude = analysis::compile_exclude(config.exclude); !exclude.ok()) {
    return make_err(AppError::message(std::move(exclude).error()));
  }

  auto display = config.render_for_display();
  if (!display.ok()) return make_err(AppError::message(display.error()));
  auto* object = display.value().as_object();
  object->insert_or_assign("enforcement",
                           config::enforcement_notes(config, profile.name, profile.manim_version));

  CommandOutcome outcome;
  outcome.stdout_text = util::json::to_pretty(display.value(), "  ", util::json::KeyOrder::Sorted);
  outcome.stdout_text += '\n';
  return outcome;
}

}  // namespace vesk::application
