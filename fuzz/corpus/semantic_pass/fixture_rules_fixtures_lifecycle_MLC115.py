# MLC115: Scene.remove(child) is undone by re-adding the surviving parent
from manim import *


class Reports(Scene):
    def construct(self):
        dot = Dot()
        square = Square()
        group = VGroup(dot, square)
        self.add(group)
        self.remove(dot)
        # expect: MLC115 11:9 `self.remove(dot)` removes the child from the scene root list only; its parent still holds it in `submobjects` and is re-added (or animated) later, so the child reappears. Remove it from the parent too (`parent.remove(child)`) if the removal should be permanent.
        self.wait()
        self.add(group)


class ReAddedAfterEachRemoval(Scene):
    def construct(self):
        dot = Dot()
        group = VGroup(dot)
        self.add(group)
        self.add(group)
        self.remove(dot)
        # expect: MLC115 23:9 `self.remove(dot)` removes the child from the scene root list only; its parent still holds it in `submobjects` and is re-added (or animated) later, so the child reappears. Remove it from the parent too (`parent.remove(child)`) if the removal should be permanent.
        self.add(group)


class DoesNotReport(Scene):
    def construct(self):
        dot = Dot()
        group = VGroup(dot, Square())
        self.add(group)
        self.remove(dot)
        self.add(dot)
        self.add(group)
        other = Dot()
        holder = VGroup(other)
        self.add(holder)
        self.remove(other)
        holder.remove(other)
        self.add(holder)
        maybe = Dot()
        box = VGroup(maybe)
        self.add(box)
        self.remove(maybe)
        if flag:
            self.add(box)
        late = Dot()
        pack = VGroup(late)
        self.add(pack)
        if flag:
            self.remove(late)
        self.add(pack)
        for i in range(3):
            many = Dot()
            crowd = VGroup(many)
            self.add(crowd)
            self.remove(many)
            self.add(crowd)
