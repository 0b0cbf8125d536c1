# Resources bound into the tests that check them. resources_test holds TAMSEL12's resources
# as its own table and TAMSEL11's under a second table, which the test installs when it
# checks them.
set(tamsel_root ${CMAKE_CURRENT_LIST_DIR}/..)
if(TARGET resources_test)
  tamsel_bind_resources(resources_test ${tamsel_root}/tamsel12/tamsel12.rc)
  tamsel_bind_resources(resources_test ${tamsel_root}/tamsel11/tamsel11.rc TABLE tamsel11_resources)
endif()
