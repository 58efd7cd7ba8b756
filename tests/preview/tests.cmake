# The preview pictures and the glTF export: geometry fixed by small models,
# golden pictures of the sample (exported by the built module), and the glTF
# round trip through the importer over the shared assets.
if(TARGET vgfexp)
  vgfexp_test(preview LIBS vgfexp_cli vgfexp_preview vgfexp_gltf vgfexp_read vgfexp_import
              vgfexp_plugin vgfexp_scene nlohmann_json::nlohmann_json)
  add_dependencies(test_preview vgfexp_module)
  target_compile_definitions(test_preview PRIVATE
    VGFEXP_PREVIEW_GOLDEN_DIR="${CMAKE_CURRENT_SOURCE_DIR}/preview/golden"
    VGFEXP_PREVIEW_OUTPUT_DIR="${CMAKE_CURRENT_BINARY_DIR}/preview-output"
    VGFEXP_GLTF_VALIDATOR_DIR="${CMAKE_BINARY_DIR}/gltf-validator/node_modules")
endif()
