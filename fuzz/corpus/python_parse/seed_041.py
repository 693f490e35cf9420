lambda **k: 0
