#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "semantic/heap/heap.hpp"

namespace {

using namespace vesk::semantic::heap;

constexpr std::optional<double> kOpen = std::nullopt;

ObjectId id(std::uint32_t start, Cardinality c = Cardinality::Singleton) {
  return {{0, start, start + 1}, {}, c};
}

ObjectState object(std::vector<std::string> kinds) {
  ObjectState s;
  s.kind = KindSet::known(std::move(kinds));
  return s;
}

Heap with_objects(std::vector<std::pair<ObjectId, ObjectState>> objects) {
  Heap h;
  for (auto& [key, state] : objects) h.join_object(key, state);
  return h;
}

TEST(Heap, LookupsFollowRedirectsExactly) {
  Heap h = with_objects({{id(1), object({"A"})}, {id(5), object({"B"})}});
  h.redirects.insert_or_assign(id(3), id(5));
  h.scenes.insert_or_assign(id(5), vesk::util::CowBox<SceneState>(SceneState{}));

  EXPECT_EQ(h.get(id(3))->kind, KindSet::known({"B"}));
  EXPECT_EQ(h.canonical_id(id(3)), id(5));
  EXPECT_EQ(h.canonical_id(id(9)), id(9));
  EXPECT_EQ(h.get(id(1, Cardinality::Many)), nullptr);  // differs only in cardinality
  EXPECT_TRUE(h.same_object(id(3), id(5)));
  EXPECT_TRUE(h.same_object(id(1), id(1)));
  EXPECT_FALSE(h.same_object(id(1), id(1, Cardinality::MaybeMany)));
  // Scenes are looked up under the exact identity only.
  EXPECT_EQ(h.scene(id(3)), nullptr);
  EXPECT_NE(h.scene(id(5)), nullptr);
  // A strong update through a redirected identity reaches the canonical state.
  h.get_mut(id(3))->z_index = Num::exact_int(2);
  EXPECT_EQ(h.get(id(5))->z_index, Num::exact_int(2));
  EXPECT_EQ(h.get_mut(id(7)), nullptr);
}

TEST(Heap, WeakUpdatesKeepTheOldFactsPossible) {
  Heap h;
  h.join_object(id(1), object({"A"}));
  ObjectState later = object({"B"});
  later.scene_root = TriState::Yes;
  later.fill_opacity = Num::exact_float(0.5);
  h.join_object(id(1), later);
  const ObjectState& s = *h.get(id(1));
  EXPECT_EQ(s.kind, KindSet::known({"A", "B"}));
  EXPECT_EQ(s.scene_root, TriState::Maybe);
  EXPECT_EQ(s.fill_opacity, Num::unknown());  // Unknown joined with anything stays Unknown
  EXPECT_EQ(h.objects.size(), 1u);

  SceneState start;
  start.kind = KindSet::known({"m.S"});
  h.join_scene(id(50), start);
  EXPECT_EQ(*h.scene(id(50)), start);
  SceneState other = start;
  other.elapsed = Num::exact_int(2);
  h.join_scene(id(50), other);
  EXPECT_EQ(h.scene(id(50))->elapsed, Num::interval(0, 2));
}

TEST(Heap, CopiesAreIndependent) {
  Heap h = with_objects({{id(1), object({"A"})}, {id(2), object({"B"})}});
  const Heap snapshot = h;
  h.get_mut(id(1))->z_index = Num::exact_int(4);
  h.count_mutation(id(1));
  h.join_object(id(3), object({"C"}));
  h.relations.insert_or_assign(id(3), Relation{id(1), RelationKind::Copy});
  EXPECT_TRUE(snapshot.get(id(1))->z_index.is_unknown());
  EXPECT_EQ(snapshot.version(id(1)), 0u);
  EXPECT_EQ(snapshot.get(id(3)), nullptr);
  EXPECT_TRUE(snapshot.relations.empty());
  EXPECT_EQ(h.get(id(1))->z_index, Num::exact_int(4));
  EXPECT_EQ(h.version(id(1)), 1u);
  // The object that did not change is still shared.
  EXPECT_TRUE(h.objects.find(id(2))->same_box(*snapshot.objects.find(id(2))));
}

TEST(ObjectState, JoinAbsentAndFieldJoins) {
  ObjectState only_a = object({"A"});
  only_a.scene_root = TriState::Yes;
  only_a.foreground = TriState::No;
  only_a.target = id(9);
  only_a.has_target = TriState::Yes;
  only_a.updaters_suspended = TriState::Yes;
  const ObjectState absent = ObjectState::join_absent(only_a);
  EXPECT_EQ(absent.scene_root, TriState::Maybe);
  EXPECT_EQ(absent.foreground, TriState::No);
  EXPECT_FALSE(absent.target);
  EXPECT_EQ(absent.has_target, TriState::Maybe);
  EXPECT_EQ(absent.updaters_suspended, TriState::Yes);
  EXPECT_EQ(absent.kind, only_a.kind);

  ObjectState a = object({"A"});
  ObjectState b = object({"A"});
  a.derivation = RelationKind::Copy;
  b.derivation = RelationKind::GeneratedTarget;
  a.target = id(7);
  b.target = id(8);
  a.children = {id(1), id(3)};
  b.children = {id(2), id(3)};
  const ObjectState j = ObjectState::join(a, b);
  EXPECT_FALSE(j.derivation);
  EXPECT_FALSE(j.target);
  EXPECT_EQ(j.children, (ObjectSet{id(1), id(2), id(3)}));

  a.z_index = Num::exact_int(0);
  b.z_index = Num::exact_int(1);
  EXPECT_EQ(ObjectState::widen(a, b).z_index, Num::interval(0, kOpen));
  EXPECT_EQ(ObjectState::join(a, b).z_index, Num::interval(0, 1));
}

TEST(SceneState, JoinsOfMemberListsAndFacts) {
  const ObjectId x = id(1), y = id(2), z = id(3);
  struct Case {
    std::vector<ObjectId> a;
    TriState fa;
    std::vector<ObjectId> b;
    TriState fb;
    std::vector<ObjectId> list;
    TriState flag;
  };
  const Case cases[] = {
      {{x, y}, TriState::Yes, {x, y}, TriState::Maybe, {x, y}, TriState::Maybe},
      {{x, y}, TriState::Yes, {x, y}, TriState::Yes, {x, y}, TriState::Yes},
      {{x, y}, TriState::Yes, {y, z}, TriState::Yes, {x, y, z}, TriState::Maybe},
      {{x, x}, TriState::Yes, {y}, TriState::Yes, {x, x, y}, TriState::Maybe},
      {{y, x}, TriState::Yes, {x, y}, TriState::Yes, {y, x}, TriState::Maybe},
  };
  for (const Case& c : cases) {
    auto [list, flag] = join_member_list(c.a, c.fa, c.b, c.fb);
    EXPECT_EQ(list, c.list);
    EXPECT_EQ(flag, c.flag);
  }

  SceneState a, b;
  a.phase = InvocationContext::Setup;
  b.phase = InvocationContext::Construct;
  b.always_update_mobjects = TriState::Yes;
  const SceneState j = SceneState::join(a, b);
  EXPECT_FALSE(j.phase);
  EXPECT_EQ(j.always_update_mobjects, TriState::Maybe);
  EXPECT_EQ(SceneState::join(a, a), a);
}

TEST(MemberList, EditsKeepMembershipExact) {
  const ObjectId x = id(1), y = id(2), z = id(3), w = id(4);
  const auto holds = [](const MemberList& list, std::vector<ObjectId> expected) {
    EXPECT_EQ(list.to_vector(), expected);
    for (const ObjectId& probe : {id(1), id(2), id(3), id(4)}) {
      const bool in = std::find(expected.begin(), expected.end(), probe) != expected.end();
      EXPECT_EQ(list.contains(probe), in);
    }
  };
  MemberList list{x, y, x, z};
  EXPECT_TRUE(list.repeats());
  list.erase_all(x);
  holds(list, {y, z});
  EXPECT_FALSE(list.repeats());
  EXPECT_TRUE(list.replace_first(y, w));
  EXPECT_FALSE(list.replace_first(y, w));
  holds(list, {w, z});
  list.push_front(x);
  list.push_back(x);
  holds(list, {x, w, z, x});

  // Dropping places keeps the rest; anything but a subsequence leaves the list as it was.
  MemberList dropped = list;
  EXPECT_TRUE(dropped.keep_subsequence({w, x}));
  holds(dropped, {w, x});
  EXPECT_TRUE(dropped.keep_subsequence({}));
  holds(dropped, {});
  MemberList refused = list;
  EXPECT_FALSE(refused.keep_subsequence({z, w}));
  EXPECT_FALSE(refused.keep_subsequence({x, w, y}));
  holds(refused, {x, w, z, x});

  // Several members at once: a single place is found by its key, a place left of a member that
  // repeated along the list; the places dropped are read off the versions.
  using Ids = std::vector<ObjectId>;
  MemberList several = list;
  EXPECT_TRUE(several.replace_first(z, y));
  const MemberList all = several;
  several.erase_all(Ids{y, x, w, y});
  holds(several, {});
  EXPECT_EQ(several.dropped_from(all), std::optional<Ids>(Ids{x, w, y, x}));
  MemberList once = list;
  EXPECT_TRUE(once.keep_subsequence({w, z, x}));
  once.push_front(y);
  const MemberList before = once;
  once.erase_all(Ids{x, y});
  holds(once, {w, z});
  EXPECT_EQ(once.dropped_from(before), std::optional<Ids>(Ids{y, x}));
  once.push_back(x);
  EXPECT_FALSE(once.dropped_from(before));

  // Versions of one list: a join appends the second's new members once, in its order.
  MemberList a = list;
  MemberList b = list;
  b.erase_all(w);
  b.push_back(y);
  b.push_back(y);
  a.push_back(w);
  EXPECT_EQ(b.missing_from(a), std::vector<ObjectId>{y});
  auto [joined, order] = join_member_list(a, TriState::Yes, b, TriState::Yes);
  holds(joined, {x, w, z, x, w, y});
  EXPECT_EQ(order, TriState::Maybe);
  EXPECT_EQ(joined.appended_to(a), std::optional<std::vector<ObjectId>>(std::vector<ObjectId>{y}));
}

TEST(Heap, JoinWithoutRedirects) {
  ObjectState shared = object({"A"});
  ObjectState in_b = object({"B"});
  in_b.scene_root = TriState::Yes;
  Heap a = with_objects({{id(1), shared}, {id(2), object({"C"})}});
  Heap b = with_objects({{id(1), shared}, {id(4), in_b}});
  a.relations.insert_or_assign(id(2), Relation{id(1), RelationKind::Copy});
  b.relations.insert_or_assign(id(2), Relation{id(4), RelationKind::GeneratedTarget});
  b.relations.insert_or_assign(id(4), Relation{id(1), RelationKind::Copy});
  SceneState scene_b;
  scene_b.members = {id(4)};
  b.scenes.insert_or_assign(id(60), vesk::util::CowBox<SceneState>(scene_b));

  const Heap j = Heap::join(a, b);
  EXPECT_TRUE(j.redirects.empty());
  EXPECT_EQ(j.objects.size(), 3u);
  EXPECT_EQ(*j.get(id(1)), shared);
  EXPECT_EQ(j.get(id(4))->scene_root, TriState::Maybe);          // present on one path only
  EXPECT_EQ(j.relations.find(id(2))->kind, RelationKind::Copy);  // the first input's entry
  EXPECT_EQ(j.relations.size(), 2u);
  EXPECT_EQ(*j.scene(id(60)), scene_b);  // a scene of one input is copied unchanged

  // Idempotent, and commutative on the objects.
  EXPECT_EQ(Heap::join(j, j), j);
  EXPECT_EQ(Heap::join(a, b).objects, Heap::join(b, a).objects);
  EXPECT_EQ(Heap::join(a, a), a);
}

TEST(Heap, JoinKeepsOnlyMergesBothInputsHold) {
  const ObjectId x = id(1), y = id(2);
  ObjectState ya = object({"Ya"});
  ObjectState yb = object({"Yb"});
  ObjectState xb = object({"Xb"});

  // a merges x into y, b does not: the merge is dropped; x gets a's state of y joined with b's
  // state of x, y the join of both states of y.
  Heap a = with_objects({{y, ya}});
  a.redirects.insert_or_assign(x, y);
  Heap b = with_objects({{x, xb}, {y, yb}});
  Heap j = Heap::join(a, b);
  EXPECT_TRUE(j.redirects.empty());
  EXPECT_EQ(j.get(x)->kind, KindSet::known({"Xb", "Ya"}));
  EXPECT_EQ(j.get(y)->kind, KindSet::known({"Ya", "Yb"}));
  // Without b's state of x, a's state of y stands alone there.
  Heap b2 = with_objects({{y, yb}});
  EXPECT_EQ(*Heap::join(a, b2).get(x), ObjectState::join_absent(ya));

  // Both merge x into y: one group, represented by the lesser identity x.
  Heap c = with_objects({{y, yb}});
  c.redirects.insert_or_assign(x, y);
  j = Heap::join(a, c);
  ASSERT_EQ(j.redirects.size(), 1u);
  EXPECT_EQ(*j.redirects.find(y), x);
  EXPECT_EQ(j.objects.size(), 1u);
  EXPECT_EQ(j.objects.begin().key(), x);
  EXPECT_EQ(j.get(y)->kind, KindSet::known({"Ya", "Yb"}));
  EXPECT_TRUE(j.same_object(x, y));
  // The joined heap's redirects already name the least member, so joining it again is stable.
  EXPECT_EQ(Heap::join(j, j), j);
}

TEST(Heap, WideningReachesAFixedPoint) {
  // A loop that grows a number and adds a class each pass: widening the loop head's heap with
  // the arriving one stops changing after a few passes.
  Heap head = with_objects({{id(1), object({"K0"})}});
  SceneState scene;
  head.join_scene(id(50), scene);
  int changes = 0;
  for (int pass = 1; pass <= 20; ++pass) {
    Heap body = head;
    ObjectState& s = *body.get_mut(id(1));
    s.z_index = Num::add(s.z_index.is_unknown() ? Num::exact_int(0) : s.z_index, Num::exact_int(1));
    s.kind = KindSet::join(s.kind, KindSet::known({"K" + std::to_string(pass)}));
    body.count_mutation(id(1));
    body.scene_mut(id(50))->elapsed = Num::add(body.scene(id(50))->elapsed, Num::exact_float(0.5));
    Heap widened = Heap::widen(head, Heap::join(head, body));
    if (!(widened == head)) ++changes;
    head = std::move(widened);
  }
  EXPECT_LE(changes, 10);
  EXPECT_EQ(head.get(id(1))->kind, KindSet::unknown());
  EXPECT_EQ(head.scene(id(50))->elapsed, Num::interval(0, kOpen));
  EXPECT_EQ(head.version(id(1)), kManyMutations);
  // A heap widened with itself is itself.
  EXPECT_EQ(Heap::widen(head, head), head);
}

TEST(Heap, WideningCapsCandidatesOfSharedStates) {
  // Joins do not cap class candidates; a widening does, also for a state both heaps share.
  std::vector<std::string> many;
  for (std::size_t i = 0; i <= KindSet::kWidenCap; ++i) many.push_back("K" + std::to_string(i));
  const Heap head = with_objects({{id(1), object(many)}, {id(2), object({"A", "B"})}});
  const Heap copy = head;
  const Heap widened = Heap::widen(head, copy);
  EXPECT_EQ(widened.get(id(1))->kind, KindSet::unknown());
  EXPECT_EQ(widened.get(id(2))->kind, KindSet::known({"A", "B"}));
}

TEST(Heap, VersionsJoinAndWidenAsTheirObjects) {
  // One object's version in two heaps (none: the heap lacks the object) and its version after
  // a join and after a widening, with and without identities merged elsewhere in a heap.
  struct Case {
    std::optional<std::uint64_t> a, b;
    std::uint64_t joined, widened;
  };
  constexpr std::uint64_t kMany = kManyMutations;
  const Case cases[] = {
      {3, 5, 5, kMany},         {2, 2, 2, 2},         {0, 4, 4, kMany},
      {4, 0, 4, kMany},         {0, 0, 0, 0},         {4, std::nullopt, 4, 4},
      {std::nullopt, 4, 4, 4},  {kMany, 1, kMany, kMany},
  };
  const auto heap_with = [](std::optional<std::uint64_t> version, bool merged) {
    Heap h = with_objects({{id(2), object({"B"})}});
    if (merged) {
      h.join_object(id(9), object({"C"}));
      h.redirects.insert_or_assign(id(8), id(9));
    }
    if (!version) return h;
    h.join_object(id(1), object({"A"}));
    if (*version != 0) h.versions.insert_or_assign(id(1), *version);
    return h;
  };
  for (const bool merged : {false, true}) {
    for (const Case& c : cases) {
      const Heap a = heap_with(c.a, merged);
      const Heap b = heap_with(c.b, false);
      const Heap joined = Heap::join(a, b);
      const Heap widened = Heap::widen(a, b);
      EXPECT_EQ(joined.version(id(1)), c.joined) << merged;
      EXPECT_EQ(widened.version(id(1)), c.widened) << merged;
      // Version 0 is no entry, so equal heaps compare equal.
      EXPECT_EQ(joined.versions.contains(id(1)), c.joined != 0) << merged;
      EXPECT_EQ(widened.versions.contains(id(1)), c.widened != 0) << merged;
    }
  }
  // A merged identity has the version of the object it stands for.
  Heap h = heap_with(std::nullopt, true);
  h.count_mutation(id(8));
  EXPECT_EQ(h.version(id(9)), 1u);
  EXPECT_EQ(h.version(id(8)), 1u);
  // An identity without a state is not counted.
  h.count_mutation(id(3));
  EXPECT_FALSE(h.versions.contains(id(3)));
}

TEST(Heap, VersionsChangedAlongABackEdgeBecomeMany) {
  const ObjectState counted = object({"A"});
  Heap head = with_objects({{id(1), counted}, {id(2), counted}, {id(3), counted}});
  for (const std::uint32_t k : {1u, 2u, 3u}) head.versions.insert_or_assign(id(k), 2);
  Heap next = head;
  next.count_mutation(id(1));
  next.get_mut(id(2))->z_index = Num::exact_int(4);
  next.join_object(id(4), counted);
  next.versions.insert_or_assign(id(4), 2);
  next.widen_versions(head);
  EXPECT_EQ(next.version(id(1)), kManyMutations);
  EXPECT_EQ(next.version(id(2)), 2u);  // changed, but not its version
  EXPECT_EQ(next.get(id(2))->z_index, Num::exact_int(4));
  EXPECT_EQ(next.version(id(3)), 2u);
  EXPECT_EQ(next.version(id(4)), 2u);  // new on this pass: nothing to compare
  // Many stays many: counting it and widening it again change nothing, so the loop settles.
  Heap again = next;
  again.count_mutation(id(1));
  again.widen_versions(next);
  EXPECT_EQ(again, next);

  // A version compared with many is Maybe the same.
  EXPECT_EQ(same_version(3, 3), TriState::Yes);
  EXPECT_EQ(same_version(3, 4), TriState::No);
  EXPECT_EQ(same_version(kManyMutations, kManyMutations), TriState::Maybe);
  EXPECT_EQ(same_version(0, kManyMutations), TriState::Maybe);
}

}  // namespace
