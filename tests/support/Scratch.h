// A fresh, empty folder for one test, removed with everything in it when the
// test ends:
//
//     testsupport::ScratchDir dir;
//     const std::string path = dir.File("model.vgf");
//
// The folder lies under the system's temporary folder and is named after the
// test, the process and a serial number, so tests run in parallel (one
// process each, as ctest runs them) never share one.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <system_error>
#include <vector>

namespace testsupport {

class ScratchDir {
public:
    ScratchDir() {
        static std::atomic<unsigned> serial{0};
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string label =
            info != nullptr ? std::string(info->test_suite_name()) + "-" + info->name() : "test";
        for (char& ch : label) {
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        }
        // The clock and a random word tell processes apart, the serial the
        // folders of one process.
        const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
        const auto word = std::random_device{}();
        const std::filesystem::path tmp = std::filesystem::temp_directory_path();
        for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
            std::filesystem::path p = tmp / ("vgfexp-" + label + "-" + std::to_string(now) + "-" +
                                             std::to_string(word) + "-" + std::to_string(serial++));
            std::error_code ec;
            if (std::filesystem::create_directory(p, ec))
                path_ = p;
        }
        EXPECT_FALSE(path_.empty()) << "no scratch folder could be made under " << tmp;
    }
    ~ScratchDir() {
        if (path_.empty())
            return;
        // A test may have taken the write permission away.
        std::error_code ec;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(path_, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    // The path of `name` in the folder.
    std::string File(const std::string& name) const { return (path_ / name).string(); }

    // Writes `bytes` to `name` in the folder; answers its path.
    template <typename Bytes> std::string Write(const std::string& name, const Bytes& bytes) const {
        const std::string path = File(name);
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    std::string Write(const std::string& name, const std::string& text) const {
        return Write<std::string>(name, text);
    }
    std::string Write(const std::string& name, const char* text) const {
        return Write<std::string>(name, std::string(text));
    }

    // Names of the entries in the folder.
    std::set<std::string> Entries() const {
        std::set<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(path_))
            names.insert(e.path().filename().string());
        return names;
    }

private:
    std::filesystem::path path_;
};

} // namespace testsupport
