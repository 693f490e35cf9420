# -*- coding: klingon -*-
# expect: MLC000 1:1 source encoding klingon is not supported by vesk; the file is skipped
x = 1
