/*
 * Reports updaters that read another object's state before that object's own updater has changed
 * it in the same frame. Check first selects the registrations with a certain read, then takes the
 * state snapshot in force at each dynamic wait and compares the positions of reader and writer
 * among the scene's root members. A finding needs the reader to come first and the writer to vary
 * from frame to frame, with both still attached to displayed leaf objects. CallbackIndex and
 * RootIndex cache the lookups that would otherwise be repeated for every registration. Facts that
 * are merely possible count as not proven throughout.
 */
#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "cost/estimator.hpp"
#include "knowledge/api_facts.hpp"
#include "rules/builders.hpp"
#include "rules/context.hpp"
#include "rules/rendering/support.hpp"
#include "rules/rendering/rendering.hpp"
#include "semantic/interpreter/state.hpp"
#include "source/source_file.hpp"

namespace vesk::rules::rendering {

static std::vector<Diagnostic> check_scene(const SceneContext& context);
namespace {

constexpr std::string_view kCapabilities[] = {"lifecycle"};
constexpr RuleMetadata kMetadata{
    .id = "MLR109",
    .title = "Updater ordering makes a one-frame dependency lag definite",
    .required_capabilities = kCapabilities,
    .supersedes = {},
    .implementation_phase = 4,
    .minimum_confidence = Confidence::Medium,
    .default_severity = Severity::Warning,
    .default_enabled = true,
    .status = RuleStatus::Implemented,
    .checks = check_each_scene<check_scene, SceneMerge::RelatedOnce>,
};

using semantic::heap::AllocationSite;
using semantic::heap::Cardinality;
using semantic::heap::Heap;
using semantic::heap::MemberList;
using semantic::heap::Num;
using semantic::heap::ObjectId;
using semantic::heap::Presence;
using semantic::heap::TriState;
using semantic::interpreter::PlayRecord;
using semantic::interpreter::ReadDependency;
using semantic::interpreter::SceneAnalysis;
using semantic::interpreter::UpdaterRegistration;
using semantic::summaries::CallbackRef;
using semantic::summaries::PlayKind;

constexpr std::string_view kExplanation =
    "Scene.update_mobjects walks top-level mobjects in scene order, and each leaf runs all of its "
    "own updaters before the next root. Here the dependent reader is earlier than the geometry "
    "writer during a proven dynamic wait, so every rendered frame reads the writer's state from "
    "the preceding frame. Reorder Scene.add arguments so the writer updates first, or perform "
    "both mutations in one updater.";

// Gives the smallest value the number can have: an exact 2 gives 2, an interval from 0.5 to 3
// gives 0.5, and any other form gives nothing.
std::optional<double> lower_bound(const Num& number) {
  if (number.is_exact()) return number.scalar().to_double();
  if (number.is_interval()) return number.lo();
  return std::nullopt;
}

// A wait that renders frames which can differ, surely runs, and lasts some time.
bool dynamic_wait(const PlayRecord& play) {
  if (play.kind != PlayKind::Wait || play.certainty != Presence::Present ||
      play.dynamic != TriState::Yes)
    return false;
  const auto duration = lower_bound(play.recorded_duration);
  const auto repetitions = lower_bound(play.repetitions);
  // Both tests use lower bounds, so they hold for every possible value. A wait of 0.5 to 2 seconds
  // that runs once passes; one that runs 0 to 3 times fails, because it might not run at all.
  return duration && *duration > 0.0 && repetitions && *repetitions >= 1.0;
}

// Whether an object's updaters include a callback. A scene with n updaters on one object asks
// this n times at every wait: each object's callbacks are listed once per heap, and each
// question is a search.
class CallbackIndex {
 public:
  // The updater list is read only on the first question about a heap and object; later calls with
  // the same pair ignore the argument and search the stored copy. The key holds the heap's
  // address, so heaps must stay alive and unchanged while this index is in use.
  bool holds(const Heap& heap, const ObjectId& object, const semantic::heap::UpdaterSet& updaters,
             const CallbackRef& callback) {
    auto [entry, fresh] = sorted_.try_emplace(std::pair(&heap, object));
    if (fresh) {
      for (const auto& updater : updaters) entry->second.push_back(updater.callback);
      // binary_search below needs this order, and both use the default comparison of CallbackRef.
      std::sort(entry->second.begin(), entry->second.end());
    }
    return std::binary_search(entry->second.begin(), entry->second.end(), callback);
  }

 private:
  std::map<std::pair<const Heap*, ObjectId>, std::vector<CallbackRef>> sorted_;
};

// An exact Manim object that is a top-level leaf of the scene, displayed, updating, and still
// holding the callback.
bool updater_root_check(const Heap& heap, const ObjectId& object, const CallbackRef& callback,
                        CallbackIndex& callbacks) {
  const auto* state = heap.get(object);
  if (state == nullptr || !state->kind.is_known() || state->kind.names().empty()) return false;
  // One type name from outside the package is enough to reject the object, since its class could
  // behave in ways the knowledge profile does not describe.
  for (const std::string& name : state->kind.names()) {
    if (!knowledge::api::in_package(name)) return false;
  }
  // Each flag must be proven, so an unknown value fails like a wrong one. Children or parents
  // disqualify the object because the ordering argument rests on leaves that are updated directly
  // from the scene's root list.
  if (state->scene_root != TriState::Yes || state->scene_family != TriState::Yes ||
      state->updaters_suspended != TriState::No || !state->children.empty() ||
      !state->parents.empty())
    return false;
  return callbacks.holds(heap, object, state->updaters, callback);
}

// The position of an object among a wait's root members (its first, by canonical identity),
// indexed on the first question: a scene with n updaters asks about n objects.
class RootIndex {
 public:
  // Keeps references only, so the heap and the member list must outlive the index. It is built
  // anew for each wait, whose snapshot may have a different root order.
  RootIndex(const Heap& heap, const MemberList& members) : heap_(heap), members_(members) {}

  std::optional<std::size_t> of(const ObjectId& object) {
    if (!positions_) {
      positions_.emplace();
      std::size_t i = 0;
      // try_emplace keeps the first position of a repeated member, while the counter advances
      // regardless. For members a, b, a, c the map holds a at 0, b at 1 and c at 3, which are true
      // list positions.
      for (const ObjectId& member : members_) positions_->try_emplace(heap_.canonical_id(member), i++);
    }
    // Lookup and filling must both use canonical ids, or an object known under a second id would
    // not be found.
    const auto found = positions_->find(heap_.canonical_id(object));
    if (found == positions_->end()) return std::nullopt;
    return found->second;
  }

 private:
  const Heap& heap_;
  const MemberList& members_;
  std::optional<std::map<ObjectId, std::size_t>> positions_;
};

// A writer whose every run changes the read channel by a step that varies from frame to frame.
bool frame_varying_writer(const UpdaterRegistration& writer, const Heap& heap,
                          const ObjectId& driver, const ReadDependency& read,
                          CallbackIndex& callbacks) {
  const auto& facts = writer.facts;
  // The target is tested first because the same_object call dereferences it. The writer must also
  // change the very channel that is read: moving an object does not make a read of some other
  // channel stale.
  return writer.target && writer.certainty == Presence::Present &&
         heap.same_object(*writer.target, driver) && facts.mutates_target == TriState::Yes &&
         facts.write_channels.contains(read.channel) &&
         (facts.uses_dt == TriState::Yes || facts.reads_frame_varying == TriState::Yes) &&
         updater_root_check(heap, driver, writer.updater.callback, callbacks);
}

class Check {
 public:
  explicit Check(const CheckContext& context)
      : context_(context), profiles_(all_profiles(context.config)) {}

  void scene(const SceneAnalysis& scene) {
    if (scene.mro_incomplete) return;
    // Only a registration that surely reads another object can lag behind one: the others are
    // not asked about at every wait.
    std::vector<const UpdaterRegistration*> candidates;
    // The collected pointers refer to elements of scene.updaters, which is const here and keeps
    // them valid for the whole walk.
    for (const UpdaterRegistration& reader : scene.updaters) {
      const auto& reads = reader.facts.read_dependencies;
      if (std::any_of(reads.begin(), reads.end(),
                      [](const ReadDependency& read) { return read.certainty == TriState::Yes; }))
        candidates.push_back(&reader);
    }
    if (candidates.empty()) return;
    for (const PlayRecord& wait : scene.plays) {
      if (!dynamic_wait(wait)) continue;
      // The root order and the attached updaters can change between waits, so each wait is judged
      // by the state in force at its own location.
      const auto* snapshot = scene.snapshot_in_force(wait.site.file, wait.site.start);
      if (snapshot == nullptr) continue;
      const auto* members = snapshot->heap.scene(scene.scene_object);
      // The proof compares positions in this list, so it is worthless unless the order itself is
      // certain.
      if (members == nullptr || members->members_order != TriState::Yes) continue;
      RootIndex roots(snapshot->heap, members->members);
      for (const UpdaterRegistration* reader : candidates) {
        readers(scene, wait, *snapshot, roots, *reader);
      }
    }
  }

  std::vector<Diagnostic> take() { return std::move(out_); }

 private:
  void readers(const SceneAnalysis& scene, const PlayRecord& wait,
               const semantic::interpreter::StateSnapshot& snapshot, RootIndex& roots,
               const UpdaterRegistration& reader) {
    // The reader needs one definite target, a registration that surely happened and a lambda as
    // callback; everything else is left unreported.
    if (!reader.target || reader.target->cardinality != Cardinality::Singleton ||
        reader.certainty != Presence::Present ||
        reader.updater.callback.kind() != CallbackRef::Kind::Lambda)
      return;
    const Heap& heap = snapshot.heap;
    // Canonical form lets the plain comparison with the driver below recognise the same object
    // under another id.
    const ObjectId follower = heap.canonical_id(*reader.target);
    if (!updater_root_check(heap, follower, reader.updater.callback, callbacks_)) return;
    const auto i = roots.of(follower);
    if (!i) return;
    for (const ReadDependency& read : reader.facts.read_dependencies) {
      // A read on some paths of the body proves no lag.
      if (read.certainty != TriState::Yes) continue;
      // The name that the lambda reads is looked up in the bindings of the wait's snapshot, so the
      // driver is the object bound to it at that point.
      const ObjectId* bound = snapshot.bound_objects.find(read.source);
      if (bound == nullptr) continue;
      const ObjectId driver = heap.canonical_id(*bound);
      // An updater that reads its own target depends on no other root, so position says nothing
      // about it.
      if (driver == follower || driver.cardinality != Cardinality::Singleton) continue;
      const auto j = roots.of(driver);
      // Lag needs the writer to come after the reader. With the reader at 0 and the writer at 1,
      // the reader runs first and sees the preceding frame; with the positions swapped it sees the
      // current one.
      if (!j || *j <= *i) continue;
      for (const UpdaterRegistration& writer : scene.updaters) {
        // The insert runs only for a writer that qualifies, so a rejected pair can still be
        // reported at a later wait. Once reported, a pair of read and writer is not repeated, and
        // the finding refers to the first wait that proved it.
        if (!frame_varying_writer(writer, heap, driver, read, callbacks_) ||
            !reported_.insert({read.site, writer.site}).second)
          continue;
        report(read, writer, wait, *i, *j);
      }
    }
  }

  void report(const ReadDependency& read, const UpdaterRegistration& writer,
              const PlayRecord& wait, std::size_t i, std::size_t j) {
    util::json::Object evidence;
    evidence.insert_or_assign("read_binding", read.source);
    evidence.insert_or_assign("read_method", read.accessor);
    evidence.insert_or_assign("channel", std::string(util::enum_name(read.channel)));
    evidence.insert_or_assign("reader_root_index", static_cast<std::int64_t>(i));
    evidence.insert_or_assign("writer_root_index", static_cast<std::int64_t>(j));
    evidence.insert_or_assign("dynamic_wait_seconds", cost::bound_json(wait.recorded_duration));
    // The finding sits on the read itself, while the writer's registration and the wait are
    // attached below as related locations, since all three are needed to follow the ordering.
    Diagnostic finding = make_diagnostic_explicit(
        kMetadata, context_.sources.file(read.site.file), read.site.start, read.site.end,
        Confidence::Medium,
        fmt::format("This updater reads `{}.{}` before that object's frame-varying updater runs, "
                    "so it observes the previous frame; add the writer to the Scene first or "
                    "combine the dependent updates",
                    read.source, read.accessor),
        std::string(kExplanation), std::move(evidence), profiles_, std::nullopt);
    finding.related_locations.push_back(
        RelatedLocation::from_range(context_, writer.site.file, writer.site.start,
                                    writer.site.end, "frame-varying geometry writer registered here"));
    finding.related_locations.push_back(
        RelatedLocation::from_range(context_, wait.site.file, wait.site.start, wait.site.end,
                                    "this dynamic wait renders the lagged updater order"));
    out_.push_back(std::move(finding));
  }

  // Held by reference, so a Check must not outlive the context it was built from.
  const CheckContext& context_;
  CallbackIndex callbacks_;
  std::vector<std::string> profiles_;
  std::set<std::pair<AllocationSite, AllocationSite>> reported_;
  std::vector<Diagnostic> out_;
};

}  // namespace

const RuleMetadata& Mlr109::metadata() const { return kMetadata; }

static std::vector<Diagnostic> check_scene(const SceneContext& context) {
  // A new Check for each scene keeps the cached heap addresses and the reported pairs from
  // carrying over into another scene. The findings are moved out by take, so it is called once,
  // after the walk.
  Check check(context);
  check.scene(context.scene());
  return check.take();
}

}  // namespace vesk::rules::rendering
