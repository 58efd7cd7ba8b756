/*
 * Runs the packer's WriteToFile against real files in a scratch folder and checks the bytes
 * written, what becomes of a file already there and which error a failure throws. Successful
 * writes are compared with an image that FileOf builds separately from the same body. Listing the
 * folder afterwards exposes a leftover temporary. Failure to open must raise CFileOpenError and
 * failure while writing CFileWriteError, with the old contents intact in both cases. The POSIX
 * cases provoke these failures with permissions and a process-wide file size limit, set only after
 * the old file has been written.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/Bytes.h"
#include "support/Scratch.h"
#include "vgfexp/core/FilePacker.h"

#if defined(__unix__) || defined(__APPLE__)
#include <csignal>
#include <sys/resource.h>
#define VGFEXP_POSIX_TESTS 1
#endif

namespace {

using testsupport::ScratchDir;

namespace fs = std::filesystem;
using testbytes::ByteBuilder;
using testbytes::ReadFileBytes;

const std::vector<uint8_t> kOldContents = {'o', 'l', 'd', ' ', 'f', 'i', 'l', 'e'};

// The ASSERT macros need a void function and return only from this helper, so the calling test
// carries on after a failure. fclose is checked too, because buffered bytes may reach the disk
// only there.
void WriteRaw(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(nullptr, f);
    ASSERT_EQ(bytes.size(), std::fwrite(bytes.data(), 1, bytes.size(), f));
    ASSERT_EQ(0, std::fclose(f));
}

// Byte i of the body is i * 7 modulo 256: 0, 7, 14, 21, 28 for a size of 5. The pattern repeats
// only after 256 bytes, so a lost or shifted byte shows up in the comparison.
CFilePacker PackerOf(size_t bodySize) {
    CFilePacker packer;
    for (size_t i = 0; i < bodySize; ++i)
        packer.AppendUInt8(static_cast<uint8_t>(i * 7));
    return packer;
}

// The tag and the number 9 must match the arguments the tests give WriteToFile. They and the
// body's length make a 12-byte header, so PackerOf(3) gives a 15-byte file.
std::vector<uint8_t> FileOf(const CFilePacker& packer) {
    return ByteBuilder()
        .Chars("TEST")
        .U32(9)
        .U32(static_cast<uint32_t>(packer.Body().size()))
        .Raw(packer.Body());
}

TEST(WriteToFile, WritesContainer) {
    ScratchDir dir;
    const CFilePacker packer = PackerOf(5);
    packer.WriteToFile(dir.File("out").c_str(), 9, "TEST");
    EXPECT_BYTES_EQ(FileOf(packer), ReadFileBytes(dir.File("out")));
    EXPECT_EQ(std::set<std::string>{"out"}, dir.Entries());
    EXPECT_EQ(5u, packer.Body().size()); // the body stays
}

TEST(WriteToFile, ReplacesExistingFileKeepingItsMode) {
#if defined(_WIN32)
    GTEST_SKIP() << "Windows files have no POSIX mode bits to keep";
#endif
    ScratchDir dir;
    const std::string target = dir.File("out");
    WriteRaw(target, std::vector<uint8_t>(4096, 0xAA)); // longer than the new file
    // Mode 0640 is neither the 0644 a new file gets under the common umask nor the 0600 typical of
    // temporaries, so a mode that was not carried over is noticed.
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

    const CFilePacker packer = PackerOf(3);
    packer.WriteToFile(target.c_str(), 9, "TEST");
    EXPECT_BYTES_EQ(FileOf(packer), ReadFileBytes(target));
    EXPECT_EQ(fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read,
              fs::status(target).permissions() & fs::perms::all);
    EXPECT_EQ(std::set<std::string>{"out"}, dir.Entries());
}

TEST(WriteToFile, ReplacesTheFileBehindASymlink) {
    ScratchDir dir;
    const std::string real = dir.File("real");
    const std::string link = dir.File("link");
    WriteRaw(real, kOldContents);
    std::error_code ec;
    // The link holds the relative name "real", which resolves against the link's own folder, not
    // the working directory.
    fs::create_symlink("real", link, ec);
    if (ec)
        GTEST_SKIP() << "cannot create a symbolic link here: " << ec.message();

    const CFilePacker packer = PackerOf(3);
    packer.WriteToFile(link.c_str(), 9, "TEST");
    // Renaming a new file onto the link's path would replace the link itself and leave "real" with
    // its old bytes; this check and the next rule that out.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_BYTES_EQ(FileOf(packer), ReadFileBytes(real));
    EXPECT_EQ((std::set<std::string>{"link", "real"}), dir.Entries());
}

TEST(WriteToFile, MissingFolderIsOpenError) {
    ScratchDir dir;
    const std::string target = dir.File("no such folder/out");
    const CFilePacker packer = PackerOf(3);
    EXPECT_THROW(packer.WriteToFile(target.c_str(), 9, "TEST"), CFilePacker::CFileOpenError);
    // Catching the base class shows that callers who handle only CError also receive the open
    // error.
    try {
        packer.WriteToFile(target.c_str(), 9, "TEST");
        ADD_FAILURE() << "no exception";
    } catch (const CFilePacker::CError&) {
    }
    EXPECT_TRUE(dir.Entries().empty());
}

TEST(WriteToFile, FolderNamedLikeTargetIsOpenError) {
    ScratchDir dir;
    const std::string target = dir.File("out");
    fs::create_directory(target);
    WriteRaw(dir.File("out/inner"), kOldContents);

    EXPECT_THROW(PackerOf(3).WriteToFile(target.c_str(), 9, "TEST"), CFilePacker::CFileOpenError);
    EXPECT_TRUE(fs::is_directory(target));
    EXPECT_BYTES_EQ(kOldContents, ReadFileBytes(dir.File("out/inner")));
    EXPECT_EQ(std::set<std::string>{"out"}, dir.Entries());
}

#ifdef VGFEXP_POSIX_TESTS

// Permissions refuse the write: a read-only target, or a read-only folder
// where no temporary can be made. Root passes permission checks, so these
// cases skip when a probe shows the permissions do not bind.
struct DeniedCase {
    const char* label;
    // When true, the folder refuses new entries while the target stays writable. When false, only
    // the target is read-only; a rename over it needs just the folder's write permission, so the
    // system alone would not stop a replacement.
    bool readOnlyFolder;
};

class WriteToFileDenied : public ::testing::TestWithParam<DeniedCase> {};

TEST_P(WriteToFileDenied, IsOpenErrorAndKeepsOldFile) {
    ScratchDir dir;
    const std::string target = dir.File("out");
    WriteRaw(target, kOldContents);
    // Execute permission stays because without it the files inside a folder cannot be reached, and
    // the checks below still read the target.
    const fs::perms readOnly = fs::perms::owner_read | fs::perms::owner_exec;
    if (GetParam().readOnlyFolder)
        fs::permissions(dir.Path(), readOnly);
    else
        fs::permissions(target, fs::perms::owner_read);

    const std::string probe = GetParam().readOnlyFolder ? dir.File("probe") : target;
    // "r+b" opens the existing target without truncating it, so the old contents survive the
    // probe; "wb" tries to create a new file in the folder.
    if (std::FILE* f = std::fopen(probe.c_str(), GetParam().readOnlyFolder ? "wb" : "r+b")) {
        std::fclose(f);
        std::remove(dir.File("probe").c_str());
        GTEST_SKIP() << "permissions are not enforced for this user";
    }

    EXPECT_THROW(PackerOf(3).WriteToFile(target.c_str(), 9, "TEST"), CFilePacker::CFileOpenError);
    EXPECT_BYTES_EQ(kOldContents, ReadFileBytes(target));
    EXPECT_EQ(std::set<std::string>{"out"}, dir.Entries());
}

INSTANTIATE_TEST_SUITE_P(Permissions, WriteToFileDenied,
                         ::testing::Values(DeniedCase{"ReadOnlyTarget", false},
                                           DeniedCase{"ReadOnlyFolder", true}),
                         [](const auto& p) { return std::string(p.param.label); });

// Caps the size of files this process may write, so writes beyond the cap
// fail (EFBIG) as on a full disk. The cap binds every user, root included.
class FileSizeCap {
public:
    explicit FileSizeCap(rlim_t bytes) {
        // By default SIGXFSZ ends the process. Ignoring it before the limit drops turns an
        // oversized write into an ordinary error return.
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        ok_ = getrlimit(RLIMIT_FSIZE, &old_) == 0;
        rlimit capped = old_;
        // Only the soft limit is lowered, since raising a hard limit again takes privileges and
        // the destructor must restore the old one.
        capped.rlim_cur = bytes;
        ok_ = ok_ && setrlimit(RLIMIT_FSIZE, &capped) == 0;
    }
    ~FileSizeCap() {
        // The limit is restored before the handler, the reverse of the constructor, so the signal
        // is never live while the cap holds.
        setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, oldHandler_);
    }
    FileSizeCap(const FileSizeCap&) = delete;
    FileSizeCap& operator=(const FileSizeCap&) = delete;
    bool Ok() const { return ok_; }

private:
    rlimit old_{};
    void (*oldHandler_)(int) = SIG_DFL;
    bool ok_ = false;
};

struct FailingWriteCase {
    const char* label;
    size_t bodySize; // beyond the 1024-byte cap
};

class WriteToFileFailing : public ::testing::TestWithParam<FailingWriteCase> {};

TEST_P(WriteToFileFailing, KeepsOldFileAndLeavesNoTemporary) {
    ScratchDir dir;
    const std::string target = dir.File("model.vgf");
    WriteRaw(target, kOldContents);
    const CFilePacker packer = PackerOf(GetParam().bodySize);
    {
        // The cap covers the whole process, so the inner scope ends it before the later checks and
        // the second write. A failed ASSERT also lifts it, through the destructor.
        FileSizeCap cap(1024);
        ASSERT_TRUE(cap.Ok());
        EXPECT_THROW(packer.WriteToFile(target.c_str(), 9, "TEST"), CFilePacker::CFileWriteError);
    }
    EXPECT_BYTES_EQ(kOldContents, ReadFileBytes(target));
    EXPECT_EQ(std::set<std::string>{"model.vgf"}, dir.Entries());

    // Without the cap the same packer writes and replaces the file.
    packer.WriteToFile(target.c_str(), 9, "TEST");
    EXPECT_BYTES_EQ(FileOf(packer), ReadFileBytes(target));
    EXPECT_EQ(std::set<std::string>{"model.vgf"}, dir.Entries());
}

// A small overflow stays in the stream's buffer and fails only when the close
// flushes it; a large one fails in the body's write itself.
INSTANTIATE_TEST_SUITE_P(Overflow, WriteToFileFailing,
                         ::testing::Values(FailingWriteCase{"FailsAtClose", 1100},
                                           FailingWriteCase{"FailsInWrite", 1 << 20}),
                         [](const auto& p) { return std::string(p.param.label); });

#endif // VGFEXP_POSIX_TESTS

} // namespace
