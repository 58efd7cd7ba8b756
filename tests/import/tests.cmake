find_package(assimp REQUIRED)
vgfexp_test(import LIBS vgfexp_import vgfexp_plugin vgfexp_scene vgfexp_scenefile vgfexp_read
            assimp::assimp)
