file(REMOVE_RECURSE
  "libdoscalls.a"
)
