// Call sites of the resolution pass: callees, arguments, literals, places and indexes.

#include <gtest/gtest.h>

#include "python/ast.hpp"
#include "python/call_arguments.hpp"
#include "python/parser.hpp"
#include "support/index.hpp"

namespace {

using namespace vesk;
using frontend::TextSet;
using frontend::names::ArgumentValue;
using frontend::names::Binding;
using frontend::names::BindingKind;
using frontend::names::BindingRef;
using frontend::names::CalleeKind;
using frontend::names::LiteralValue;
using frontend::names::OptionalBindingRef;
using frontend::names::OptionalText;
using frontend::names::OptionalTextList;
using frontend::names::TextList;
using vesk::testing::analyze;
using vesk::testing::list_of;
using vesk::testing::set_of;

constexpr const char* kScenePlay = "manim.scene.scene.Scene.play";

// One project supplies a call for many ways of reaching a callee, and each row looks one up by its
// text. Kind and candidates are separate answers: the kind tells the form of the callee, and an
// empty set beside it says that no target was found.
TEST(CallSites, CalleeResolutionTable) {
  const auto project = analyze({{"m.py",
                                 "import numpy as np\n"
                                 "from manim import *\n"
                                 "import helpers\n"
                                 "from os import *\n"
                                 "def local(): pass\n"
                                 "class K:\n"
                                 "  def method(self): pass\n"
                                 "foo()\n"
                                 "f()()\n"
                                 "np.array([1])\n"
                                 "c = Circle()\n"
                                 "c.shift(UP)\n"
                                 "c.frobnicate()\n"
                                 "c.a.b()\n"
                                 "local()\n"
                                 "K.method()\n"
                                 "K().method()\n"
                                 "helpers.tool()\n"
                                 "helpers.sub.Thing()\n"
                                 "x = 1\n"
                                 "x.y()\n"
                                 "local.attr()\n"
                                 "xs[0]()\n"
                                 "np()\n"},
                                {"helpers.py", "def tool(): pass\n"}});
  struct Case {
    const char* callee;
    CalleeKind kind;
    TextSet candidates;
  };
  // c.frobnicate still gets a candidate, the method name joined to Circle's library class, whereas
  // helpers.sub.Thing gets none, because helpers is a project module with no sub in it. K().method
  // stays unresolved because its receiver is itself a call, and c.a.b because it goes through an
  // attribute of the instance. np is a direct callee, but it is bound to a module and so has no
  // candidate.
  const Case cases[] = {
      // With `from os import *` unresolved, an unbound name reads as unknown.
      {"foo", CalleeKind::Unresolved, {}},
      {"f()", CalleeKind::Unresolved, {}},
      {"np.array", CalleeKind::ModuleAttribute, {"numpy.array"}},
      {"Circle", CalleeKind::Direct, {"manim.mobject.geometry.arc.Circle"}},
      {"c.shift", CalleeKind::InstanceMethod, {"manim.mobject.geometry.arc.Circle.shift"}},
      {"c.frobnicate",
       CalleeKind::InstanceMethod,
       {"manim.mobject.geometry.arc.Circle.frobnicate"}},
      {"c.a.b", CalleeKind::Unresolved, {}},
      {"local", CalleeKind::Direct, {"m.local"}},
      {"K.method", CalleeKind::Direct, {"m.K.method"}},
      {"K().method", CalleeKind::Unresolved, {}},
      {"helpers.tool", CalleeKind::ModuleAttribute, {"helpers.tool"}},
      {"helpers.sub.Thing", CalleeKind::ModuleAttribute, {}},
      {"x.y", CalleeKind::Unresolved, {}},
      {"local.attr", CalleeKind::Unresolved, {}},
      {"xs[0]", CalleeKind::Unresolved, {}},
      {"np", CalleeKind::Direct, {}},
  };
  for (const auto& c : cases) {
    const auto& site = project.call(c.callee);
    EXPECT_EQ(site.callee.kind, c.kind) << c.callee;
    EXPECT_EQ(set_of(site.callee.candidates), c.candidates) << c.callee;
  }
  EXPECT_EQ(project.call("c.shift").callee.receiver_class, "manim.mobject.geometry.arc.Circle");
  // Without any unresolved star import an unbound name is a direct call without candidates.
  const auto plain = analyze({{"m.py", "foo()\n"}});
  EXPECT_EQ(plain.call("foo").callee.kind, CalleeKind::Direct);
  EXPECT_TRUE(plain.call("foo").callee.candidates.empty());
}

// A call on self is a SelfMethod inside a class that descends from Scene. In an ordinary class
// such as Plain it is an InstanceMethod with that class as its receiver.
TEST(CallSites, SelfMethodsInSceneClasses) {
  const auto project = analyze({{"m.py",
                                 "from manim import *\n"
                                 "class Intro(Scene):\n"
                                 "  def construct(self):\n"
                                 "    c = Circle()\n"
                                 "    self.play(Create(c))\n"
                                 "    self.helper()\n"
                                 "    def nested():\n"
                                 "      self.wait()\n"
                                 "  def helper(self): pass\n"
                                 "class Plain:\n"
                                 "  def run(self):\n"
                                 "    self.go()\n"}});
  const auto& play = project.call("self.play");
  EXPECT_EQ(play.callee.kind, CalleeKind::SelfMethod);
  EXPECT_EQ(set_of(play.callee.candidates), TextSet{kScenePlay});
  EXPECT_EQ(play.enclosing_class, "m.Intro");
  EXPECT_EQ(play.function, "construct");
  EXPECT_EQ(play.module, "m");
  EXPECT_EQ(list_of(*play.callee_path), (std::vector<std::string>{"self", "play"}));
  ASSERT_EQ(play.arguments.size(), 1u);
  const auto& create = project.call("Create");
  EXPECT_EQ(play.arguments[0].value.kind, ArgumentValue::Kind::CallResult);
  // Compares addresses, so the index has to lead to the very record of Create and not to an equal
  // one.
  EXPECT_EQ(&project.names.call_sites[play.arguments[0].value.call_site], &create);
  EXPECT_EQ(set_of(create.arguments[0].instance_classes()),
            TextSet{"manim.mobject.geometry.arc.Circle"});
  // c comes from an assignment earlier in the method, so the argument is recorded as an instance
  // of Circle and not as the class itself.
  EXPECT_EQ(create.arguments[0].binding, Binding::value_of("manim.mobject.geometry.arc.Circle"));

  EXPECT_EQ(set_of(project.call("self.helper").callee.candidates), TextSet{"m.Intro.helper"});
  // A function nested in a method keeps the method's class and sees its `self`.
  EXPECT_EQ(project.call("self.wait").callee.kind, CalleeKind::SelfMethod);
  EXPECT_EQ(project.call("self.wait").function, "construct.nested");
  const auto& go = project.call("self.go");
  EXPECT_EQ(go.callee.kind, CalleeKind::InstanceMethod);
  EXPECT_EQ(go.callee.receiver_class, "m.Plain");
  EXPECT_TRUE(go.callee.candidates.empty());  // no project class defines it, no external ancestor
}

// Intro finds fade_all on its project base, while wait, which no project class defines, falls
// through to the library's Scene. For D the lookup goes level by level: B1 and B2 are asked before
// A, so m is found on B2 although B1 inherits one from A.
TEST(CallSites, MethodLookupAcrossFilesBreadthFirst) {
  const auto project = analyze({{"scenes.py",
                                 "from base import *\n"
                                 "class Intro(Base):\n"
                                 "  def construct(self):\n"
                                 "    self.fade_all()\n"
                                 "    self.wait(1)\n"
                                 "class D(B1, B2):\n"
                                 "  def run(self):\n"
                                 "    self.m()\n"},
                                {"base.py",
                                 "from manim import *\n"
                                 "class Base(Scene):\n"
                                 "  def fade_all(self): pass\n"
                                 "class A:\n"
                                 "  def m(self): pass\n"
                                 "class B1(A): pass\n"
                                 "class B2:\n"
                                 "  def m(self): pass\n"}});
  EXPECT_EQ(set_of(project.call("self.fade_all").callee.candidates), TextSet{"base.Base.fade_all"});
  EXPECT_EQ(set_of(project.call("self.wait").callee.candidates),
            TextSet{"manim.scene.scene.Scene.wait"});
  EXPECT_EQ(set_of(project.call("self.m").callee.candidates), TextSet{"base.B2.m"});
  const auto& index = project.index;
  EXPECT_EQ(index.find_method("manim.scene.scene.Scene", "play"), TextSet{kScenePlay});
  // Asked on its own, B1 has no nearer class with m, so the search reaches A.
  EXPECT_EQ(index.find_method("base.B1", "m"), TextSet{"base.A.m"});
}

// No project class defines frob, so both library bases contribute a candidate rather than the
// first one winning.
TEST(CallSites, MethodLookupFallsBackToEveryExternalAncestor) {
  const auto project =
      analyze({{"m.py", "from manim import *\nclass Both(Scene, Mobject): pass\n"}});
  EXPECT_EQ(project.index.find_method("m.Both", "frob"),
            (TextSet{"manim.mobject.mobject.Mobject.frob", "manim.scene.scene.Scene.frob"}));
}

TEST(CallSites, ChainsStarsAndOrder) {
  const auto project = analyze({{"m.py",
                                 "from manim import *\n"
                                 "Circle().shift(UP)\n"
                                 "f(*args, **kw)\n"
                                 "g(1, x=2, *rest, y=3)\n"}});
  const auto& shift = project.call("Circle().shift");
  const auto& circle = project.call("Circle");
  EXPECT_EQ(shift.chained_method, "shift");
  // The chained call refers to its receiver by index, and that index has to lead to the record of
  // Circle().
  EXPECT_EQ(&project.names.call_sites[shift.receiver_call], &circle);
  // A callee path is a chain of names, and this callee starts with a call.
  EXPECT_EQ(shift.callee_path, std::nullopt);
  EXPECT_EQ(shift.callee.kind, CalleeKind::Unresolved);

  const auto& f = project.call("f");
  // *args counts as one positional argument however many values it unpacks, and **kw is not
  // counted.
  EXPECT_EQ(f.positional_count, 1u);
  EXPECT_TRUE(f.has_star_args);
  EXPECT_TRUE(f.has_star_kwargs);
  ASSERT_EQ(f.arguments.size(), 2u);
  // Both splats are kept as arguments without a keyword, so a missing keyword alone does not make
  // an argument positional.
  EXPECT_EQ(f.arguments[0].keyword, std::nullopt);
  EXPECT_EQ(f.arguments[1].keyword, std::nullopt);
  EXPECT_EQ(f.arguments[0].value.kind, ArgumentValue::Kind::Other);

  const auto& g = project.call("g");
  EXPECT_EQ(g.positional_count, 2u);
  EXPECT_EQ(set_of(g.keyword_names), (TextSet{"x", "y"}));
  // Positional arguments are stored before keyword ones whatever the written order: 1 and *rest
  // take places 0 and 1, then come x and y, though x was written before *rest.
  ASSERT_EQ(g.arguments.size(), 4u);
  EXPECT_EQ(g.arguments[2].keyword, "x");
  EXPECT_EQ(g.arguments[3].keyword, "y");
}

// argument_for tries the keyword first and then falls back to the position among the positional
// arguments. A splat may stand for any number of values, so under Unknown its place has no answer,
// while AsWritten counts it as one argument and can return it.
TEST(CallSites, ArgumentForAParameterByKeywordOrPosition) {
  const auto project = analyze({{"m.py",
                                 "f(1, 2, k=3)\n"
                                 "g(1, *rest, k=4)\n"
                                 "h(k=5)\n"
                                 "j(1, **kw)\n"}});
  using frontend::names::StarArgs;
  struct Case {
    const char* callee;
    // No call uses z, which forces the lookup by position.
    const char* keyword;
    std::size_t position;
    StarArgs star_args;
    const char* expected;  // the argument's text; null for none
  };
  // g(1, *rest, k=4) shows both modes: position 0 is 1 either way, and position 1 is nothing under
  // Unknown but *rest under AsWritten. In h(k=5) position 0 stays empty, since a keyword argument
  // does not fill a place.
  const Case cases[] = {
      {"f", "k", 0, StarArgs::Unknown, "3"},  // the keyword wins over the position
      {"f", "z", 1, StarArgs::Unknown, "2"},
      {"f", "z", 2, StarArgs::Unknown, nullptr},  // a keyword argument stands there
      {"f", "z", 7, StarArgs::Unknown, nullptr},
      {"g", "z", 0, StarArgs::Unknown, "1"},  // Python binds a position before a splat
      {"g", "z", 1, StarArgs::Unknown, nullptr},
      {"g", "k", 0, StarArgs::Unknown, "4"},
      {"g", "z", 0, StarArgs::AsWritten, "1"},
      {"g", "z", 1, StarArgs::AsWritten, "*rest"},
      {"h", "z", 0, StarArgs::AsWritten, nullptr},
      {"j", "z", 0, StarArgs::Unknown, "1"},
      {"j", "z", 1, StarArgs::Unknown, nullptr},  // the `**` mapping is no positional argument
  };
  const std::string_view text = project.sources.files[0].text;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.callee) + " " + c.keyword + " " + std::to_string(c.position));
    const auto* argument = project.call(c.callee).argument_for(c.keyword, c.position, c.star_args);
    if (c.expected == nullptr) {
      EXPECT_EQ(argument, nullptr);
    } else {
      ASSERT_NE(argument, nullptr);
      EXPECT_EQ(text.substr(argument->range.start, argument->range.end - argument->range.start),
                c.expected);
    }
  }
}

// A record and the syntax tree answer alike which argument a call passes for a parameter.
TEST(CallSites, ArgumentForAgreesWithTheSyntaxTree) {
  using frontend::names::StarArgs;
  // The calls put a splat first, last and in the middle, with and without a keyword beside it,
  // because that is where counting positions can go wrong.
  const char* const calls[] = {"f(a, b)",           "f(a, b, k=c)", "f(*xs)",
                               "f(a, *xs)",         "f(a, *xs, b)", "f(*xs, a)",
                               "f(a, b, *xs, k=c)", "f(a, **kw)",   "f(**kw, k=c)"};
  for (const std::string text : calls) {
    const auto project = analyze({{"m.py", text + "\n"}});
    const auto& record = project.call("f");
    // The call is parsed by itself but stands at offset 0 there as in m.py, so ranges from both
    // sides can be cut from the same text.
    auto tree = python::parse_expression(text);
    ASSERT_TRUE(tree) << text;
    const auto* call = python::node_as<python::Call>(tree->expression());
    ASSERT_NE(call, nullptr) << text;
    const auto source = [&](std::uint32_t start, std::uint32_t end) {
      return text.substr(start, end - start);
    };
    for (const char* keyword : {"k", "z"}) {
      // No call has more than three positional arguments, so position 3 is past the end of each.
      for (std::size_t position = 0; position < 4; ++position) {
        SCOPED_TRACE(text + " " + keyword + " " + std::to_string(position));
        const auto* by_record = record.argument_for(keyword, position, StarArgs::Unknown);
        const python::PassedArgument by_tree = python::argument_for(*call, keyword, position);
        // A missing argument becomes an empty string, which no written argument can equal, so an
        // answer present on one side alone still fails.
        EXPECT_EQ(by_record ? source(by_record->range.start, by_record->range.end) : "",
                  by_tree.value ? source(by_tree.value->start, by_tree.value->end) : "");
        // Here the splat fills a place of its own and can come back itself, as *xs does for
        // position 0 of f(*xs, a).
        const auto* written = record.argument_for(keyword, position, StarArgs::AsWritten);
        const python::Expr* written_tree = python::argument_as_written(*call, keyword, position);
        EXPECT_EQ(written ? source(written->range.start, written->range.end) : "",
                  written_tree ? source(written_tree->start, written_tree->end) : "");
      }
    }
  }
}

// A call gets its record after the calls inside its arguments, so an index kept by an argument
// points back to a record that already exists. The same holds for calls within lambdas,
// comprehensions and operators.
TEST(CallSites, CallsInsideArgumentsComeFirst) {
  const auto project = analyze({{"m.py",
                                 "def outer():\n"
                                 "  mob.add_updater(lambda m, dt: m.shift(dt))\n"
                                 "  h([k() for k in ks], x + f())\n"
                                 "[inner() for y in z]\n"}});
  const auto& sites = project.names.call_sites;
  // Takes the site by reference and subtracts addresses, so it works for elements of call_sites
  // and not for copies.
  const auto position = [&](const frontend::names::CallSite& site) { return &site - sites.data(); };
  const auto& updater = project.call("mob.add_updater");
  const auto& shift = project.call("m.shift");
  EXPECT_LT(position(shift), position(updater));
  EXPECT_EQ(shift.function, "outer");  // lambdas open scopes but are not functions
  EXPECT_EQ(updater.arguments[0].value.kind, ArgumentValue::Kind::LambdaRef);
  ASSERT_TRUE(updater.arguments[0].parameters);
  EXPECT_EQ(updater.arguments[0].parameters->size(), 2u);
  EXPECT_EQ((*updater.arguments[0].parameters)[1].name, "dt");
  const auto& h = project.call("h");
  EXPECT_LT(position(project.call("k")), position(h));
  EXPECT_EQ(h.arguments[1].value.kind, ArgumentValue::Kind::Other);  // x + f() holds a call
  EXPECT_LT(position(project.call("f")), position(h));
  // The comprehension opens a scope as well, yet at module level there is still no enclosing
  // function.
  EXPECT_EQ(project.call("inner").function, std::nullopt);
}

// Statements are taken in order: the first use of follow in run comes before the local assignment
// and still reads as the module's function, while the second comes after it and is a plain value
// without parameters.
TEST(CallSites, ArgumentsNamingProjectFunctions) {
  const auto project = analyze({{"m.py",
                                 "def follow(m, dt=0): pass\n"
                                 "def run(mob):\n"
                                 "  mob.add_updater(follow)\n"
                                 "  follow = 3\n"
                                 "  use(follow)\n"
                                 "use(follow, m.attr)\n"}});
  const auto& first = project.call("mob.add_updater").arguments[0];
  EXPECT_EQ(first.value.kind, ArgumentValue::Kind::NameRef);
  ASSERT_TRUE(first.parameters);
  EXPECT_EQ(first.parameters->size(), 2u);
  EXPECT_EQ(first.binding, Binding::function("m.follow"));
  EXPECT_EQ(first.binding, project.index.definitions.at("m.follow"));
  const auto uses = project.calls_to("use");
  ASSERT_EQ(uses.size(), 2u);
  EXPECT_EQ(uses[0]->arguments[0].binding, Binding::value());  // rebound locally
  EXPECT_FALSE(uses[0]->arguments[0].parameters);
  EXPECT_EQ(uses[1]->arguments[0].binding, Binding::function("m.follow"));
  // An attribute is kept by its name even where the object, m here, is bound to nothing.
  EXPECT_EQ(uses[1]->arguments[1].value.kind, ArgumentValue::Kind::AttributeRef);
  EXPECT_EQ(uses[1]->arguments[1].value.attribute->name, "attr");
}

// value.kind tells what was written, and literal holds the value where it can be kept. The two may
// differ: an f-string, a complex number and an integer too large for 64 bits are of kind Literal
// and yet carry no value.
TEST(CallSites, Literals) {
  const auto project = analyze({{"m.py",
                                 "f(-2)\n"
                                 "f([1, 2, 0])\n"
                                 "f([1, x])\n"
                                 "f(-9223372036854775808)\n"
                                 "f(9223372036854775808)\n"
                                 "f(f'x{y}')\n"
                                 "f(1j)\n"
                                 "f(-True)\n"
                                 "f(r'a' 'b')\n"
                                 "f(rb'x')\n"
                                 "f(b'\\xff')\n"
                                 "f(-1.5)\n"
                                 "f((None, True, 'm'))\n"
                                 "f([])\n"
                                 "f(...)\n"}});
  const auto calls = project.calls_to("f");
  ASSERT_EQ(calls.size(), 15u);
  const auto arg = [&](std::size_t i) -> const frontend::names::CallArgument& {
    return calls[i]->arguments[0];
  };
  using K = LiteralValue::Kind;
  // In the syntax tree the minus is an operator applied to 2; here it is folded into one number.
  EXPECT_EQ(arg(0).literal->int_value, -2);
  EXPECT_EQ(arg(0).value.kind, ArgumentValue::Kind::Literal);
  ASSERT_EQ(arg(1).literal->elements.size(), 3u);
  EXPECT_EQ(arg(1).literal->kind, K::List);
  // One name among the elements leaves the whole list without a value.
  EXPECT_FALSE(arg(2).literal);
  // The digits alone are one more than the largest signed 64-bit integer, 9223372036854775807, so
  // the sign has to be applied before the range is judged. The next argument has the same digits
  // without a sign and does not fit.
  EXPECT_EQ(arg(3).literal->int_value, std::numeric_limits<std::int64_t>::min());
  EXPECT_FALSE(arg(4).literal);
  EXPECT_EQ(arg(4).value.kind, ArgumentValue::Kind::Literal);
  EXPECT_FALSE(arg(5).literal);
  EXPECT_EQ(arg(5).value.kind, ArgumentValue::Kind::Literal);
  EXPECT_FALSE(arg(6).literal);
  EXPECT_EQ(arg(6).value.kind, ArgumentValue::Kind::Literal);
  // The minus folds into numbers but not into True, so this is an ordinary expression.
  EXPECT_FALSE(arg(7).literal);
  EXPECT_EQ(arg(7).value.kind, ArgumentValue::Kind::Other);
  // Adjacent pieces are joined into one text, and one raw piece beside an ordinary one does not
  // make the whole raw.
  EXPECT_EQ(arg(8).literal->text, "ab");
  EXPECT_FALSE(arg(8).literal->raw);
  EXPECT_TRUE(arg(9).literal->raw);
  EXPECT_TRUE(arg(9).literal->bytes);
  // The byte FF cannot occur in UTF-8, so the text holds the replacement character U+FFFD instead,
  // written here as its three bytes.
  EXPECT_EQ(arg(10).literal->text, "\xEF\xBF\xBD");
  EXPECT_EQ(arg(11).literal->float_value, -1.5);
  EXPECT_EQ(arg(12).literal->kind, K::Tuple);
  EXPECT_EQ(arg(12).literal->elements[2].text, "m");
  EXPECT_EQ(arg(13).literal->kind, K::List);
  EXPECT_TRUE(arg(13).literal->elements.empty());
  EXPECT_FALSE(arg(14).literal);
  EXPECT_EQ(arg(8).literal->start, arg(8).range.start);
  // The number an argument holds: an int or a float literal's, nothing for any other value.
  EXPECT_EQ(arg(0).literal_number(), -2.0);
  EXPECT_EQ(arg(11).literal_number(), -1.5);
  // This is a power of two, so its conversion to double is exact.
  EXPECT_EQ(arg(3).literal_number(), -9223372036854775808.0);
  EXPECT_EQ(arg(12).literal->elements[0].number(), std::nullopt);  // None
  EXPECT_EQ(arg(12).literal->elements[1].number(), std::nullopt);  // True
  // In turn a list, a list with a name in it, an integer too large to keep, a string and an
  // ellipsis.
  for (const std::size_t i : {1, 2, 4, 8, 14}) EXPECT_EQ(arg(i).literal_number(), std::nullopt);
  // Zero is a present number and must not be taken for none.
  EXPECT_EQ(arg(1).literal->elements[2].number(), 0.0);
}

// Class-level statements are walked before the method bodies above them: each literal still
// takes the flags of its own string tokens.
TEST(CallSites, LiteralFlagsOutOfSourceOrder) {
  // The expected order is that of the walk: the class-level call with c and d, then the method
  // body with a and gh, then the module's tuple. Flags handed out by counting string tokens from
  // the top of the file would give c the raw flag of a.
  const auto project = analyze({{"m.py",
                                 "class K:\n"
                                 "  def m(self):\n"
                                 "    f(r'a', 'g' r'h')\n"
                                 "  f('c', rb'd')\n"
                                 "f(('e', r'f'))\n"}});
  const auto calls = project.calls_to("f");
  ASSERT_EQ(calls.size(), 3u);
  std::vector<std::tuple<std::string, bool, bool>> flags;
  for (const auto* call : calls) {
    for (const auto& argument : call->arguments) {
      ASSERT_TRUE(argument.literal);
      const auto& literal = *argument.literal;
      if (literal.kind == LiteralValue::Kind::Tuple) {
        for (const auto& element : literal.elements)
          flags.emplace_back(element.text, element.raw, element.formatted);
      } else {
        flags.emplace_back(literal.text, literal.raw, literal.formatted);
      }
    }
  }
  using F = std::tuple<std::string, bool, bool>;
  // gh joins 'g' and r'h' and is not raw. Together with r'a' 'b' in the test above, this shows
  // that a raw piece is not enough in either place.
  EXPECT_EQ(flags,
            (std::vector<F>{F{"c", false, false}, F{"d", true, false}, F{"a", true, false},
                            F{"gh", false, false}, F{"e", false, false}, F{"f", true, false}}));
}

TEST(CallSites, ScopesOfTheResolutionWalk) {
  const auto project = analyze({{"m.py",
                                 "from manim import *\n"
                                 "x = Circle()\n"
                                 "def f():\n"
                                 "  global x\n"
                                 "  x.shift()\n"
                                 "def g():\n"
                                 "  x.shift()\n"
                                 "  for i in r:\n"
                                 "    y.scale()\n"
                                 "    y = Square()\n"
                                 "  with open(p) as fh:\n"
                                 "    fh.read()\n"
                                 "  try:\n"
                                 "    pass\n"
                                 "  except Exception as e:\n"
                                 "    e.args()\n"
                                 "  if (w := Square()):\n"
                                 "    w.rotate()\n"
                                 "class K:\n"
                                 "  value = Circle()\n"
                                 "  def a(self): pass\n"
                                 "  @value.wrap()\n"
                                 "  def b(self): pass\n"
                                 "  if c:\n"
                                 "    def under_if(self):\n"
                                 "      self.m()\n"}});
  const auto shifts = project.calls_to("x.shift");
  ASSERT_EQ(shifts.size(), 2u);
  EXPECT_EQ(shifts[0]->callee.kind, CalleeKind::Unresolved);      // under `global x`
  EXPECT_EQ(shifts[1]->callee.kind, CalleeKind::InstanceMethod);  // the module's own binding
  // y is assigned after the call, yet on a later round of the loop the call sees that assignment,
  // so neither Square nor unbound would be right.
  EXPECT_EQ(project.call("y.scale").callee.kind,
            CalleeKind::Unresolved);  // unknown inside the loop
  // Names bound by with and except exist, but what they hold is not known, as it comes from
  // open(p) or from whatever was raised.
  EXPECT_EQ(project.call("fh.read").callee.kind, CalleeKind::Unresolved);
  EXPECT_EQ(project.call("e.args").callee.kind, CalleeKind::Unresolved);
  // The assignment inside the condition is in force in the branch below it.
  EXPECT_EQ(project.call("w.rotate").callee.receiver_class,
            "manim.mobject.geometry.polygram.Square");
  // Decorators of methods are resolved outside the class scope, where `value` is unbound.
  EXPECT_EQ(project.call("value.wrap").callee.kind, CalleeKind::Unresolved);
  const auto& under_if = project.call("self.m");
  EXPECT_EQ(under_if.enclosing_class, "m.K");
  EXPECT_EQ(under_if.callee.kind, CalleeKind::Unresolved);  // walked without class
}

TEST(CallSites, ClassBodyStatementsSeeTheMethodsBoundBeforeThem) {
  // A class body of defs alone binds its methods where nothing reads them; one statement of
  // another kind reads them in both passes.
  const auto project = analyze({{"m.py",
                                 "from manim import *\n"
                                 "class Base(Scene): pass\n"
                                 "def helper(): pass\n"
                                 "class Defs:\n"
                                 "  'doc'\n"
                                 "  def helper(self): pass\n"
                                 "  def Base(self): pass\n"
                                 "class K:\n"
                                 "  def Base(self): pass\n"
                                 "  def helper(self): pass\n"
                                 "  value = helper()\n"
                                 "  class Inner(Base): pass\n"
                                 "class After(Base): pass\n"}});
  // The call comes after def helper in K, so the method hides the module's function of that name
  // for the rest of the class body.
  EXPECT_EQ(set_of(project.call("helper").callee.candidates), TextSet{"m.K.helper"});
  // Base is a method at this point and not a class, so the base is kept as its written text.
  EXPECT_EQ(project.index.classes.at("m.K.Inner").bases,
            (std::vector<frontend::index::BaseRef>{frontend::index::BaseRef::unresolved("Base")}));
  // Back at module level the name is the class again: neither Defs nor K has leaked its methods.
  EXPECT_EQ(project.index.classes.at("m.After").bases,
            (std::vector<frontend::index::BaseRef>{frontend::index::BaseRef::resolved("m.Base")}));
}

// Each file has four calls, inner before outer, so the order is g, f, h, h().k and then q, p, r,
// r().s. An index held by a record has to count from the start of the joined list.
TEST(CallSites, IndexesShiftWhenModulesAreJoined) {
  const auto project = analyze({{"a.py", "f(g())\nh().k()\n"}, {"b.py", "p(q())\nr().s()\n"}});
  const auto& sites = project.names.call_sites;
  ASSERT_EQ(sites.size(), 8u);
  for (std::size_t i = 0; i < sites.size(); ++i) {
    const auto& site = sites[i];
    EXPECT_EQ(site.file, i < 4 ? 0u : 1u);
    for (const auto& argument : site.arguments) {
      if (argument.value.kind == ArgumentValue::Kind::CallResult) {
        EXPECT_EQ(argument.value.call_site, i - 1);
      }
    }
    if (site.chained_method) {
      EXPECT_EQ(site.receiver_call, i - 1);
    } else {
      // Without a chained receiver the field holds a number past the end, so chained_method has to
      // be looked at before the index is used.
      EXPECT_GE(site.receiver_call, sites.size());
    }
  }
  // q is number 0 within b.py, moved on by the four calls of a.py.
  EXPECT_EQ(project.call("p").arguments[0].value.call_site, 4u);
  EXPECT_EQ(project.call("r().s").receiver_call, 6u);
}

// Going by path, both files would be called a.b. The calls of the second one have to be resolved
// all the same, at module level and inside f.
TEST(CallSites, CollidingFileIsWalkedWithoutFallback) {
  const auto project =
      analyze({{"a/b.py", "x = 1\n"},
               {"a/b/__init__.py", "from manim import *\nCircle()\ndef f():\n  Circle()\n"}});
  const auto circles = project.calls_to("Circle");
  ASSERT_EQ(circles.size(), 2u);
  EXPECT_EQ(set_of(circles[0]->callee.candidates), TextSet{"manim.mobject.geometry.arc.Circle"});
  const auto& circle = *circles[1];
  EXPECT_EQ(circle.file, 1u);
  EXPECT_EQ(circle.callee.kind, CalleeKind::Direct);
  // Both files are modules of their own now: the package's function resolves like any other.
  EXPECT_EQ(set_of(circle.callee.candidates), TextSet{"manim.mobject.geometry.arc.Circle"});
  EXPECT_TRUE(project.names.names_by_file.contains(1));
}

}  // namespace

// The one-view and one-pointer optionals of the call records: a present empty value is not an
// absent one.
TEST(CallSites, OptionalViewsKeepEmptyApartFromAbsent) {
  // Presence must not hang on the data pointer of the view passed in: this one is null, and the
  // optional holding it still has a value, equal to the empty text.
  const std::string_view null_view;  // no data pointer, as a defaulted view has
  EXPECT_FALSE(OptionalText().has_value());
  EXPECT_TRUE(OptionalText(null_view).has_value());
  EXPECT_TRUE(OptionalText("").has_value());
  EXPECT_EQ(OptionalText(null_view), OptionalText(""));
  EXPECT_NE(OptionalText(""), std::nullopt);
  EXPECT_NE(OptionalText(), OptionalText(""));
  EXPECT_EQ(OptionalText().value_or("none"), "none");
  EXPECT_EQ(OptionalText("x"), "x");
  EXPECT_NE(OptionalText(), "");

  frontend::names::RecordStore store;
  EXPECT_FALSE(frontend::names::OptionalTextRef().has_value());
  // A default TextRef is the empty text, equal to the one the store hands out, so an optional
  // around it is present.
  EXPECT_TRUE(frontend::names::OptionalTextRef(frontend::names::TextRef()).has_value());
  EXPECT_EQ(frontend::names::OptionalTextRef(frontend::names::TextRef()), store.ref(""));
  EXPECT_NE(frontend::names::OptionalTextRef(), store.ref(""));
  EXPECT_EQ(frontend::names::OptionalTextRef(store.ref("x")), "x");
  EXPECT_NE(frontend::names::OptionalTextRef(), "");
  // A text is its own one-text list, the empty text included.
  EXPECT_EQ(list_of(frontend::names::RecordStore::single(store.ref("x"))),
            std::vector<std::string>{"x"});
  EXPECT_EQ(list_of(frontend::names::RecordStore::single(frontend::names::TextRef())),
            std::vector<std::string>{""});
  // The shortcut for one text and the general way to make a list have to be interchangeable.
  EXPECT_EQ(store.single("x"), store.list(std::vector<std::string_view>{"x"}));

  EXPECT_FALSE(OptionalTextList().has_value());
  EXPECT_TRUE(OptionalTextList(TextList()).has_value());
  EXPECT_TRUE(OptionalTextList(TextList())->empty());
  EXPECT_NE(OptionalTextList(), OptionalTextList(TextList()));

  EXPECT_FALSE(OptionalBindingRef().has_value());
  // Each of these kinds is tried with an empty name, so that none of them can double as the mark
  // for absent.
  for (const BindingKind kind : {BindingKind::External, BindingKind::Module, BindingKind::Class,
                                 BindingKind::Function, BindingKind::Value, BindingKind::Unknown}) {
    const OptionalBindingRef binding(BindingRef{kind, {}});
    EXPECT_TRUE(binding.has_value());
    EXPECT_EQ(binding->kind, kind);
    EXPECT_EQ(binding, (Binding{kind, ""}));
    EXPECT_NE(binding, OptionalBindingRef());
  }
}
