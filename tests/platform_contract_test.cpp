// The seam's promises held against the fake machine; wine/real_platform.cpp
// holds platform_win32.cpp to the same cases.
#include "platform_contract.h"

#include <gtest/gtest.h>

#include <string>

#include "fake_machine_test.h"
#include "fake_platform.h"

// Found by gtest beside ContractCase, so that a failure names the case.
void PrintTo(const ContractCase& c, std::ostream* os) { *os << c.name; }

namespace {

class FakeContractMachine : public ContractMachine {
public:
    // A new fake holds no folder at all; Windows has its System folder. Its
    // drive C: is given a room of its own, which free_space must tell.
    FakeContractMachine() {
        fake.folders.insert(fake.canonical(fake.system_folder));
        fake.room_on_c = (3LL << 30) + 5;
    }
    std::string scratch() override {
        std::string folder = "C:\\CONTRACT\\" + std::to_string(++made);
        fake.folders.insert(fake.canonical("C:\\CONTRACT"));
        fake.folders.insert(fake.canonical(folder));
        return folder;
    }
    void put_file(const std::string& path, const std::string& content) override {
        fake.add_file(path, content);
    }
    std::string content(const std::string& path) override { return fake.content(path); }
    // The fake holds every byte of its files in memory: the cases that need
    // one of gigabytes are the real machine's only.
    bool put_sized_file(const std::string&, long long) override { return false; }
    void make_read_only(const std::string& path) override {
        fake.read_only.insert(fake.canonical(path));
    }
    bool make_folder_read_only(const std::string& path) override {
        fake.read_only.insert(fake.canonical(path));
        return true;
    }
    bool map_letter(const std::string& letter, const std::string& folder) override {
        fake.aliases[letter] = folder;
        return true;
    }
    void unmap_letter(const std::string& letter) override { fake.aliases.erase(letter); }
    std::string own_program() override {
        fake.program_file = "D:\\DIST\\INSTALL.EXE";
        fake.add_file(fake.program_file, "the installer");
        return fake.program_file;
    }
    std::vector<std::string> own_words() override {
        fake.words = {"D:\\DIST\\INSTALL.EXE", "/S", "--", "C:\\my dir\\", "", "a b"};
        return fake.words;
    }
    // Into the console's input, which the next key wait must discard.
    bool type_ahead(const std::string& key) override {
        fake.typed_ahead.push_back(key);
        return true;
    }
    void press_at_next_wait(const std::string& key) override { fake.keys.push_back(key); }
    bool send_ctrl_c() override { return false; }
    // Another installer takes the lock and ends without letting go.
    bool abandon_installation_lock() override {
        if (!lock_is_free()) return false;
        fake.lock_held_elsewhere = true;
        fake.lock_holder_ends();
        return fake.lock_abandoned;
    }
    bool hold_lock_elsewhere() override {
        if (!lock_is_free()) return false;
        fake.lock_held_elsewhere = true;
        return true;
    }
    bool put_no_mutex_at_lock() override {
        if (!lock_is_free()) return false;
        fake.lock_name_no_mutex = true;
        return true;
    }
    void let_go_of_lock() override {
        fake.lock_held_elsewhere = false;
        fake.lock_name_no_mutex = false;
    }
    bool lock_is_free() override {
        return !fake.lock_held_elsewhere && !fake.lock_taken && !fake.lock_name_no_mutex;
    }
    bool touch(const std::string& path) override {
        if (!fake.has_file(path)) return false;
        fake.set_time(path, 1000000000 - 3600 * ++touched);
        return true;
    }
    long long free_bytes(const std::string& folder) override {
        return fake.has_folder(folder) ? fake.room_on_c : -1;
    }
    bool hold_file(const std::string& path) override {
        if (!fake.has_file(path)) return false;
        fake.locked.insert(fake.canonical(path));
        return true;
    }
    void release_files() override { fake.locked.clear(); }
    void pause() override {}

private:
    int made = 0;
    int touched = 0;
};

using PlatformContractTest = FakeMachineTableTest<ContractCase>;

TEST_P(PlatformContractTest, KeptByTheFake) {
    const ContractCase& c = GetParam();
    FakeContractMachine machine;
    ContractChecks checks;
    c.run(machine, checks);
    EXPECT_EQ(std::vector<std::string>{}, checks.broken);
}

// The cases that only the real machine is held to say why in the table.
std::vector<ContractCase> kept_by_the_fake() {
    std::vector<ContractCase> kept;
    for (const ContractCase& c : contract_cases) {
        if (c.only_real == nullptr) kept.push_back(c);
    }
    return kept;
}

INSTANTIATE_TEST_SUITE_P(Seam, PlatformContractTest, ::testing::ValuesIn(kept_by_the_fake()),
                         [](const ::testing::TestParamInfo<ContractCase>& info) {
                             return info.param.name;
                         });

}  // namespace
