vgfexp_test(scenefile LIBS vgfexp_scenefile nlohmann_json::nlohmann_json)
