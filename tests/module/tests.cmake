vgfexp_test(module LIBS vgfexp_plugin vgfexp_scene)
