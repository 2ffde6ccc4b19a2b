// SPDX-License-Identifier: GPL-2.0-or-later
// The record in a file: what counts as a record, and what a save does to the file when the
// disk, the permissions or the path get in the way.
#include "machine/stores/file_store.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <utility>

#include "machine/stores/file_store_faults.hpp"

namespace zemvo::testing {
namespace {

TEST(FileStoreRead, TakesExactlyAPlainFileOf512Bytes) {
    TempFolder folder;
    const std::string path = folder.file("scores");
    const Block stored = patterned_block(1);
    const struct {
        const char* what;
        std::size_t size;
        bool accepted;
    } cases[] = {
        {"empty", 0, false},          {"one byte", 1, false},        {"one byte short", 511, false},
        {"a whole block", 512, true}, {"one byte over", 513, false}, {"two blocks", 1024, false},
    };
    for (const auto& c : cases) {
        std::vector<std::uint8_t> bytes = bytes_of(stored);
        bytes.resize(c.size, 0xAA);
        write_file(path, bytes);
        Block block{};
        EXPECT_EQ(FileBlockStore(path).read_block(block), c.accepted) << c.what;
        if (c.accepted) {
            EXPECT_EQ(block, stored);
        }
        // Reading never changes the file.
        EXPECT_EQ(read_file(path), bytes) << c.what;
    }
}

TEST(FileStoreRead, FailsOnWhatIsNotAFile) {
    TempFolder folder;
    Block block{};
    EXPECT_FALSE(FileBlockStore(folder.file("missing")).read_block(block));
    EXPECT_FALSE(FileBlockStore(folder.path().string()).read_block(block));

    // A pipe must not hold the start-up waiting for a writer that never comes.
    const std::string pipe = folder.file("pipe");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    auto read = std::async(std::launch::async, [&pipe] {
        Block b{};
        return FileBlockStore(pipe).read_block(b);
    });
    if (read.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        // Let the stuck reader go, or the test would wait with it.
        const int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
        ::close(writer);
        ADD_FAILURE() << "reading a pipe as the record waits for a writer";
    }
    EXPECT_FALSE(read.get());
}

// A file that changes size while it is read (another program saving at that moment) is not
// taken for a record: the size seen first and the bytes read must agree.
TEST(FileStoreRead, RefusesAFileThatChangesWhileRead) {
    class Changing final : public FileCalls {
    public:
        explicit Changing(long delta) : delta_(delta) {}
        ssize_t read(int fd, void* data, size_t size) override {
            const ssize_t got = FileCalls::read(fd, data, size);
            if (delta_ < 0 && got > 0) {
                return got + delta_;  // the tail vanished before we got to it
            }
            if (delta_ > 0 && got == 0) {
                return 1;  // a byte appeared after the end
            }
            return got;
        }

    private:
        long delta_;
    };
    TempFolder folder;
    const std::string path = folder.file("scores");
    write_file(path, patterned_block(2));
    for (const long delta : {-1L, +1L}) {
        Changing calls(delta);
        Block block{};
        EXPECT_FALSE(FileBlockStore(path, calls).read_block(block)) << "delta " << delta;
    }
}

TEST(FileStoreWrite, CreatesAndReplacesTheRecordLeavingNothingElse) {
    TempFolder folder;
    const std::string path = folder.file("scores");
    FileBlockStore store(path);
    for (const std::uint8_t seed : {3, 4}) {
        ASSERT_TRUE(store.write_block(patterned_block(seed)));
        EXPECT_EQ(read_file(path), bytes_of(patterned_block(seed)));
        EXPECT_EQ(folder.names(), std::vector<std::string>{"scores"});
        Block block{};
        ASSERT_TRUE(store.read_block(block));
        EXPECT_EQ(block, patterned_block(seed));
    }
}

TEST(FileStoreWrite, KeepsThePermissionsOfTheRecord) {
    TempFolder folder;
    const std::string path = folder.file("scores");
    ASSERT_TRUE(FileBlockStore(path).write_block(patterned_block(1)));
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0644U);

    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    ASSERT_TRUE(FileBlockStore(path).write_block(patterned_block(2)));
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640U);
}

// A save replaces only a record -- an empty file, a plain file of 512 bytes, reached directly
// or through links (the file they lead to is replaced, the links kept) -- and the store says
// beforehand why it keeps anything else. What it keeps is left exactly as it was, and no
// temporary file stays behind in any folder.
TEST(FileStoreWrite, ReplacesOnlyARecordAndSaysWhyItKeepsAnythingElse) {
    const auto link = [](const std::string& to, const std::string& at) {
        ASSERT_EQ(::symlink(to.c_str(), at.c_str()), 0) << at;
    };
    const auto folder_at = [](const std::string& at) { ASSERT_EQ(::mkdir(at.c_str(), 0755), 0); };
    struct Case {
        const char* what;
        std::string record;  // the record's path from the folder
        std::function<void(const TempFolder&, const std::string& record)> make;
        const char* replaced;     // the file a save writes; nullptr: the save fails
        const char* reason_says;  // a part of the reason given when it fails
    };
    const Case cases[] = {
        {"a folder", "scores",
         [&](const TempFolder&, const std::string& record) {
             folder_at(record);
             write_file(record + "/keep", std::vector<std::uint8_t>{1, 2, 3});
         },
         nullptr, "/scores\" is a folder, not a record: it will not be overwritten"},
        {"a pipe", "scores",
         [](const TempFolder&, const std::string& record) {
             ASSERT_EQ(::mkfifo(record.c_str(), 0600), 0);
         },
         nullptr, "/scores\" is not a plain file"},
        {"two blocks", "scores",
         [](const TempFolder&, const std::string& record) {
             write_file(record, std::vector<std::uint8_t>(1024, 7));
         },
         nullptr, "/scores\" is 1024 bytes, not a 512-byte record"},
        {"a name with control characters", "notes\x1b[2J\n.bin",
         [](const TempFolder&, const std::string& record) {
             write_file(record, std::vector<std::uint8_t>{'a', 'b', 'c'});
         },
         nullptr, "/notes\\x1b[2J\\x0a.bin\" is 3 bytes"},
        {"a link to a folder", "scores",
         [&](const TempFolder& folder, const std::string& record) {
             folder_at(folder.file("elsewhere"));
             link("elsewhere", record);
         },
         nullptr, "/elsewhere\", which is a folder"},
        {"a link to itself", "scores",
         [&](const TempFolder&, const std::string& record) { link("scores", record); }, nullptr,
         "/scores\" is a symbolic link to \"scores\" that cannot be followed"},
        {"a link to a link to a record", "scores",
         [&](const TempFolder& folder, const std::string& record) {
             folder_at(folder.file("synced"));
             write_file(folder.file("synced/record"), patterned_block(1));
             link("record", folder.file("synced/latest"));
             link(folder.file("synced/latest"), record);
         },
         "synced/record", nullptr},
        {"a link to an empty file in the folder above", "game/scores",
         [&](const TempFolder& folder, const std::string& record) {
             write_file(folder.file("empty"), std::vector<std::uint8_t>{});
             folder_at(folder.file("game"));
             link("../empty", record);
         },
         "empty", nullptr},
    };
    const Block new_block = patterned_block(2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        const std::string record = folder.file(c.record);
        c.make(folder, record);
        const FolderLook before = look_at(folder.path());

        FileBlockStore store(record);
        const std::optional<std::string> reason = store.kept_file_reason();
        const bool saved = store.write_block(new_block);
        EXPECT_EQ(saved, c.replaced != nullptr);
        // The reason is given exactly when the save is refused.
        EXPECT_EQ(reason.has_value(), !saved) << reason.value_or("");
        FolderLook expected = before;
        if (saved) {
            expected[c.replaced] = as_file(bytes_of(new_block));
        }
        EXPECT_EQ(changes(expected, look_at(folder.path())), "");
        if (reason) {
            EXPECT_NE(reason->find(c.reason_says), std::string::npos) << *reason;
            EXPECT_TRUE(std::none_of(reason->begin(), reason->end(), [](char ch) {
                return static_cast<unsigned char>(ch) < 0x20;
            })) << *reason;
        }
    }
}

// A save into a folder that is not there fails, makes no folder, and is known to fail before
// it is tried, so the player can be told that no score will be kept.
TEST(FileStoreWrite, FailsWhereThereIsNoFolder) {
    TempFolder folder;
    FileBlockStore store(folder.file("no-such-folder/scores"));
    const auto reason = store.kept_file_reason();
    ASSERT_TRUE(reason.has_value());
    EXPECT_NE(reason->find("no folder"), std::string::npos) << *reason;
    EXPECT_FALSE(store.write_block(patterned_block(1)));
    EXPECT_EQ(folder.names(), std::vector<std::string>{});
}

// A file put in the record's place while a save is being written -- by another program, at
// that very moment -- is kept as surely as one that was there at the start.
TEST(FileStoreWrite, KeepsAFileThatTakesTheRecordsPlaceDuringTheSave) {
    class Meddling final : public FileCalls {
    public:
        std::function<void()> at_flush;
        int fsync(int fd) override {
            if (at_flush) {
                std::exchange(at_flush, nullptr)();
            }
            return FileCalls::fsync(fd);
        }
    };
    const std::vector<std::uint8_t> notes(2000, 'n');
    for (const bool record_at_start : {false, true}) {
        SCOPED_TRACE(record_at_start ? "over a record" : "no record yet");
        TempFolder folder;
        const std::string path = folder.file("scores");
        if (record_at_start) {
            write_file(path, patterned_block(1));
        }
        Meddling calls;
        calls.at_flush = [&] { write_file(path, notes); };
        EXPECT_FALSE(FileBlockStore(path, calls).write_block(patterned_block(2)));
        EXPECT_EQ(read_file(path), notes);
        EXPECT_EQ(folder.names(), std::vector<std::string>{"scores"});
    }
}

// A save killed half-way leaves its temporary file, and the next save removes it -- only it:
// the store knows its own by their names and by their locks, which the kernel lets go of when
// a saver dies. A save still going on holds its lock; anything else is another program's.
TEST(FileStoreWrite, RemovesTheTemporaryFilesOfKilledSavesAndNothingElse) {
    enum class Kind { file, locked_file, long_file, folder, link, foreign_owner };
    const struct {
        const char* name;
        Kind kind;
        bool removed;
    } entries[] = {
        {".scores.zemvo-save.Ab12Cd", Kind::file, true},  // a killed save's
        {".scores.zemvo-save.zzzzzz", Kind::file, true},
        {".scores.zemvo-save.Ef34Gh", Kind::locked_file, false},  // a save going on
        {".scores.zemvo-save.Ij56Kl", Kind::long_file, false},    // more than a block
        {".scores.zemvo-save.Mn78Op", Kind::folder, false},
        {".scores.zemvo-save.Qr90St", Kind::link, false},
        {".scores.zemvo-save.Uv12Wx", Kind::foreign_owner, false},  // another user's
        {".scores.Yz34Ab", Kind::file, false},                      // mkstemp's bare pattern
        {".scores.zemvo-save.Cd56", Kind::file, false},
        {".scores.zemvo-save.Ef78Gh~", Kind::file, false},
        {".scores.zemvo-save.Ij-0Kl", Kind::file, false},
        {".other.zemvo-save.Mn12Op", Kind::file, false},  // another record's
        {"scores.zemvo-save.Qr34St", Kind::file, false},
    };
    TempFolder folder;
    const std::string path = folder.file("scores");
    write_file(path, patterned_block(1));
    write_file(folder.file("target"), std::vector<std::uint8_t>{4, 5, 6});
    std::vector<int> locks;
    for (const auto& e : entries) {
        const std::string at = folder.file(e.name);
        const std::vector<std::uint8_t> part_of_a_block(100, 9);
        switch (e.kind) {
        case Kind::file:
        case Kind::locked_file:
        case Kind::foreign_owner:
            write_file(at, part_of_a_block);
            break;
        case Kind::long_file:
            write_file(at, std::vector<std::uint8_t>(513, 9));
            break;
        case Kind::folder:
            ASSERT_EQ(::mkdir(at.c_str(), 0755), 0);
            break;
        case Kind::link:
            ASSERT_EQ(::symlink("target", at.c_str()), 0);
            break;
        }
        if (e.kind == Kind::locked_file) {
            const int fd = ::open(at.c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::flock(fd, LOCK_EX), 0);
            locks.push_back(fd);
        }
        // Only root can give a file away; as anyone else the file stays ours and goes.
        if (e.kind == Kind::foreign_owner && ::geteuid() == 0) {
            ASSERT_EQ(::chown(at.c_str(), unprivileged_id, unprivileged_id), 0);
        }
    }
    FolderLook expected = look_at(folder.path());
    for (const auto& e : entries) {
        if (e.removed || (e.kind == Kind::foreign_owner && ::geteuid() != 0)) {
            expected.erase(e.name);
        }
    }
    expected["scores"] = as_file(bytes_of(patterned_block(2)));

    EXPECT_TRUE(FileBlockStore(path).write_block(patterned_block(2)));
    EXPECT_EQ(changes(expected, look_at(folder.path())), "");
    for (const int fd : locks) {
        ::close(fd);
    }
}

// Permissions as the kernel enforces them. Root is refused nothing, so when the tests run as
// root the store runs in a child that has become an ordinary user owning the folder.
TEST(FileStoreWrite, PermissionErrorsLeaveTheOldRecord) {
    const Block old_block = patterned_block(5);
    const Block new_block = patterned_block(6);
    enum class Expect { old_record, new_record };
    const struct {
        const char* what;
        mode_t folder_mode;
        mode_t file_mode;
        bool read_ok;
        bool write_ok;
        Expect after;
    } cases[] = {
        {"everything allowed", 0700, 0600, true, true, Expect::new_record},
        {"folder read-only", 0500, 0600, true, false, Expect::old_record},
        {"folder closed", 0000, 0600, false, false, Expect::old_record},
        {"record read-only", 0700, 0400, true, false, Expect::old_record},
        // Unreadable but writable: the start-up falls back to the defaults, a save still
        // replaces the record, keeping its odd permissions.
        {"record write-only", 0700, 0200, false, true, Expect::new_record},
    };
    for (const auto& c : cases) {
        TempFolder scratch;
        ASSERT_EQ(::chmod(scratch.path().c_str(), 0711), 0);  // the ordinary user passes through
        const std::string folder = scratch.file("data");
        const std::string path = folder + "/scores";
        ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
        write_file(path, old_block);
        hand_over(folder);
        hand_over(path);
        ASSERT_EQ(::chmod(path.c_str(), c.file_mode), 0);
        ASSERT_EQ(::chmod(folder.c_str(), c.folder_mode), 0);

        const ChildEnd end = run_in_child([&] {
            if (!drop_root()) {
                return 50;
            }
            FileBlockStore store(path);
            Block block{};
            const bool read_ok = store.read_block(block);
            if (read_ok && block != old_block) {
                return 40;
            }
            const bool write_ok = store.write_block(new_block);
            return (read_ok ? 1 : 0) | (write_ok ? 2 : 0);
        });
        ASSERT_TRUE(end.exited) << c.what;
        if (end.code == 50) {
            GTEST_SKIP() << "cannot become an ordinary user to test permissions";
        }
        ASSERT_LT(end.code, 4) << c.what << ": the read gave a block that is not the record";
        EXPECT_EQ((end.code & 1) != 0, c.read_ok) << c.what;
        EXPECT_EQ((end.code & 2) != 0, c.write_ok) << c.what;

        ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
        EXPECT_EQ(read_file(path), bytes_of(c.after == Expect::old_record ? old_block : new_block))
            << c.what;
        EXPECT_EQ(TempFolder::names_in(folder), std::vector<std::string>{"scores"}) << c.what;
    }
}

// A disk that fills up half-way through the block, made real by the kernel's limit on the
// size of the files a process writes.
TEST(FileStoreWrite, AFullDiskLeavesTheOldRecord) {
    TempFolder folder;
    const std::string path = folder.file("scores");
    write_file(path, patterned_block(7));
    const ChildEnd end = run_in_child([&] {
        ::signal(SIGXFSZ, SIG_IGN);  // the write then fails with EFBIG instead
        const rlimit limit{300, 300};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
            return 50;
        }
        return FileBlockStore(path).write_block(patterned_block(8)) ? 1 : 0;
    });
    ASSERT_TRUE(end.exited);
    ASSERT_NE(end.code, 50) << "cannot limit the file size";
    EXPECT_EQ(end.code, 0) << "the save claims to have written a block that did not fit";
    EXPECT_EQ(read_file(path), bytes_of(patterned_block(7)));
    EXPECT_EQ(folder.names(), std::vector<std::string>{"scores"});
}

}  // namespace
}  // namespace zemvo::testing
