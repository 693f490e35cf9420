# MLC128: Scene subclass __init__ never calls super().__init__()
from manim import *


class Bad(Scene):
    def __init__(self):
        # expect: MLC128 6:5 `Bad.__init__` never calls `super().__init__()`: the Scene base constructor (renderer, camera, file writer setup) is skipped on every path and rendering fails. Add `super().__init__(**kwargs)` first.
        self.section = 2

    def construct(self):
        self.wait()


class AlsoBad(Scene):
    def __init__(self, **kwargs):
        # expect: MLC128 15:5 `AlsoBad.__init__` never calls `super().__init__()`: the Scene base constructor (renderer, camera, file writer setup) is skipped on every path and rendering fails. Add `super().__init__(**kwargs)` first.
        if kwargs:
            self.section = 1
        else:
            self.section = 0


class Good(Scene):
    def __init__(self, **kwargs):
        super().__init__(**kwargs)


class OnOnePath(Scene):
    def __init__(self, ready=False, **kwargs):
        if ready:
            super().__init__(**kwargs)


class Explicit(Scene):
    def __init__(self):
        super(Explicit, self).__init__()


class ThroughTheBase(Scene):
    def __init__(self):
        Scene.__init__(self)


class Commented(Scene):
    def __init__(self):
        # the base constructor runs in super-secret ways
        self.section = 2


class Delegates(Scene):
    def __init__(self):
        self.prepare()

    def prepare(self):
        self.section = 3


class Inherits(Bad):
    pass
