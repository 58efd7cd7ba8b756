vgfexp_test(exporters LIBS vgfexp_plugin vgfexp_scene)

# The sampling and the animation export once more on each of the host's
# lane paths (the scalar code, SSE2, AVX2), forced through VGFEXP_LANES; the
# decomposition's own test (DecompReferenceTest) runs every path itself. A
# path the processor lacks falls back to the widest it has.
if(TARGET test_exporters)
  foreach(path scalar sse2 avx2)
    add_test(NAME exporters.lanes.${path}
             COMMAND test_exporters --gtest_filter=Skeleton.*:AnimExport.*:*AnimRange.*)
    set_tests_properties(exporters.lanes.${path} PROPERTIES ENVIRONMENT VGFEXP_LANES=${path})
  endforeach()
endif()
