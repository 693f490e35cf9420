# MLC111: Updater-bearing object is in neither the scene family nor an animation
from manim import *


def follow(mob, dt):
    mob.shift(RIGHT * dt)


class Reports(Scene):
    def construct(self):
        dot = Dot()
        dot.add_updater(follow)
        self.wait(1)
        # expect: MLC111 13:9 Frames render here while the object whose updater is registered at line 12 is in neither the scene family nor an animation: the object is invisible and its updater never runs. Add it to the scene (`self.add(...)`) before rendering, or remove the updater.
        # The run goes on: only its first frame-rendering statement is reported.
        self.wait(1)
        self.add(dot)
        self.wait(1)
        self.remove(dot)
        self.wait(1)
        # expect: MLC111 20:9 Frames render here while the object whose updater is registered at line 12 is in neither the scene family nor an animation: the object is invisible and its updater never runs. Add it to the scene (`self.add(...)`) before rendering, or remove the updater.


class ReportsWithoutFix(Scene):
    def construct(self):
        self.dot = Dot()
        self.dot.add_updater(follow)
        self.wait(1)
        # expect: MLC111 28:9 Frames render here while the object whose updater is registered at line 27 is in neither the scene family nor an animation: the object is invisible and its updater never runs. Add it to the scene (`self.add(...)`) before rendering, or remove the updater.


class DoesNotReport(Scene):
    def construct(self):
        shown = Dot()
        shown.add_updater(follow)
        self.add(shown)
        self.wait(1)
        animated = Dot()
        animated.add_updater(follow)
        self.play(FadeIn(animated))
        maybe = Dot()
        if config.frame_rate > 30:
            maybe.add_updater(follow)
        self.wait(1)
        sometimes = Dot()
        sometimes.add_updater(follow)
        if config.frame_rate > 30:
            self.add(sometimes)
        self.wait(1)
        member = Dot()
        member.add_updater(follow)
        group = VGroup(member)
        self.add(group)
        self.play(group.animate.shift(UP))
