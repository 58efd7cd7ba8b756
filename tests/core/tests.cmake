vgfexp_test(core LIBS vgfexp_core)
