vgfexp_test(read LIBS vgfexp_read nlohmann_json::nlohmann_json)
