#pragma once

// What calls of Manim's and Python's libraries change, told by the names the call resolves to:
// the facts the change judgement reads where a call runs none of the project's code, or only
// what it is given.

#include <optional>
#include <string_view>

#include "frontend/names/call_records.hpp"
#include "python/ast.hpp"
#include "semantic/interpreter/callable_index.hpp"
#include "semantic/interpreter/change_scan.hpp"

namespace vesk::semantic::interpreter::exec {

inline constexpr std::string_view kWraps = "functools.wraps";
inline constexpr std::string_view kShuffle = "numpy.random.shuffle";

// Whether the call is `functools.wraps(f)` alone, which only keeps `f` for the call that copies
// its attributes.
bool is_wraps(const frontend::names::TextList& candidates);

// Whether the call is `numpy.random.shuffle(xs)` alone, which changes the one list it is given.
bool shuffles_one(const frontend::names::TextList& candidates, const python::Call& call);

// Whether every candidate is a numeric function that gives a new value or draws at random: it
// writes into nothing it is given but an `out=`.
bool numeric_or_random(const frontend::names::TextList& candidates);

// Whether such a call may write what it is given as `out`, which must be an array: no list of
// updaters.
bool writes_out(const python::Call& call, Aspect aspect);

// Whether the call builds one of Manim's mobjects from values made where it is written
// (`VGroup(Dot(), Dot())`), which touches no updater of another: a callable it could run is
// none of them, and the calls among them are judged as calls.
bool builds_new_mobject(const CallableIndex& inputs, const frontend::names::TextList& candidates,
                        const python::Call& call);

// Manim's methods that change one aspect alone, where the project defines none of the methods
// they run: false where the method changes nothing of the aspect, none where the name tells
// nothing. Whether the project defines any method `api::keeps_updaters` relies on is found once
// into `keeping_redefined`.
std::optional<bool> changes_one_aspect(const CallableIndex& inputs, Aspect aspect,
                                       std::string_view method,
                                       std::optional<bool>& keeping_redefined);

// Whether the expression is Manim's list of an object's updaters (mobject.py:121, 1013):
// `m.updaters`, `m.get_updaters()`.
bool updater_list(const CallableIndex& inputs, const python::Expr& e);

// Whether a target stores into such a list, or replaces or deletes it.
bool writes_updater_list(const CallableIndex& inputs, const python::Expr& target);

// Whether a method of such a list may change the aspect: it changes the updaters alone, and
// those that read it nothing.
bool updater_list_method_changes(Aspect aspect, std::string_view method);

}  // namespace vesk::semantic::interpreter::exec
