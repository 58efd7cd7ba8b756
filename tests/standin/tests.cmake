vgfexp_test(standin LIBS vgfexp_standin)
