lambda *, k: k
