#pragma once

// What an updater callback's own syntax says about its motion: whether Manim hands it the frame
// time, and whether a step it applies is a fixed value (numbers and Manim constants only).

namespace vesk::python {
struct Arguments;
struct Expr;
}  // namespace vesk::python
namespace vesk::frontend {
class ProjectQueries;
}
namespace vesk::frontend::names {
struct ModuleNames;
}

namespace vesk::rules::portability::updater_motion {

// Some parameter (of any kind, `*dt` and `**dt` included) is named `dt`: Manim then passes the
// frame time.
bool declares_dt(const python::Arguments& parameters);

// Int and float literals, signs, + - * / of fixed values, non-empty lists and tuples of them, and
// Manim's exported constants as the file names them (a star import of manim, an import from
// manim, or an attribute of the imported manim module). Anything else may vary.
bool is_fixed_step_value(const python::Expr& expression, const frontend::names::ModuleNames& names,
                         const frontend::ProjectQueries& queries);

}  // namespace vesk::rules::portability::updater_motion
