// The temporaries a killed writer left beside a target are removed by the
// next write there, however they came into the folder and whenever their
// writer ended, also when the same process wrote there before.
#include <gtest/gtest.h>

#if defined(__unix__)
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>

#include "support/Processes.h"
#include "support/Scratch.h"
#include "vgfexp/core/FileCommit.h"
#include "vgfexp/core/FilePacker.h"

#if defined(__unix__)

namespace {

using testsupport::ScratchDir;
namespace fs = std::filesystem;

const char kHex[] = "0123456789abcdef";

using testsupport::GoneProcess;

void Touch(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    std::fclose(f);
}

void WriteSmall(const std::string& target, bool portable) {
    CFilePacker packer;
    packer.AppendUInt32(7);
    CFilePacker::SetPortableWriteForTests(portable);
    packer.WriteToFile(target.c_str(), 2, "VNGF");
    CFilePacker::SetPortableWriteForTests(false);
}

std::string TemporaryOf(const std::string& target, pid_t writer) {
    return target + ".vgfexp-" + std::to_string(writer) + "-" + kHex + ".tmp";
}
std::string ShortTemporaryOf(pid_t writer) {
    return "vgfexp-" + std::to_string(writer) + "-" + kHex + ".tmp";
}

// How a gone writer's temporary comes into the folder after a write there.
enum class Way { Made, LinkedIn, RenamedWithin, MovedIn };
struct AppearCase {
    const char* label;
    Way way;
    bool shortName;
};

class AppearsAfterAWrite : public ::testing::TestWithParam<AppearCase> {};

TEST_P(AppearsAfterAWrite, NextWriteRemovesIt) {
    for (bool portable : {false, true}) {
        SCOPED_TRACE(portable ? "portable" : "unnamed");
        ScratchDir dir, elsewhere;
        const std::string target = dir.File("out.vgf");
        const pid_t gone = GoneProcess();
        const std::string name =
            GetParam().shortName ? ShortTemporaryOf(gone) : TemporaryOf("out.vgf", gone);
        const std::string otherTargets = TemporaryOf("other.vgf", gone);
        WriteSmall(target, portable); // the folder has been searched
        switch (GetParam().way) {
        case Way::Made:
            Touch(dir.File(name));
            break;
        case Way::LinkedIn:
            Touch(elsewhere.File("source"));
            ASSERT_EQ(::link(elsewhere.File("source").c_str(), dir.File(name).c_str()), 0);
            break;
        case Way::RenamedWithin:
            Touch(dir.File("notes.txt"));
            WriteSmall(target, portable); // "notes.txt" is nothing to search for
            ASSERT_EQ(std::rename(dir.File("notes.txt").c_str(), dir.File(name).c_str()), 0);
            break;
        case Way::MovedIn:
            Touch(elsewhere.File(name));
            ASSERT_EQ(std::rename(elsewhere.File(name).c_str(), dir.File(name).c_str()), 0);
            break;
        }
        Touch(dir.File(otherTargets)); // another target's: stays
        WriteSmall(target, portable);
        EXPECT_EQ(dir.Entries(), (std::set<std::string>{"out.vgf", otherTargets}));
    }
}

INSTANTIATE_TEST_SUITE_P(Table, AppearsAfterAWrite,
                         ::testing::Values(AppearCase{"Made", Way::Made, false},
                                           AppearCase{"MadeShort", Way::Made, true},
                                           AppearCase{"LinkedIn", Way::LinkedIn, false},
                                           AppearCase{"RenamedWithin", Way::RenamedWithin, false},
                                           AppearCase{"RenamedWithinShort", Way::RenamedWithin,
                                                      true},
                                           AppearCase{"MovedIn", Way::MovedIn, false},
                                           AppearCase{"MovedInShort", Way::MovedIn, true}),
                         [](const auto& p) { return std::string(p.param.label); });

// A temporary of a writer still at work stays; once that writer has ended,
// the next write removes it, though nothing has come into the folder since.
TEST(AbandonedTemporaries, WriterThatEndsLater) {
    ScratchDir dir;
    const std::string target = dir.File("out.vgf");
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        ::close(pipeFds[1]);
        char c;
        while (::read(pipeFds[0], &c, 1) < 0) {
        }
        _exit(0);
    }
    ::close(pipeFds[0]);
    const std::string name = TemporaryOf("out.vgf", writer);
    Touch(dir.File(name));
    WriteSmall(target, false);
    WriteSmall(target, false);
    EXPECT_EQ(dir.Entries(), (std::set<std::string>{"out.vgf", name}));
    ::close(pipeFds[1]); // the writer ends
    int status = 0;
    ASSERT_EQ(waitpid(writer, &status, 0), writer);
    WriteSmall(target, false);
    EXPECT_EQ(dir.Entries(), std::set<std::string>{"out.vgf"});
}

// A folder put in the place of one searched before is searched itself.
TEST(AbandonedTemporaries, FolderPutInThePlaceOfAnother) {
    ScratchDir dir;
    const fs::path folder = dir.Path() / "anims", fresh = dir.Path() / "fresh";
    fs::create_directory(folder);
    fs::create_directory(fresh);
    const std::string target = (folder / "out.vgf").string();
    WriteSmall(target, false);
    const std::string name = TemporaryOf("out.vgf", GoneProcess());
    Touch((fresh / name).string());
    fs::rename(folder, dir.Path() / "before");
    fs::rename(fresh, folder);
    WriteSmall(target, false);
    std::set<std::string> left;
    for (const auto& entry : fs::directory_iterator(folder))
        left.insert(entry.path().filename().string());
    EXPECT_EQ(left, std::set<std::string>{"out.vgf"});
}

// A search for one target does not stand for another target's.
TEST(AbandonedTemporaries, EachTargetSearchedForItself) {
    ScratchDir dir;
    WriteSmall(dir.File("a.vgf"), false);
    const std::string name = TemporaryOf("a.vgf", GoneProcess());
    Touch(dir.File(name));
    WriteSmall(dir.File("b.vgf"), false); // finds nothing of b's, keeps a's
    EXPECT_EQ(dir.Entries(), (std::set<std::string>{"a.vgf", "b.vgf", name}));
    WriteSmall(dir.File("a.vgf"), false);
    EXPECT_EQ(dir.Entries(), (std::set<std::string>{"a.vgf", "b.vgf"}));
}

// A process made by fork() that writes elsewhere leaves what the parent
// knows of its folders as it was: the temporary it made in the parent's
// folder is removed by the parent's next write there.
TEST(AbandonedTemporaries, ForkedWriterLeavesTheParentsKnowledgeAlone) {
    ScratchDir dir, elsewhere;
    const std::string target = dir.File("out.vgf");
    WriteSmall(target, false);
    const std::string name = TemporaryOf("out.vgf", GoneProcess());
    vgfplatform::FinishReleases(); // the release thread idle before the fork
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::FILE* f = std::fopen(dir.File(name).c_str(), "wb");
        if (f == nullptr)
            _exit(3);
        std::fclose(f);
        try {
            WriteSmall(elsewhere.File("other.vgf"), false);
        } catch (...) {
            _exit(2);
        }
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    WriteSmall(target, false);
    EXPECT_EQ(dir.Entries(), std::set<std::string>{"out.vgf"});
}

} // namespace

#endif // __unix__
