# Configure-time check that the core cannot include a host header: a file
# compiled with the core's include folders and including an SDK-surface
# header by either spelling must fail to compile. The same file compiled
# with the SDK surface on the path must succeed, which shows that the
# failure comes from the include path and not from a broken probe.
function(vgfexp_check_core_layer core_target)
  set(probe_dir ${CMAKE_BINARY_DIR}/layer-check)
  # Compile only: the probe is not linked.
  set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
  get_target_property(core_dirs ${core_target} INCLUDE_DIRECTORIES)
  if(NOT core_dirs)
    set(core_dirs "")
  endif()
  set(sdk_dir ${PROJECT_SOURCE_DIR}/source/maxsdk)
  set(i 0)
  foreach(header max.h maxsdk/max.h standin/hostruntime.h)
    math(EXPR i "${i} + 1")
    set(src ${probe_dir}/probe${i}.cpp)
    file(WRITE ${src} "#include \"${header}\"\nint probe() { return 0; }\n")
    try_compile(compiled ${probe_dir}/build${i}
      SOURCES ${src}
      CMAKE_FLAGS "-DINCLUDE_DIRECTORIES=${core_dirs}"
      CXX_STANDARD 17
      OUTPUT_VARIABLE out)
    if(compiled)
      message(FATAL_ERROR "${core_target}: \"#include \"${header}\"\" compiles with the "
                          "core's include path (${core_dirs}); the core must not reach the host")
    endif()
    try_compile(control ${probe_dir}/control${i}
      SOURCES ${src}
      CMAKE_FLAGS "-DINCLUDE_DIRECTORIES=${core_dirs};${sdk_dir};${PROJECT_SOURCE_DIR}/source"
      CXX_STANDARD 17
      OUTPUT_VARIABLE out)
    if(NOT control)
      message(FATAL_ERROR "core layer check: the probe for ${header} does not compile even "
                          "with the host on the path:\n${out}")
    endif()
  endforeach()
  message(STATUS "Core layer check: host headers are out of the core's reach")
endfunction()
