vgfexp_test(scene LIBS vgfexp_scene)
