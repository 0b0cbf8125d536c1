file(REMOVE_RECURSE
  "libpmgfx.a"
)
