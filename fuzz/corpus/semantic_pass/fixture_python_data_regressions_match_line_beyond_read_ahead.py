match x:def f(
    a,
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

for x, 
if a: pass

if a:
    pass
eliy in z: pass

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

with a as b
    case 1:
 .c: pass

with (a for b in c): pass

with (a) as b: pass

try:
    pass
exc e