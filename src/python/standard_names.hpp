#pragma once

// Python's own classes: the builtins' classes, and the top-level modules of the standard library.

#include <string_view>

namespace vesk::python {

// A class that the module `builtins` defines (`object`, `dict`, `Exception`, ...).
bool is_builtin_class(std::string_view name);

// A top-level module of the standard library of Python 3.12, or of 3.10 and 3.11 before some
// were removed (`enum`, `abc`, `typing`, `distutils`, ...).
bool is_standard_module(std::string_view name);

}  // namespace vesk::python
