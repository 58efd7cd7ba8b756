vgfexp_test(layers)
# The link graph's test configures the source tree afresh with this build's
# CMake, generator and compiler (not where the tests run under an emulator).
if(TARGET test_layers AND NOT CMAKE_CROSSCOMPILING)
  target_compile_definitions(test_layers PRIVATE
    VGFEXP_CMAKE_COMMAND="${CMAKE_COMMAND}"
    VGFEXP_CMAKE_GENERATOR="${CMAKE_GENERATOR}"
    VGFEXP_CMAKE_MAKE_PROGRAM="${CMAKE_MAKE_PROGRAM}"
    VGFEXP_CXX_COMPILER="${CMAKE_CXX_COMPILER}"
    VGFEXP_LAYERS_GRAPH_DIR="${CMAKE_CURRENT_BINARY_DIR}/layers-graph")
endif()
