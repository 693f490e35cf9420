match x:
    case Point(x=0, y=0):
        pass
    case Point(1, 2, z=3):
        pass
    case a.B():
        pass
    case C(d, e,):
        pass
