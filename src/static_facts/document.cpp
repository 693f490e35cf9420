/*
 * Produces the static facts of an analyzed project, either as JSON text streamed to a sink or as a
 * StaticFacts value with lookup tables. Both routes first build a Prepared, which derives the
 * hashes, the snapshot ID, the entity IDs and the play reasons, later steps using earlier ones.
 * The StaticFactsContext taken from it refers to its members, so the Prepared has to outlive the
 * context. DocumentWriter then walks the context and emits the sections; build_static_facts reads
 * that same text back when it is asked for the document, instead of composing the value a second
 * way.
 */
#include "static_facts/document.hpp"

#include <algorithm>
#include <cctype>
#include <optional>
#include <vector>

#include "analysis/project_analysis.hpp"
#include "frontend/duration_arguments.hpp"
#include "knowledge/api_facts.hpp"
#include "semantic/interpreter/modelled_call.hpp"
#include "source/source_file.hpp"
#include "static_facts/orders.hpp"
#include "static_facts/records.hpp"
#include "static_facts/sections.hpp"
#include "util/invariant.hpp"
#include "util/version.hpp"

namespace vesk::static_facts {

namespace {

using frontend::names::CallSite;

// True only for an int or float literal whose value was recorded. A literal of another kind fails
// too, so duration_reasons reports it as "non-literal-expression" as well.
bool numeric_literal(const frontend::names::CallArgument& argument) {
  if (argument.value.kind != frontend::names::ArgumentValue::Kind::Literal) return false;
  if (!argument.literal) return false;
  const auto kind = argument.literal->kind;
  return kind == frontend::names::LiteralValue::Kind::Int ||
         kind == frontend::names::LiteralValue::Kind::Float;
}

// Why the length a call of `target` gives (a play's `run_time`, an animation's) is not known.
void duration_reasons(const CallSite& call, std::string_view target, std::set<std::string>& out) {
  // A call without a run_time gives no reason here; only one that is present and not a plain
  // number does.
  if (const auto* run_time = frontend::run_time_argument(call, target);
      run_time != nullptr && !numeric_literal(*run_time)) {
    out.insert("non-literal-expression");
  }
  // Starred arguments can carry a run_time that is not visible at the call, so they are a reason
  // in their own right, even beside a literal one.
  if (call.has_star_args || call.has_star_kwargs) out.insert("star-arguments");
}

// Used for the document and for StaticFacts itself, so a caller that asks for no document still
// gets the identity of the profile.
json::Value knowledge_profile_value(const knowledge::KnowledgeProfile& profile) {
  return object({{"name", json::Value(profile.name)},
                 {"schema_version", json::Value(profile.schema_version)},
                 {"source_digest", json::Value(profile.source_digest)}});
}

// The order of the members here has no effect on the text, since write() emits this value with
// sorted keys.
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

// The order of the two loops counts, because the table keeps the first entry for a repeated ID:
// where a scene run and a call record give the same ID, the entry of the scene run stays.
EntityTable risk_table(const StaticFactsContext& context, std::size_t budget) {
  const IdList profile_names = applicable_profile_names(context.config);
  EntityTable risks(EntityTable::Repeat::KeepFirst, budget);
  for (std::size_t i = 0; i < context.scene_count(); ++i) {
    register_scene_run_risks(risks, context, context.scenes[i], context.scene_ids[i],
                             profile_names);
  }
  // Goes through every call site of the name resolution, with no test of whether a scene reaches
  // it.
  for (std::size_t c = 0; c < context.names.call_sites.size(); ++c) {
    register_call_record_risks(risks, context, c, profile_names);
  }
  return risks;
}

json::Array profile_list(const StaticFactsContext& context) {
  json::Array profiles;
  for (const auto& profile : context.config.active_profiles) {
    profiles.push_back(profile_record(profile));
  }
  // Sorting by name keeps the order of the configuration from showing in the document.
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

// A fingerprint that already is a digest, meaning 64 hexadecimal digits, is only lowered in case
// and tagged, so both spellings give one hash. Other text is hashed instead: 63 digits, or 64
// characters with a "g" among them, take that path.
std::string semantic_build_hash(std::string_view fingerprint) {
  const bool hex = fingerprint.size() == 64 &&
                   std::all_of(fingerprint.begin(), fingerprint.end(),
                               [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
  if (!hex) return tagged_content_hash(fingerprint);
  std::string out = "sha256:";
  // The cast to unsigned char is needed because tolower, like isxdigit above, has undefined
  // behaviour for negative char values.
  for (char c : fingerprint) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Covers just the settings listed in the array, so a change to another configuration field leaves
// the hash as it was. The "semantic-config" element keeps this input apart from the snapshot
// array, which starts with the same version tag.
std::string semantic_config_hash(const config::Config& config) {
  json::Array profiles = render_profiles_json(config.active_profiles);
  // Profiles are put in name order before hashing, so listing them differently in the
  // configuration does not by itself give a new hash.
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

// Each entry holds both the hash of the raw content and that of the decoded text, next to the
// encoding and the byte order mark. Saving a file in another encoding therefore changes the
// manifest even when the decoded text stays the same.
json::Array manifest_entries(const source::SourceManager& sources,
                             const FileContentHashes& hashes) {
  json::Array entries;
  for (const source::SourceFile& file : sources.files) {
    const FileHashes& h = hashes_of(hashes, file.file_id);
    entries.push_back(json::Array{json::Value(file.display_path), json::Value(h.raw_content_hash),
                                  json::Value(file.encoding), json::Value(file.byte_order_mark),
                                  json::Value(h.decoded_utf8_hash)});
  }
  // The path is the first element of each entry, so this sorts by path and keeps the order in
  // which files were loaded out of the hashes.
  sort_by_first_element(entries);
  return entries;
}

// The ID depends on the tool version, the build, the target Python, the configuration, the
// knowledge profile and each manifest entry. The manifest goes in as a whole array whose element
// order counts, so it has to arrive sorted, as manifest_entries leaves it.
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

// Records why facts of a play are unknown or uncertain. A key exists only where a reason was
// found, so an absent key does not mean that the fact is known. Several causes for one field
// gather in one set, which folds repeats.
PlayReasonTable play_reason_table(const source::SourceManager& sources,
                                  const frontend::names::NameResolution& names,
                                  const std::vector<SceneAnalysis>& scenes,
                                  const std::vector<SceneEntityIds>& ids) {
  PlayReasonTable table;
  const std::size_t count = std::min(scenes.size(), ids.size());
  for (std::size_t i = 0; i < count; ++i) {
    const SceneAnalysis& scene = scenes[i];
    for (const PlayRecord& play : scene.plays) {
      const auto add = [&](PlayField field, std::string_view reason) {
        table[PlayReasonKey{ids[i].scene_id, play.ordinal, field}].insert(std::string(reason));
      };
      if (play.star_args) add(PlayField::AnimationArgumentsComplete, "star-arguments");
      // The control flow reasons serve two fields below; they are worked out at most once for each
      // play, and not at all if neither field asks for them.
      std::optional<std::set<std::string>> flow;
      const auto control_flow = [&]() -> const std::set<std::string>& {
        if (!flow) flow = control_flow_reasons(sources, play);
        return *flow;
      };
      // A play that may or may not run gets its control flow reasons here, except a summarized
      // one, which gets no entry for this field.
      if (play.certainty == Presence::Maybe && !scene.summarized_plays.contains(play.ordinal)) {
        for (const std::string& reason : control_flow()) add(PlayField::ExecutionCertainty, reason);
      }
      if (play.recorded_duration.is_unknown()) {
        std::set<std::string> reasons;
        if (play.star_args) reasons.insert("star-arguments");
        // The play's own arguments are examined only if its site leads to one sole call; otherwise
        // this step adds nothing and the reasons come from the star flag and the animations.
        if (const CallSite* call = semantic::interpreter::sole_call(names, play.site)) {
          duration_reasons(*call, knowledge::api::kScenePlay, reasons);
        }
        for (const auto& animation : play.animations) {
          // The class name is filled in only if the state leaves exactly one candidate. With none
          // or several, the argument lookup is given an empty name rather than a guess.
          std::string_view animation_class;
          if (animation.state && animation.state->kind.names().size() == 1)
            animation_class = animation.state->kind.names().front();
          // Unlike the play, an animation has all calls at its site examined, and one call with an
          // unclear length is enough to give the reason.
          for (const CallSite* call : semantic::interpreter::every_call(names, animation.site)) {
            duration_reasons(*call, animation_class, reasons);
          }
          if (!targets_known(animation)) reasons.insert("unknown-animation-target");
        }
        for (const std::string& reason : reasons) add(PlayField::Duration, reason);
      }
      // Unknown repetitions get a reason only if a widened loop is among the control flow reasons;
      // other causes leave no entry. The first test also spares that lookup for plays whose
      // repetitions are known.
      if (play.repetitions.is_unknown() && control_flow().contains("loop-widening")) {
        add(PlayField::Repetitions, "loop-widening");
      }
    }
  }
  return table;
}

namespace {

// The identity values, entity IDs and play reasons of one input, and the context over them.
class Prepared {
 public:
  // Members are initialized in the order of their declaration, and that order is part of the
  // logic: the hashes feed the manifest, the manifest feeds the snapshot ID, the snapshot ID goes
  // into the entity IDs, and those key the play reasons. Moving a declaration could let an
  // initializer read a member that has not been constructed yet.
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

  // The four identity strings are copied, but the ID list, the hashes, the reasons and the parts
  // of the input are held by reference. Neither this object nor the input may go away while the
  // context is in use.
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

// Where a record comes from, to make it when its turn in its list comes.
struct RecordRef {
  // Refers to a string in the scene's ID lists, so the reference is usable only while the
  // context's IDs stay in place.
  std::string_view id;
  std::size_t scene = 0;
  std::size_t position = 0;  // of the play or the updater registration
  std::size_t ordinal = 0;   // of the animation in its play
  // Set for objects only; records of the other kinds are found by scene, position and ordinal.
  const ObjectId* object = nullptr;
};

// In ID order; equal IDs keep the order they were made in, as a stable sort of the records does.
void sort_by_id(std::vector<RecordRef>& list) {
  std::stable_sort(list.begin(), list.end(),
                   [](const RecordRef& a, const RecordRef& b) { return a.id < b.id; });
}

// Writes the document in key order. Its lists are sorted by ID, which scatters each scene's
// records, and the coverage section, written second, needs the unknown facts of every record:
// so records are not kept but made when needed, from their place in the analysis. Animations
// are made once (their list comes before the coverage section), the other records twice, once
// for their unknown facts and once when written. What stays in memory is the analysis, the
// per-scene indexes below, and the tables of frontiers and risks, which spill past their budget.
class DocumentWriter {
 public:
  // Lists every record by ID and place without making any of them, then sorts each list. Entries
  // are added scene by scene, so equal IDs stay in scene order after the stable sort.
  DocumentWriter(const StaticFactsContext& context, util::TextStream& stream, std::size_t budget)
      : context_(context),
        sources_(context.source_context()),
        stream_(stream),
        budget_(budget),
        writer_(stream.buffer(), json::Writer::Layout::Pretty, "  "),
        facts_(context.scene_count()),
        memberships_(context.scene_count()) {
    for (std::size_t i = 0; i < context.scene_count(); ++i) {
      const SceneAnalysis& scene = context.scenes[i];
      const SceneEntityIds& ids = context.scene_ids[i];
      scenes_.push_back({ids.scene_id, i});
      for (const auto& [object_id, entity] : ids.objects) {
        // Takes the address of the element in the ID list, which works because the loop binds by
        // reference; object() follows the pointer much later.
        objects_.push_back({entity, i, 0, 0, &object_id});
      }
      for (std::size_t p = 0; p < scene.plays.size(); ++p) {
        // The at() calls demand an ID for each play, animation and updater, and throw if the ID
        // lists are shorter than those of the analysis.
        plays_.push_back({ids.play_ids.at(p), i, p});
        for (std::size_t k = 0; k < scene.plays[p].animations.size(); ++k) {
          animations_.push_back({ids.animation_ids.at(p).at(k), i, p, k});
        }
      }
      for (std::size_t k = 0; k < scene.updaters.size(); ++k) {
        updaters_.push_back({ids.updater_ids.at(k), i, k});
      }
    }
    for (auto* list : {&scenes_, &objects_, &plays_, &animations_, &updaters_}) sort_by_id(*list);
  }

  // Sections go out as they are reached, so a new one has to be placed by hand where its name
  // sorts. If its records can hold unknown facts and come after the coverage section,
  // collect_unwritten has to visit them too. A false result means the document was broken off;
  // text already handed to the sink is not taken back.
  bool write() {
    constexpr auto kSorted = json::KeyOrder::Sorted;
    EntityTable frontiers = coverage_frontiers(context_, budget_);
    // write_list takes this callable by value, but it captures by reference, so the copy adds to
    // the same frontier table.
    const auto collect = [&](const json::Value& record) {
      collect_value_frontiers(record, nullptr, frontiers, context_.snapshot_id);
      return true;
    };
    writer_.begin_object();
    writer_.key("animations");
    if (!write_list(animations_, &DocumentWriter::animation, collect)) return false;
    // The frontier table has to be complete before the coverage section is written, although
    // objects, plays, scenes and updaters only appear after it.
    collect_unwritten(collect);
    writer_.key("coverage");
    if (!write_coverage(writer_, stream_, frontiers)) return false;
    writer_.key("files").value(file_list(context_), kSorted);
    writer_.key("knowledge_profile").value(knowledge_profile_value(context_.profile), kSorted);
    writer_.key("objects");
    if (!write_list(objects_, &DocumentWriter::object)) return false;
    writer_.key("plays");
    if (!write_list(plays_, &DocumentWriter::play)) return false;
    writer_.key("profiles").value(profile_list(context_), kSorted);
    writer_.key("renderer_risks").begin_array();
    // The risks are gathered only at this point, so their table takes no room while the earlier
    // lists are written.
    EntityTable risks = risk_table(context_, budget_);
    if (!risks.drain([&](const json::Value& risk) { return write_one(risk); })) return false;
    writer_.end_array();
    writer_.key("scenes");
    if (!write_list(scenes_, &DocumentWriter::scene)) return false;
    writer_.key("schema_version").value(json::Value(0));
    writer_.key("snapshot").value(snapshot_value(context_), kSorted);
    writer_.key("tool").value(tool_value(context_), kSorted);
    writer_.key("updaters");
    if (!write_list(updaters_, &DocumentWriter::updater)) return false;
    writer_.end_object();
    // The closing newline goes straight into the buffer, past the JSON writer, so the final flush
    // has to come after it.
    stream_.buffer() += '\n';
    return stream_.flush();
  }

 private:
  using Make = json::Value (DocumentWriter::*)(const RecordRef&);

  json::Value scene(const RecordRef& ref) {
    return scene_record(context_, context_.scenes[ref.scene], context_.scene_ids[ref.scene]);
  }
  json::Value object(const RecordRef& ref) {
    // Worked out at the first request for a scene and then kept, because a list in ID order jumps
    // back and forth between scenes. collect_unwritten asks first, so the facts are already there
    // when the objects are written.
    auto& facts = facts_[ref.scene];
    if (!facts) facts = object_facts(context_.scenes[ref.scene], context_.scene_ids[ref.scene]);
    return object_record(sources_, context_.scenes[ref.scene], context_.scene_ids[ref.scene],
                         *ref.object, *facts);
  }
  json::Value play(const RecordRef& ref) {
    // Filled while the plays are written and kept from then on, since plays of one scene can lie
    // far apart in ID order.
    auto& index = memberships_[ref.scene];
    if (!index) index.emplace(context_.scenes[ref.scene]);
    return play_record(context_, context_.scenes[ref.scene], context_.scene_ids[ref.scene],
                       ref.position, *index);
  }
  json::Value animation(const RecordRef& ref) {
    return animation_record(sources_, context_.scene_ids[ref.scene], ref.position, ref.ordinal,
                            context_.scenes[ref.scene].plays[ref.position].animations[ref.ordinal]);
  }
  json::Value updater(const RecordRef& ref) {
    return updater_record(sources_, context_.scenes[ref.scene], context_.scene_ids[ref.scene],
                          ref.position);
  }

  // Pumping after each record lets the stream pass text on before the whole list has been made; a
  // false result ends the document.
  bool write_one(const json::Value& record) {
    writer_.value(record, json::KeyOrder::Sorted);
    return stream_.pump();
  }

  template <class Seen = bool (*)(const json::Value&)>
  bool write_list(
      const std::vector<RecordRef>& list, Make make,
      Seen seen = [](const json::Value&) { return true; }) {
    writer_.begin_array();
    for (const RecordRef& ref : list) {
      const json::Value record = (this->*make)(ref);
      // The callback sees the very record that is written next, which is what spares the
      // animations a second making. Its return value is not used.
      seen(record);
      if (!write_one(record)) return false;
    }
    writer_.end_array();
    return true;
  }

  // Every record but the animations, made for its unknown facts alone, scene by scene.
  template <class Collect>
  void collect_unwritten(Collect& collect) {
    for (const RecordRef& ref : scenes_) collect(scene(ref));
    for (std::size_t i = 0; i < context_.scene_count(); ++i) {
      const SceneAnalysis& scene = context_.scenes[i];
      const SceneEntityIds& ids = context_.scene_ids[i];
      // The object and updater makers do not read the ID of a reference, so the scene's own ID can
      // stand in it for all of them.
      const RecordRef base{ids.scene_id, i};
      for (const auto& [object_id, entity] : ids.objects) {
        RecordRef ref = base;
        ref.object = &object_id;
        collect(object(ref));
      }
      // Lives for one pass of the loop, so the index of a scene is dropped before the next is
      // built. Going through play() instead would leave the indexes of all scenes in memory from
      // this early stage.
      semantic::heap::PlayMemberships memberships(scene);
      for (std::size_t p = 0; p < scene.plays.size(); ++p) {
        collect(play_record(context_, scene, ids, p, memberships));
      }
      for (std::size_t k = 0; k < scene.updaters.size(); ++k) {
        RecordRef ref = base;
        ref.position = k;
        collect(updater(ref));
      }
    }
  }

  const StaticFactsContext& context_;
  const SourceContext sources_;
  util::TextStream& stream_;
  std::size_t budget_;
  json::Writer writer_;
  std::vector<RecordRef> scenes_;
  std::vector<RecordRef> objects_;
  std::vector<RecordRef> plays_;
  std::vector<RecordRef> animations_;
  std::vector<RecordRef> updaters_;
  // One slot for each scene here and in the next member, empty until a record of that scene first
  // needs it.
  std::vector<std::optional<ObjectFacts>> facts_;
  std::vector<std::optional<semantic::heap::PlayMemberships>> memberships_;
};

bool write_document(const StaticFactsContext& context, util::TextStream& stream,
                    std::size_t budget) {
  return DocumentWriter(context, stream, budget).write();
}

// Summaries are kept by entity ID, and the first entry for an ID wins. Scenes carry a readable
// name and no owner, while objects and plays carry no name but the ID of their scene.
void add_summaries(StaticFacts& facts, const StaticFactsContext& context) {
  for (std::size_t i = 0; i < context.scene_count(); ++i) {
    const SceneAnalysis& scene = context.scenes[i];
    const SceneEntityIds& ids = context.scene_ids[i];
    facts.scenes.try_emplace(ids.scene_id,
                             EntitySummary{context.anchor(scene.definition_site),
                                           context.index.readable_name(scene.class_name),
                                           std::string()});
  }
  for (std::size_t i = 0; i < context.scene_count(); ++i) {
    const SceneAnalysis& scene = context.scenes[i];
    const SceneEntityIds& ids = context.scene_ids[i];
    for (const auto& [object_id, entity] : ids.objects) {
      // Checked before the emplace so that no anchor is worked out for an entity that already has
      // a summary.
      if (facts.objects.contains(entity)) continue;
      facts.objects.emplace(
          entity, EntitySummary{context.anchor(object_id.site), std::string(), ids.scene_id});
    }
    for (std::size_t p = 0; p < scene.plays.size(); ++p) {
      const std::string& id = ids.play_ids.at(p);
      if (facts.plays.contains(id)) continue;
      facts.plays.emplace(
          id, EntitySummary{context.anchor(scene.plays[p].site), std::string(), ids.scene_id});
    }
  }
}

}  // namespace

std::optional<json::Value> static_facts_object(const StaticFactsContext& context,
                                               std::size_t budget) {
  // The value is read back from the text, so the document has one writer.
  std::string text;
  // This sink accepts every piece, so an empty result comes from a failure while writing, not from
  // a refusal here; build_static_facts reports it as an unreadable spill.
  const auto append = [&](std::string_view piece) {
    text.append(piece);
    return true;
  };
  util::TextStream stream(append);
  if (!write_document(context, stream, budget)) return std::nullopt;
  auto value = json::parse(text);
  // An assertion and not an error result, because the text comes from our own writer: if it does
  // not parse, no change to the input data is the remedy.
  VESK_ASSERT(value.ok(), "the static facts document reads back");
  return std::move(value).value();
}

// With a detail other than Document the text is never made and the document member keeps its
// default value. The hashes, summaries and lookup tables are filled either way.
Result<StaticFacts, std::string> build_static_facts(const StaticFactsInput& input,
                                                    FactsDetail detail) {
  // Both lists must have the same length, and this is checked before Prepared hashes their
  // contents.
  VESK_ASSERT(input.sources.files.size() == input.raw_sources.size(),
              "raw source snapshot must align with SourceManager");
  const Prepared prepared(input);
  const StaticFactsContext context = prepared.context();

  StaticFacts facts;
  if (detail == FactsDetail::Document) {
    auto document = static_facts_object(context, input.table_budget);
    if (!document) return make_err(std::string(kUnreadableSpill));
    facts.document = std::move(*document);
  }
  facts.snapshot_id = context.snapshot_id;
  facts.semantic_build_hash = context.semantic_build_hash;
  facts.semantic_config_hash = context.semantic_config_hash;
  facts.source_manifest_hash = context.source_manifest_hash;
  facts.knowledge_profile = knowledge_profile_value(context.profile);
  add_summaries(facts, context);
  facts.shadowed_modules = input.analysis.index.shadowed_modules;
  const auto& scenes = input.analysis.semantics.scenes;
  for (std::size_t i = 0; i < context.scene_count(); ++i) {
    const SceneEntityIds& entry = context.scene_ids[i];
    // Where scenes share a class name, the last one replaces the earlier ones in this table, while
    // the next table holds an entry for each definition site.
    facts.scene_ids.insert_or_assign(scenes[i].class_name, entry.scene_id);
    facts.scene_ids_by_site.insert_or_assign(scenes[i].definition_site, entry.scene_id);
    for (std::size_t p = 0; p < entry.play_ids.size(); ++p) {
      // The key joins the scene ID to the play's position, because positions start again at 0 in
      // each scene.
      facts.play_ids.insert_or_assign({entry.scene_id, p}, entry.play_ids[p]);
    }
    for (const auto& [object_id, entity] : entry.objects) {
      facts.object_ids.insert_or_assign({entry.scene_id, object_id}, entity);
    }
  }
  return facts;
}

// Streams the document without keeping its text or filling a StaticFacts value. On a false result
// the sink may already have received the beginning of the document.
bool write_static_facts(const StaticFactsInput& input, util::TextSink sink) {
  VESK_ASSERT(input.sources.files.size() == input.raw_sources.size(),
              "raw source snapshot must align with SourceManager");
  const Prepared prepared(input);
  util::TextStream stream(sink);
  return write_document(prepared.context(), stream, input.table_budget);
}

std::string static_facts_text(const StaticFactsInput& input) {
  std::string text;
  write_static_facts(input, [&](std::string_view piece) {
    // Pieces arrive in document order, so appending is enough to join them, and returning true
    // tells the stream to go on.
    text.append(piece);
    return true;
  });
  return text;
}

}  // namespace vesk::static_facts
