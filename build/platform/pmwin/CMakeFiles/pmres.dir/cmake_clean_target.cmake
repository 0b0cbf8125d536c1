file(REMOVE_RECURSE
  "libpmres.a"
)
