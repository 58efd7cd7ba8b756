# The real-asset test reads the shared assets through the importer when it
# is built.
set(VGFEXP_WELD_TEST_LIBS vgfexp_plugin vgfexp_scene vgfexp_testkit)
if(TARGET vgfexp_import)
  list(APPEND VGFEXP_WELD_TEST_LIBS vgfexp_import)
endif()
vgfexp_test(weld LIBS ${VGFEXP_WELD_TEST_LIBS})
if(TARGET vgfexp_import AND TARGET test_weld)
  target_compile_definitions(test_weld PRIVATE VGFEXP_HAVE_IMPORT=1)
endif()
