file(REMOVE_RECURSE
  "libpmhost.a"
)
