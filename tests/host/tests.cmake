vgfexp_test(host LIBS vgfexp_host)
