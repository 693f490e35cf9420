/*
 * Compares a base and a target snapshot and writes a JSON document of the files and definitions
 * that differ and the scenes, plays and objects that depend on them. Differences are found by
 * merging path and definition maps of the two sides, and become seed nodes on the side where they
 * exist. From the seeds, affected_entities walks that side's dependency graph and fills the shared
 * Outputs with entities, reason paths and frontiers. These are put in canonical order before the
 * first byte is written, so the seeds must be complete before the walk and the walk finished
 * before the sorting.
 */
#include "change_impact/change_impact.hpp"

#include <algorithm>
#include <map>
#include <numeric>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "frontend/index/project_index.hpp"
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

// The order matters: maps keyed by (Side, ID) iterate with the base rows first, then the target
// rows, and sorted_values passes that order on to the document.
enum class Side : std::uint8_t { Base, Target };

std::string_view side_name(Side side) { return side == Side::Base ? "base" : "target"; }

json::Value snapshot_summary(const sf::StaticFacts& facts) {
  return sf::object({{"id", facts.snapshot_id},
                     {"knowledge_profile", facts.knowledge_profile},
                     {"semantic_config_hash", facts.semantic_config_hash},
                     {"source_manifest_hash", facts.source_manifest_hash}});
}

// Both the config hash and the knowledge profile have to match; a difference in either one makes
// write_change_impact seed all files and definitions.
bool semantic_config_equal(const sf::StaticFacts& base, const sf::StaticFacts& target) {
  return base.semantic_config_hash == target.semantic_config_hash &&
         base.knowledge_profile == target.knowledge_profile;
}

// A frontier for the snapshot as a whole rather than for one graph node, so its dependent has a
// kind but no ID, path or anchor.
json::Value config_changed_frontier(Side side, const sf::StaticFacts& facts) {
  const std::string detail = std::string(side_name(side)) +
                             " snapshot uses semantic config/profile " + facts.semantic_config_hash;
  return sf::object(
      {{"dependent", sf::object({{"kind", "snapshot"}})},
       {"reasons",
        json::Array{sf::object({{"detail", detail}, {"kind", "semantic-config-changed"}})}},
       {"snapshot", side_name(side)}});
}

// The texts a reason path is made of, each made once a side: a configuration change gives
// hundreds of thousands of paths over a few thousand origins and steps.
struct PathParts {
  // Maps a node to its place in `origins` and `origin_texts`. The two vectors grow together, so
  // one index serves both, and PathRecord keeps just that index.
  std::map<DependencyNode, std::uint32_t> origin_index;
  std::vector<json::Value> origins;
  std::vector<std::string> origin_texts;  // canonical
  // Site and kind are enough for a key because path_step reads nothing else from an edge: two
  // edges that agree in both give the same JSON.
  std::map<std::pair<std::optional<dep::AllocationSite>, dep::DependencyEdgeKind>, std::uint32_t>
      step_index;
  std::vector<json::Value> steps;
  std::vector<std::string> step_texts;  // canonical
};

// One reason path, held as references into its side's parts.
struct PathRecord {
  Side side;
  // Views one of the string literals in entity_row, so it stays valid however often the record is
  // moved.
  std::string_view kind;
  std::string id;
  // An index into the PathParts of this record's own `side`, as are `steps`; looked up in the
  // other side's parts it would name an unrelated origin.
  std::uint32_t origin;
  std::vector<std::uint32_t> steps;
};

// The affected maps, the reason paths and the frontiers both sides add to.
struct Outputs {
  // Keyed by side as well as ID, so an entity affected in both snapshots keeps two rows, one for
  // each.
  std::map<std::pair<Side, std::string>, json::Value> scenes;
  std::map<std::pair<Side, std::string>, json::Value> plays;
  std::map<std::pair<Side, std::string>, json::Value> objects;
  PathParts base_parts;
  PathParts target_parts;
  std::vector<PathRecord> reason_paths;
  json::Array frontiers;

  PathParts& parts(Side side) { return side == Side::Base ? base_parts : target_parts; }
  const PathParts& parts(Side side) const {
    return side == Side::Base ? base_parts : target_parts;
  }
};

// One side with its lookups: the graph's nodes to the document's entity IDs.
class SideView {
 public:
  // Turns the document's object IDs round into a map that a graph node can be looked up in: the
  // scene's ID, the allocation site, the context's frames and the cardinality together pick out
  // one object.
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
    // The returned reference stays valid while more anchors are added, since std::map does not
    // move its elements on insertion.
    auto it = anchors_.find(site);
    if (it == anchors_.end()) {
      it = anchors_.emplace(site, sf::source_anchor(parts_.sources, parts_.raw_sources, site)).first;
    }
    return it->second;
  }

  // Finds the document's ID for a scene, play or object node. Plays and objects first need the ID
  // of their scene, so a scene that has none leaves them without one too. Other kinds of node give
  // nullopt.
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

  // Describes a node as the origin of a reason path or the dependent of a frontier. Files and
  // definitions are described by path or anchor, since entity_id gives them no ID.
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
                                 {"qualified_name", frontend::index::readable_name(
                                                        parts_.facts.shadowed_modules,
                                                        definition.qualified_name)}});
            },
            [&](const auto&) {
              // A node the facts hold no ID for is still described, by its kind alone, so a
              // frontier on it is not lost.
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
    // An edge without a site gives a step that holds just its kind.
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
  // Held by reference, so the snapshot has to outlive the view.
  const SnapshotParts& parts_;
  std::map<ObjectKey, std::string> object_ids_;
  // Mutable because the const path builders fill it on first use; concurrent calls on one view
  // would therefore need a lock around them.
  mutable std::map<dep::AllocationSite, json::Value> anchors_;
};

// Ties an entity kind to the facts it is read from and the output map it goes into, as pointers to
// members, so that affected_entities handles the three kinds in one loop.
struct EntityRow {
  std::string_view kind;
  std::map<std::string, sf::EntitySummary, std::less<>> sf::StaticFacts::*records;
  std::map<std::pair<Side, std::string>, json::Value> Outputs::*map;
};

std::optional<EntityRow> entity_row(const DependencyNode& node) {
  if (std::holds_alternative<dep::SceneNode>(node)) {
    return EntityRow{"scene", &sf::StaticFacts::scenes, &Outputs::scenes};
  }
  if (std::holds_alternative<dep::PlayNode>(node)) {
    return EntityRow{"play", &sf::StaticFacts::plays, &Outputs::plays};
  }
  if (std::holds_alternative<dep::ObjectNode>(node)) {
    return EntityRow{"object", &sf::StaticFacts::objects, &Outputs::objects};
  }
  // Files, definitions and other nodes have no row of their own in the document; they appear in it
  // as origins or frontiers.
  return std::nullopt;
}

// Returns the index of the node's description, making it on first use. It must be given the parts
// of the view's own side, because the anchors and IDs in the description come from that snapshot.
std::uint32_t origin_of(const SideView& view, PathParts& parts, const DependencyNode& node) {
  // The size before the push is the index the new element will get: with two origins stored, a
  // third new one is entered as 2 and then appended at place 2. A known node leaves the map and
  // the vectors as they are.
  const auto [at, added] =
      parts.origin_index.try_emplace(node, static_cast<std::uint32_t>(parts.origins.size()));
  if (added) {
    parts.origins.push_back(view.path_node(node));
    parts.origin_texts.push_back(sf::compact_text(parts.origins.back()));
  }
  return at->second;
}

// Works as origin_of does, for steps: the index is entered first, and the value and its text are
// appended only if the site and kind are new.
std::uint32_t step_of(const SideView& view, PathParts& parts, const dep::DependencyEdge& edge) {
  const auto [at, added] = parts.step_index.try_emplace(
      std::pair(edge.site, edge.kind), static_cast<std::uint32_t>(parts.steps.size()));
  if (added) {
    parts.steps.push_back(view.path_step(edge));
    parts.step_texts.push_back(sf::compact_text(parts.steps.back()));
  }
  return at->second;
}

// Collects for one side what its seeds reach. Entity rows are keyed, so being reached from several
// seeds leaves one row, while reason paths pile up, one for each seed and entity with steps
// between them, until canonical_paths drops the equal ones.
void affected_entities(const SideView& view, const std::set<DependencyNode>& seeds,
                       Outputs& out) {
  const SnapshotParts& parts = view.parts();
  const std::string side(side_name(view.side()));
  PathParts& path_parts = out.parts(view.side());
  // Starts from the seeds themselves, so that a frontier sitting directly on a changed file or
  // definition is reported too.
  std::set<DependencyNode> affected = seeds;
  // One seed's closure at a time: after a configuration change every definition is a seed.
  for (const DependencyNode& seed : seeds) {
    for (const auto& [node, candidate] : parts.graph.dependents(seed)) {
      // Done before the entity checks below: a node without an ID or a row is left out of the
      // entity lists but still counts when the frontiers are chosen.
      affected.insert(candidate.affected);
      const auto id = view.entity_id(candidate.affected);
      if (!id) continue;
      const auto row = entity_row(candidate.affected);
      if (!row) continue;
      const auto& records = parts.facts.*(row->records);
      const auto record = records.find(*id);
      if (record == records.end()) continue;
      const sf::EntitySummary& summary = record->second;
      json::Object entry;
      entry.insert_or_assign("anchor", summary.anchor);
      entry.insert_or_assign("id", *id);
      // Comparing the member pointers tells scenes from the rest: a scene is shown with its
      // qualified name, a play or object with the ID of the scene it belongs to.
      if (row->records == &sf::StaticFacts::scenes) {
        entry.insert_or_assign("qualified_name", summary.qualified_name);
      } else {
        entry.insert_or_assign("scene_id", summary.scene_id);
      }
      entry.insert_or_assign("snapshot", side);
      (out.*(row->map)).insert_or_assign({view.side(), *id}, json::Value(std::move(entry)));
      // With no steps there is nothing to explain: the entity keeps its row but gets no reason
      // path.
      if (candidate.steps.empty()) continue;
      PathRecord path{view.side(), row->kind, *id, origin_of(view, path_parts, candidate.origin),
                      {}};
      path.steps.reserve(candidate.steps.size());
      for (const dep::DependencyEdge& edge : candidate.steps) {
        path.steps.push_back(step_of(view, path_parts, edge));
      }
      out.reason_paths.push_back(std::move(path));
    }
  }
  auto frontier = [&](const DependencyNode& dependent, std::string_view reason,
                      const dep::AllocationSite& site) {
    out.frontiers.push_back(sf::object(
        {{"dependent", view.path_node(dependent)},
         {"reasons", json::Array{sf::object({{"anchor", view.anchor(site)}, {"kind", reason}})}},
         {"snapshot", side}}));
  };
  // Only frontiers on affected nodes count; one elsewhere in the graph says nothing about this
  // change and must not turn the result into mere candidates.
  for (const dep::DependencyFrontier& f : parts.graph.frontiers()) {
    if (affected.contains(f.node)) frontier(f.node, dep::frontier_reason_name(f.reason), f.site);
  }
  // A changed file without a module has no syntax tree to follow dependencies from, so it is
  // reported as a frontier at its start. An encoding of "unknown" gives decode-error, anything
  // else parse-error.
  for (const DependencyNode& seed : seeds) {
    const auto* file = std::get_if<dep::FileNode>(&seed);
    if (file == nullptr) continue;
    const source::SourceFile& source = parts.sources.file(file->file);
    if (source.module) continue;
    frontier(seed, source.encoding == "unknown" ? "decode-error" : "parse-error",
             sf::file_start(file->file));
  }
}

// The one writer of a reason path, its keys in byte order. `part(value, text)` writes an origin
// or a step, from its value or from its canonical text.
template <typename Part>
void write_path(json::Writer& writer, const PathRecord& path, const PathParts& parts,
                Part&& part) {
  // Used both for the sort text and for the final document, so the two cannot drift apart. A new
  // key has to be put in at its byte-order place by hand: affected, origin, snapshot, steps.
  writer.begin_object();
  writer.key("affected").begin_object();
  writer.key("id").string(path.id);
  writer.key("kind").string(path.kind);
  writer.end_object();
  writer.key("origin");
  part(parts.origins[path.origin], parts.origin_texts[path.origin]);
  writer.key("snapshot").string(side_name(path.side));
  writer.key("steps").begin_array();
  for (const std::uint32_t step : path.steps) part(parts.steps[step], parts.step_texts[step]);
  writer.end_array();
  writer.end_object();
}

// Appends a reason path's canonical text, its origin and steps copied from their texts: a null
// holds each one's place in the writer and is replaced by the text.
void append_canonical_path_text(std::string& out, const PathRecord& path, const PathParts& parts) {
  // The writer appends to `out`, so the texts of earlier paths in the same buffer stay untouched.
  json::Writer writer(out);
  write_path(writer, path, parts, [&](const json::Value&, const std::string& text) {
    // Writing a null makes the writer put out any separator due and count the value as written.
    // Its four bytes are then cut off and the stored text put in their place: `"origin":null`
    // becomes `"origin":` followed by the origin's text.
    writer.null();
    out.resize(out.size() - std::string_view("null").size());
    out.append(text);
  });
}

// The reason paths in byte order of their canonical texts, equal ones once. Each text is written
// once, all into one buffer, and dropped after the sort.
void canonical_paths(Outputs& out) {
  auto& paths = out.reason_paths;
  std::string texts;
  // Where each path's text stops in the shared buffer; it starts where the one before stops. With
  // texts of 5 and 3 bytes the ends are 5 and 8, and text(1) is the 3 bytes from offset 5.
  std::vector<std::size_t> ends;
  ends.reserve(paths.size());
  for (const PathRecord& path : paths) {
    append_canonical_path_text(texts, path, out.parts(path.side));
    ends.push_back(texts.size());
  }
  const auto text = [&](std::size_t i) {
    const std::size_t begin = i == 0 ? 0 : ends[i - 1];
    return std::string_view(texts).substr(begin, ends[i] - begin);
  };
  // Indices are sorted instead of the records, because a text is found by its record's original
  // place; moving records during the sort would break that link.
  std::vector<std::size_t> order(paths.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t x, std::size_t y) { return text(x) < text(y); });
  // Equal texts are neighbours after the sort, so unique is enough to drop repeats, and it keeps
  // the first of each run.
  order.erase(std::unique(order.begin(), order.end(),
                          [&](std::size_t x, std::size_t y) { return text(x) == text(y); }),
              order.end());
  std::vector<PathRecord> sorted;
  sorted.reserve(order.size());
  // An index occurs at most once in `order`, so no record is moved from twice.
  for (const std::size_t i : order) sorted.push_back(std::move(paths[i]));
  paths = std::move(sorted);
}

// The hash is a pointer into the snapshot's raw sources, so an entry is valid only as long as the
// snapshot is.
struct FileEntry {
  source::FileId file;
  const std::string* hash;
};

// Keys a side's files by display path, which is what pairs them across snapshots; file IDs belong
// to one side. A renamed file therefore shows as one removed and one added.
std::map<std::string, FileEntry> path_map(const SnapshotParts& parts) {
  // The hashes below are found by using a file's ID as an index into raw_sources, which needs the
  // two lists to line up.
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

// The values point into the graph's node set, so the graph has to outlive the map. Two kinds of
// key go in: place 0 for definitions that are not shadowed, and 1, 2 and so on for shadowed ones.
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
  // The counter starts at zero and is raised before use. If `m.A` has two shadowed definitions and
  // a final one, the keys are (m.A, 1), (m.A, 2) and (m.A, 0), and (m.A, 0) comes first in the
  // map.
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
  // Both iterators only move forward, so the smaller key is handled first. For keys {a, b} and {b,
  // c} the calls are only_a(a), both(b), only_b(c). Once one map is used up, the rest of the other
  // goes to its own callback.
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
      // Neither key is less than the other here, so they are equal and both iterators advance
      // together.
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

// Hashes the kind, the display path and the source text of a definition, but not its offsets:
// moving it unchanged within its file leaves the fingerprint alone, while editing its text changes
// it.
std::string definition_fingerprint(const source::SourceManager& sources,
                                   const dep::DefinitionNode& definition) {
  const std::string& text = sources.file(definition.site.file).text;
  // The span is clamped to the text, and `end` is never below `start`, so the subtraction below
  // cannot wrap. For a text of 10 bytes, a site of 4 to 20 gives bytes 4 to 10, and one of 12 to
  // 20 gives an empty text.
  const std::size_t start = std::min<std::size_t>(definition.site.start, text.size());
  const std::size_t end = std::max(std::min<std::size_t>(definition.site.end, text.size()), start);
  // Fields are elements of a JSON array, so where one stops and the next starts is part of the
  // hashed text. Changing the tag or the order of the fields changes all fingerprints.
  const json::Value preimage(json::Array{
      "change-impact-v0", "definition", definition.callable ? "callable" : "class",
      sources.file(definition.site.file).display_path, text.substr(start, end - start)});
  return sf::tagged_content_hash(sf::compact_text(preimage));
}

// Writes the whole document through `sink` and returns false when the stream stops early, in which
// case the text handed over so far is not a complete document.
bool write_change_impact(const SnapshotParts& base, const SnapshotParts& target,
                         util::TextSink sink) {
  const SideView base_view(Side::Base, base);
  const SideView target_view(Side::Target, target);
  // Kept apart by side because a node is meaningful only in its own graph: a removed file seeds
  // the base alone, an added one the target alone, a modified one both.
  std::set<DependencyNode> base_seeds;
  std::set<DependencyNode> target_seeds;

  json::Array changed_files;
  // Records the change and seeds the walk in one go. A null `b` or `t` means the file is not in
  // that snapshot, and its hash is then left out of the entry.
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
    // The target's definition decides when there is one: a class that became a callable under the
    // same name is a modified "callable".
    entry.insert_or_assign("kind", (t != nullptr ? t : b)->callable ? "callable" : "class");
    // The name is made readable with the shadowed modules of the side whose definition is
    // described; the base serves only for removed definitions.
    const SnapshotParts& side = t != nullptr ? target : base;
    entry.insert_or_assign("qualified_name",
                           frontend::index::readable_name(side.facts.shadowed_modules, key.first));
    if (t != nullptr) entry.insert_or_assign("target_anchor", target_view.anchor(t->site));
    changed_definitions.push_back(json::Value(std::move(entry)));
    if (b != nullptr) base_seeds.insert(*b);
    if (t != nullptr) target_seeds.insert(*t);
  };
  merge_keys(
      definition_map(base.graph), definition_map(target.graph),
      [&](const DefinitionKey& key, const dep::DefinitionNode* b, const dep::DefinitionNode* t) {
        // Compared by content, since anchors may differ merely because code above the definition
        // grew or shrank.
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

  const bool same_config = semantic_config_equal(base.facts, target.facts);
  if (!same_config) {
    // Another configuration can change any fact: every file and definition is a seed.
    for (auto [graph, seeds] : {std::pair{&base.graph, &base_seeds},
                                std::pair{&target.graph, &target_seeds}}) {
      // These extra seeds go straight into the sets, not through file_entry or definition_entry,
      // so changed_files and changed_definitions still list only real differences.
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
  // These two frontiers are added even if the walk found none, so a comparison across
  // configurations is reported as "candidates", not "complete".
  if (!same_config) {
    out.frontiers.push_back(config_changed_frontier(Side::Base, base.facts));
    out.frontiers.push_back(config_changed_frontier(Side::Target, target.facts));
  }
  // Has to come before the writing loop, which puts the paths out in the order it finds them.
  canonical_paths(out);
  sf::canonical_set(out.frontiers);

  constexpr auto kSorted = json::KeyOrder::Sorted;
  util::TextStream stream(sink);
  json::Writer writer(stream.buffer(), json::Writer::Layout::Pretty, "  ");
  // The top-level keys are written by hand in byte order, from affected_objects to
  // unknown_frontiers. kSorted covers just the values under them, so a new key has to be added at
  // its sorted place.
  writer.begin_object();
  writer.key("affected_objects").value(sorted_values(out.objects), kSorted);
  writer.key("affected_plays").value(sorted_values(out.plays), kSorted);
  writer.key("affected_scenes").value(sorted_values(out.scenes), kSorted);
  writer.key("base_snapshot").value(snapshot_summary(base.facts), kSorted);
  writer.key("changed_definitions").value(json::Value(std::move(changed_definitions)), kSorted);
  writer.key("changed_files").value(json::Value(std::move(changed_files)), kSorted);
  // Read before the frontiers are moved into unknown_frontiers below; after that move, testing
  // them for emptiness would mean nothing.
  writer.key("completeness").string(out.frontiers.empty() ? "complete" : "candidates");
  writer.key("reason_paths").begin_array();
  for (const PathRecord& path : out.reason_paths) {
    write_path(writer, path, out.parts(path.side),
               [&](const json::Value& value, const std::string&) { writer.value(value, kSorted); });
    // Pumped after each path because this list can be very long; a false ends the work at once and
    // leaves the array unclosed.
    if (!stream.pump()) return false;
  }
  writer.end_array();
  writer.key("schema_version").value(json::Value(0));
  writer.key("target_snapshot").value(snapshot_summary(target.facts), kSorted);
  writer.key("tool").value(sf::object({{"name", "vesk"},
                                       {"semantic_build_hash", target.facts.semantic_build_hash},
                                       {"version", util::tool_version()}}),
                           kSorted);
  writer.key("unknown_frontiers").value(json::Value(std::move(out.frontiers)), kSorted);
  writer.end_object();
  // Added directly to the stream's buffer, since a newline after the closing brace is not part of
  // the JSON value.
  stream.buffer() += '\n';
  return stream.flush();
}

ChangeImpact build_change_impact(const SnapshotParts& base, const SnapshotParts& target) {
  ChangeImpact result;
  // This sink takes all pieces and returns true, so it never asks for an early stop and the result
  // of the call is not looked at.
  write_change_impact(base, target, [&](std::string_view piece) {
    result.text.append(piece);
    return true;
  });
  // The value is parsed from the finished text and not built separately, so text and value
  // describe the same document.
  auto value = json::parse(result.text);
  VESK_ASSERT(value.ok(), "the change impact document reads back");
  result.value = std::move(value).value();
  return result;
}

}  // namespace vesk::change_impact
