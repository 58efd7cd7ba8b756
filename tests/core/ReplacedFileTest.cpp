// The file a write replaces: once the write returns it has no name, and the
// writer lets go of it (on Linux a thread of the writer's closes it, so that
// the freeing of its blocks does not hold up the write). A process made by
// fork() after that thread started writes and ends as any other.
#include <gtest/gtest.h>

#if defined(__linux__)
#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "support/Bytes.h"
#include "support/Scratch.h"
#include "vgfexp/core/FileCommit.h"
#include "vgfexp/core/FilePacker.h"

namespace {

using testbytes::ReadFileBytes;
using testsupport::ScratchDir;

struct FileId {
    dev_t device;
    ino_t inode;
    bool operator==(const FileId& o) const { return device == o.device && inode == o.inode; }
};

FileId IdOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return FileId{st.st_dev, st.st_ino};
}

// How many of this process's descriptors refer to the file.
int DescriptorsOf(const FileId& id) {
    int count = 0;
    DIR* fds = opendir("/proc/self/fd");
    if (fds == nullptr)
        return -1;
    while (dirent* e = readdir(fds)) {
        if (e->d_name[0] == '.')
            continue;
        struct stat st {};
        if (fstat(std::atoi(e->d_name), &st) == 0 && FileId{st.st_dev, st.st_ino} == id)
            ++count;
    }
    closedir(fds);
    return count;
}

CFilePacker PackerOf(uint8_t fill, size_t size) {
    CFilePacker packer;
    for (size_t i = 0; i < size; ++i)
        packer.AppendUInt8(static_cast<uint8_t>(fill + i));
    return packer;
}

TEST(ReplacedFile, HasNoNameAndIsLetGoOf) {
    ScratchDir dir;
    const std::string target = dir.File("m.vgf");
    PackerOf(1, 1 << 16).WriteToFile(target.c_str(), 2, "VNGF");
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const FileId old = IdOf(target);
        const CFilePacker packer = PackerOf(static_cast<uint8_t>(round), (1 << 16) + round);
        packer.WriteToFile(target.c_str(), 2, "VNGF");
        EXPECT_FALSE(IdOf(target) == old);
        EXPECT_EQ(ReadFileBytes(target).size(), 12u + (1u << 16) + static_cast<unsigned>(round));
        EXPECT_EQ(dir.Entries(), std::set<std::string>{"m.vgf"});
        vgfplatform::FinishReleases();
        EXPECT_EQ(DescriptorsOf(old), 0) << "the replaced file is still held";
    }
}

// The thread that lets go of replaced files is the parent's: a child made by
// fork() after it started has no such thread, replaces files all the same
// and ends normally (its static objects destroyed), without waiting for it.
TEST(ReplacedFile, ForkedChildReplacesAndEnds) {
    ScratchDir dir;
    const std::string target = dir.File("m.vgf");
    PackerOf(1, 1 << 16).WriteToFile(target.c_str(), 2, "VNGF");
    PackerOf(2, 1 << 16).WriteToFile(target.c_str(), 2, "VNGF"); // the thread runs now
    const CFilePacker childs = PackerOf(3, 1000);
    // The thread idle before the fork, as a process's other threads must be
    // for its child to use the allocator safely under a sanitizer (whose
    // locks a thread at work may hold at the moment of the fork).
    vgfplatform::FinishReleases();
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        alarm(20); // a hang ends as SIGALRM
        int status = 0;
        try {
            const FileId old = IdOf(target);
            childs.WriteToFile(target.c_str(), 2, "VNGF");
            vgfplatform::FinishReleases();
            status = DescriptorsOf(old) == 0 ? 0 : 3;
        } catch (...) {
            status = 2;
        }
        std::exit(status);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the child did not end by itself; status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(ReadFileBytes(target).size(), 12u + 1000u);
}

} // namespace

#endif // __linux__
