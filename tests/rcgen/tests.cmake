# The resource-script generator (tools/rcgen), run on small scripts.
vgfexp_test(rcgen)
if(TARGET test_rcgen)
  add_dependencies(test_rcgen vgfexp_rcgen)
  target_compile_definitions(test_rcgen PRIVATE VGFEXP_RCGEN="$<TARGET_FILE:vgfexp_rcgen>")
endif()
