# vesk: file-ignore[MLR101]
"""Suppression comments: the header above may hold file-ignore comments; nothing after it."""

from manim import *


class Reports(Scene):
    def construct(self):
        circle = Circle()  # vesk: ignore[MLC999]
        # expect: MLC001 9:28 unknown rule ID in suppression: MLC999
        square = Square()  # vesk: ignore[MLC104, mlc101, MLC1]
        # expect: MLC001 11:28 unknown rule ID in suppression: mlc101
        # expect: MLC001 11:28 unknown rule ID in suppression: MLC1
        self.add(circle)  # vesk: ignore
        # expect: MLC001 14:27 malformed suppression comment; expected `vesk: ignore[RULE, ...]` or `vesk: file-ignore[RULE, ...]`
        self.add(square)  # vesk: ignore[ , ]
        # expect: MLC001 16:27 malformed suppression comment; expected `vesk: ignore[RULE, ...]` or `vesk: file-ignore[RULE, ...]`
        self.wait()  # vesk:ignore(MLC104)
        # expect: MLC001 18:22 malformed suppression comment; expected `vesk: ignore[RULE, ...]` or `vesk: file-ignore[RULE, ...]`
        # vesk: file-ignore[MLC104]
        # expect: MLC001 20:9 file-ignore is only allowed in the file header (shebang, encoding declaration, module docstring)
        self.wait()  # vesk: ignore[MLX101, MLX101]
        # expect: MLC001 22:22 unknown rule ID in suppression: MLX101
        # expect: MLC001 22:22 unknown rule ID in suppression: MLX101


class DoesNotReport(Scene):
    def construct(self):
        circle = Circle()  # vesk: ignore[MLC101]
        square = Square()  # vesk: ignore[MLR, MLC104]
        # vesk: ignore[MLP]
        self.add(circle, square)
        self.wait()  # a plain comment that mentions vesk without the marker
