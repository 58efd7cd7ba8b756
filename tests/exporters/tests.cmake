vgfexp_test(exporters LIBS vgfexp_plugin vgfexp_scene)
