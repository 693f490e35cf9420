#include "change_impact/change_impact.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "source/source_file.hpp"
#include "static_facts/facts.hpp"
#include "static_facts/ids.hpp"
#include "static_facts/orders.hpp"
#include "util/invariant.hpp"
#include "util/overloaded.hpp"
#include "util/version.hpp"

namespace vesk::change_impact {

namespace {

namespace dep = semantic::dependency;
namespace sf = static_facts;
using dep::DependencyNode;

enum class Side : std::uint8_t { Base, Target };

std::string_view side_name(Side side) { return side == Side::Base ? "base" : "target"; }

json::Value member_or_null(const json::Value& value, std::string_view key) {
  const json::Value* found = value.get(key);
  return found == nullptr ? json::Value() : *found;
}

json::Value snapshot_member(const json::Value& document, std::string_view key) {
  const json::Value* snapshot = document.get("snapshot");
  return snapshot == nullptr ? json::Value() : member_or_null(*snapshot, key);
}

json::Value snapshot_summary(const json::Value& document) {
  return sf::object({{"id", snapshot_member(document, "id")},
                     {"knowledge_profile", member_or_null(document, "knowledge_profile")},
                     {"semantic_config_hash", snapshot_member(document, "semantic_config_hash")},
                     {"source_manifest_hash", snapshot_member(document, "source_manifest_hash")}});
}

bool semantic_config_equal(const json::Value& base, const json::Value& target) {
  return snapshot_member(base, "semantic_config_hash") ==
             snapshot_member(target, "semantic_config_hash") &&
         member_or_null(base, "knowledge_profile") == member_or_null(target, "knowledge_profile");
}

json::Value config_changed_frontier(Side side, const json::Value& document) {
  const json::Value hash = snapshot_member(document, "semantic_config_hash");
  const std::string detail =
      std::string(side_name(side)) + " snapshot uses semantic config/profile " +
      (hash.is_string() ? *hash.as_string() : std::string("unknown"));
  return sf::object(
      {{"dependent", sf::object({{"kind", "snapshot"}})},
       {"reasons",
        json::Array{sf::object({{"detail", detail}, {"kind", "semantic-config-changed"}})}},
       {"snapshot", side_name(side)}});
}

// The affected maps, the reason paths and the frontiers both sides add to.
struct Outputs {
  std::map<std::pair<Side, std::string>, json::Value> scenes;
  std::map<std::pair<Side, std::string>, json::Value> plays;
  std::map<std::pair<Side, std::string>, json::Value> objects;
  json::Array reason_paths;
  json::Array frontiers;
};

// One side with its lookups: the graph's nodes to the document's entity IDs.
class SideView {
 public:
  SideView(Side side, const SnapshotParts& parts) : side_(side), parts_(parts) {
    for (const auto& [key, id] : parts.facts.object_ids) {
      const sf::ObjectId& object = key.second;
      object_ids_.emplace(ObjectKey{key.first, object.site, object.context.frame_list(),
                                    object.cardinality},
                          id);
    }
  }

  Side side() const { return side_; }
  const SnapshotParts& parts() const { return parts_; }

  // Reason paths share their steps: each site's anchor is made once.
  const json::Value& anchor(const dep::AllocationSite& site) const {
    auto it = anchors_.find(site);
    if (it == anchors_.end()) {
      it = anchors_.emplace(site, sf::source_anchor(parts_.sources, parts_.raw_sources, site)).first;
    }
    return it->second;
  }

  std::optional<std::string> entity_id(const DependencyNode& node) const {
    return std::visit(
        util::Overloaded{
            [&](const dep::SceneNode& scene) { return scene_id(scene.site); },
            [&](const dep::PlayNode& play) -> std::optional<std::string> {
              const auto scene = scene_id(play.scene_site);
              if (!scene) return std::nullopt;
              const auto it = parts_.facts.play_ids.find({*scene, play.index});
              if (it == parts_.facts.play_ids.end()) return std::nullopt;
              return it->second;
            },
            [&](const dep::ObjectNode& object) -> std::optional<std::string> {
              const auto scene = scene_id(object.scene_site);
              if (!scene) return std::nullopt;
              const auto it = object_ids_.find(
                  ObjectKey{*scene, object.site, object.context, object.cardinality});
              if (it == object_ids_.end()) return std::nullopt;
              return it->second;
            },
            [](const auto&) -> std::optional<std::string> { return std::nullopt; },
        },
        node);
  }

  json::Value path_node(const DependencyNode& node) const {
    return std::visit(
        util::Overloaded{
            [&](const dep::FileNode& file) {
              return sf::object(
                  {{"kind", "file"}, {"path", parts_.sources.file(file.file).display_path}});
            },
            [&](const dep::DefinitionNode& definition) {
              return sf::object({{"anchor", anchor(definition.site)},
                                 {"kind", "definition"},
                                 {"qualified_name", definition.qualified_name}});
            },
            [&](const auto&) {
              json::Object out;
              if (auto id = entity_id(node)) out.insert_or_assign("id", std::move(*id));
              out.insert_or_assign("kind", std::string(dep::node_kind_name(node)));
              return json::Value(std::move(out));
            },
        },
        node);
  }

  json::Value path_step(const dep::DependencyEdge& edge) const {
    json::Object out;
    if (edge.site) out.insert_or_assign("anchor", anchor(*edge.site));
    out.insert_or_assign("kind", std::string(dep::edge_kind_name(edge.kind)));
    return json::Value(std::move(out));
  }

 private:
  struct ObjectKey {
    std::string scene_id;
    dep::AllocationSite site;
    std::vector<dep::AllocationSite> context;
    semantic::heap::Cardinality cardinality;
    auto operator<=>(const ObjectKey&) const = default;
  };

  // By the scene's class statement: two scene classes may share a name.
  std::optional<std::string> scene_id(const dep::AllocationSite& site) const {
    const auto it = parts_.facts.scene_ids_by_site.find(site);
    if (it == parts_.facts.scene_ids_by_site.end()) return std::nullopt;
    return it->second;
  }

  Side side_;
  const SnapshotParts& parts_;
  std::map<ObjectKey, std::string> object_ids_;
  mutable std::map<dep::AllocationSite, json::Value> anchors_;
};

struct EntityRow {
  std::string_view kind;
  std::string_view list;
  std::string_view anchor;
  std::map<std::pair<Side, std::string>, json::Value> Outputs::*map;
};

std::optional<EntityRow> entity_row(const DependencyNode& node) {
  if (std::holds_alternative<dep::SceneNode>(node)) {
    return EntityRow{"scene", "scenes", "definition_anchor", &Outputs::scenes};
  }
  if (std::holds_alternative<dep::PlayNode>(node)) {
    return EntityRow{"play", "plays", "call_anchor", &Outputs::plays};
  }
  if (std::holds_alternative<dep::ObjectNode>(node)) {
    return EntityRow{"object", "objects", "allocation_anchor", &Outputs::objects};
  }
  return std::nullopt;
}

// The records of one list of a side's document by their ID, the first of equal IDs; the IDs
// are the document's own strings. A configuration change reaches every record, so a search of
// the list for each would be quadratic.
class RecordIndex {
 public:
  RecordIndex(const json::Value& document, std::string_view list) {
    const json::Value* records = document.get(list);
    if (records == nullptr || !records->is_array()) return;
    by_id_.reserve(records->as_array()->size());
    for (const json::Value& record : *records->as_array()) {
      if (!record.is_object()) continue;
      const json::Value* id = record.get("id");
      if (id != nullptr && id->is_string()) by_id_.emplace(*id->as_string(), &record);
    }
  }

  const json::Value* find(std::string_view id) const {
    const auto it = by_id_.find(id);
    return it == by_id_.end() ? nullptr : it->second;
  }

 private:
  std::unordered_map<std::string_view, const json::Value*> by_id_;
};

void affected_entities(const SideView& view, const std::set<DependencyNode>& seeds,
                       Outputs& out) {
  const SnapshotParts& parts = view.parts();
  const json::Value& document = parts.facts.document;
  const std::string side(side_name(view.side()));
  std::map<std::string_view, RecordIndex> indexes;
  auto record_with_id = [&](std::string_view list, std::string_view id) {
    auto it = indexes.find(list);
    if (it == indexes.end()) it = indexes.emplace(list, RecordIndex(document, list)).first;
    return it->second.find(id);
  };
  std::set<DependencyNode> affected = seeds;
  for (const dep::ReasonPath& candidate : parts.graph.affected_closure(seeds)) {
    affected.insert(candidate.affected);
    const auto id = view.entity_id(candidate.affected);
    if (!id) continue;
    const auto row = entity_row(candidate.affected);
    if (!row) continue;
    const json::Value* record = record_with_id(row->list, *id);
    if (record == nullptr) continue;
    const json::Value* anchor = record->get(row->anchor);
    VESK_ASSERT(anchor != nullptr, "no entry found for key");
    json::Object entry;
    entry.insert_or_assign("anchor", *anchor);
    entry.insert_or_assign("id", *id);
    if (const json::Value* name = record->get("qualified_name")) {
      entry.insert_or_assign("qualified_name", *name);
    }
    if (const json::Value* scene = record->get("scene_id")) {
      entry.insert_or_assign("scene_id", *scene);
    }
    entry.insert_or_assign("snapshot", side);
    (out.*(row->map)).insert_or_assign({view.side(), *id}, json::Value(std::move(entry)));
    if (candidate.steps.empty()) continue;
    json::Array steps;
    steps.reserve(candidate.steps.size());
    for (const dep::DependencyEdge& edge : candidate.steps) steps.push_back(view.path_step(edge));
    out.reason_paths.push_back(
        sf::object({{"affected", sf::object({{"id", *id}, {"kind", row->kind}})},
                    {"origin", view.path_node(candidate.origin)},
                    {"snapshot", side},
                    {"steps", std::move(steps)}}));
  }
  auto frontier = [&](const DependencyNode& dependent, std::string_view reason,
                      const dep::AllocationSite& site) {
    out.frontiers.push_back(sf::object(
        {{"dependent", view.path_node(dependent)},
         {"reasons", json::Array{sf::object({{"anchor", view.anchor(site)}, {"kind", reason}})}},
         {"snapshot", side}}));
  };
  for (const dep::DependencyFrontier& f : parts.graph.frontiers()) {
    if (affected.contains(f.node)) frontier(f.node, dep::frontier_reason_name(f.reason), f.site);
  }
  for (const DependencyNode& seed : seeds) {
    const auto* file = std::get_if<dep::FileNode>(&seed);
    if (file == nullptr) continue;
    const source::SourceFile& source = parts.sources.file(file->file);
    if (source.module) continue;
    frontier(seed, source.encoding == "unknown" ? "decode-error" : "parse-error",
             sf::file_start(file->file));
  }
}

struct FileEntry {
  source::FileId file;
  const std::string* hash;
};

std::map<std::string, FileEntry> path_map(const SnapshotParts& parts) {
  VESK_ASSERT(parts.raw_sources.size() == parts.sources.files.size(),
              "raw source snapshot must align with SourceManager");
  std::map<std::string, FileEntry> out;
  for (const source::SourceFile& file : parts.sources.files) {
    out.insert_or_assign(file.display_path,
                         FileEntry{file.file_id, &parts.raw_sources[file.file_id].raw_content_hash});
  }
  return out;
}

// A definition's name, and 0 for the one the name denotes, else its place among the shadowed
// class statements' definitions of that name (1 for the first in source order).
using DefinitionKey = std::pair<std::string, std::size_t>;

std::map<DefinitionKey, const dep::DefinitionNode*> definition_map(
    const dep::DependencyGraph& graph) {
  std::set<DependencyNode> shadowed;
  for (const dep::DefinitionEntry& entry : graph.shadowed_definitions())
    shadowed.insert(entry.node());
  std::map<DefinitionKey, const dep::DefinitionNode*> out;
  for (const DependencyNode& node : graph.nodes()) {
    const auto* definition = std::get_if<dep::DefinitionNode>(&node);
    if (definition == nullptr || shadowed.contains(node)) continue;
    out.insert_or_assign({definition->qualified_name, 0}, definition);
  }
  std::map<std::string, std::size_t> places;
  for (const dep::DefinitionEntry& entry : graph.shadowed_definitions()) {
    const auto node = graph.nodes().find(entry.node());
    out.emplace(DefinitionKey{entry.qualified_name, ++places[entry.qualified_name]},
                &std::get<dep::DefinitionNode>(*node));
  }
  return out;
}

// Visits the union of two ordered maps' keys in order: `both(key, a, b)`, `only_a`, `only_b`.
template <typename Map, typename Both, typename OnlyA, typename OnlyB>
void merge_keys(const Map& a, const Map& b, Both&& both, OnlyA&& only_a, OnlyB&& only_b) {
  auto i = a.begin();
  auto j = b.begin();
  while (i != a.end() || j != b.end()) {
    if (j == b.end() || (i != a.end() && i->first < j->first)) {
      only_a(i->first, i->second);
      ++i;
    } else if (i == a.end() || j->first < i->first) {
      only_b(j->first, j->second);
      ++j;
    } else {
      both(i->first, i->second, j->second);
      ++i;
      ++j;
    }
  }
}

json::Array sorted_values(const std::map<std::pair<Side, std::string>, json::Value>& map) {
  json::Array out;
  out.reserve(map.size());
  for (const auto& [key, value] : map) out.push_back(value);
  return out;
}

}  // namespace

std::string definition_fingerprint(const source::SourceManager& sources,
                                   const dep::DefinitionNode& definition) {
  const std::string& text = sources.file(definition.site.file).text;
  const std::size_t start = std::min<std::size_t>(definition.site.start, text.size());
  const std::size_t end = std::max(std::min<std::size_t>(definition.site.end, text.size()), start);
  const json::Value preimage(json::Array{
      "change-impact-v0", "definition", definition.callable ? "callable" : "class",
      sources.file(definition.site.file).display_path, text.substr(start, end - start)});
  return sf::tagged_content_hash(sf::compact_text(preimage));
}

ChangeImpact build_change_impact(const SnapshotParts& base, const SnapshotParts& target) {
  return written(change_impact_document(base, target));
}

ChangeImpact written(json::Value document) {
  ChangeImpact result;
  result.text = json::to_pretty(document, "  ", json::KeyOrder::Sorted);
  result.text += '\n';
  result.value = std::move(document);
  return result;
}

json::Value change_impact_document(const SnapshotParts& base, const SnapshotParts& target) {
  const SideView base_view(Side::Base, base);
  const SideView target_view(Side::Target, target);
  std::set<DependencyNode> base_seeds;
  std::set<DependencyNode> target_seeds;

  json::Array changed_files;
  auto file_entry = [&](const std::string& path, std::string_view change, const FileEntry* b,
                        const FileEntry* t) {
    json::Object entry;
    if (b != nullptr) entry.insert_or_assign("base_raw_content_hash", *b->hash);
    entry.insert_or_assign("change", std::string(change));
    entry.insert_or_assign("path", path);
    if (t != nullptr) entry.insert_or_assign("target_raw_content_hash", *t->hash);
    changed_files.push_back(json::Value(std::move(entry)));
    if (b != nullptr) base_seeds.insert(dep::FileNode{b->file});
    if (t != nullptr) target_seeds.insert(dep::FileNode{t->file});
  };
  merge_keys(
      path_map(base), path_map(target),
      [&](const std::string& path, const FileEntry& b, const FileEntry& t) {
        if (*b.hash != *t.hash) file_entry(path, "modified", &b, &t);
      },
      [&](const std::string& path, const FileEntry& b) { file_entry(path, "removed", &b, nullptr); },
      [&](const std::string& path, const FileEntry& t) { file_entry(path, "added", nullptr, &t); });

  json::Array changed_definitions;
  auto definition_entry = [&](const DefinitionKey& key, std::string_view change,
                              const dep::DefinitionNode* b, const dep::DefinitionNode* t) {
    json::Object entry;
    if (b != nullptr) entry.insert_or_assign("base_anchor", base_view.anchor(b->site));
    entry.insert_or_assign("change", std::string(change));
    entry.insert_or_assign("kind", (t != nullptr ? t : b)->callable ? "callable" : "class");
    entry.insert_or_assign("qualified_name", key.first);
    if (t != nullptr) entry.insert_or_assign("target_anchor", target_view.anchor(t->site));
    changed_definitions.push_back(json::Value(std::move(entry)));
    if (b != nullptr) base_seeds.insert(*b);
    if (t != nullptr) target_seeds.insert(*t);
  };
  merge_keys(
      definition_map(base.graph), definition_map(target.graph),
      [&](const DefinitionKey& key, const dep::DefinitionNode* b, const dep::DefinitionNode* t) {
        if (definition_fingerprint(base.sources, *b) != definition_fingerprint(target.sources, *t)) {
          definition_entry(key, "modified", b, t);
        }
      },
      [&](const DefinitionKey& key, const dep::DefinitionNode* b) {
        definition_entry(key, "removed", b, nullptr);
      },
      [&](const DefinitionKey& key, const dep::DefinitionNode* t) {
        definition_entry(key, "added", nullptr, t);
      });

  const json::Value& base_document = base.facts.document;
  const json::Value& target_document = target.facts.document;
  const bool same_config = semantic_config_equal(base_document, target_document);
  if (!same_config) {
    // Another configuration can change any fact: every file and definition is a seed.
    for (auto [graph, seeds] : {std::pair{&base.graph, &base_seeds},
                                std::pair{&target.graph, &target_seeds}}) {
      for (const DependencyNode& node : graph->nodes()) {
        if (std::holds_alternative<dep::FileNode>(node) ||
            std::holds_alternative<dep::DefinitionNode>(node)) {
          seeds->insert(node);
        }
      }
    }
  }

  Outputs out;
  affected_entities(base_view, base_seeds, out);
  affected_entities(target_view, target_seeds, out);
  if (!same_config) {
    out.frontiers.push_back(config_changed_frontier(Side::Base, base_document));
    out.frontiers.push_back(config_changed_frontier(Side::Target, target_document));
  }
  sf::canonical_set(out.reason_paths);
  sf::canonical_set(out.frontiers);

  const json::Value* tool = target_document.get("tool");
  return sf::object({
      {"affected_objects", sorted_values(out.objects)},
      {"affected_plays", sorted_values(out.plays)},
      {"affected_scenes", sorted_values(out.scenes)},
      {"base_snapshot", snapshot_summary(base_document)},
      {"changed_definitions", std::move(changed_definitions)},
      {"changed_files", std::move(changed_files)},
      {"completeness", out.frontiers.empty() ? "complete" : "candidates"},
      {"reason_paths", std::move(out.reason_paths)},
      {"schema_version", 0},
      {"target_snapshot", snapshot_summary(target_document)},
      {"tool", sf::object({{"name", "vesk"},
                           {"semantic_build_hash",
                            tool == nullptr ? json::Value()
                                            : member_or_null(*tool, "semantic_build_hash")},
                           {"version", util::tool_version()}})},
      {"unknown_frontiers", std::move(out.frontiers)},
  });
}

}  // namespace vesk::change_impact
