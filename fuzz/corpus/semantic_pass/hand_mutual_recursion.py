from manim import *


def even(scene, n, m):
    if n == 0:
        scene.add(m)
        return m
    return odd(scene, n - 1, m.copy())


def odd(scene, n, m):
    if n == 0:
        scene.remove(m)
        return None
    scene.play(m.animate.shift(UP))
    return even(scene, n - 1, m)


class Mutual(Scene):
    def ping(self, k, m):
        if k > 0:
            self.play(FadeIn(m))
            self.pong(k - 1, m)

    def pong(self, k, m):
        if k > 0:
            self.play(FadeOut(m))
            self.ping(k - 1, m)
        else:
            even(self, k, m)

    def construct(self):
        s = Square()
        self.ping(5, s)
        odd(self, 7, s)
        self.pong(3, Circle())
        self.wait()
