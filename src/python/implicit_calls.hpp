#pragma once

// What Python runs where the program writes no call: for each construct, which methods of which
// of its operands Python looks up, how it finds them, and when they run (Python 3.12's data
// model, `Objects/abstract.c`, `Objects/object.c`, `Objects/typeobject.c`). The interpreter and
// the judgement of what a body may change both read this table; neither keeps such a list.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "python/ast.hpp"

namespace vesk::python::implicit {

// What Python does with a value where no call is written.
enum class Construct : std::uint8_t {
  Identity,        // `h is x`, `h is not x`: nothing
  Truth,           // `if h`, `while h`, `not h`, `h and x`, `bool(h)`, `x if h else y`
  Length,          // `len(h)`
  Iteration,       // `for _ in h`, `a, b = h`, `[*h]`, `f(*h)`, `list(h)`, `yield from h`
  AsyncIteration,  // `async for _ in h`
  Advance,         // `next(h)`: one step of an iterator
  Reversal,        // `reversed(h)`
  Membership,      // `x in h`
  Equality,        // `h == x`, `h != x` (by the operator)
  Ordering,        // `h < x` and the others (by the operator)
  Sorting,         // `sorted(h)`, `min(h)`, `max(h)`: iterates and orders what it holds
  Summation,       // `sum(h)`: iterates and adds what it holds
  Hashing,         // `{h}`, `{h: 1}`, `d[h]`, `hash(h)`
  Mapping,         // `{**h}`, `dict(h)`, `dict(**h)`, `f(**h)`
  AttributeRead,   // `h.x` (by the attribute's name)
  AttributeStore,  // `h.x = v`
  AttributeDelete, // `del h.x`
  ItemRead,        // `h[k]`
  ItemStore,       // `h[k] = v`
  ItemDelete,      // `del h[k]`
  Formatting,      // `f"{h}"`, `format(h)`
  Text,            // `str(h)`, `print(h)`, `f"{h!s}"`, `"%s" % h`
  Representation,  // `repr(h)`, `f"{h!r}"`
  Number,          // `int(h)`, `float(h)`, `abs(h)`, `round(h)`
  Index,           // `range(h)`: an integer index
  TypeTest,        // `isinstance(h, C)`
  Context,         // `with h`
  AsyncContext,    // `async with h`
  Await,           // `await h`
  Operator,        // `h + x` and the other binary operators (by the operator)
  InPlace,         // `h += x` and the others (by the operator)
  Unary,           // `-h`, `+h`, `~h` (by the operator)
  Pattern,         // `match h`: its cases may run any of the methods above
  Numeric,         // `np.add(h, 1)`, `random.choice(h)`: a library function given the value may
                   // convert, iterate, index or compute with it, and with what it holds
};

// Whose method Python runs: the operand's, by its class; the other operand's (the reflected
// method of an operator, the value looked for by `in`); those of what a container of Python's
// own that the operand is holds (a comparison, a hash and a conversion to text go into a list,
// a tuple, a set or a dict); those of what iterating the operand gives; those of the iterator
// its `__iter__` gives.
// `Anyone`: a method of any class (a descriptor's `__get__`, whose class need not be the
// owner's).
enum class Whose : std::uint8_t { Operand, Other, Held, OtherHeld, Elements, Iterator, Anyone };

// How Python finds the method: on the class alone, as the data model's special methods are
// found (what the class's attribute of that name is: a def, a property); or read as an attribute
// is (`h.keys`), which runs what an attribute's read runs (`Construct::AttributeRead`).
enum class Lookup : std::uint8_t { Class, Attribute };

struct Method {
  std::string_view name;  // empty: the attribute the use names (`h.x`'s `x`)
  Whose whose = Whose::Operand;
  Lookup lookup = Lookup::Class;
};

// One place where Python runs methods of a value that the program does not call: the construct,
// the expression whose value it works on (null: a value the syntax does not give, an element a
// nested target unpacks), the other operand where it has one, its operator (`Operator`,
// `CmpOperator` or `UnaryOperator` by the construct) and the attribute an attribute's
// construct names.
struct Use {
  Construct construct = Construct::Identity;
  const Expr* operand = nullptr;
  const Expr* other = nullptr;
  std::uint8_t op = 0;
  std::string_view attribute;
  // Taken by each element iterating the operand gives, not by the operand itself (`set(h)`
  // hashes what `h` holds).
  bool elements = false;
  // Runs as the generator expression it is part of is iterated, not where it is made.
  bool when_iterated = false;
};

// The methods Python may run for the use, in the order it looks them up; a later one may run
// instead of an earlier one the class does not define (`__len__` for `__bool__`, `__getitem__`
// for `__iter__`).
std::span<const Method> methods(const Use& use);

// Whether the construct iterates its operand, so that a generator it is runs its body.
bool iterates(Construct construct);

// Whether a method of this name runs for some construct of the table: the special methods that
// run only where a call is written (`__call__`, `__init__`, `__new__`, `__del__`, ...) do not.
bool runs_implicitly(std::string_view method);

// What evaluating the expression itself runs, its parts aside, appended to `out`. A call's own
// `**` arguments are its mappings; the builtins a call may name are `builtin_uses`'.
void uses_of(const Expr& expression, std::vector<Use>& out);
// What executing the statement itself runs, the expressions standing in it aside (an attribute
// or item target is its expression's: it is written in the store context).
void uses_of(const Stmt& statement, std::vector<Use>& out);
// What unpacking into the target runs: a list or tuple target iterates what it is given, and each
// nested one what it is given in turn; `value` gives the outermost, or with `elements` each
// element iterating it gives (a loop's target).
void unpacking_uses(const Expr& target, const Expr* value, bool elements, std::vector<Use>& out);

// The special methods by which a class takes over every read, store or delete of its
// instances' attributes, whatever the attribute's name (`__getattr__`, `__setattr__`, ...).
std::span<const std::string_view> attribute_hooks();

// Whether the method of Python's `list` only reads the list (`copy`, `count`, `index`, and the
// special methods a reading runs).
bool list_method_reads(std::string_view method);
// Whether the method of Python's `dict` only reads the dict (`get`, `keys`, `values`, `items`,
// `copy`, and the special methods a reading runs).
bool dict_method_reads(std::string_view method);
// Whether the method of Python's `dict` only takes keys out (`pop`, `popitem`, `clear`,
// `__delitem__`).
bool dict_method_takes_out(std::string_view method);

// Python's builtins that only read what they are given (`len`, `sorted`, `print`, ...): a call of
// one runs only what the table says it runs, and what it is given to call.
bool is_reading_builtin(std::string_view name);
// What a call of the builtin runs on what it is given, appended to `out`; nothing for a name the
// table does not know. `map` and `filter` iterate what they go through; what they and a `key`
// call is the caller's.
void builtin_uses(std::string_view name, const Call& call, std::vector<Use>& out);

}  // namespace vesk::python::implicit
