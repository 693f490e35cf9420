/*
 * Finds `self.points` accesses in vectorized project classes that hard-code three or four points
 * per curve, and reports those that contradict a renderer this run targets. Each class known to
 * the queries is matched to its statement in the syntax tree by file and byte range, then its body
 * is walked for the two access forms. A count of four is held against the OpenGL profiles and a
 * count of three against the Cairo ones. Where `self` may mean something other than the instance,
 * the class is left alone.
 */
#include <fmt/format.h>

#include <map>
#include <utility>

#include "config/config.hpp"
#include "knowledge/api_facts.hpp"
#include "python/ast.hpp"
#include "python/walkers.hpp"
#include "rules/builders.hpp"
#include "rules/context.hpp"
#include "rules/rendering/support.hpp"
#include "rules/rendering/rendering.hpp"
#include "source/source_file.hpp"

namespace vesk::rules::rendering {

static std::vector<Diagnostic> check(const RuleContext& context);
namespace {

constexpr std::string_view kCapabilities[] = {"qualified-calls"};
constexpr RuleMetadata kMetadata{
    .id = "MLR112",
    .title = "Raw .points access assumes one renderer's fixed points-per-curve layout",
    .required_capabilities = kCapabilities,
    .supersedes = {},
    .implementation_phase = 4,
    .minimum_confidence = Confidence::High,
    .default_severity = Severity::Warning,
    .default_enabled = true,
    .status = RuleStatus::Implemented,
    .checks = check_once<check>,
};

namespace py = python;

// One matched access with its span in the source. The form views a string literal, so copies of
// this struct need no owner for it.
struct PointsAccess {
  std::string_view form;  // "reshape" or "slice-stride"
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  std::int64_t points_per_curve = 0;
};

// `self.points`.
bool is_self_points(const py::Expr* expression) {
  // The attribute must sit directly on the name `self`. In `self.mob.points` the value is another
  // attribute, so it does not match, because the type of that object is not established here.
  const auto* attribute = py::node_as<py::Attribute>(expression);
  if (attribute == nullptr || attribute->attr != knowledge::api::kPointsAttribute) return false;
  const auto* name = py::node_as<py::Name>(attribute->value);
  return name != nullptr && name->id == "self";
}

// `self.points[a:b:3]` (or 4), and `self.points.reshape((-1, 4, 3))` with the shape as one
// tuple or as separate arguments.
std::optional<PointsAccess> match_points_access(const py::Expr& expression) {
  // A subscript is settled within this branch and doesn't fall through to the reshape test.
  if (const auto* subscript = py::node_as<py::Subscript>(&expression)) {
    const auto* slice = py::node_as<py::Slice>(subscript->slice);
    if (!is_self_points(subscript->value) || slice == nullptr || slice->step == nullptr) {
      return std::nullopt;
    }
    // The sign is kept, so `self.points[::4]` yields 4 while `self.points[::-4]` yields -4 and is
    // rejected. A step held in a variable gives no value and is rejected too.
    const auto step = py::signed_int_constant_value(*slice->step);
    if (!step || (*step != 3 && *step != 4)) return std::nullopt;
    return PointsAccess{"slice-stride", expression.start, expression.end, *step};
  }
  const auto* call = py::node_as<py::Call>(&expression);
  // A keyword such as `order` could change how the values are regrouped, so only purely positional
  // calls are matched.
  if (call == nullptr || !call->keywords.empty()) return std::nullopt;
  const auto* callee = py::node_as<py::Attribute>(call->func);
  if (callee == nullptr || callee->attr != "reshape" || !is_self_points(callee->value)) {
    return std::nullopt;
  }
  py::NodeList<py::Expr> shape = call->args;
  // Only a tuple is unpacked. `reshape([-1, 4, 3])` keeps a shape of one element and fails the
  // size test below.
  if (call->args.size() == 1 && call->args[0]->kind == py::NodeKind::Tuple) {
    shape = py::node_as<py::Sequence>(call->args[0])->elts;
  }
  if (shape.size() != 3) return std::nullopt;
  std::int64_t values[3] = {};
  for (std::size_t i = 0; i < 3; ++i) {
    const auto value = py::signed_int_constant_value(*shape[i]);
    if (!value) return std::nullopt;
    values[i] = *value;
  }
  // The first dimension must be the inferred one and the last the three coordinates. `(-1, 4, 3)`
  // therefore gives 4 points per curve, while `(2, 4, 3)` is rejected for its fixed curve count.
  if (values[0] != -1 || (values[1] != 3 && values[1] != 4) || values[2] != 3) return std::nullopt;
  return PointsAccess{"reshape", expression.start, expression.end, values[1]};
}

bool names_self(const py::Arg* argument) { return argument != nullptr && argument->arg == "self"; }

// A def nested in a method that takes its own `self`: the name no longer means the instance.
bool rebinds_self(const py::FunctionDef& function) {
  // Python has five kinds of parameter, and `self` in any of them hides the outer name, so the
  // starred ones are tested as well as the three lists.
  const py::Arguments& a = *function.args;
  for (const auto* list : {&a.posonlyargs, &a.args, &a.kwonlyargs}) {
    for (const py::Arg* argument : *list) {
      if (names_self(argument)) return true;
    }
  }
  return names_self(a.vararg) || names_self(a.kwarg);
}

// The matches of a class body, or none when a nested def rebinds `self`.
std::optional<std::vector<PointsAccess>> class_matches(const py::ClassDef& definition) {
  std::vector<PointsAccess> matches;
  bool abandoned = false;
  // The walk starts at depth 0 for the class body, so a method's own `self` parameter is expected
  // there. From depth 1 on, a def sits inside another function and its `self` is a different
  // object.
  util::walk_statements_with_function_depth(
      definition.body, 0, [&](const py::Stmt& statement, std::uint32_t depth) {
        // The callback can't stop the walk, so after a rebinding it just ignores the remaining
        // statements.
        if (abandoned) return;
        if (const auto* function = py::node_as<py::FunctionDef>(&statement)) {
          if (depth >= 1 && rebinds_self(*function)) {
            abandoned = true;
            return;
          }
        }
        for (const py::Expr* expression : util::statement_expressions(statement)) {
          // Each expression is searched down to its parts, so an access buried in a call argument
          // or a sum is found too.
          util::walk_expression(*expression, [&](const py::Expr& node) {
            if (auto match = match_points_access(node)) matches.push_back(*match);
          });
        }
      });
  // Matches collected before the rebinding was met are dropped as well. The empty optional tells
  // the caller to skip the class, unlike an empty list, which means nothing matched.
  if (abandoned) return std::nullopt;
  return matches;
}

// The class statements of a module by their byte range, the first of a range in walk order:
// one walk of each file, however many classes it defines.
using ClassStatements = std::map<std::pair<std::uint32_t, std::uint32_t>, const py::ClassDef*>;

// The pointers borrow from the module, so the map is valid only while the parsed file stays alive.
ClassStatements class_statements(const py::Module& module) {
  ClassStatements out;
  util::walk_statements(module.body, [&](const py::Stmt& statement) {
    if (const auto* cls = py::node_as<py::ClassDef>(&statement))
      out.try_emplace({statement.start, statement.end}, cls);
  });
  return out;
}

}  // namespace

const RuleMetadata& Mlr112::metadata() const { return kMetadata; }

static std::vector<Diagnostic> check(const RuleContext& context) {
  std::vector<Diagnostic> out;
  if (!context.queries().has_profile()) return out;
  const auto cairo = profiles_with_renderer(context.config, config::Renderer::Cairo);
  const auto opengl = profiles_with_renderer(context.config, config::Renderer::Opengl);
  if (cairo.empty() && opengl.empty()) return out;
  // Built once from all classes and then asked about each project class in the loop.
  const ClassVectorizations vectorization(context.queries().classes());
  std::map<source::FileId, ClassStatements> statements;
  for (const auto& [name, info] : context.queries().project_classes()) {
    if (vectorization(name) != Vectorization::Vectorized) {
      continue;
    }
    const auto* names = context.queries().module_names(info.file);
    // An assignment expression can rebind `self` in the middle of a method. The names are known
    // per module, so one such use excludes all classes of that module.
    if (names == nullptr || names->assignment_expression_names.contains("self")) {
      continue;
    }
    const source::SourceFile& file = context.sources.file(info.file);
    if (!file.module || file.module->module() == nullptr) continue;
    // A file's class map is filled only when its id is first inserted, so later classes of the
    // same file reuse it.
    auto [in_file, fresh] = statements.try_emplace(info.file);
    if (fresh) in_file->second = class_statements(*file.module->module());
    // The lookup needs the exact start and end. If the recorded range differs from the
    // statement's, the class is skipped rather than matched to a neighbour.
    const auto found = in_file->second.find({info.range.start, info.range.end});
    if (found == in_file->second.end()) continue;
    const auto matches = class_matches(*found->second);
    if (!matches) continue;
    for (const PointsAccess& match : *matches) {
      const bool cubic = match.points_per_curve == 4;
      // The offended renderer is the other one. With only Cairo profiles, `[::4]` finds the OpenGL
      // list empty and passes, while `[::3]` is reported against Cairo.
      const auto& contradicting = cubic ? opengl : cairo;
      if (contradicting.empty()) continue;
      std::string joined;
      // The comma goes in front of every name but the first, so profiles a and b become "a, b".
      for (const auto& profile : contradicting) joined += (joined.empty() ? "" : ", ") + profile;
      util::json::Object evidence;
      evidence.insert_or_assign("class", info.qualified_name);
      evidence.insert_or_assign("points_per_curve", match.points_per_curve);
      evidence.insert_or_assign("form", std::string(match.form));
      out.push_back(make_diagnostic_explicit(
          kMetadata, file, match.start, match.end, Confidence::High,
          fmt::format("Raw `.points` access hard-codes the {} layout, but this run targets the "
                      "{} renderer ({}) which stores a different number of points per curve "
                      "\u2014 use the public path APIs instead",
                      cubic ? "Cairo (4-point cubic)" : "OpenGL (3-point quadratic)",
                      cubic ? "opengl" : "cairo", joined),
          "VMobject geometry storage is renderer-specific (DESIGN 3.6): Cairo groups cubic "
          "Bezier curves as 4 points per curve, OpenGL quadratic curves as 3. Reshaping or "
          "striding `.points` with a literal per-curve count silently regroups the wrong points "
          "under the other renderer. Public APIs such as get_curves(), get_nth_curve_points(), "
          "set_points_as_corners(), and point_from_proportion() are layout-independent.",
          std::move(evidence), contradicting, std::nullopt));
    }
  }
  return out;
}

}  // namespace vesk::rules::rendering
