vgfexp_test(standin LIBS vgfexp_standin vgfexp_testkit)

# The path the environment forces is the one taken (see decomplanes.h).
if(TARGET test_standin)
  foreach(path scalar sse2 avx2)
    add_test(NAME standin.lanes.${path}
             COMMAND test_standin --gtest_filter=DecompRotations.TheEnvironmentChoosesThePath)
    set_tests_properties(standin.lanes.${path} PROPERTIES ENVIRONMENT VGFEXP_LANES=${path})
  endforeach()
endif()
