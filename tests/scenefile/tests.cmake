vgfexp_test(scenefile LIBS vgfexp_scenefile)
