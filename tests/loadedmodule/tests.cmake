# The loadable module, seen only through the stand-in host's plug-in loader;
# the scene plays the host and the independent reader checks the files.
# The tables generated from vgfexp.rc (vgfexp_glue) are what the dialogs the
# host finds in the loaded module are held against.
vgfexp_test(loadedmodule LIBS vgfexp_loader vgfexp_standin vgfexp_module_path vgfexp_scene vgfexp_read
            vgfexp_glue)
if(TARGET test_loadedmodule)
  add_dependencies(test_loadedmodule vgfexp_module)
  # Small modules with one fault each, for the loader's error paths.
  set(fake_plugins good badversion noclassdesc entryfails)
  # Where modules carry a resource section: one whose dialog is cut short.
  if(WIN32)
    list(APPEND fake_plugins baddialog)
    set(fake_defs_baddialog "")
    set(fake_sources_baddialog ${CMAKE_CURRENT_LIST_DIR}/fixtures/BadDialog.rc)
  endif()
  set(fake_defs_good "")
  set(fake_defs_badversion FAKE_VERSION=0x12345678UL)
  set(fake_defs_noclassdesc FAKE_NO_CLASSDESC)
  set(fake_defs_entryfails FAKE_ENTRY_FAILS)
  foreach(kind ${fake_plugins})
    add_library(test_loadedmodule_fake_${kind} MODULE ${CMAKE_CURRENT_LIST_DIR}/fixtures/FakePlugin.cpp
                ${fake_sources_${kind}})
    set_target_properties(test_loadedmodule_fake_${kind} PROPERTIES PREFIX "" SUFFIX ".dle"
                          CXX_VISIBILITY_PRESET hidden)
    target_compile_definitions(test_loadedmodule_fake_${kind} PRIVATE ${fake_defs_${kind}})
    target_link_libraries(test_loadedmodule_fake_${kind} PRIVATE vgfexp_standin vgfexp_warnings)
    add_dependencies(test_loadedmodule test_loadedmodule_fake_${kind})
    string(TOUPPER ${kind} KIND)
    target_compile_definitions(test_loadedmodule PRIVATE
      VGFEXP_FAKE_PLUGIN_${KIND}="$<TARGET_FILE:test_loadedmodule_fake_${kind}>")
  endforeach()
  target_compile_definitions(test_loadedmodule PRIVATE
    VGFEXP_HOST_LIBRARY="$<TARGET_FILE:vgfexp_standin>"
    VGFEXP_NM="${CMAKE_NM}")
endif()
