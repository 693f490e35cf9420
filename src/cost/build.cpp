// Builds the cost facts of a finished analysis from the call records, the knowledge profile,
// the per-frame call chains and the interpreter's per-scene results. Each scene is read once,
// as it finishes, into the small part the facts keep of it; the parts are joined in scene
// order at the end. Nothing is interpreted again; every step is one pass over its list.

#include <algorithm>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "cost/contexts.hpp"
#include "cost/durations.hpp"
#include "cost/estimator.hpp"
#include "cost/executions.hpp"
#include "cost/facts.hpp"
#include "cost/sizes.hpp"
#include "frontend/index/project_index.hpp"
#include "frontend/queries.hpp"
#include "knowledge/api_facts.hpp"
#include "knowledge/symbol_entry.hpp"
#include "python/ast.hpp"
#include "python/walkers.hpp"
#include "semantic/interpreter/modelled_call.hpp"
#include "semantic/interpreter/state.hpp"
#include "source/source_file.hpp"
#include "util/by_place.hpp"
#include "util/pool.hpp"

namespace vesk::cost {

namespace {

using frontend::names::ArgumentValue;
using frontend::names::CallArgument;
using frontend::names::CallSite;
using frontend::names::LiteralValue;
using knowledge::SymbolKind;
using semantic::interpreter::SceneAnalysis;

struct ResourceClass {
  std::string_view name;
  bool tex;
};
constexpr ResourceClass kResourceClasses[] = {
    {knowledge::api::kText, false},
    {knowledge::api::kMarkupText, false},
    {knowledge::api::kTex, true},
    {knowledge::api::kMathTex, true},
    {knowledge::api::kSingleStringMathTex, true},
    {knowledge::api::kSvgMobject, false},
    {knowledge::api::kImageMobject, false},
};

struct ReceiverMethod {
  std::string_view name;
  ReceiverCallKind kind;
};
constexpr ReceiverCallKind receiver_call_kind(knowledge::api::FamilyWork work) {
  switch (work) {
    case knowledge::api::FamilyWork::DeepCopy: return ReceiverCallKind::DeepCopy;
    case knowledge::api::FamilyWork::Rewrite: return ReceiverCallKind::Rewrite;
    case knowledge::api::FamilyWork::Realign: return ReceiverCallKind::Realign;
    case knowledge::api::FamilyWork::Query: break;
  }
  return ReceiverCallKind::Query;
}

struct DtypeSize {
  std::string_view name;
  std::int64_t bytes;
};
constexpr DtypeSize kDtypes[] = {
    {"bool", 1},    {"bool_", 1},   {"int8", 1},    {"uint8", 1},     {"int16", 2},
    {"uint16", 2},  {"float16", 2}, {"int32", 4},   {"uint32", 4},    {"float32", 4},
    {"int64", 8},   {"uint64", 8},  {"float64", 8}, {"complex64", 8}, {"complex128", 16},
};

const LiteralValue* literal_of(const CallArgument& argument) {
  return argument.value.kind == ArgumentValue::Kind::Literal && argument.literal
             ? &*argument.literal
             : nullptr;
}

// The element count of a numpy shape argument: a non-negative int, or the product of a tuple
// or list of them.
std::optional<std::int64_t> element_count(const CallArgument& argument) {
  const LiteralValue* literal = literal_of(argument);
  if (literal == nullptr) return std::nullopt;
  if (literal->kind == LiteralValue::Kind::Int) {
    if (literal->int_value < 0) return std::nullopt;
    return literal->int_value;
  }
  if (literal->kind != LiteralValue::Kind::Tuple && literal->kind != LiteralValue::Kind::List) {
    return std::nullopt;
  }
  std::int64_t product = 1;
  for (const LiteralValue& element : literal->elements) {
    if (element.kind != LiteralValue::Kind::Int || element.int_value < 0) return std::nullopt;
    if (__builtin_mul_overflow(product, element.int_value, &product)) return std::nullopt;
  }
  return product;
}

std::optional<std::int64_t> element_size(const CallSite& call, bool full) {
  if (const CallArgument* dtype = call.arguments.keyword("dtype")) {
    std::string_view text;
    if (const LiteralValue* literal = literal_of(*dtype);
        literal != nullptr && literal->kind == LiteralValue::Kind::Str) {
      text = literal->text;
    } else if (dtype->value.kind == ArgumentValue::Kind::AttributeRef && dtype->value.attribute) {
      text = dtype->value.attribute->name;
    } else {
      return std::nullopt;
    }
    for (const DtypeSize& d : kDtypes) {
      if (d.name == text) return d.bytes;
    }
    return std::nullopt;
  }
  if (!full) return 8;
  if (call.positional_count >= 2 && call.arguments.size() >= 2) {
    const LiteralValue* fill = literal_of(call.arguments[1]);
    if (fill != nullptr && fill->kind == LiteralValue::Kind::Float) return 8;
  }
  return std::nullopt;
}

std::optional<Num> allocation_bytes(const CallSite& call) {
  bool numpy = false;
  bool full = false;
  for (const std::string_view name : call.callee.candidates) {
    if (name == "numpy.empty" || name == "numpy.zeros" || name == "numpy.ones") numpy = true;
    if (name == "numpy.full") numpy = full = true;
  }
  if (!numpy || call.has_star_args || call.has_star_kwargs || call.positional_count == 0 ||
      call.arguments.empty()) {
    return std::nullopt;
  }
  const auto count = element_count(call.arguments[0]);
  if (!count) return std::nullopt;
  const auto size = element_size(call, full);
  if (!size) return std::nullopt;
  Num bytes = Num::mul(Num::exact_int(*count), Num::exact_int(*size));
  if (bytes.is_unknown()) return std::nullopt;
  return bytes;
}

// Whether the first argument is an f-string (plain or raw).
bool first_argument_is_fstring(const source::SourceFile& file, const CallSite& call) {
  if (call.positional_count == 0 || call.arguments.empty()) return false;
  const CallArgument& first = call.arguments[0];
  // The names pass records an f-string as a literal without a literal value.
  if (first.value.kind != ArgumentValue::Kind::Literal || first.literal) return false;
  return std::any_of(file.tokens.begin(), file.tokens.end(), [&](const python::Token& token) {
    const bool string = token.kind == python::TokenKind::String ||
                        token.kind == python::TokenKind::FStringStart;
    const bool formatted = token.string_kind == python::StringKind::FString ||
                           token.string_kind == python::StringKind::RawFString;
    return string && formatted && token.start >= first.range.start && token.end <= first.range.end;
  });
}

// Whether an f-string gives the same text at every evaluation: it has no replacement field, or
// each field, its conversion and format part included, is made of constants alone (`f"{1}"`,
// `f"{'a'!r:>4}"`). A name, a call or any other read may give another value on the next frame.
bool is_constant_fstring(const python::JoinedStr& fstring) {
  bool constant = true;
  util::walk_expression(fstring, [&](const python::Expr& expression) {
    switch (expression.kind) {
      case python::NodeKind::Constant:
      case python::NodeKind::JoinedStr:
      case python::NodeKind::FormattedValue:
      case python::NodeKind::UnaryOp:
      case python::NodeKind::BinOp:
      case python::NodeKind::Tuple:
      case python::NodeKind::List: break;
      default: constant = false;
    }
  });
  return constant;
}

// The f-strings of a module by their byte range.
using FStrings = std::map<std::pair<std::uint32_t, std::uint32_t>, const python::JoinedStr*>;
FStrings module_fstrings(const python::Module& module) {
  FStrings out;
  util::walk_statements(module.body, [&](const python::Stmt& statement) {
    for (const python::Expr* expression : util::statement_expressions(statement)) {
      util::walk_expression(*expression, [&](const python::Expr& inner) {
        if (const auto* fstring = python::node_as<python::JoinedStr>(&inner)) {
          out.emplace(std::pair(inner.start, inner.end), fstring);
        }
      });
    }
  });
  return out;
}

// What the facts keep of one scene once it is freed: its recorded-call facts, its execution
// part, the scene updaters it registered through a receiver the records cannot name, and the
// host of each updater lambda (by the lambda) that a receiver call may be made on.
struct ScenePart {
  struct Receiver {
    AllocationSite registration;
    ObjectId host;
  };
  std::string class_name;
  std::set<AllocationSite> scene_registrations;
  RecordedCallFacts recorded;
  SceneExecutions executions;
  std::map<AllocationSite, Receiver> receivers;
};

struct Build {
  const source::SourceManager& sources;
  const frontend::ProjectQueries& queries;
  std::span<const CallSite> calls;
  std::span<const config::RenderProfile> active_profiles;
  std::vector<const ScenePart*> scenes;  // in scene order, once every scene is read
  CostFacts facts;

  void allocations() {
    for (SiteId i = 0; i < calls.size(); ++i) {
      if (auto bytes = allocation_bytes(calls[i])) {
        facts.allocation_bytes.emplace_hint(facts.allocation_bytes.end(), i, std::move(*bytes));
      }
    }
  }

  void play_frames() {
    if (!queries.has_profile()) return;
    // Candidates repeat over a project's calls: each name is resolved once.
    frontend::ProjectQueries::Resolver resolved(queries);
    for (SiteId i = 0; i < calls.size(); ++i) {
      const CallSite& call = calls[i];
      std::optional<Num> joined;
      for (const std::string_view name : call.callee.candidates) {
        const std::optional<knowledge::SymbolMatch>& match = resolved(name);
        if (!match) continue;
        const std::optional<Num> duration = call_duration(match->name, call, queries);
        if (duration) joined = joined ? Num::join(*joined, *duration) : *duration;
      }
      if (joined) {
        // Site ids ascend: each entry goes at the end.
        facts.play_frames.emplace_hint(facts.play_frames.end(), i,
                                       frames_over_profiles(*joined, active_profiles));
      }
    }
  }

  // The f-strings of the files a per-frame key was read in, gathered once a file.
  std::map<source::FileId, FStrings> fstrings;

  // Whether the first argument is an f-string whose text may change from call to call; an
  // f-string the file's tree does not show is taken to change.
  bool first_argument_varies(const CallSite& call) {
    const source::SourceFile& file = sources.file(call.file);
    if (!first_argument_is_fstring(file, call)) return false;
    const auto [known, fresh] = fstrings.try_emplace(call.file);
    if (fresh && file.module && file.module->module() != nullptr) {
      known->second = module_fstrings(*file.module->module());
    }
    const auto& range = call.arguments[0].range;
    const auto found = known->second.find(std::pair(range.start, range.end));
    return found == known->second.end() || !is_constant_fstring(*found->second);
  }

  // Whether some argument is a call that constructs a mobject class.
  bool fresh_argument(const CallSite& call) const {
    for (const CallArgument& argument : call.arguments) {
      if (argument.value.kind != ArgumentValue::Kind::CallResult ||
          argument.value.call_site >= calls.size()) {
        continue;
      }
      for (const std::string_view name : calls[argument.value.call_site].callee.candidates) {
        const auto& match = queries.resolve_symbol(name);
        if (match && queries.is_a(match->name, knowledge::ClassCategory::Mobject) ==
                         frontend::ClassAnswer::Yes) {
          return true;
        }
      }
    }
    return false;
  }

  void per_frame_sites() {
    if (!queries.has_profile()) return;
    // What each site lists already, looked up rather than scanned for at every site.
    std::set<std::pair<SiteId, std::string>> constructed;
    for (const ConstructionFact& f : facts.constructions) {
      constructed.emplace(f.site, f.class_name);
    }
    std::set<std::pair<SiteId, std::string>> mutated;
    for (const SceneMutationFact& f : facts.scene_graph_mutations) {
      mutated.emplace(f.site, f.method);
    }
    for (const auto& [s, records] : facts.site_records) {
      const CallSite& call = calls[s];
      CostDimensions dimensions;
      std::optional<InvocationContext> context;
      if (!records.empty()) {
        dimensions = records.front().dimensions;
        for (std::size_t r = 1; r < records.size(); ++r) {
          dimensions = CostDimensions::join(dimensions, records[r].dimensions);
        }
        context = records.front().context;
      }
      for (const std::string_view name : call.callee.candidates) {
        const auto& match = queries.resolve_symbol(name);
        if (!match) continue;
        const std::string& found = match->name;
        const SymbolKind kind = match->entry->kind;
        if (queries.is_a(found, knowledge::ClassCategory::Mobject) == frontend::ClassAnswer::Yes) {
          if (!constructed.emplace(s, found).second) continue;
          const auto resource = std::find_if(std::begin(kResourceClasses), std::end(kResourceClasses),
                                             [&](const ResourceClass& r) { return r.name == found; });
          const bool is_resource = resource != std::end(kResourceClasses);
          const bool fstring = is_resource && first_argument_varies(call);
          CostEntry entry{dimensions, CostEntryKind{CostEntryKind::kConstruction}, {}, context};
          facts.site_entries[s].push_back(entry);
          facts.constructions.push_back(ConstructionFact{std::move(entry), found, s});
          if (is_resource && resource->tex) {
            const Num keys = fstring ? frames_symbol() : Num();
            CostEntry tex{dimensions, CostEntryKind{CostEntryKind::kTexKey}, {}, context};
            tex.dimensions[Dimension::DistinctResourceKeys] = keys;
            tex.quantities.emplace(kDistinctKeysQuantity, keys);
            facts.site_entries[s].push_back(std::move(tex));
          }
          if (fstring) {
            facts.dynamic_resource_constructions.push_back(ResourceKeyFact{frames_symbol(), found, s});
          }
        } else if (kind == SymbolKind::Method && match->entry->effects &&
                   match->entry->effects->scene_membership &&
                   *match->entry->effects->scene_membership <
                       knowledge::SceneMembershipEffect::Play) {
          if (!mutated.emplace(s, found).second) continue;
          facts.site_entries[s].push_back(
              CostEntry{dimensions, CostEntryKind{std::string("scene-graph-mutation")}, {}, context});
          facts.scene_graph_mutations.push_back(SceneMutationFact{
              found, s, fresh_argument(call),
              static_cast<std::uint8_t>(*match->entry->effects->scene_membership)});
        }
      }
    }
  }

  // The method an updater lambda calls on its own first parameter at `call`, if any.
  std::optional<ReceiverMethod> receiver_method(const CallSite& call,
                                                std::string_view parameter) const {
    const std::string_view callee =
        sources.file(call.file).slice(call.callee_range.start, call.callee_range.end);
    if (callee.size() <= parameter.size() + 1 || !callee.starts_with(parameter) ||
        callee[parameter.size()] != '.') {
      return std::nullopt;
    }
    const std::string_view method = callee.substr(parameter.size() + 1);
    for (const char c : method) {
      const bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
      if (!word && c != '_') return std::nullopt;
    }
    const auto work = knowledge::api::family_work(method);
    if (!work) return std::nullopt;
    return ReceiverMethod{method, receiver_call_kind(*work)};
  }

  // The hosts a scene's updater lambdas are registered on, by lambda, the first registration of
  // each standing for it: only hosts whose every class is a mobject class.
  std::map<AllocationSite, ScenePart::Receiver> receivers(const SceneAnalysis& scene) const {
    std::map<AllocationSite, ScenePart::Receiver> out;
    if (!queries.has_profile()) return out;
    std::set<AllocationSite> seen;
    for (const semantic::interpreter::UpdaterRegistration& r : scene.updaters) {
      if (r.updater.callback.kind() != semantic::summaries::CallbackRef::Kind::Lambda) continue;
      const AllocationSite& lambda = r.updater.callback.site();
      if (!seen.insert(lambda).second || !r.target) continue;
      ObjectId host = scene.final_heap.canonical_id(*r.target);
      const auto* state = scene.final_heap.get(host);
      if (state == nullptr || !state->kind.is_known() || state->kind.names().empty()) continue;
      const bool mobjects =
          std::all_of(state->kind.names().begin(), state->kind.names().end(),
                      [&](const std::string& name) {
                        return queries.is_a(name, knowledge::ClassCategory::Mobject) ==
                               frontend::ClassAnswer::Yes;
                      });
      if (mobjects) out.emplace(lambda, ScenePart::Receiver{r.site, std::move(host)});
    }
    return out;
  }

  std::optional<ReceiverCallFact> receiver_fact(const ScenePart& scene, SiteId s,
                                                const CallSite& call,
                                                const AllocationSite& lambda) const {
    const auto receiver = scene.receivers.find(lambda);
    if (receiver == scene.receivers.end()) return std::nullopt;
    const CallSite* registering =
        semantic::interpreter::modelled_call(queries, receiver->second.registration);
    if (registering == nullptr) return std::nullopt;
    const auto argument =
        std::find_if(registering->arguments.begin(), registering->arguments.end(),
                     [&](const CallArgument& a) {
                       return a.range.start == lambda.start && a.range.end == lambda.end;
                     });
    if (argument == registering->arguments.end() || !argument->parameters ||
        argument->parameters->empty()) {
      return std::nullopt;
    }
    const auto method = receiver_method(call, argument->parameters->front().name);
    if (!method) return std::nullopt;
    const ObjectId& host = receiver->second.host;
    ReceiverCallFact fact;
    if (const auto record = facts.named_facts.find(scene.class_name);
        record != facts.named_facts.end()) {
      const SiteBounds sizes = object_sizes_at(record->second, host, std::nullopt);
      fact.family_size = sizes.family_size;
      fact.points = sizes.points;
      fact.curves = sizes.curves;
    }
    fact.method = std::string(method->name);
    fact.scene = scene.class_name;
    fact.receiver = host;
    fact.site = s;
    fact.kind = method->kind;
    return fact;
  }

  void receiver_calls() {
    if (!queries.has_profile()) return;
    // The facts found so far by site and scene: a scene with n updater lambdas asks about each.
    std::map<std::pair<SiteId, std::string>, std::vector<std::size_t>> found_facts;
    // The scenes that register each lambda on a host, in scene order: a lambda is looked for in
    // those, not in every scene.
    std::map<AllocationSite, std::vector<const ScenePart*>> registering_scenes;
    for (const ScenePart* scene : scenes) {
      for (const auto& [lambda, receiver] : scene->receivers)
        registering_scenes[lambda].push_back(scene);
    }
    for (const auto& [s, records] : facts.site_records) {
      const CallSite& call = calls[s];
      for (const CostSiteRecord& record : records) {
        if (record.kind != CallbackKind::Updater || record.path.size() != 1 ||
            record.path.front().function) {
          continue;
        }
        const AllocationSite& lambda = record.path.front().site;
        if (sources.file(lambda.file).slice(lambda.start, lambda.end).find(":=") !=
            std::string_view::npos) {
          continue;
        }
        const auto registering = registering_scenes.find(lambda);
        if (registering == registering_scenes.end()) continue;
        for (const ScenePart* scene : registering->second) {
          auto fact = receiver_fact(*scene, s, call, lambda);
          if (!fact) continue;
          auto& same_place = found_facts[{fact->site, fact->scene}];
          const bool known = std::any_of(
              same_place.begin(), same_place.end(),
              [&](std::size_t i) { return facts.point_queries[i] == *fact; });
          if (!known) {
            same_place.push_back(facts.point_queries.size());
            facts.point_queries.push_back(std::move(*fact));
          }
        }
      }
    }
    std::stable_sort(facts.point_queries.begin(), facts.point_queries.end(),
                     [](const ReceiverCallFact& a, const ReceiverCallFact& b) {
                       return std::tie(a.site, a.scene, a.method, a.receiver) <
                              std::tie(b.site, b.scene, b.method, b.receiver);
                     });
  }
};

}  // namespace

struct CostFactsBuilder::Impl {
  const source::SourceManager& sources;
  // The callback chains, the transform calls, the play frames and the execution queries
  // resolve the same callees, through its one memo.
  const frontend::ProjectQueries& project;
  std::span<const config::RenderProfile> active_profiles;
  TransformCalls transform_calls;
  ExecutionQueries queries;
  util::ByPlace<ScenePart> parts;
  PlayTables* tables;

  Impl(const source::SourceManager& sources, const frontend::ProjectQueries& project,
       std::span<const config::RenderProfile> active_profiles, PlayTables* tables)
      : sources(sources),
        project(project),
        active_profiles(active_profiles),
        transform_calls(project),
        queries(contexts::execution_queries(project)),
        tables(tables) {}

  Build build() const {
    return Build{sources, project, project.calls(), active_profiles, {}, {}, {}};
  }

  ScenePart part_of(const SceneAnalysis& scene) const {
    const Build reader = build();
    ScenePart part;
    part.class_name = scene.class_name;
    contexts::modelled_scene_registrations(scene, part.scene_registrations);
    part.recorded = recorded_call_facts(scene, project, transform_calls);
    part.executions = scene_executions(
        scene, queries,
        [&](const semantic::interpreter::PlayRecord& play) {
          return literal_duration(play, project);
        },
        tables);
    part.receivers = reader.receivers(scene);
    return part;
  }

  CostFacts finish() {
    Build build = this->build();
    std::vector<ScenePart> taken = parts.take("a scene without its part of the cost facts");
    build.scenes.reserve(taken.size());
    for (const ScenePart& part : taken) build.scenes.push_back(&part);
    CostFacts& facts = build.facts;
    // The callback chains and the facts of each call read only the analysis and write apart:
    // the chains' serial walk runs beside the others on the pool.
    contexts::CallbackContexts chains;
    util::parallel_invoke(
        [&] {
          std::set<AllocationSite> registrations;
          for (const ScenePart* part : build.scenes) {
            registrations.insert(part->scene_registrations.begin(),
                                 part->scene_registrations.end());
          }
          chains = contexts::callback_contexts(sources, project, registrations);
        },
        [&] {
          facts.profiles.assign(active_profiles.begin(), active_profiles.end());
          facts.call_sites.reserve(build.calls.size());
          for (const CallSite& call : build.calls) {
            facts.call_sites.push_back(AllocationSite{call.file, call.range.start, call.range.end});
          }
          build.allocations();
          build.play_frames();
        });
    facts.site_records = std::move(chains.site_records);
    facts.named_site_records = std::move(chains.named_site_records);
    std::vector<const SceneExecutions*> executions;
    executions.reserve(build.scenes.size());
    for (const ScenePart* part : build.scenes) executions.push_back(&part->executions);
    facts.executions =
        callback_executions(facts.site_records, facts.named_site_records, executions, tables);
    build.per_frame_sites();
    // Of two scenes of one name, the later one's facts stand.
    for (ScenePart& part : taken) {
      facts.named_facts.insert_or_assign(part.class_name, std::move(part.recorded));
    }
    build.receiver_calls();
    return std::move(build.facts);
  }
};

CostFactsBuilder::CostFactsBuilder(const source::SourceManager& sources,
                                   const frontend::ProjectQueries& queries,
                                   std::span<const config::RenderProfile> active_profiles,
                                   PlayTables* tables)
    : impl_(std::make_unique<Impl>(sources, queries, active_profiles, tables)) {}

CostFactsBuilder::~CostFactsBuilder() = default;

void CostFactsBuilder::add(std::size_t place, const SceneAnalysis& scene) {
  impl_->parts.put(place, impl_->part_of(scene));
}

CostFacts CostFactsBuilder::finish() {
  // Rules wait for these facts while the pool runs others: a wait inside them takes none of
  // those tasks, which could keep a join waiting long after its last step ended.
  CostFacts facts;
  util::run_isolated([&] { facts = impl_->finish(); });
  return facts;
}

CostFacts compute_cost_facts(const source::SourceManager& sources,
                             const frontend::ProjectQueries& queries,
                             std::span<const config::RenderProfile> active_profiles,
                             std::span<const SceneAnalysis> scenes, PlayTables* tables) {
  CostFactsBuilder builder(sources, queries, active_profiles, tables);
  util::run_isolated([&] {
    util::parallel_for(scenes.size(), [&](std::size_t i) { builder.add(i, scenes[i]); });
  });
  return builder.finish();
}

}  // namespace vesk::cost
