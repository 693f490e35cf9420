#include "static_facts/document.hpp"

#include <algorithm>
#include <cctype>
#include <optional>
#include <vector>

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

json::Value knowledge_profile_value(const knowledge::KnowledgeProfile& profile) {
  return object({{"name", json::Value(profile.name)},
                 {"schema_version", json::Value(profile.schema_version)},
                 {"source_digest", json::Value(profile.source_digest)}});
}

json::Value snapshot_value(const StaticFactsContext& context) {
  return object({{"id", json::Value(context.snapshot_id)},
                 {"source_manifest_hash", json::Value(context.source_manifest_hash)},
                 {"semantic_config_hash", json::Value(context.semantic_config_hash)},
                 {"target_python", json::Value(context.config.target_python)},
                 {"object_call_context_depth", json::Value(2)},
                 {"helper_call_path_depth", json::Value(32)}});
}

json::Value tool_value(const StaticFactsContext& context) {
  return object({{"name", json::Value("vesk")},
                 {"version", json::Value(util::tool_version())},
                 {"semantic_build_hash", json::Value(context.semantic_build_hash)}});
}

json::Array risk_list(const StaticFactsContext& context) {
  const IdList profile_names = applicable_profile_names(context.config);
  EntityTable risks;
  for (std::size_t i = 0; i < context.scene_count(); ++i) {
    register_scene_run_risks(risks, context, context.scenes[i], context.scene_ids[i],
                             profile_names);
  }
  for (std::size_t c = 0; c < context.names.call_sites.size(); ++c) {
    register_call_record_risks(risks, context, c, profile_names);
  }
  json::Array out;
  out.reserve(risks.size());
  for (auto& [id, record] : risks) out.push_back(std::move(record));
  return out;
}

json::Array profile_list(const StaticFactsContext& context) {
  json::Array profiles;
  for (const auto& profile : context.config.active_profiles) {
    profiles.push_back(profile_record(profile));
  }
  sort_by_string_member(profiles, "name");
  return profiles;
}

json::Array file_list(const StaticFactsContext& context) {
  const SourceContext sources = context.source_context();
  json::Array files;
  for (const source::SourceFile& file : context.sources.files) {
    files.push_back(file_record(file, sources));
  }
  sort_by_string_member(files, "path");
  return files;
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

  json::Value coverage = coverage_section(context, scenes, objects, plays, animations, updaters);
  return object({
      {"schema_version", json::Value(0)},
      {"tool", tool_value(context)},
      {"snapshot", snapshot_value(context)},
      {"knowledge_profile", knowledge_profile_value(context.profile)},
      {"profiles", profile_list(context)},
      {"files", file_list(context)},
      {"scenes", std::move(scenes)},
      {"objects", std::move(objects)},
      {"plays", std::move(plays)},
      {"animations", std::move(animations)},
      {"updaters", std::move(updaters)},
      {"renderer_risks", risk_list(context)},
      {"coverage", std::move(coverage)},
  });
}

namespace {

// The identity values, entity IDs and play reasons of one input, and the context over them.
class Prepared {
 public:
  explicit Prepared(const StaticFactsInput& input)
      : input_(input),
        hashes_(file_content_hashes(input.sources, input.raw_sources)),
        build_hash_(semantic_build_hash(input.build_fingerprint)),
        config_hash_(semantic_config_hash(input.config)),
        manifest_(manifest_entries(input.sources, hashes_)),
        manifest_hash_(tagged_json_hash(json::Value(manifest_))),
        snapshot_(snapshot_id(build_hash_, input.config, config_hash_, input.knowledge_profile,
                              manifest_)),
        ids_(scene_entity_ids(input.analysis.semantics.scenes,
                              SourceContext{input.sources, hashes_}, snapshot_)),
        reasons_(play_reason_table(input.sources, input.analysis.names,
                                   input.analysis.semantics.scenes, ids_)) {}

  StaticFactsContext context() const {
    return StaticFactsContext{build_hash_,
                              config_hash_,
                              manifest_hash_,
                              snapshot_,
                              ids_,
                              input_.sources,
                              hashes_,
                              input_.config,
                              input_.analysis.index,
                              input_.knowledge_profile,
                              input_.analysis.names,
                              input_.analysis.semantics.scenes,
                              input_.analysis.semantics.inline_fallbacks,
                              reasons_};
  }

 private:
  const StaticFactsInput& input_;
  FileContentHashes hashes_;
  std::string build_hash_;
  std::string config_hash_;
  json::Array manifest_;
  std::string manifest_hash_;
  std::string snapshot_;
  std::vector<SceneEntityIds> ids_;
  PlayReasonTable reasons_;
};

// A record kept until its list is written.
struct HeldRecord {
  std::string id;
  json::Value value;
};

// A play record to make again when its turn comes.
struct PlayRef {
  std::string_view id;
  std::size_t scene;
  std::size_t position;
};

std::string record_id(const json::Value& record) {
  const json::Value* id = record.get("id");
  const std::string* text = id != nullptr ? id->as_string() : nullptr;
  return text != nullptr ? *text : std::string();
}

// In ID order; equal IDs keep the order they were made in, as the document's sort does.
template <class Record>
void sort_by_id(std::vector<Record>& list) {
  std::stable_sort(list.begin(), list.end(),
                   [](const Record& a, const Record& b) { return a.id < b.id; });
}

bool write_held(json::Writer& writer, util::TextStream& stream,
                const std::vector<HeldRecord>& list) {
  writer.begin_array();
  for (const HeldRecord& record : list) {
    writer.value(record.value, json::KeyOrder::Sorted);
    if (!stream.pump()) return false;
  }
  writer.end_array();
  return true;
}

bool write_document(const StaticFactsContext& context, util::TextStream& stream) {
  const SourceContext sources = context.source_context();
  constexpr auto kSorted = json::KeyOrder::Sorted;
  EntityTable frontiers = coverage_frontiers(context);
  const auto collect = [&](const json::Value& record) {
    collect_value_frontiers(record, nullptr, frontiers, context.snapshot_id);
  };
  std::vector<HeldRecord> scenes;
  std::vector<HeldRecord> objects;
  std::vector<HeldRecord> animations;
  std::vector<HeldRecord> updaters;
  std::vector<PlayRef> plays;
  const auto hold = [&](std::vector<HeldRecord>& list, json::Value record) {
    collect(record);
    list.push_back({record_id(record), std::move(record)});
  };

  // Every record is made once here for the coverage section, which is written before most
  // lists; the play records, the bulk of a long scene's document, are dropped and made again
  // below.
  for (std::size_t i = 0; i < context.scene_count(); ++i) {
    hold(scenes, scene_record(context, context.scenes[i], context.scene_ids[i]));
  }
  for (std::size_t i = 0; i < context.scene_count(); ++i) {
    const SceneAnalysis& scene = context.scenes[i];
    const SceneEntityIds& ids = context.scene_ids[i];
    const auto relations = object_relations(object_relation_table(scene, ids), ids);
    for (json::Value& record : object_records(sources, scene, ids, relations)) {
      hold(objects, std::move(record));
    }
    semantic::heap::PlayMemberships memberships(scene);
    for (std::size_t p = 0; p < scene.plays.size(); ++p) {
      collect(play_record(context, scene, ids, p, memberships));
      plays.push_back({ids.play_ids.at(p), i, p});
      const auto& play_animations = scene.plays[p].animations;
      for (std::size_t k = 0; k < play_animations.size(); ++k) {
        hold(animations, animation_record(sources, ids, p, k, play_animations[k]));
      }
    }
    for (json::Value& record : updater_records(sources, scene, ids)) {
      hold(updaters, std::move(record));
    }
  }
  sort_by_id(scenes);
  sort_by_id(objects);
  sort_by_id(animations);
  sort_by_id(updaters);
  sort_by_id(plays);

  json::Writer writer(stream.buffer(), json::Writer::Layout::Pretty, "  ");
  writer.begin_object();
  writer.key("animations");
  if (!write_held(writer, stream, animations)) return false;
  animations = {};
  writer.key("coverage").value(coverage_value(std::move(frontiers)), kSorted);
  writer.key("files").value(file_list(context), kSorted);
  writer.key("knowledge_profile").value(knowledge_profile_value(context.profile), kSorted);
  writer.key("objects");
  if (!write_held(writer, stream, objects)) return false;
  objects = {};
  writer.key("plays").begin_array();
  {
    // Plays come in ID order, not scene by scene: each scene keeps its membership index.
    std::vector<std::optional<semantic::heap::PlayMemberships>> memberships(context.scene_count());
    for (const PlayRef& play : plays) {
      auto& index = memberships[play.scene];
      if (!index) index.emplace(context.scenes[play.scene]);
      writer.value(play_record(context, context.scenes[play.scene],
                               context.scene_ids[play.scene], play.position, *index),
                   kSorted);
      if (!stream.pump()) return false;
    }
  }
  writer.end_array();
  writer.key("profiles").value(profile_list(context), kSorted);
  writer.key("renderer_risks").value(risk_list(context), kSorted);
  if (!stream.pump()) return false;
  writer.key("scenes");
  if (!write_held(writer, stream, scenes)) return false;
  writer.key("schema_version").value(json::Value(0));
  writer.key("snapshot").value(snapshot_value(context), kSorted);
  writer.key("tool").value(tool_value(context), kSorted);
  writer.key("updaters");
  if (!write_held(writer, stream, updaters)) return false;
  writer.end_object();
  stream.buffer() += '\n';
  return stream.flush();
}

void add_summaries(StaticFacts& facts, const StaticFactsContext& context) {
  for (std::size_t i = 0; i < context.scene_count(); ++i) {
    const SceneAnalysis& scene = context.scenes[i];
    const SceneEntityIds& ids = context.scene_ids[i];
    facts.scenes.try_emplace(ids.scene_id,
                             EntitySummary{context.anchor(scene.definition_site), scene.class_name,
                                           std::string()});
  }
  for (std::size_t i = 0; i < context.scene_count(); ++i) {
    const SceneAnalysis& scene = context.scenes[i];
    const SceneEntityIds& ids = context.scene_ids[i];
    for (const auto& [object_id, entity] : ids.objects) {
      if (facts.objects.contains(entity)) continue;
      facts.objects.emplace(entity, EntitySummary{context.anchor(object_id.site), std::string(),
                                                  ids.scene_id});
    }
    for (std::size_t p = 0; p < scene.plays.size(); ++p) {
      const std::string& id = ids.play_ids.at(p);
      if (facts.plays.contains(id)) continue;
      facts.plays.emplace(id, EntitySummary{context.anchor(scene.plays[p].site), std::string(),
                                            ids.scene_id});
    }
  }
}

}  // namespace

StaticFacts build_static_facts(const StaticFactsInput& input, FactsDetail detail) {
  VESK_ASSERT(input.sources.files.size() == input.raw_sources.size(),
              "raw source snapshot must align with SourceManager");
  const Prepared prepared(input);
  const StaticFactsContext context = prepared.context();

  StaticFacts facts;
  if (detail == FactsDetail::Document) facts.document = static_facts_object(context);
  facts.snapshot_id = context.snapshot_id;
  facts.semantic_build_hash = context.semantic_build_hash;
  facts.semantic_config_hash = context.semantic_config_hash;
  facts.source_manifest_hash = context.source_manifest_hash;
  facts.knowledge_profile = knowledge_profile_value(context.profile);
  add_summaries(facts, context);
  const auto& scenes = input.analysis.semantics.scenes;
  for (std::size_t i = 0; i < context.scene_count(); ++i) {
    const SceneEntityIds& entry = context.scene_ids[i];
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

bool write_static_facts(const StaticFactsInput& input, util::TextSink sink) {
  VESK_ASSERT(input.sources.files.size() == input.raw_sources.size(),
              "raw source snapshot must align with SourceManager");
  const Prepared prepared(input);
  util::TextStream stream(sink);
  return write_document(prepared.context(), stream);
}

std::string static_facts_text(const StaticFactsInput& input) {
  std::string text;
  write_static_facts(input, [&](std::string_view piece) {
    text.append(piece);
    return true;
  });
  return text;
}

}  // namespace vesk::static_facts
