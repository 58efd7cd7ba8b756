// A process killed while it writes a file: the previous file stays whole,
// and where the platform makes unnamed files nothing else is left either.
#include <gtest/gtest.h>

#if defined(__unix__)
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "support/Bytes.h"
#include "support/Processes.h"
#include "support/Scratch.h"
#include "vgfexp/core/FilePacker.h"

#if defined(__unix__)

namespace {

using testbytes::ReadFileBytes;
using testsupport::ScratchDir;

const std::vector<uint8_t> kOld = {'o', 'l', 'd'};
constexpr size_t kBody = size_t(3) << 20; // written in several pieces

void KillAfterFirstMegabyte(uint64_t written) {
    if (written >= (uint64_t(1) << 20))
        raise(SIGKILL);
}

struct KillCase {
    const char* label;
    bool portable;  // the portable way: a temporary name beside the target
    bool replacing; // a previous file is there
};

class KilledWrite : public ::testing::TestWithParam<KillCase> {};

TEST_P(KilledWrite, LeavesThePreviousFileWhole) {
    ScratchDir dir;
    const std::string target = dir.File("out.vak");
    if (GetParam().replacing) {
        std::FILE* f = std::fopen(target.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(kOld.data(), 1, kOld.size(), f);
        std::fclose(f);
    }
    const std::set<std::string> before = dir.Entries();
    CFilePacker packer;
    packer.AppendSpace(kBody);

    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        CFilePacker::SetPortableWriteForTests(GetParam().portable);
        CFilePacker::SetWriteHookForTests(KillAfterFirstMegabyte);
        try {
            packer.WriteToFile(target.c_str(), 1, "VNAK");
        } catch (...) {
            _exit(2);
        }
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "the writer was not killed while writing; status " << status;

    if (GetParam().replacing) {
        EXPECT_BYTES_EQ(kOld, ReadFileBytes(target));
    }
    std::set<std::string> extra;
    for (const std::string& name : dir.Entries())
        if (before.count(name) == 0)
            extra.insert(name);
    if (!GetParam().portable) {
        EXPECT_TRUE(extra.empty()) << "left behind: " << *extra.begin();
    } else {
        // The portable way leaves its one temporary file, named after the
        // target and the writer's process id...
        ASSERT_EQ(extra.size(), 1u);
        EXPECT_EQ(*extra.begin(), "out.vak.vgfexp-" + std::to_string(child) + "-" +
                                      extra.begin()->substr(extra.begin()->size() - 20));
        EXPECT_TRUE(std::regex_match(*extra.begin(),
                                     std::regex(R"(out\.vak\.vgfexp-[0-9]+-[0-9a-f]{16}\.tmp)")))
            << *extra.begin();
        // ...which the next write beside it removes, its writer being gone.
        CFilePacker next;
        next.AppendUInt32(1);
        next.WriteToFile(target.c_str(), 1, "VNAK");
        std::set<std::string> left = dir.Entries();
        EXPECT_EQ(left, (std::set<std::string>{"out.vak"}));
    }
}

INSTANTIATE_TEST_SUITE_P(Table, KilledWrite,
                         ::testing::Values(KillCase{"NewFile", false, false},
                                           KillCase{"ReplacingAFile", false, true},
                                           KillCase{"PortableNewFile", true, false},
                                           KillCase{"PortableReplacingAFile", true, true}),
                         [](const auto& p) { return std::string(p.param.label); });

using testsupport::GoneProcess;

// What a writer killed between naming its file and renaming it leaves: the
// next write beside it removes the files of writers that are gone, and only
// those, the unnamed way or the portable one.
TEST(KilledWrite, NextWriteRemovesWhatAGoneWriterLeft) {
    for (bool portable : {false, true}) {
        SCOPED_TRACE(portable ? "portable" : "unnamed");
        ScratchDir dir;
        const std::string target = dir.File("out.vgf");
        const std::string gone = std::to_string(GoneProcess());
        const std::string live = std::to_string(getppid()); // the test's parent runs
        const std::string hex = "0123456789abcdef";
        const std::vector<std::string> removed = {"out.vgf.vgfexp-" + gone + "-" + hex + ".tmp",
                                                  "vgfexp-" + gone + "-" + hex + ".tmp"};
        const std::vector<std::string> kept = {
            "out.vgf.vgfexp-" + live + "-" + hex + ".tmp",   // its writer is at work
            "other.vgf.vgfexp-" + gone + "-" + hex + ".tmp", // another file's
            "out.vgf.vgfexp-" + gone + "-0123.tmp",          // not of the form
            "out.vgf." + hex + ".tmp", "notes.txt"};
        for (const auto& names : {removed, kept})
            for (const std::string& name : names) {
                std::FILE* f = std::fopen(dir.File(name).c_str(), "wb");
                ASSERT_NE(f, nullptr);
                std::fclose(f);
            }
        CFilePacker packer;
        packer.AppendUInt32(7);
        CFilePacker::SetPortableWriteForTests(portable);
        packer.WriteToFile(target.c_str(), 2, "VNGF");
        CFilePacker::SetPortableWriteForTests(false);
        std::set<std::string> expected(kept.begin(), kept.end());
        expected.insert("out.vgf");
        EXPECT_EQ(dir.Entries(), expected);
    }
}

// Both ways write the same bytes, keep a replaced file's mode and leave only
// the target.
TEST(WriteWays, SameFileEitherWay) {
    for (bool portable : {false, true}) {
        SCOPED_TRACE(portable ? "portable" : "unnamed");
        ScratchDir dir;
        const std::string target = dir.File("m.vgf");
        CFilePacker packer;
        for (int i = 0; i < 1000; ++i)
            packer.AppendUInt32(static_cast<uint32_t>(i * 2654435761u));
        CFilePacker::SetPortableWriteForTests(portable);
        packer.WriteToFile(target.c_str(), 2, "VNGF");
        const std::vector<uint8_t> first = ReadFileBytes(target);
        ASSERT_EQ(first.size(), 12u + 4000u);
        chmod(target.c_str(), 0640);
        packer.AppendUInt8(7);
        packer.WriteToFile(target.c_str(), 2, "VNGF");
        CFilePacker::SetPortableWriteForTests(false);
        const std::vector<uint8_t> second = ReadFileBytes(target);
        ASSERT_EQ(second.size(), first.size() + 1);
        EXPECT_TRUE(std::equal(first.begin() + 12, first.end(), second.begin() + 12));
        EXPECT_EQ(second.back(), 7);
        struct stat st {};
        ASSERT_EQ(stat(target.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        EXPECT_EQ(dir.Entries(), std::set<std::string>{"m.vgf"});
    }
}

} // namespace

#endif // __unix__
