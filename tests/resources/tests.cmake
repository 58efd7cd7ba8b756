# The module's resource access and the tables generated from vgfexp.rc,
# linked directly (this is the only way to see the state before the entry
# point has run); and the generator itself on small scripts.
vgfexp_test(resources LIBS vgfexp_plugin vgfexp_host)
if(TARGET test_resources)
  add_dependencies(test_resources vgfexp_rcgen)
  target_compile_definitions(test_resources PRIVATE
    VGFEXP_RCGEN="$<TARGET_FILE:vgfexp_rcgen>")
endif()
