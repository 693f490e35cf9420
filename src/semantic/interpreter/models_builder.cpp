// `.animate` builders: the access that makes one, the methods chained onto it, and the records
// that the builder rules read, one per path and one per source site.

#include <iterator>
#include <limits>
#include <utility>

#include "knowledge/api_facts.hpp"
#include "semantic/interpreter/exec.hpp"
#include "semantic/interpreter/models.hpp"

namespace vesk::semantic::interpreter::heap_ops {

namespace {

// A three-valued "or": one Yes settles it, otherwise one Maybe does, and No needs both sides to be
// No.
TriState either(TriState a, TriState b) {
  if (a == TriState::Yes || b == TriState::Yes) return TriState::Yes;
  if (a == TriState::Maybe || b == TriState::Maybe) return TriState::Maybe;
  return TriState::No;
}

// Folds a record of another path through the same site into the site's record.
void merge_builder(BuilderRecord& into, const BuilderRecord& other) {
  // Once two paths disagree the receiver stays empty, because an empty one fails this test in
  // every later merge.
  if (!(into.receiver && other.receiver && *into.receiver == *other.receiver))
    into.receiver.reset();
  // The longest chain stands for the site, and its sites are copied with it so that the two lists
  // stay parallel. On a tie the chain already held stays.
  if (other.methods.size() > into.methods.size()) {
    into.methods = other.methods;
    into.method_sites = other.method_sites;
  }
  into.channels = util::FlatSet<Channel>::unite(into.channels, other.channels);
  into.channels_known = heap::agree(into.channels_known, other.channels_known);
  // A played version means something only against the version at creation, so both must match for
  // it to survive the merge.
  if (into.created_version != other.created_version ||
      into.played_version != other.played_version) {
    into.played_version.reset();
  }
  // Superseded stays Yes only if one and the same path was both superseded and played for sure; a
  // Yes from a path not surely played counts as Maybe. With `into` at Yes but unplayed and `other`
  // at No, the result is Maybe.
  TriState base = into.superseded;
  if (base == TriState::Yes && into.played != TriState::Yes) base = TriState::Maybe;
  if (other.superseded == TriState::Yes && other.played != TriState::Yes) {
    into.superseded = base == TriState::Yes ? TriState::Yes : TriState::Maybe;
  } else {
    into.superseded = either(other.superseded, base);
  }
  // Must come last: the steps above need `into.played` as it was before the other path was mixed
  // in.
  into.played = either(into.played, other.played);
}

}  // namespace

void rebuild_builder_sites(RunRecording& recording) {
  recording.builder_sites.clear();
  for (const auto& [key, record] : recording.builders) {
    // The first record of a site is copied in whole and the later ones are folded into that copy,
    // so the per-path records stay unmerged.
    const auto [it, inserted] = recording.builder_sites.try_emplace(record.site, record);
    if (!inserted) merge_builder(it->second, record);
  }
}

void rebuild_builder_site(RunRecording& recording, const AllocationSite& site) {
  // Keys order by site first, so the records of one site are adjacent and only its entry can
  // change: the same result as rebuilding every site, without the cost per builder.
  recording.builder_sites.erase(site);
  // The search starts from the empty context, which has to order before every other context of the
  // site or records would be skipped.
  for (auto it = recording.builders.lower_bound(BuilderKey{site, {}});
       it != recording.builders.end() && it->first.site == site; ++it) {
    const auto [entry, inserted] = recording.builder_sites.try_emplace(site, it->second);
    if (!inserted) merge_builder(entry->second, it->second);
  }
}

Value animate_access(InterpreterContext& context, const ObjectId& receiver, std::uint32_t start,
                     std::uint32_t end, AbstractState& state) {
  const AllocationSite site{context.current_file, start, end};
  const Presence certainty = exec::event_certainty(context);
  generate_target(context, receiver, site, certainty, state);
  const heap::ObjectState* object = state.heap.get(receiver);
  // Read after the target is generated, so whatever that step does to the receiver's version is
  // already counted.
  const std::uint64_t created_version = object == nullptr ? 0 : state.heap.version(receiver);

  AnimateBuilder builder;
  builder.target = receiver;
  builder.site = site;
  // The inlined call sites become part of the key, so one `.animate` reached through two call
  // chains keeps two records.
  for (const InlineFrame& frame : context.inline_stack) builder.context.push_back(frame.site);

  if (context.recording_on) {
    RunRecording& recording = *context.recording;
    ++recording.builder_updates;
    const TriState marked = certainty == Presence::Present ? TriState::Yes : TriState::Maybe;
    if (const auto open = recording.open_builders.find(receiver);
        open != recording.open_builders.end()) {
      std::set<BuilderKey>& keys = open->second;
      for (auto key = keys.begin(); key != keys.end();) {
        // An access never supersedes a builder of its own site, whichever call chain or earlier
        // pass it came from.
        if (key->site == site) {
          ++key;
          continue;
        }
        // Dereferenced without a check: each key in `open_builders` must have its record in
        // `builders`.
        BuilderRecord& record = recording.builders.find(*key)->second;
        const TriState before = record.superseded;
        if (record.superseded == TriState::No) {
          record.superseded = marked;
        } else if (record.superseded != marked) {
          record.superseded = TriState::Maybe;
        }
        // A site's entry follows its records, so a record left as it was leaves it too.
        if (record.superseded != before) rebuild_builder_site(recording, record.site);
        // Maybe is final, since no later marking can move it, so its key is dropped. A record at
        // Yes stays open because a later uncertain access still lowers it to Maybe.
        key = record.superseded == TriState::Maybe ? keys.erase(key) : std::next(key);
      }
    }
    BuilderRecord fresh;
    fresh.receiver = receiver;
    fresh.site = site;
    fresh.created_version = created_version;
    BuilderKey key{site, builder.context};
    // A repeated visit with the same key keeps the existing record and does not reopen a key
    // dropped above.
    if (recording.builders.try_emplace(key, std::move(fresh)).second)
      recording.open_builders[receiver].insert(std::move(key));
    rebuild_builder_site(recording, site);
  }
  return Value::builder(std::move(builder));
}

Value animate_builder(InterpreterContext& context, const AnimateBuilder& builder,
                      std::string_view method, const python::Call& call,
                      const frontend::names::CallSite* record, AbstractState& state) {
  exec::eval_call_arguments(context, call, state);
  // Calling `.animate` itself only configures the animation, so it adds no method to the chain and
  // leaves the records alone.
  if (method == knowledge::api::kAnimateAttribute) {
    // `_AnimationBuilder.build` sets `.animate(...)`'s keywords on the animation.
    AnimateBuilder out = builder;
    if (record != nullptr) {
      if (const auto suspend = play::suspend_override(*record)) out.suspend = *suspend;
    } else {
      for (const python::Keyword* keyword : call.keywords) {
        // Without a call record the value is not read: a keyword that sets the suspend option, or
        // an unnamed one that might, makes it Unknown.
        if (keyword->arg.empty() || keyword->arg == knowledge::api::kSuspendUpdatingParameter)
          out.suspend = summaries::SuspendBehavior::Unknown;
      }
    }
    return Value::builder(std::move(out));
  }

  AnimateBuilder out = builder;
  out.methods.emplace_back(method);
  // The method's name is the last part of the callee, so its span is counted back from the end:
  // `shift` ending at offset 30 starts at 25. The start is held at 0 rather than wrapping below
  // it.
  const std::uint32_t end = call.func->end;
  std::uint32_t start = end;
  if (method.size() <= std::numeric_limits<std::uint32_t>::max()) {
    const auto length = static_cast<std::uint32_t>(method.size());
    start = length > end ? 0 : end - length;
  }
  out.method_sites.push_back({context.current_file, start, end});

  std::optional<util::FlatSet<Channel>> channels;
  if (out.target) {
    const heap::ObjectState* object = state.heap.get(*out.target);
    // Only a receiver of exactly one known class can pick a class's own method; otherwise the
    // generic `builder.` entry below is tried.
    if (object != nullptr && object->kind.is_known() && object->kind.names().size() == 1) {
      if (const auto hit =
              context.inputs->resolve_profile_method(object->kind.names().front(), method)) {
        channels = builder_method_channels(hit->first);
      }
    }
  }
  if (!channels) channels = builder_method_channels(std::string("builder.").append(method));
  if (channels) {
    out.channels = util::FlatSet<Channel>::unite(out.channels, *channels);
  } else {
    // An unrecognised method may change anything, so the channel set stops being complete and the
    // family's z-index facts are dropped.
    out.channels_known = TriState::Maybe;
    if (out.target) forget_family_z_index(state, *out.target);
  }

  if (out.target) {
    // Looked up afresh because the step above may have changed the heap. The mutation is counted
    // on the generated target, not on the receiver, which the chained method leaves as it is.
    const heap::ObjectState* object = state.heap.get(*out.target);
    if (object != nullptr && object->target) state.heap.count_mutation(*object->target);
  }

  if (context.recording_on) {
    RunRecording& recording = *context.recording;
    ++recording.builder_updates;
    if (const auto found = recording.builders.find(BuilderKey{out.site, out.context});
        found != recording.builders.end()) {
      BuilderRecord& record = found->second;
      // `out` already holds the whole chain so far, so the record is overwritten rather than
      // appended to.
      record.methods = out.methods;
      record.method_sites = out.method_sites;
      record.channels = out.channels;
      record.channels_known = out.channels_known;
    }
    rebuild_builder_site(recording, out.site);
  }
  return Value::builder(std::move(out));
}

}  // namespace vesk::semantic::interpreter::heap_ops
