title = "café"
# expect: MLC000 1:1 cannot decode file as utf-8 (invalid byte at offset 12)
