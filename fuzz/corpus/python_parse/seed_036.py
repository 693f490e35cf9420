a[b:]
