#pragma once

// Small projects run through the interpreter: the index and names of the files, their callable
// definitions and the callable index over them.

#include <memory>
#include <stdexcept>
#include <string>

#include "semantic/dependency/definitions.hpp"
#include "semantic/interpreter/callable_index.hpp"
#include "semantic/interpreter/exec.hpp"
#include "semantic/interpreter/scene.hpp"
#include "semantic/summaries/compute.hpp"
#include "support/index.hpp"
#include "util/dotted_name.hpp"

namespace vesk::testing {

namespace interp = semantic::interpreter;

class Interpreted {
 public:
  // With `summarized`, the project's method summaries are computed first, as the project pass
  // does; otherwise there are none.
  explicit Interpreted(const Files& files,
                       const knowledge::KnowledgeProfile* profile = &base_profile(),
                       bool summarized = false)
      : project_(analyze(files)),
        definitions_(semantic::dependency::callable_definitions(project_.sources, project_.index)),
        summaries_(summarized ? semantic::summaries::compute_summaries(
                                    project_.sources, project_.index, project_.names, profile,
                                    definitions_, std::nullopt, {}, false)
                              : semantic::summaries::SummaryTable{}),
        inputs_(interp::build_callable_index(project_.index, project_.names, profile, definitions_,
                                             summaries_)) {}
  Interpreted(const Interpreted&) = delete;
  Interpreted& operator=(const Interpreted&) = delete;

  const Analyzed& project() const { return project_; }
  const interp::CallableIndex& inputs() const { return inputs_; }
  const semantic::dependency::CallableDefinitions& definitions() const { return definitions_; }
  const semantic::summaries::SummaryTable& summaries() const { return summaries_; }

  interp::SceneAnalysis scene(const std::string& qualified_name,
                              interp::FamilyShortcuts* shortcuts = nullptr) const {
    return interp::analyze_scene_class(inputs_, project_.index.classes.at(qualified_name),
                                       nullptr, shortcuts);
  }

  // A context for running one function's body as a scene method of `class_name` would.
  interp::InterpreterContext context_for(const std::string& function,
                                         interp::RunRecording& recording) const {
    const auto& definition = definitions_.at(function);
    interp::InterpreterContext context;
    context.module_name = definition.module;
    context.function_name = std::string(util::short_name(function));
    context.current_class = definition.class_name;
    if (definition.class_name) context.mro = interp::mro::MroList({*definition.class_name});
    context.inputs = &inputs_;
    context.recording = &recording;
    context.current_file = definition.site.file;
    context.definition_site = definition.site;
    return context;
  }

  // The text of a site of the project's first file.
  std::string_view text(const semantic::heap::AllocationSite& site) const {
    return project_.sources.files.at(site.file).slice(site.start, site.end);
  }

 private:
  Analyzed project_;
  semantic::dependency::CallableDefinitions definitions_;
  semantic::summaries::SummaryTable summaries_;
  interp::CallableIndex inputs_;
};

}  // namespace vesk::testing
