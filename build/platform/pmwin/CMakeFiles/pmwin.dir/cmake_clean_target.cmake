file(REMOVE_RECURSE
  "libpmwin.a"
)
