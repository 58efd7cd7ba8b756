find_package(assimp REQUIRED)
vgfexp_test(import LIBS vgfexp_import vgfexp_plugin vgfexp_scene vgfexp_scenefile vgfexp_read
            assimp::assimp nlohmann_json::nlohmann_json)
# The import commands of the program, when the tools are built.
if(TARGET vgfexp_cli)
  target_link_libraries(test_import PRIVATE vgfexp_cli)
  target_compile_definitions(test_import PRIVATE VGFEXP_HAVE_CLI=1)
endif()
