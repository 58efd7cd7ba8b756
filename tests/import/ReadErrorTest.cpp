// A file Assimp cannot read: the message names the file, the line and the
// element of the text Assimp quotes, and what to do about known cases.
#include <fstream>

#include "Support.h"
#include "import/Source.h"

namespace importtest {
namespace {

TEST(ReadError, NamesTheFileTheLineAndTheElement) {
    ScratchDir dir;
    const std::string path = dir.File("bad.dae");
    {
        std::ofstream out(path, std::ios::binary);
        out << "<COLLADA>\n  <effect>\n    <color>  0.0 0.0 0.0 1.0  </color>\n"
               "    <float>1.0x</float>\n  </effect>\n</COLLADA>\n";
    }
    struct Case {
        std::string assimp;                // Assimp's message
        std::vector<std::string> contains; // in the user's message
        std::vector<std::string> lacks;
    };
    const Case cases[] = {
        {"Cannot parse string \"  0.0 0.0 0.0 1.0  \" as a real number",
         {"cannot read " + path + ": Cannot parse", "(line 3, in <color>)", "remove them"},
         {}},
        {"Cannot parse string \"1.0x\" as a real number",
         {"(line 4, in <float>)"},
         {"remove them"}},
        // Quoted text the file does not hold, and no quote at all: Assimp's
        // message as it is.
        {"Unknown \"nothing here\"", {"cannot read " + path + ": Unknown"}, {"line"}},
        {"Unable to open file", {"cannot read " + path + ": Unable to open file"}, {"line"}},
    };
    for (const Case& c : cases) {
        const std::string m = vgfimport::ReadError(path, c.assimp);
        for (const std::string& s : c.contains)
            EXPECT_NE(m.find(s), std::string::npos) << m << "\n  wants: " << s;
        for (const std::string& s : c.lacks)
            EXPECT_EQ(m.find(s), std::string::npos) << m << "\n  lacks: " << s;
    }
}

// Assimp's own test model with a <color> that starts with spaces (Debian
// package assimp-testmodels).
TEST(ReadError, AssimpsColladaWithSpacesBeforeAColor) {
    const std::string path = "/usr/share/assimp/models/Collada/library_animation_clips.dae";
    if (!fs::exists(path))
        GTEST_SKIP() << path << " is not there (package assimp-testmodels)";
    const vgfimport::ImportResult r = vgfimport::DescribeFile(path);
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error.find(path), std::string::npos) << r.error;
    EXPECT_NE(r.error.find("line 21, in <color>"), std::string::npos) << r.error;
    std::string error;
    vgfimport::ListClips(path, &error);
    EXPECT_NE(error.find("line 21, in <color>"), std::string::npos) << error;
}

} // namespace
} // namespace importtest
