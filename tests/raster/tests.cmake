# The pictures' rasteriser (source/raster): its lines, font, depth and PNG
# files, and propview's picture drawn with it.
vgfexp_test(raster LIBS vgfexp_raster)
if(TARGET test_raster AND TARGET propview)
  add_dependencies(test_raster propview)
  target_compile_definitions(test_raster PRIVATE VGFEXP_PROPVIEW_PATH="$<TARGET_FILE:propview>")
endif()
