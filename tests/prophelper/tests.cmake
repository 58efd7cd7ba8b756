# The prop helper object VNProp ("Prop Point"): its class, parameters,
# rollup, persistence, drawing, picking, snapping, boxes and creation.
vgfexp_test(prophelper LIBS vgfexp_plugin vgfexp_glue)
