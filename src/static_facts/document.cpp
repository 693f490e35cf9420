#include "static_facts/document.hpp"

#include <algorithm>
#include <cctype>

#include "analysis/project_analysis.hpp"
#include "source/source_file.hpp"
#include "static_facts/orders.hpp"
#include "static_facts/records.hpp"
#include "static_facts/sections.hpp"
#include "util/invariant.hpp"
#include "util/version.hpp"

namespace vesk::static_facts {

namespace {

using frontend::names::CallSite;

bool numeric_literal(const frontend::names::CallArgument& argument) {
  if (argument.value.kind != frontend::names::ArgumentValue::Kind::Literal) return false;
  if (!argument.literal) return false;
  const auto kind = argument.literal->kind;
  return kind == frontend::names::LiteralValue::Kind::Int ||
         kind == frontend::names::LiteralValue::Kind::Float;
}

void duration_reasons(const CallSite& call, std::set<std::string>& out) {
  if (const auto* run_time = call.arguments.keyword("run_time");
      run_time != nullptr && !numeric_literal(*run_time)) {
    out.insert("non-literal-expression");
  }
  if (call.has_star_args || call.has_star_kwargs) out.insert("star-arguments");
}

}  // namespace

std::string semantic_build_hash(std::string_view fingerprint) {
  const bool hex = fingerprint.size() == 64 &&
                   std::all_of(fingerprint.begin(), fingerprint.end(),
                               [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
  if (!hex) return tagged_content_hash(fingerprint);
  std::string out = "sha256:";
  for (char c : fingerprint) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string semantic_config_hash(const config::Config& config) {
  json::Array profiles = render_profiles_json(config.active_profiles);
  sort_by_string_member(profiles, "name");
  return tagged_json_hash(json::Array{
      json::Value(kVersionTag),
      json::Value("semantic-config"),
      json::Value(config.manim_version),
      json::Value(config.target_python),
      text_array(config.source_roots),
      text_array(config.stub_paths),
      std::move(profiles),
  });
}

json::Array manifest_entries(const source::SourceManager& sources,
                             const FileContentHashes& hashes) {
  json::Array entries;
  for (const source::SourceFile& file : sources.files) {
    const FileHashes& h = hashes_of(hashes, file.file_id);
    entries.push_back(json::Array{json::Value(file.display_path), json::Value(h.raw_content_hash),
                                  json::Value(file.encoding), json::Value(file.byte_order_mark),
                                  json::Value(h.decoded_utf8_hash)});
  }
  sort_by_first_element(entries);
  return entries;
}

std::string snapshot_id(std::string_view build_hash, const config::Config& config,
                        std::string_view config_hash, const knowledge::KnowledgeProfile& profile,
                        const json::Array& manifest) {
  return "snapshot:sf0:" +
         json_digest_hex(json::Array{
             json::Value(kVersionTag),
             json::Value("snapshot"),
             json::Value(util::tool_version()),
             json::Value(build_hash),
             json::Value(config.target_python),
             json::Value(config_hash),
             json::Array{json::Value(profile.name), json::Value(profile.schema_version),
                         json::Value(profile.source_digest)},
             manifest,
         });
}

PlayReasonTable play_reason_table(const source::SourceManager& sources,
                                  const frontend::names::NameResolution& names,
                                  const std::vector<SceneAnalysis>& scenes,
                                  const std::vector<SceneEntityIds>& ids) {
  // The call records by site, for the duration reasons.
  std::multimap<std::tuple<source::FileId, std::uint32_t, std::uint32_t>, const CallSite*> by_site;
  for (const CallSite& call : names.call_sites) {
    by_site.emplace(std::tuple(call.file, call.range.start, call.range.end), &call);
  }
  const auto calls_at = [&](const AllocationSite& site) {
    std::vector<const CallSite*> out;
    const auto [from, to] = by_site.equal_range(std::tuple(site.file, site.start, site.end));
    for (auto it = from; it != to; ++it) out.push_back(it->second);
    return out;
  };

  PlayReasonTable table;
  const std::size_t count = std::min(scenes.size(), ids.size());
  for (std::size_t i = 0; i < count; ++i) {
    const SceneAnalysis& scene = scenes[i];
    for (const PlayRecord& play : scene.plays) {
      const auto add = [&](PlayField field, std::string_view reason) {
        table[PlayReasonKey{ids[i].scene_id, play.ordinal, field}].insert(std::string(reason));
      };
      if (play.star_args) add(PlayField::AnimationArgumentsComplete, "star-arguments");
      std::optional<std::set<std::string>> flow;
      const auto control_flow = [&]() -> const std::set<std::string>& {
        if (!flow) flow = control_flow_reasons(sources, play);
        return *flow;
      };
      if (play.certainty == Presence::Maybe && !scene.summarized_plays.contains(play.ordinal)) {
        for (const std::string& reason : control_flow()) add(PlayField::ExecutionCertainty, reason);
      }
      if (play.duration.is_unknown()) {
        std::set<std::string> reasons;
        if (play.star_args) reasons.insert("star-arguments");
        if (const auto calls = calls_at(play.site); calls.size() == 1) {
          duration_reasons(*calls.front(), reasons);
        }
        for (const auto& animation : play.animations) {
          for (const CallSite* call : calls_at(animation.site)) duration_reasons(*call, reasons);
          if (!targets_known(animation)) reasons.insert("unknown-animation-target");
        }
        for (const std::string& reason : reasons) add(PlayField::Duration, reason);
      }
      if (play.repetitions.is_unknown() && control_flow().contains("loop-widening")) {
        add(PlayField::Repetitions, "loop-widening");
      }
    }
  }
  return table;
}

json::Value static_facts_object(const StaticFactsContext& context) {
  const SourceContext sources = context.source_context();
  json::Array scenes;
  for (std::size_t i = 0; i < context.scene_count(); ++i) {
    scenes.push_back(scene_record(context, context.scenes[i], context.scene_ids[i]));
  }
  sort_by_string_member(scenes, "id");

  json::Array objects;
  json::Array plays;
  json::Array animations;
  json::Array updaters;
  for (std::size_t i = 0; i < context.scene_count(); ++i) {
    const SceneAnalysis& scene = context.scenes[i];
    const SceneEntityIds& ids = context.scene_ids[i];
    const auto relations = object_relations(object_relation_table(scene, ids), ids);
    for (json::Value& record : object_records(sources, scene, ids, relations)) {
      objects.push_back(std::move(record));
    }
    semantic::heap::PlayMemberships memberships(scene);
    for (std::size_t p = 0; p < scene.plays.size(); ++p) {
      plays.push_back(play_record(context, scene, ids, p, memberships));
      const auto& play_animations = scene.plays[p].animations;
      for (std::size_t k = 0; k < play_animations.size(); ++k) {
        animations.push_back(animation_record(sources, ids, p, k, play_animations[k]));
      }
    }
    for (json::Value& record : updater_records(sources, scene, ids)) {
      updaters.push_back(std::move(record));
    }
  }
  for (json::Array* list : {&objects, &plays, &animations, &updaters}) {
    sort_by_string_member(*list, "id");
  }

  const IdList profile_names = applicable_profile_names(context.config);
  EntityTable risks;
  for (std::size_t i = 0; i < context.scene_count(); ++i) {
    register_scene_run_risks(risks, context, context.scenes[i], context.scene_ids[i],
                             profile_names);
  }
  for (std::size_t c = 0; c < context.names.call_sites.size(); ++c) {
    register_call_record_risks(risks, context, c, profile_names);
  }
  json::Array risk_list;
  risk_list.reserve(risks.size());
  for (auto& [id, record] : risks) risk_list.push_back(std::move(record));

  json::Value coverage = coverage_section(context, scenes, objects, plays, animations, updaters);

  json::Array profiles;
  for (const auto& profile : context.config.active_profiles) {
    profiles.push_back(profile_record(profile));
  }
  sort_by_string_member(profiles, "name");
  json::Array files;
  for (const source::SourceFile& file : context.sources.files) {
    files.push_back(file_record(file, sources));
  }
  sort_by_string_member(files, "path");

  return object({
      {"schema_version", json::Value(0)},
      {"tool", object({{"name", json::Value("vesk")},
                       {"version", json::Value(util::tool_version())},
                       {"semantic_build_hash", json::Value(context.semantic_build_hash)}})},
      {"snapshot", object({{"id", json::Value(context.snapshot_id)},
                           {"source_manifest_hash", json::Value(context.source_manifest_hash)},
                           {"semantic_config_hash", json::Value(context.semantic_config_hash)},
                           {"target_python", json::Value(context.config.target_python)},
                           {"object_call_context_depth", json::Value(2)},
                           {"helper_call_path_depth", json::Value(32)}})},
      {"knowledge_profile",
       object({{"name", json::Value(context.profile.name)},
               {"schema_version", json::Value(context.profile.schema_version)},
               {"source_digest", json::Value(context.profile.source_digest)}})},
      {"profiles", std::move(profiles)},
      {"files", std::move(files)},
      {"scenes", std::move(scenes)},
      {"objects", std::move(objects)},
      {"plays", std::move(plays)},
      {"animations", std::move(animations)},
      {"updaters", std::move(updaters)},
      {"renderer_risks", std::move(risk_list)},
      {"coverage", std::move(coverage)},
  });
}

StaticFacts build_static_facts(const StaticFactsInput& input) {
  VESK_ASSERT(input.sources.files.size() == input.raw_sources.size(),
              "raw source snapshot must align with SourceManager");
  const FileContentHashes hashes = file_content_hashes(input.sources, input.raw_sources);
  const std::string build_hash = semantic_build_hash(input.build_fingerprint);
  const std::string config_hash = semantic_config_hash(input.config);
  const json::Array manifest = manifest_entries(input.sources, hashes);
  const std::string manifest_hash = tagged_json_hash(json::Value(manifest));
  const std::string snapshot =
      snapshot_id(build_hash, input.config, config_hash, input.knowledge_profile, manifest);

  const auto& scenes = input.analysis.semantics.scenes;
  const std::vector<SceneEntityIds> ids =
      scene_entity_ids(scenes, SourceContext{input.sources, hashes}, snapshot);
  const PlayReasonTable reasons =
      play_reason_table(input.sources, input.analysis.names, scenes, ids);
  const StaticFactsContext context{build_hash,
                                   config_hash,
                                   manifest_hash,
                                   snapshot,
                                   ids,
                                   input.sources,
                                   hashes,
                                   input.config,
                                   input.analysis.index,
                                   input.knowledge_profile,
                                   input.analysis.names,
                                   scenes,
                                   input.analysis.semantics.inline_fallbacks,
                                   reasons};

  StaticFacts facts;
  facts.document = static_facts_object(context);
  facts.json = json::to_pretty(facts.document, "  ", json::KeyOrder::Sorted);
  facts.json += '\n';
  for (std::size_t i = 0; i < context.scene_count(); ++i) {
    const SceneEntityIds& entry = ids[i];
    facts.scene_ids.insert_or_assign(scenes[i].class_name, entry.scene_id);
    facts.scene_ids_by_site.insert_or_assign(scenes[i].definition_site, entry.scene_id);
    for (std::size_t p = 0; p < entry.play_ids.size(); ++p) {
      facts.play_ids.insert_or_assign({entry.scene_id, p}, entry.play_ids[p]);
    }
    for (const auto& [object_id, entity] : entry.objects) {
      facts.object_ids.insert_or_assign({entry.scene_id, object_id}, entity);
    }
  }
  return facts;
}

}  // namespace vesk::static_facts
