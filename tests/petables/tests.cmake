# The Windows builds' module read as a PE image: its export and import
# tables and its resource section against vgfexp.rc. Runs on the build
# machine over the cross-built modules named by VGFEXP_PE_MODULES, a list of
# ARCH=PATH (scripts/windows.sh sets it); without them there is nothing to read.
set(VGFEXP_PE_MODULES "" CACHE STRING "Cross-built modules for the PE table tests: x86_64=PATH;i686=PATH")
if(VGFEXP_PE_MODULES AND NOT WIN32)
  vgfexp_test(petables LIBS vgfexp_glue)
  string(REPLACE ";" "," VGFEXP_PE_MODULES_LIST "${VGFEXP_PE_MODULES}")
  target_compile_definitions(test_petables PRIVATE VGFEXP_PE_MODULES="${VGFEXP_PE_MODULES_LIST}")
endif()
