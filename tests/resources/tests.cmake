# The module's resource access and the tables generated from vgfexp.rc,
# linked directly with the glue that hands them to the stand-in host (this is
# the only way to see the state before the entry point has run).
vgfexp_test(resources LIBS vgfexp_plugin vgfexp_glue)
