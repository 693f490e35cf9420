from manim import *


class Follower(Scene):
    def construct(self):
        leader = Dot()
        follower = Dot(color=RED)

        def follow(mob):
            mob.next_to(leader, RIGHT)

        follower.add_updater(follow)
        self.add(leader, follower)
        self.play(leader.animate.shift(RIGHT * 3), run_time=2)
        # The updater keeps running during a static wait.
        self.wait(2)

        def grow():
            # Playing from inside an updater is never valid.
            self.play(Create(Circle()))

        leader.add_updater(lambda m, dt: grow())
        self.wait()
