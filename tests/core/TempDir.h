// A fresh, empty folder under the system's temporary folder, removed with
// everything in it when the test ends.
#pragma once

#include <atomic>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

class TempDir {
public:
    // Joins the running test's name, the steady clock and a process-wide counter into one folder
    // name; outside a test the label is "test". A parameterised name such as Case/0 becomes
    // Case_0, since a slash would ask for a nested folder.
    TempDir() {
        static std::atomic<unsigned> serial{0};
        const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string label = info ? info->name() : "test";
        for (char& ch : label) {
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        }
        // create_directory returns false when the folder already exists; serial has moved on by
        // then, so the next try has a new name. After 100 such tries path_ stays empty. Other
        // errors throw.
        for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
            std::filesystem::path p = std::filesystem::temp_directory_path() /
                                      ("vgfexp-core-" + label + "-" + std::to_string(now) + "-" +
                                       std::to_string(serial++));
            if (std::filesystem::create_directory(p))
                path_ = p;
        }
    }
    ~TempDir() {
        std::error_code ec;
        // A test may have made the folder read-only, and its entries could not be deleted then, so
        // the owner's rights come back first. The error_code overloads keep filesystem failures
        // from throwing out of the destructor.
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    std::string File(const std::string& name) const { return (path_ / name).string(); }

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
