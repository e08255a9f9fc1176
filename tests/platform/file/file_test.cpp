/*
 * Checks the Win32-style file calls against real files in the temporary folder. The first part
 * covers reading: byte counts, seeking, sharing between handles, and the paths and handles that
 * must be refused. The second covers writing, where the new bytes take over the name only when
 * CloseHandle succeeds. A failed write or DiscardFile must therefore leave the old file as it was
 * and no extra name in the folder. Files and folders carry the process id in their names, so test
 * processes running side by side do not disturb each other.
 */
#include "platform/file/file.h"
#include "tests/platform/file/file_size_limit.h"

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <iterator>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace platform;

namespace {

// Gives each test a file of 20,000 bytes in which byte i is i * 7 modulo 256, so a read can be
// checked against the offset it started from.
class FileService : public testing::Test {
protected:
    void SetUp() override {
        path_ = (std::filesystem::temp_directory_path() /
                 ("varnel-file-" + std::to_string(::getpid()) + ".bin"))
                    .string();
        std::vector<uint8_t> bytes(20000);
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 7);
        std::FILE* out = std::fopen(path_.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), out);
        std::fclose(out);
    }
    void TearDown() override { std::remove(path_.c_str()); }

    HANDLE OpenForReading() const {
        return CreateFileA(path_.c_str(), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING,
                           FILE_FLAG_RANDOM_ACCESS);
    }

    std::string path_;
};

TEST_F(FileService, ReadsReportHowManyBytesCame) {
    const HANDLE file = OpenForReading();
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // Starts at 1 to show that the call writes the high half even when it is 0.
    uint32_t high = 1;
    EXPECT_EQ(GetFileSize(file, &high), 20000u);
    EXPECT_EQ(high, 0u);

    uint8_t buffer[8192];
    uint32_t done = 0;
    ASSERT_EQ(SetFilePointer(file, 15000), 15000u);
    // Asks for 8192 bytes with 5000 left: a short read succeeds, and the count tells how much of
    // the buffer is valid.
    ASSERT_TRUE(ReadFile(file, buffer, sizeof buffer, &done));
    EXPECT_EQ(done, 5000u);
    EXPECT_EQ(buffer[0], uint8_t(15000 * 7));
    // The end of the file is a success with a count of 0, not a failure, so a reading loop has to
    // look at the count as well as the result.
    ASSERT_TRUE(ReadFile(file, buffer, sizeof buffer, &done));
    EXPECT_EQ(done, 0u) << "at the end of the file";

    ASSERT_EQ(SetFilePointer(file, 3), 3u);
    ASSERT_TRUE(ReadFile(file, buffer, 1, &done));
    EXPECT_EQ(done, 1u);
    EXPECT_EQ(buffer[0], 21);
    // Seeking past the end is allowed; the read there then reports 0 bytes.
    ASSERT_EQ(SetFilePointer(file, 30000), 30000u);
    ASSERT_TRUE(ReadFile(file, buffer, 1, &done));
    EXPECT_EQ(done, 0u) << "past the end of the file";
    EXPECT_TRUE(CloseHandle(file));
}

TEST_F(FileService, ReadersShareAFileThatAWriterHoldsAlone) {
    const HANDLE first = OpenForReading();
    const HANDLE second = OpenForReading();
    EXPECT_NE(first, INVALID_HANDLE_VALUE);
    EXPECT_NE(second, INVALID_HANDLE_VALUE);
    // CREATE_ALWAYS asks for an empty file, so the refusal has to come before anything is cut off.
    EXPECT_EQ(CreateFileA(path_.c_str(), GENERIC_WRITE, 0, CREATE_ALWAYS, 0), INVALID_HANDLE_VALUE)
        << "a writer must not empty a file being read";
    EXPECT_TRUE(CloseHandle(first));
    EXPECT_TRUE(CloseHandle(second));

    // Works only now that both readers are closed; a share mode of 0 then keeps new readers out
    // until the writer closes.
    const HANDLE writer = CreateFileA(path_.c_str(), GENERIC_WRITE, 0, CREATE_ALWAYS, 0);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    EXPECT_EQ(OpenForReading(), INVALID_HANDLE_VALUE);
    EXPECT_TRUE(CloseHandle(writer));
}

TEST(FileServiceRefusals, WhatCannotBeOpened) {
    EXPECT_EQ(CreateFileA("/nonexistent/varnel", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, 0),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(CreateFileA("/tmp", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, 0),
              INVALID_HANDLE_VALUE)
        << "a folder is not a file";
    EXPECT_EQ(CreateFileA(nullptr, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, 0),
              INVALID_HANDLE_VALUE);
    // Both outputs start at 5 to show that a failed call sets them to 0, so a caller that looks
    // only at the count does not take an old value for data.
    uint32_t high = 5;
    EXPECT_EQ(GetFileSize(INVALID_HANDLE_VALUE, &high), INVALID_FILE_SIZE);
    EXPECT_EQ(high, 0u);
    uint32_t done = 5;
    uint8_t byte = 0;
    EXPECT_FALSE(ReadFile(INVALID_HANDLE_VALUE, &byte, 1, &done));
    EXPECT_EQ(done, 0u);
    EXPECT_FALSE(CloseHandle(INVALID_HANDLE_VALUE));
}

// A FIFO or a device is not a file: refused, and at once. Should an open wait
// for a FIFO's other end, the test opens that end itself to set it free.
TEST(FileServiceRefusals, WhatIsNotARegularFileFailsAtOnce) {
    const std::string fifo =
        (std::filesystem::temp_directory_path() / ("varnel-fifo-" + std::to_string(::getpid())))
            .string();
    // Opening a FIFO normally blocks until the other end is opened, which would hang a caller that
    // only wanted a file.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        const char* path;
        uint32_t access;
        uint32_t disposition;
        int otherEnd; // opened to end a wait
    };
    // The first two paths point into fifo's own buffer, so that string has to outlive the table.
    const Case cases[] = {
        {fifo.c_str(), GENERIC_READ, OPEN_EXISTING, O_WRONLY},
        {fifo.c_str(), GENERIC_WRITE, CREATE_ALWAYS, O_RDONLY},
        {"/dev/zero", GENERIC_READ, OPEN_EXISTING, -1},
        {"/dev/null", GENERIC_WRITE, CREATE_ALWAYS, -1},
    };
    for (const Case& c : cases) {
        // Runs the open on another thread, so that one which blocks shows up as a timeout instead
        // of hanging the test.
        auto opened = std::async(std::launch::async, [&c] {
            return CreateFileA(c.path, c.access, FILE_SHARE_READ, c.disposition, 0);
        });
        const bool waited = opened.wait_for(std::chrono::seconds(5)) != std::future_status::ready;
        // Opening the opposite end releases the blocked call; without it the get() below would
        // never return. O_NONBLOCK keeps this open from waiting in its turn. The devices have no
        // other end, hence -1.
        if (waited && c.otherEnd >= 0) ::close(::open(c.path, c.otherEnd | O_NONBLOCK));
        const HANDLE file = opened.get();
        EXPECT_FALSE(waited) << c.path << " kept the open waiting";
        EXPECT_EQ(file, INVALID_HANDLE_VALUE) << c.path;
        // A handle that should not have been given out is still closed, so that a failure does not
        // leak it into the next case.
        if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    }
    std::remove(fifo.c_str());
}

// Offsets are 32-bit: a file of 4 GiB or more is refused as unreadable, one
// byte less opens. Sparse files, so nothing is written.
TEST(FileServiceRefusals, AFileOf4GiBOrMore) {
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("varnel-huge-" + std::to_string(::getpid()) + ".mid"))
                                 .string();
    // The first size is 4,294,967,296, whose low 32 bits are 0, so a size cut to 32 bits would
    // make the file look empty. The second, 4,294,967,294, still fits.
    for (const uint64_t size : {uint64_t(1) << 32, (uint64_t(1) << 32) - 2}) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        // Sets the length without writing data, which leaves a hole on file systems that support
        // sparse files.
        ASSERT_EQ(::ftruncate(fd, off_t(size)), 0);
        ::close(fd);
        const HANDLE file =
            CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, 0);
        if (size >> 32 != 0) {
            EXPECT_EQ(file, INVALID_HANDLE_VALUE) << size;
        } else {
            ASSERT_NE(file, INVALID_HANDLE_VALUE) << size;
            uint32_t high = 1;
            EXPECT_EQ(GetFileSize(file, &high), uint32_t(size));
            EXPECT_EQ(high, 0u);
            EXPECT_TRUE(CloseHandle(file));
        }
    }
    std::remove(path.c_str());
}

// A file written in a folder of its own: what the folder holds, what a file
// holds, and a disk that is full past a size.
class FileReplacement : public testing::Test {
protected:
    void SetUp() override {
        folder_ = std::filesystem::temp_directory_path() /
                  ("varnel-replace-" + std::to_string(::getpid()));
        // Clears what an earlier run with the same process id may have left, since the tests
        // compare the folder's whole contents.
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directory(folder_);
        target_ = (folder_ / "take.mid").string();
        Put(target_, "the old take");
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    // Writes directly to the path, without the calls under test. The temporary stream closes at
    // the end of the statement, so the text is in the file on return.
    static void Put(const std::string& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }
    // A file that cannot be opened reads as an empty string, the same as an empty file.
    static std::string Held(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // Lists all names in the folder, so a temporary file left behind by a write makes the
    // comparison fail.
    std::set<std::string> Names() const {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder_))
            names.insert(entry.path().filename().string());
        return names;
    }
    // Returns the handle still open: the text is written but does not yet have the name. The
    // caller must end it with CloseHandle, which puts the file in place, or with DiscardFile,
    // which drops it. If the open fails, nothing is written and INVALID_HANDLE_VALUE comes back.
    static HANDLE Write(const std::string& path, const std::string& text) {
        const HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, CREATE_ALWAYS, 0);
        uint32_t done = 0;
        if (file != INVALID_HANDLE_VALUE) {
            EXPECT_TRUE(WriteFile(file, text.data(), uint32_t(text.size()), &done)) << path;
        }
        return file;
    }

    std::filesystem::path folder_;
    std::string target_;
};

TEST_F(FileReplacement, AWholeFileTakesTheNameKeepingItsModeAndLeavingOtherLinksAlone) {
    // 0640 differs from the 0644 a new file commonly gets, so a replacement that did not copy the
    // old mode would be noticed.
    ASSERT_EQ(::chmod(target_.c_str(), 0640), 0);
    const std::string hardLink = (folder_ / "kept.mid").string();
    const std::string symbolic = (folder_ / "latest.mid").string();
    ASSERT_EQ(::link(target_.c_str(), hardLink.c_str()), 0);
    // The link's target is relative and is resolved from the folder that holds the link.
    ASSERT_EQ(::symlink("take.mid", symbolic.c_str()), 0);

    // Writes through the symbolic link: the file it leads to must be replaced, not the link
    // itself.
    const HANDLE file = Write(symbolic, "the new take");
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_EQ(Held(target_), "the old take") << "the name changes only when the file is whole";
    EXPECT_TRUE(CloseHandle(file));

    EXPECT_EQ(Held(target_), "the new take");
    // The hard link still names the old file's data, which shows that the new take is a separate
    // file and that the old one was not overwritten in place.
    EXPECT_EQ(Held(hardLink), "the old take");
    EXPECT_TRUE(std::filesystem::is_symlink(symbolic)) << "the link leads to the new file";
    EXPECT_EQ(Held(symbolic), "the new take");
    struct stat info {};
    ASSERT_EQ(::stat(target_.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(Names(), (std::set<std::string>{"take.mid", "kept.mid", "latest.mid"}));

    const std::string fresh = (folder_ / "fresh.mid").string();
    const HANDLE made = Write(fresh, "a first take");
    ASSERT_NE(made, INVALID_HANDLE_VALUE);
    // With no old file to keep, the name does not exist at all until the close.
    EXPECT_FALSE(std::filesystem::exists(fresh));
    EXPECT_TRUE(CloseHandle(made));
    EXPECT_EQ(Held(fresh), "a first take");
}

TEST_F(FileReplacement, AFullDiskOrADiscardLeavesTheOldFileAndNothingElse) {
    HANDLE file = INVALID_HANDLE_VALUE;
    const std::string take(10000, 'x');
    uint32_t done = 0;
    bool written = true;
    bool closed = true;
    {
        // The limit covers the whole process, so it lives just for this block; the results are
        // kept in variables outside it and checked after the destructor has restored the old
        // limit.
        const FileSizeLimit fullDisk(4096);
        ASSERT_TRUE(fullDisk.Set());
        file = CreateFileA(target_.c_str(), GENERIC_WRITE, 0, CREATE_ALWAYS, 0);
        // 10,000 bytes against a limit of 4096: the write fails partway, and done tells how much
        // went in before that.
        written = WriteFile(file, take.data(), uint32_t(take.size()), &done);
        closed = CloseHandle(file);
    }
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(written);
    EXPECT_LT(done, take.size());
    // The close reports the failure too, so a caller that checks only CloseHandle still learns
    // that the old file was not replaced.
    EXPECT_FALSE(closed);
    EXPECT_EQ(Held(target_), "the old take");
    EXPECT_EQ(Names(), std::set<std::string>{"take.mid"});

    const HANDLE discarded = Write(target_, "a take its writer gave up");
    ASSERT_NE(discarded, INVALID_HANDLE_VALUE);
    // Ends the handle in place of CloseHandle. The write itself had succeeded, so only this call
    // keeps the text from taking the name.
    DiscardFile(discarded);
    EXPECT_EQ(Held(target_), "the old take");
    EXPECT_EQ(Names(), std::set<std::string>{"take.mid"});
}

TEST_F(FileReplacement, NoFileIsMadeThroughALinkToNothingOrIntoAMissingFolder) {
    const std::string dangling = (folder_ / "gone.mid").string();
    ASSERT_EQ(::symlink("missing.mid", dangling.c_str()), 0);
    // The last path would become the existing take.mid if "nodir/.." were simply struck out of the
    // text. Since nodir does not exist, the system cannot resolve it, and the open must fail in
    // the same way.
    for (const std::string& path : {dangling, (folder_ / "nodir" / "take.mid").string(),
                                    (folder_ / "nodir" / ".." / "take.mid").string()}) {
        EXPECT_EQ(CreateFileA(path.c_str(), GENERIC_WRITE, 0, CREATE_ALWAYS, 0),
                  INVALID_HANDLE_VALUE)
            << path;
    }
    // missing.mid, where the dangling link points, must not have been created either.
    EXPECT_EQ(Names(), (std::set<std::string>{"take.mid", "gone.mid"}));
    EXPECT_EQ(Held(target_), "the old take");
}

} // namespace
