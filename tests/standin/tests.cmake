vgfexp_test(standin LIBS vgfexp_standin vgfexp_testkit)
