# Black-box tests of the vgfexp program: they run the built executable (which
# loads the built module) and read what it wrote with vgfexp_read; and the
# host's prop helpers, made through the loaded module.
if(TARGET vgfexp)
  # simdjson for the reference scene-file reader the present one is compared with.
  find_package(simdjson REQUIRED)
  vgfexp_test(cli LIBS vgfexp_cli vgfexp_read vgfexp_preview vgfexp_scenefile nlohmann_json::nlohmann_json
              simdjson::simdjson)
  add_dependencies(test_cli vgfexp vgfexp_module vgfexp_make_sample)
  target_compile_definitions(test_cli PRIVATE
    VGFEXP_CLI_PATH="$<TARGET_FILE:vgfexp>"
    VGFEXP_MODULE_PATH="$<TARGET_FILE:vgfexp_module>"
    VGFEXP_MAKE_SAMPLE_PATH="$<TARGET_FILE:vgfexp_make_sample>"
    VGFEXP_VERSION_TEXT="${PROJECT_VERSION}"
    VGFEXP_IMPORTER_SEEDS_DIR="${PROJECT_SOURCE_DIR}/fuzz/corpus/importer")
endif()
