vgfexp_test(prop LIBS vgfexp_plugin vgfexp_host)
