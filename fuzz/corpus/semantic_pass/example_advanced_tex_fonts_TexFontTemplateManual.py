from manim import *

class TexFontTemplateManual(Scene):
    """An example scene that uses a manually defined TexTemplate() object to create
    LaTeX output in French Cursive font
    """

    def construct(self):
        self.add(Tex("Tex Font Example").to_edge(UL))
        self.play(Create(FrenchCursive("$f: A \\longrightarrow B$").shift(UP)))
        self.play(Create(FrenchCursive("Behold! We can write math in French Cursive")))
        self.wait(1)
        self.play(
            Create(
                Tex(
                    "See more font templates at \\\\ http://jf.burnol.free.fr/showcase.html",
                ).shift(2 * DOWN),
            ),
        )
        self.wait(2)


# Example 2, using a Template from the collection


