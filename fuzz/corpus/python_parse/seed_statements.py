pass

break

continue

return

return x

return x, y

return *a, b

raise

raise E

raise E from c

global a, b

nonlocal a

assert x

assert x, "msg"

import a

import a.b.c

import a as b, c.d as e

from a import b

from a.b import c as d, e

from . import a

from .. import a

from .a import b

from ... import a

from ....a import b

from a import *

from a import (b, c)

from a import (b,
    c,)

if a: pass

if a:
    pass
elif b:
    pass
elif c:
    pass
else:
    pass

while a:
    pass
else:
    pass

for x in y:
    pass
else:
    pass

for x, y in z: pass

for (x, y) in z: pass

for [x, *y] in z: pass

for x.a in z: pass

for x[0] in z: pass

for x, in z: pass

with a: pass

with a as b: pass

with a as b, c as d: pass

with (a, b): pass

with (a as b, c as d): pass

with (a as b, c as d,): pass

with (a, b) as c: pass

with (): pass

with (yield): pass

with (a, *b): pass

with a as (b, c): pass

with a as [b, c]: pass

with a as b.c: pass

with (a for b in c): pass

with (a) as b: pass

try:
    pass
except:
    pass

try:
    pass
except E:
    pass
except (E, F) as e:
    pass
else:
    pass
finally:
    pass

try:
    pass
finally:
    pass

try:
    pass
except* E:
    pass
except* (F, G) as g:
    pass

x = 1; y = 2;

x = 1; y = 2

if a: b; c

def f(): pass

def f():
    return

async def f():
    await x
    async for a in b: pass
    async with a as b: pass
    async with (a as b, c as d): pass
    return [x async for x in y]

@decorator
def f(): pass

@a.b.c
@a(b)
@a[b].c
@(lambda f: f)
@x := y
def f(): pass

@d
async def f(): pass

@d
class C: pass

class C: pass

class C(): pass

class C(A, B): pass

class C(A, metaclass=M, **kw): pass

class C(*bases): pass

class C:
    x = 1
    def f(self): pass

if x:
    if y:
        pass
    else:
        pass
elif z:
    pass

x = 1
# comment

y = 2

if x:
    # comment
    pass

if x:

    pass
	# tab comment

def f():
	return 1

if a:
 if b:
  pass

x = [
  1,
  2,
]

print(x) # trailing

type X = int

type X[T] = list[T]

type X[T: int, *Ts, **P] = Callable[P, T]

def f[T](x: T) -> T: pass

def f[T: (int, str)](): pass

class C[T]: pass

class C[T, *Ts, **P](Base[T]): pass

type = 1

type.x = 1

type(x)

match = 1

match.x

match(x)
case = 1
