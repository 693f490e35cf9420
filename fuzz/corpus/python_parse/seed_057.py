if x:
    if y:
        pass
    else:
        pass
elif z:
    pass
