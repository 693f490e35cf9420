/*
 * Checks how the method resolution order is worked out for classes in a project index, first one
 * class at a time with c3_mro and project_mro, then for many classes together with MroTable. The
 * hierarchies are written as short strings that hierarchy turns into a ProjectIndex, and the tests
 * work on such an index. Small cases compare exact orders and failures, while long chains and
 * ladders make recursion per class or repeated work show up. For the table, the expected answers
 * come from project_mro or from a plain walk down the order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "frontend/index/project_index.hpp"
#include "semantic/interpreter/mro.hpp"

namespace {

using vesk::frontend::index::BaseRef;
using vesk::frontend::index::ClassInfo;
using vesk::frontend::index::ProjectIndex;
using vesk::semantic::interpreter::mro::c3_mro;
using vesk::semantic::interpreter::mro::project_mro;
using vesk::semantic::interpreter::mro::ProjectMro;

// Classes written "D(B, C)": bases in order; "?x" is an unresolved base.
ProjectIndex hierarchy(const std::vector<std::string>& classes) {
  ProjectIndex index;
  for (const std::string& line : classes) {
    ClassInfo info;
    const auto open = line.find('(');
    info.qualified_name = line.substr(0, open);
    if (open != std::string::npos) {
      // Keeps what lies between the first "(" and the closing ")": for "D(B, C)" open is 1 and the
      // size 7, so 4 characters from index 2, "B, C". In "X(?f())" only the last parenthesis goes,
      // which leaves "?f()" whole.
      std::string rest = line.substr(open + 1, line.size() - open - 2);
      std::size_t at = 0;
      while (at <= rest.size() && !rest.empty()) {
        // Bases are split at a comma with one space, so "B,C" without the space would become a
        // single base.
        const auto comma = rest.find(", ", at);
        const std::string base =
            rest.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        info.bases.push_back(base[0] == '?' ? BaseRef::unresolved(base.substr(1))
                                            : BaseRef::resolved(base));
        if (comma == std::string::npos) break;
        at = comma + 2;
      }
    }
    index.classes.emplace(info.qualified_name, info);
  }
  return index;
}

// An empty linearization means that c3_mro must fail; project is what project_mro must still give
// then, the class alone with the incomplete flag set.
struct MroCase {
  std::vector<std::string> classes;
  std::string of;
  std::optional<std::vector<std::string>> linearization;
  ProjectMro project;
};

TEST(Mro, LinearizesLikePython) {
  // In the case C(B, A) with A(B) the merge gets [B], [A, B] and [B, A]. B sits in the tail of the
  // second list and A in the tail of the third, so neither may come next and the merge fails.
  const std::vector<MroCase> cases = {
      // A base outside the project ends the order and is dropped from the project order.
      {{"S(manim.Scene)"}, "S", std::vector<std::string>{"S", "manim.Scene"}, {{"S"}, false}},
      // The diamond: D, B, C, A, then A's outside base.
      {{"A(ext.Base)", "B(A)", "C(A)", "D(B, C)"},
       "D",
       std::vector<std::string>{"D", "B", "C", "A", "ext.Base"},
       {{"D", "B", "C", "A"}, false}},
      // A cycle: both classes fail, each alone.
      {{"A(B)", "B(A)"}, "A", std::nullopt, {{"A"}, true}},
      {{"A(B)", "B(A)"}, "B", std::nullopt, {{"B"}, true}},
      // No good candidate: C(B, A) with A(B).
      {{"B", "A(B)", "C(B, A)"}, "C", std::nullopt, {{"C"}, true}},
      {{"B", "A(B)", "C(A, B)"},
       "C",
       std::vector<std::string>{"C", "A", "B"},
       {{"C", "A", "B"}, false}},
      // An unresolved base anywhere above the class.
      {{"A(?make_base())", "B(A)", "S(B)"}, "S", std::nullopt, {{"S"}, true}},
      // A repeated base never linearizes.
      {{"A", "B(A, A)"}, "B", std::nullopt, {{"B"}, true}},
      // A class outside the project is its own order.
      {{}, "ext.Thing", std::vector<std::string>{"ext.Thing"}, {{}, false}},
      // Python's classic example.
      {{"O", "F(O)", "E(O)", "D(O)", "C(D, F)", "B(D, E)", "A(B, C)"},
       "A",
       std::vector<std::string>{"A", "B", "C", "D", "E", "F", "O"},
       {{"A", "B", "C", "D", "E", "F", "O"}, false}},
  };
  for (const MroCase& c : cases) {
    const ProjectIndex index = hierarchy(c.classes);
    std::set<std::string, std::less<>> visiting;
    EXPECT_EQ(c3_mro(index, c.of, visiting), c.linearization) << c.of;
    // The set must be empty again after failures too, so a cycle or a bad merge may not leave
    // names behind.
    EXPECT_TRUE(visiting.empty());
    EXPECT_EQ(project_mro(index, c.of), c.project) << c.of;
  }
}

TEST(Mro, VisitingClassesCountAsACycle) {
  const ProjectIndex index = hierarchy({"A", "B(A)"});
  // Acts as a caller that is already working on A. B reaches A through its base, which counts as a
  // cycle, and the name put in here must survive because c3_mro may take out only its own.
  std::set<std::string, std::less<>> visiting{"A"};
  EXPECT_EQ(c3_mro(index, "B", visiting), std::nullopt);
  EXPECT_EQ(visiting, (std::set<std::string, std::less<>>{"A"}));
}

// Long chains and ladders of diamonds: no deep recursion, no exponential time.
TEST(Mro, DeepChainsAndDiamondLadders) {
  std::vector<std::string> chain{"C0(ext.Base)"};
  constexpr int kChain = 20000;
  for (int i = 1; i < kChain; ++i)
    chain.push_back("C" + std::to_string(i) + "(C" + std::to_string(i - 1) + ")");
  const ProjectIndex chain_index = hierarchy(chain);
  const ProjectMro deep = project_mro(chain_index, "C" + std::to_string(kChain - 1));
  // C0 to C19999 make 20000 classes; ext.Base is outside the project and not counted. The
  // assertion stops the test before back() could be called on an empty order.
  ASSERT_EQ(deep.classes.size(), static_cast<std::size_t>(kChain));
  EXPECT_EQ(deep.classes.back(), "C0");

  // Each rung joins two classes that both derive from the rung below.
  std::vector<std::string> ladder{"T0"};
  // With two ways down per rung there are 2^200 paths from T200 to T0, so following them one by
  // one would never finish.
  constexpr int kRungs = 200;
  for (int i = 1; i <= kRungs; ++i) {
    const std::string below = "T" + std::to_string(i - 1);
    ladder.push_back("L" + std::to_string(i) + "(" + below + ")");
    ladder.push_back("R" + std::to_string(i) + "(" + below + ")");
    ladder.push_back("T" + std::to_string(i) + "(L" + std::to_string(i) + ", R" +
                     std::to_string(i) + ")");
  }
  const ProjectIndex ladder_index = hierarchy(ladder);
  const ProjectMro top = project_mro(ladder_index, "T" + std::to_string(kRungs));
  EXPECT_FALSE(top.incomplete);
  // Three classes per rung and T0: 3 * 200 + 1 = 601.
  ASSERT_EQ(top.classes.size(), static_cast<std::size_t>(3 * kRungs + 1));
  // T199 is the base of both L200 and R200, so it has to wait until both are placed: T200, L200,
  // R200, T199.
  EXPECT_EQ(top.classes[1], "L" + std::to_string(kRungs));
  EXPECT_EQ(top.classes[2], "R" + std::to_string(kRungs));
  EXPECT_EQ(top.classes.back(), "T0");
}

}  // namespace

namespace {

using vesk::semantic::interpreter::mro::MroTable;

TEST(MroTable, MatchesOneClassAtATimeAndFindsDefiners) {
  // Beside the classic example stand an unresolved base above Y and a cycle of P and Q, so that
  // complete and incomplete entries are both compared.
  const ProjectIndex index = hierarchy({"O", "F(O)", "E(O)", "D(O)", "C(D, F)", "B(D, E)",
                                        "A(B, C)", "X(?f())", "Y(X)", "P(Q)", "Q(P)"});
  std::vector<std::string> all;
  for (const auto& [name, info] : index.classes) all.push_back(name);
  // "run" is defined by D and O, "go" by nobody.
  const MroTable table(index, all, {"run", "go"}, [](std::string_view cls, std::size_t method) {
    // The method comes as its position in the list given to the table: 0 is "run", 1 is "go".
    return method == 0 && (cls == "D" || cls == "O");
  });
  for (const std::string& name : all) {
    const auto* entry = table.find(name);
    ASSERT_NE(entry, nullptr);
    const ProjectMro alone = project_mro(index, name);
    EXPECT_EQ(entry->classes.to_vector(), alone.classes) << name;
    EXPECT_EQ(entry->incomplete, alone.incomplete) << name;
    EXPECT_EQ(table.first_defining(entry->classes, 1), std::nullopt);
  }
  EXPECT_EQ(table.first_defining(table.find("A")->classes, 0), "D");
  EXPECT_EQ(table.first_defining(table.find("F")->classes, 0), "O");
  EXPECT_EQ(table.first_defining(table.find("Y")->classes, 0), std::nullopt);
  EXPECT_EQ(table.find("Z"), nullptr);
}

// Any method found from any position of an order by one lookup: the first class from there on
// whose own body defines it, as a walk down the order finds it.
TEST(MroTable, FindsTheDefinerOfAnyMethodFromAnyPosition) {
  const ProjectIndex index = hierarchy({"O", "F(O)", "E(O)", "D(O)", "C(D, F)", "B(D, E)",
                                        "A(B, C)", "X(?f())", "Y(X)", "P(Q)", "Q(P)"});
  std::vector<std::string> all;
  for (const auto& [name, info] : index.classes) all.push_back(name);
  const MroTable::OwnMethods own = {
      {"O", {"run"}}, {"D", {"run", "jump"}}, {"B", {"jump"}}, {"E", {"swim"}}, {"Y", {"run"}}};
  // The predicate claims no method, so the definers expected below can only come from own.
  const MroTable table(
      index, all, {"run"}, [](std::string_view, std::size_t) { return false; }, own);
  for (const std::string& name : all) {
    const auto& order = table.find(name)->classes;
    ASSERT_TRUE(table.holds(order)) << name;
    for (auto from = order.begin(); from != order.end(); ++from) {
      for (const std::string_view method : {"run", "jump", "swim", "go"}) {
        // The slow reference answer: the first class at or after from that lists the method, or
        // empty if none does. In A's order "jump" gives B from the start, but D once from has
        // moved on to C.
        std::optional<std::string_view> walked;
        for (auto it = from; it != order.end() && !walked; ++it) {
          const auto methods = own.find(*it);
          if (methods != own.end() && std::count(methods->second.begin(), methods->second.end(),
                                                  method) > 0) {
            walked = *it;
          }
        }
        EXPECT_EQ(table.defining_class(from, method), walked) << name << " " << *from << method;
      }
    }
  }
  EXPECT_EQ(table.defining_class(table.find("A")->classes.begin(), "jump"), "B");
  // An equal-looking list built on its own is not one of the table's orders.
  EXPECT_FALSE(table.holds(vesk::semantic::interpreter::mro::MroList({"A", "B"})));
}

TEST(MroTable, LongChainsShareTheirOrders) {
  // The order of Ci has i + 1 entries, so separate copies would hold 100000 * 100001 / 2, about
  // five billion, names. The test is only practical if classes share the tails of their orders.
  constexpr int kChain = 100000;
  std::vector<std::string> chain{"C0(ext.Base)"};
  std::vector<std::string> names{"C0"};
  for (int i = 1; i < kChain; ++i) {
    chain.push_back("C" + std::to_string(i) + "(C" + std::to_string(i - 1) + ")");
    names.push_back("C" + std::to_string(i));
  }
  const ProjectIndex index = hierarchy(chain);
  const MroTable table(index, names, {"construct"},
                       [](std::string_view cls, std::size_t) { return cls == "C0"; });
  const auto& last = table.find(names.back())->classes;
  EXPECT_EQ(last.size(), static_cast<std::size_t>(kChain));
  EXPECT_EQ(*last.begin(), names.back());
  // C0 is the last entry of these orders, the worst case for a lookup that walks. Asserting ends
  // the loop at the first wrong answer.
  for (const std::string& name : names)
    ASSERT_EQ(table.first_defining(table.find(name)->classes, 0), "C0");
}

}  // namespace
