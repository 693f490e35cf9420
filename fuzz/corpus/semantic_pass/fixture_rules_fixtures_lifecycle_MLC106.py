# MLC106: wait() combines stop_condition with frozen_frame=True
from manim import *
import manim as mn


def done():
    return True


class Reports(Scene):
    def construct(self):
        self.wait(stop_condition=done, frozen_frame=True)
        # expect: MLC106 12:53 Remove `frozen_frame=True` (or the `stop_condition`): a frozen wait renders one static frame, so the stop condition is never evaluated against changing state and Manim rejects the combination.
        self.wait(frozen_frame=True, stop_condition=lambda: True)
        # expect: MLC106 14:32 Remove `frozen_frame=True` (or the `stop_condition`): a frozen wait renders one static frame, so the stop condition is never evaluated against changing state and Manim rejects the combination.
        # Any stop condition but a literal None counts.
        self.wait(1, stop_condition=0, frozen_frame=True)
        # expect: MLC106 17:53 Remove `frozen_frame=True` (or the `stop_condition`): a frozen wait renders one static frame, so the stop condition is never evaluated against changing state and Manim rejects the combination.


class DoesNotReport(Scene):
    def construct(self):
        self.wait(stop_condition=None, frozen_frame=True)
        flag = True
        self.wait(stop_condition=done, frozen_frame=flag)
        self.wait(stop_condition=done, frozen_frame=False)
        self.wait(stop_condition=done)
        # Only method calls are examined, not a wait reached through the module.
        mn.Scene.wait(self, stop_condition=done, frozen_frame=True)
