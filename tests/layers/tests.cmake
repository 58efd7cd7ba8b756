vgfexp_test(layers)
