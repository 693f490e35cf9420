/*
 * Runs single methods of small Python sources through the interpreter and checks what their calls
 * leave behind: returned values, objects on the heap and recorded events. A test builds a project
 * from source text, asks it for a context tied to a RunRecording, and prepares an entry state with
 * a scene and self. exec::run_to_fixed_point then works through the body, after which the test
 * reads the exit state or the recording.
 */
#include <gtest/gtest.h>

#include "semantic/interpreter/support.hpp"

namespace {

using namespace vesk::semantic::interpreter;
using vesk::semantic::heap::Cardinality;
using vesk::semantic::heap::Presence;
using vesk::semantic::heap::SceneState;
using vesk::testing::Files;
using vesk::testing::Interpreted;

// Set as the context's scene and joined into the entry heap under the same id, so the scene that
// the method acts on has a state there.
const ObjectId kScene{{0, 0, 1}, {}, Cardinality::Singleton};

TEST(ProjectCalls, ClassesBuiltinsAndUnknownCalls) {
  const Interpreted project(Files{{"m.py",
                                   "from manim import *\n"
                                   "class Dot2(VMobject):\n"
                                   "    pass\n"
                                   "class Holder:\n"
                                   "    def __init__(self):\n"
                                   "        self.x = 1\n"

                                   "class S(Scene):\n"
                                   "    def construct(self):\n"
                                   "        a = Dot2()\n"
                                   "        b = Holder()\n"
                                   "        c = Dot2()\n"
                                   "        n = len(a)\n"
                                   "        mystery(c)\n"}},
                            &vesk::testing::base_profile(), true);
  RunRecording recording;
  InterpreterContext context = project.context_for("m.S.construct", recording);
  context.scene_object = kScene;
  // The body is run directly, without the lifecycle of a scene around it, so the test itself has
  // to supply the scene state and bind self.
  AbstractState entry;
  entry.heap.join_scene(kScene, SceneState{});
  entry.locals.emplace("self", Value::self_ref());
  const AbstractState exit =
      exec::run_to_fixed_point(context, project.definitions().at("m.S.construct").body, entry);

  const Value& a = exit.locals.at("a");
  ASSERT_TRUE(a.is(Value::Kind::Object));
  EXPECT_EQ(exit.heap.get(a.object_id())->kind, KindSet::known({"m.Dot2"}));
  // Holder has no manim base, so its instance is not tracked as an object, unlike that of Dot2,
  // which derives from VMobject.
  EXPECT_EQ(exit.locals.at("b"), Value::opaque());
  // A count holds nothing of what it counted.
  EXPECT_EQ(exit.locals.at("n"), Value::opaque());

  const Value& c = exit.locals.at("c");
  ASSERT_TRUE(c.is(Value::Kind::Object));

  // Only the unknown call marks its argument as possibly changed; `len` does not.
  std::vector<std::vector<ObjectId>> mutated;
  for (const RecordedEvent& event : recording.events) {
    if (const auto* e = std::get_if<RecordedEffect::UnknownMutation>(&event.effect.value))
      mutated.push_back(e->objects);
  }
  // Exactly one event, naming c alone: the object in a was passed to len and must not appear.
  EXPECT_EQ(mutated, std::vector<std::vector<ObjectId>>{{c.object_id()}});
}

// With inlining off every helper is replayed from its summary: its fresh objects live in the
// call's context, with the cardinality and certainty of where the call stands.
TEST(SummaryApplication, EffectsTakeTheCallersPosition) {
  const Interpreted project(Files{{"m.py",
                                   "from manim import *\n"
                                   "class S(Scene):\n"
                                   "    def helper(self):\n"
                                   "        d = Dot()\n"
                                   "        self.add(d)\n"
                                   "    def construct(self):\n"
                                   "        self.helper()\n"
                                   "        while flag:\n"
                                   "            self.helper()\n"
                                   "        if flag:\n"
                                   "            self.helper()\n"}},
                            &vesk::testing::base_profile(), true);
  RunRecording recording;
  InterpreterContext context = project.context_for("m.S.construct", recording);
  context.scene_object = kScene;
  context.inlining_on = false;
  AbstractState entry;
  entry.heap.join_scene(kScene, SceneState{});
  entry.locals.emplace("self", Value::self_ref());
  // The exit state is dropped, since this test is about the recorded events alone.
  exec::run_to_fixed_point(context, project.definitions().at("m.S.construct").body, entry);

  struct Added {
    Cardinality cardinality;
    std::size_t frames;
    Presence certainty;
    bool in_loop;
    bool operator==(const Added&) const = default;
  };
  std::vector<Added> added;
  for (const RecordedEvent& event : recording.events) {
    if (const auto* e = std::get_if<RecordedEffect::SceneAdd>(&event.effect.value)) {
      // Guards the objects[0] reads below.
      ASSERT_EQ(e->objects.size(), 1u);
      added.push_back({e->objects[0].cardinality, e->objects[0].context.frames().size(),
                       event.certainty, event.in_loop});
    }
  }
  // In source order: the plain call, the call in the while and the call in the if. The single
  // frame is the call to helper. The loop may create the dot many times at one site, hence
  // MaybeMany, while the if only makes the add uncertain. The loop body adds one event, however
  // often the fixed point goes round it.
  EXPECT_EQ(added, (std::vector<Added>{{Cardinality::Singleton, 1, Presence::Present, false},
                                       {Cardinality::MaybeMany, 1, Presence::Maybe, true},
                                       {Cardinality::Singleton, 1, Presence::Maybe, false}}));
  // Turning inlining off on purpose must not be recorded as a fallback.
  EXPECT_TRUE(recording.inline_fallbacks.empty());
}

}  // namespace
