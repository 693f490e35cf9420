# target-python is 3.8 here: each construct newer than that is reported where it stands.
from manim import *


def pick(command):
    match command:
    # expect: MLC000 6:5 `match` statement requires Python 3.10 but target-python is 3.8
        case "circle":
            return Circle()
    return Square()


def guarded(run):
    try:
        run()
    except* ValueError:
    # expect: MLC000 16:5 `except*` handler requires Python 3.11 but target-python is 3.8
        pass


# Python 3.8 syntax: nothing to report.
def sized(items, /):
    if (n := len(items)) > 5:
        return n
    return f"{len(items)=}"
