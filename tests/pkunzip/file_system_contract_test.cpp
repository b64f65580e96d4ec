// The seam's promises held against file_system_posix.cpp;
// wine/real_file_system.cpp holds file_system_win32.cpp to the same cases.
#include "file_system_contract.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "file_system_doubles.h"

// Found by gtest beside FileSystemCase, so that a failure names the case.
void PrintTo(const FileSystemCase& c, std::ostream* os) { *os << c.name; }

namespace {

// Gives the shared cases the outside look that the seam itself is not asked for, through POSIX
// calls on folders below root.
class NativeMachine : public FileSystemMachine {
public:
    explicit NativeMachine(std::string root) : root_(std::move(root)) {}
    // Each call makes a new numbered folder, 1, 2 and so on below root, so cases run against one
    // machine never share files; test::make_folder throws if the folder cannot be made.
    std::string scratch() override {
        std::string folder = root_ + "/" + std::to_string(++made_);
        test::make_folder(folder);
        return folder;
    }
    // Leaves out "." and ".." and sorts byte by byte; a folder that cannot be opened gives an
    // empty list, which a case expecting names then reports as broken.
    std::vector<std::string> names(const std::string& folder) override {
        std::vector<std::string> found;
        DIR* listing = opendir(folder.c_str());
        if (listing == nullptr) return found;
        while (dirent* item = readdir(listing)) {
            std::string name = item->d_name;
            if (name != "." && name != "..") found.push_back(name);
        }
        closedir(listing);
        std::sort(found.begin(), found.end());
        return found;
    }
    long long modified(const std::string& path) override {
        struct stat status;
        // -1 when stat fails, as FileSystemMachine::modified promises.
        return stat(path.c_str(), &status) == 0 ? static_cast<long long>(status.st_mtime) : -1;
    }
    void set_variable(const char* name, const char* value) override {
        if (value == nullptr) {
            unsetenv(name);
        } else {
            // The 1 overwrites a value that is already set.
            setenv(name, value, 1);
        }
    }

private:
    std::string root_;
    int made_ = 0;
};

class FileSystemContractTest : public ::testing::TestWithParam<FileSystemCase> {
protected:
    // Built anew for each test, so every case gets its own temporary folder as the current one,
    // removed afterwards.
    test::ScratchFolder scratch_;
};

TEST_P(FileSystemContractTest, KeptByThePosixFileSystem) {
    NativeMachine machine(scratch_.path());
    FileSystemChecks checks;
    // A case passes only when no FILE_SYSTEM_CHECK failed; EXPECT_EQ then prints each broken
    // promise with its line.
    GetParam().run(pkunzip::native_file_system(), machine, checks);
    EXPECT_EQ(std::vector<std::string>{}, checks.broken);
}

// The cases that only the Windows file system is held to say why in the
// table.
std::vector<FileSystemCase> kept_by_posix() {
    std::vector<FileSystemCase> kept;
    for (const FileSystemCase& c : file_system_cases) {
        if (c.only_windows == nullptr) kept.push_back(c);
    }
    return kept;
}

// Each test is named by its case's name, so those names must stay valid gtest names: letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Seam, FileSystemContractTest, ::testing::ValuesIn(kept_by_posix()),
                         [](const ::testing::TestParamInfo<FileSystemCase>& info) {
                             return info.param.name;
                         });

}  // namespace
