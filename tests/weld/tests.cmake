vgfexp_test(weld LIBS vgfexp_plugin vgfexp_scene)
