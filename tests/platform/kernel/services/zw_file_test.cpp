/*
 * Checks the kernel's file calls against real files in a temporary folder. A kernel path is mapped
 * by the machine's FileSystem to a host path below its root, and a successful ZwCreateFile gives a
 * handle for reading, writing, querying and closing. Many tests concern the mapping: names are
 * matched without regard to case, links are followed inside the root and refused when they lead
 * out, and changes made directly on the host are noticed. The rest cover dispositions, offsets,
 * file sizes and injected read failures.
 */
#include "platform/kernel/zw_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "platform/kernel/file_system.h"
#include "platform/kernel/machine.h"
#include "platform/kernel/rtl_string.h"

namespace kernel {
namespace {

namespace fs = std::filesystem;

// Builds a fresh host folder for each test. The root given to the machine is one level below
// base_, so files placed directly in base_ lie outside and show whether a path got out.
class ZwFileTest : public testing::Test {
protected:
    ZwFileTest() : scope_(machine_) {
        const auto* test = testing::UnitTest::GetInstance()->current_test_info();
        // Taking the folder name from the test keeps tests of this fixture apart when they run at
        // the same time.
        base_ = fs::path(testing::TempDir()) / (std::string("zw_file_") + test->name());
        // A run that was broken off may have left its files behind, and these would change what
        // the tests find.
        fs::remove_all(base_);
        root_ = base_ / "root";
        fs::create_directories(root_ / "Windows");
        fs::create_directories(root_ / "C" / "data");
        // \SystemRoot leads to the folder "Windows" of the root, and a drive letter leads to the
        // folder of that letter, here "C".
        Write(root_ / "Windows" / "orvantargb71.ini", "[VERSION]\r\nv=3\r\n");
        Write(root_ / "C" / "data" / "x.bin", "0123456789");
        Write(base_ / "secret.txt", "outside");
        machine_.Get<FileSystem>().SetRoot(root_);
    }
    // Links inside are removed as links; the folders they point to are not followed.
    ~ZwFileTest() override { fs::remove_all(base_); }

    // The stream is a temporary and closes at the end of the statement, so the text is in the file
    // when Write returns. Binary mode keeps the \r\n as given.
    static void Write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
    static std::string Read(const fs::path& path) {
        std::ifstream file(path, std::ios::binary);
        std::ostringstream text;
        text << file.rdbuf();
        return text.str();
    }

    // Opens an existing file for reading unless told otherwise. The name and the attributes live
    // on this stack frame, so they are there only for the length of the call.
    NTSTATUS Create(const char16_t* path, HANDLE& handle, ULONG disposition = FILE_OPEN,
                    ACCESS_MASK access = GENERIC_READ, IO_STATUS_BLOCK* status = nullptr) {
        UNICODE_STRING name;
        RtlInitUnicodeString(&name, path);
        OBJECT_ATTRIBUTES attributes;
        InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, nullptr, nullptr);
        // Receives the status block when the caller does not ask for it, because the call needs
        // somewhere to write it.
        IO_STATUS_BLOCK local{};
        return ZwCreateFile(&handle, access, &attributes, status != nullptr ? status : &local, nullptr,
                            FILE_ATTRIBUTE_NORMAL, FILE_SHARE_READ, disposition, FILE_SYNCHRONOUS_IO_NONALERT,
                            nullptr, 0);
    }
    // Always passes an offset. A read that goes on from the current position calls ZwReadFile
    // directly with a null one.
    NTSTATUS ReadAt(HANDLE handle, LONGLONG offset, void* buffer, ULONG length, IO_STATUS_BLOCK& status) {
        LARGE_INTEGER at;
        at.QuadPart = offset;
        return ZwReadFile(handle, nullptr, nullptr, nullptr, &status, buffer, length, &at, nullptr);
    }

    Machine machine_;
    MachineScope scope_;
    fs::path base_;
    fs::path root_;
};

TEST_F(ZwFileTest, PathsMapIntoTheRootAndNeverLeaveIt) {
    // Leads to the folder above the root, where secret.txt lies.
    fs::create_symlink(base_, root_ / "Windows" / "escape");
    // The target does not exist and is outside the root. Opening with FILE_OPEN_IF through this
    // link would create it there.
    fs::create_symlink(base_ / "nowhere.txt", root_ / "Windows" / "dangling");
    // Both the folder link and the file link below stay inside the root, so they must be followed.
    fs::create_symlink(root_ / "C" / "data", root_ / "Windows" / "inside");
    fs::create_symlink(root_ / "C" / "data" / "x.bin", root_ / "Windows" / "file");
    struct Row {
        const char16_t* path;
        ULONG disposition;
        NTSTATUS status;
    };
    // A missing last name gives "name not found", while a missing folder, or a file used as one,
    // gives "path not found". Names such as "." and ".." are refused outright, even in the row
    // where \SystemRoot\..\C would end up inside the root again. Drive D: has no folder in the
    // root, and a path without a kernel prefix leads nowhere.
    const Row rows[] = {
        {u"\\SystemRoot\\ORVANTARGB71.INI", FILE_OPEN, STATUS_SUCCESS},
        {u"\\systemroot\\orvantargb71.ini", FILE_OPEN, STATUS_SUCCESS},
        {u"\\??\\C:\\data\\x.bin", FILE_OPEN, STATUS_SUCCESS},
        {u"\\DosDevices\\c:\\DATA\\X.BIN", FILE_OPEN, STATUS_SUCCESS},
        {u"\\SystemRoot\\inside\\x.bin", FILE_OPEN, STATUS_SUCCESS},
        {u"\\SystemRoot\\missing.ini", FILE_OPEN, STATUS_OBJECT_NAME_NOT_FOUND},
        {u"\\SystemRoot\\missing\\a.ini", FILE_OPEN, STATUS_OBJECT_PATH_NOT_FOUND},
        {u"\\SystemRoot\\missing\\a.ini", FILE_CREATE, STATUS_OBJECT_PATH_NOT_FOUND},
        {u"\\SystemRoot\\ORVANTARGB71.INI\\a", FILE_OPEN, STATUS_OBJECT_PATH_NOT_FOUND},
        {u"\\SystemRoot\\FILE", FILE_OPEN, STATUS_SUCCESS},
        {u"\\SystemRoot\\file\\a", FILE_OPEN, STATUS_OBJECT_PATH_NOT_FOUND},
        {u"\\SystemRoot\\File\\a", FILE_CREATE, STATUS_OBJECT_PATH_NOT_FOUND},
        {u"\\SystemRoot\\..\\C\\data\\x.bin", FILE_OPEN, STATUS_OBJECT_NAME_INVALID},
        {u"\\SystemRoot\\..\\..\\secret.txt", FILE_OPEN, STATUS_OBJECT_NAME_INVALID},
        {u"\\SystemRoot\\.\\orvantargb71.ini", FILE_OPEN, STATUS_OBJECT_NAME_INVALID},
        {u"\\SystemRoot\\a/../../../secret.txt", FILE_OPEN, STATUS_OBJECT_NAME_INVALID},
        {u"\\SystemRoot\\\\orvantargb71.ini", FILE_OPEN, STATUS_OBJECT_NAME_INVALID},
        {u"\\SystemRoot\\", FILE_OPEN, STATUS_OBJECT_NAME_INVALID},
        {u"\\SystemRoot\\escape\\secret.txt", FILE_OPEN, STATUS_ACCESS_DENIED},
        {u"\\SystemRoot\\escape\\new.txt", FILE_CREATE, STATUS_ACCESS_DENIED},
        {u"\\SystemRoot\\dangling", FILE_OPEN_IF, STATUS_ACCESS_DENIED},
        {u"\\??\\D:\\x.bin", FILE_OPEN, STATUS_OBJECT_PATH_NOT_FOUND},
        {u"\\Device\\HarddiskVolume1\\x", FILE_OPEN, STATUS_OBJECT_PATH_NOT_FOUND},
        {u"C:\\data\\x.bin", FILE_OPEN, STATUS_OBJECT_PATH_NOT_FOUND},
        {u"\\??\\C:\\data", FILE_OPEN, STATUS_FILE_IS_A_DIRECTORY},
    };
    for (const Row& row : rows) {
        // Narrows each character for the trace only, which works because the paths are plain
        // ASCII.
        SCOPED_TRACE(std::string(row.path, row.path + std::char_traits<char16_t>::length(row.path)));
        HANDLE handle = nullptr;
        // Compares the exact status, so a path refused for the wrong reason fails as well.
        ASSERT_EQ(Create(row.path, handle, row.disposition), row.status);
        if (NT_SUCCESS(row.status)) {
            EXPECT_EQ(ZwClose(handle), STATUS_SUCCESS);
        }
    }
    // A correct status is not enough: the refused calls must also have created nothing outside the
    // root and left the file there unchanged.
    EXPECT_FALSE(fs::exists(base_ / "new.txt"));
    EXPECT_FALSE(fs::exists(base_ / "nowhere.txt"));
    EXPECT_EQ(Read(base_ / "secret.txt"), "outside");
    // Failed opens must not leave a handle behind, and the successful ones were closed in the
    // loop.
    EXPECT_EQ(machine_.Handles().Count(), 0u);
}

// Every character Windows refuses in a file name is refused, and only those.
TEST_F(ZwFileTest, NamesWithRefusedCharactersAreInvalid) {
    FileSystem& files = machine_.Get<FileSystem>();
    fs::path mapped;
    // The slash is in the list too: it counts as a bad character, not as a second separator.
    for (const char16_t refused : std::u16string(u"<>:\"/|?*\x01\x1f")) {
        SCOPED_TRACE(static_cast<int>(refused));
        const std::u16string path = std::u16string(u"\\??\\C:\\data\\a") + refused + u"b";
        EXPECT_EQ(files.MapPath(path, mapped), STATUS_OBJECT_NAME_INVALID);
    }
    // Mapping needs the folder to exist but not the last name, since a file may be about to be
    // created.
    ASSERT_EQ(files.MapPath(u"\\??\\C:\\data\\a b-c_d.e+f(1)[2]{3}~$!@#%^&'=,;", mapped), STATUS_SUCCESS);
    // The temporary folder may itself be reached through a link, so the expected path starts from
    // the canonical root.
    EXPECT_EQ(mapped, fs::weakly_canonical(root_) / "C" / "data" / "a b-c_d.e+f(1)[2]{3}~$!@#%^&'=,;");
}

// The host path a kernel path maps to is its canonical form whether or not
// a link lies on the way (a path without one is not resolved again), and a
// linked drive folder is followed like any other link.
TEST_F(ZwFileTest, MappedPathsAreCanonicalWithOrWithoutLinks) {
    fs::create_symlink(root_ / "C" / "data", root_ / "Windows" / "inside");
    fs::create_directories(base_ / "elsewhere");
    struct Row {
        const char16_t* path;
        NTSTATUS status;
        fs::path mapped;  // below the root
    };
    // An existing file is returned in the host's spelling, so X.BIN becomes x.bin. A name that
    // does not exist keeps the spelling of the request. The last row ends at the link itself and
    // gives the folder it points to.
    const Row rows[] = {
        {u"\\??\\C:\\data\\x.bin", STATUS_SUCCESS, fs::path("C") / "data" / "x.bin"},
        {u"\\??\\C:\\DATA\\X.BIN", STATUS_SUCCESS, fs::path("C") / "data" / "x.bin"},
        {u"\\??\\C:\\data\\new.bin", STATUS_SUCCESS, fs::path("C") / "data" / "new.bin"},
        {u"\\SystemRoot\\inside\\x.bin", STATUS_SUCCESS, fs::path("C") / "data" / "x.bin"},
        {u"\\SystemRoot\\INSIDE\\new.bin", STATUS_SUCCESS, fs::path("C") / "data" / "new.bin"},
        {u"\\SystemRoot\\inside", STATUS_SUCCESS, fs::path("C") / "data"},
    };
    FileSystem& files = machine_.Get<FileSystem>();
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.path, row.path + std::char_traits<char16_t>::length(row.path)));
        fs::path mapped;
        ASSERT_EQ(files.MapPath(row.path, mapped), row.status);
        EXPECT_EQ(mapped, fs::weakly_canonical(root_) / row.mapped);
    }
    // The machine's C: drive itself a link: inside the root it is followed,
    // outside it is refused.
    fs::rename(root_ / "C", root_ / "drive");
    // The drive folder was renamed first, so its old name is free for the link that now leads to
    // it.
    fs::create_symlink(root_ / "drive", root_ / "C");
    fs::path mapped;
    ASSERT_EQ(files.MapPath(u"\\??\\C:\\data\\x.bin", mapped), STATUS_SUCCESS);
    EXPECT_EQ(mapped, fs::weakly_canonical(root_) / "drive" / "data" / "x.bin");
    // Removes only the link; the folder "drive" behind it stays.
    fs::remove(root_ / "C");
    // The target exists, so the refusal comes from its place outside the root and not from a
    // missing folder.
    fs::create_symlink(base_ / "elsewhere", root_ / "C");
    EXPECT_EQ(files.MapPath(u"\\??\\C:\\new.bin", mapped), STATUS_ACCESS_DENIED);
}

// A folder the machine found is not looked up again while its way stands,
// and every change on its way, made on the host behind the machine's back,
// is seen by the next path through it.
TEST_F(ZwFileTest, AFolderFoundOnceFollowsEveryChangeOnItsWay) {
    fs::create_directories(root_ / "C" / "data" / "sub");
    fs::create_directories(base_ / "elsewhere");
    struct Row {
        const char* change;
        std::function<void()> make;
        NTSTATUS status;
        fs::path mapped;  // below the root
    };
    // The rows run in order, and each change builds on what the one before left on the host. The
    // path mapped is the same throughout, C:\DATA\Sub\y.bin, and only the host changes beneath it.
    const Row rows[] = {
        {"none", [] {}, STATUS_SUCCESS, fs::path("C") / "data" / "sub" / "y.bin"},
        {"the exact names made beside", [&] { fs::create_directories(root_ / "C" / "DATA" / "Sub"); },
         STATUS_SUCCESS, fs::path("C") / "DATA" / "Sub" / "y.bin"},
        {"they go again", [&] { fs::remove_all(root_ / "C" / "DATA"); }, STATUS_SUCCESS,
         fs::path("C") / "data" / "sub" / "y.bin"},
        {"the folder renamed", [&] { fs::rename(root_ / "C" / "data" / "sub", root_ / "C" / "data" / "other"); },
         STATUS_OBJECT_PATH_NOT_FOUND, {}},
        {"a link out of the root in its place",
         [&] { fs::create_symlink(base_ / "elsewhere", root_ / "C" / "data" / "sub"); }, STATUS_ACCESS_DENIED, {}},
        {"the drive's folder swapped",
         [&] {
             // Moves the whole drive away together with the link made before. The new folder SUB
             // matches the requested Sub only without regard to case.
             fs::rename(root_ / "C", root_ / "old");
             fs::create_directories(root_ / "C" / "data" / "SUB");
         },
         STATUS_SUCCESS, fs::path("C") / "data" / "SUB" / "y.bin"},
    };
    FileSystem& files = machine_.Get<FileSystem>();
    // The mapping below comes before the first row, so the machine has already found the folder
    // when the changes start.
    fs::path mapped;
    (void)files.MapPath(u"\\??\\C:\\DATA\\Sub\\y.bin", mapped);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.change);
        row.make();
        // Empties the result so that a path left from the row before cannot pass for the new one.
        mapped.clear();
        ASSERT_EQ(files.MapPath(u"\\??\\C:\\DATA\\Sub\\y.bin", mapped), row.status) << mapped;
        if (NT_SUCCESS(row.status)) {
            EXPECT_EQ(mapped, fs::weakly_canonical(root_) / row.mapped);
        }
    }
}

// Folders whose names differ only in case are different folders on the host:
// a path that names one exactly finds that one, however often it is mapped
// and whichever spelling was mapped first.
TEST_F(ZwFileTest, FoldersApartOnlyInCaseKeepTheirOwnPaths) {
    // This pair of folders needs a host file system that tells upper and lower case apart.
    fs::create_directories(root_ / "C" / "data" / "sub");
    fs::create_directories(root_ / "C" / "DATA" / "SUB");
    const struct {
        const char16_t* path;
        fs::path mapped;  // below the root
    } rows[] = {
        {u"\\??\\C:\\data\\sub\\y.bin", fs::path("C") / "data" / "sub" / "y.bin"},
        {u"\\??\\C:\\DATA\\SUB\\y.bin", fs::path("C") / "DATA" / "SUB" / "y.bin"},
        {u"\\??\\C:\\data\\sub\\y.bin", fs::path("C") / "data" / "sub" / "y.bin"},
        {u"\\??\\C:\\DATA\\SUB\\y.bin", fs::path("C") / "DATA" / "SUB" / "y.bin"},
    };
    FileSystem& files = machine_.Get<FileSystem>();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.mapped.string());
        fs::path mapped;
        ASSERT_EQ(files.MapPath(row.path, mapped), STATUS_SUCCESS);
        EXPECT_EQ(mapped, fs::weakly_canonical(root_) / row.mapped);
    }
}

// A folder found below the root is found again through the root's path: when
// a folder above the root is moved on the host and a new root with a link
// out of it put in its place, the kept way no longer stands.
TEST_F(ZwFileTest, ARootSwappedFromAboveIsNotLeftThrough) {
    // One more folder above the root, so that the root can be replaced by moving its parent
    // without touching the root itself.
    const fs::path parent = base_ / "parent";
    fs::create_directories(parent / "root" / "C" / "data" / "sub");
    // Holds the same data\sub as the real drive. If the swapped link were followed, the path would
    // be found and the mapping would succeed outside the root.
    fs::create_directories(base_ / "elsewhere" / "data" / "sub");
    FileSystem& files = machine_.Get<FileSystem>();
    // Replaces the root set by the fixture for the rest of this test.
    files.SetRoot(parent / "root");
    fs::path mapped;
    // This first mapping finds the folder, so there is something kept that the swap has to make
    // stale.
    ASSERT_EQ(files.MapPath(u"\\??\\C:\\data\\sub\\y.bin", mapped), STATUS_SUCCESS);
    // After these three steps the root has the same path as before, but its C is now a link to
    // "elsewhere".
    fs::rename(parent, base_ / "moved");
    fs::create_directories(parent / "root");
    fs::create_symlink(base_ / "elsewhere", parent / "root" / "C");
    mapped.clear();
    EXPECT_EQ(files.MapPath(u"\\??\\C:\\data\\sub\\y.bin", mapped), STATUS_ACCESS_DENIED) << mapped;
}

// The root is made canonical when it is set; a root that is a link by the
// time a path is mapped (moved and linked elsewhere on the host) leads
// outside the folder the machine was given, and is refused like any link.
TEST_F(ZwFileTest, ARootThatBecameALinkIsNotLeftThrough) {
    // The same C\data\x.bin as in the real root, so following the link would find a file and not
    // just fail with a missing path.
    fs::create_directories(base_ / "elsewhere" / "C" / "data");
    Write(base_ / "elsewhere" / "C" / "data" / "x.bin", "outside");
    // The root was set in the fixture while it was a real folder. Only afterwards does a link take
    // its place under the same path.
    fs::rename(root_, base_ / "moved");
    fs::create_symlink(base_ / "elsewhere", root_);
    fs::path mapped;
    EXPECT_EQ(machine_.Get<FileSystem>().MapPath(u"\\??\\C:\\data\\x.bin", mapped), STATUS_ACCESS_DENIED)
        << mapped;
    // Takes away the link alone and puts the real folder back under the root's path.
    fs::remove(root_);
    fs::rename(base_ / "moved", root_);
}

TEST_F(ZwFileTest, DispositionsOpenCreateAndOverwrite) {
    struct Row {
        ULONG disposition;
        bool exists;
        NTSTATUS status;
        ULONG_PTR information;
        const char* contentAfter;  // null: no file
    };
    // FILE_OPEN and FILE_OVERWRITE need the file to exist, and FILE_CREATE needs it to be missing.
    // The other three named dispositions accept both, and their information tells which case
    // occurred. The 9 is no disposition at all and must leave the file untouched.
    const Row rows[] = {
        {FILE_OPEN, true, STATUS_SUCCESS, FILE_OPENED, "old"},
        {FILE_OPEN, false, STATUS_OBJECT_NAME_NOT_FOUND, 0, nullptr},
        {FILE_CREATE, true, STATUS_OBJECT_NAME_COLLISION, 0, "old"},
        {FILE_CREATE, false, STATUS_SUCCESS, FILE_CREATED, ""},
        {FILE_OPEN_IF, true, STATUS_SUCCESS, FILE_OPENED, "old"},
        {FILE_OPEN_IF, false, STATUS_SUCCESS, FILE_CREATED, ""},
        {FILE_OVERWRITE, true, STATUS_SUCCESS, FILE_OVERWRITTEN, ""},
        {FILE_OVERWRITE, false, STATUS_OBJECT_NAME_NOT_FOUND, 0, nullptr},
        {FILE_OVERWRITE_IF, true, STATUS_SUCCESS, FILE_OVERWRITTEN, ""},
        {FILE_OVERWRITE_IF, false, STATUS_SUCCESS, FILE_CREATED, ""},
        {FILE_SUPERSEDE, true, STATUS_SUCCESS, FILE_SUPERSEDED, ""},
        {FILE_SUPERSEDE, false, STATUS_SUCCESS, FILE_CREATED, ""},
        {9, true, STATUS_INVALID_PARAMETER, 0, "old"},
    };
    const fs::path host = root_ / "C" / "data" / "out.txt";
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "disposition " << row.disposition << (row.exists ? " existing" : " missing"));
        // Removing a file that is not there is no error, so each row starts from a known state
        // whatever the one before left.
        fs::remove(host);
        if (row.exists) Write(host, "old");
        HANDLE handle = nullptr;
        IO_STATUS_BLOCK status{};
        // A value that no row expects: finding 0 after a failed open shows that the call wrote the
        // field.
        status.Information = 77;
        ASSERT_EQ(Create(u"\\??\\C:\\data\\out.txt", handle, row.disposition, GENERIC_WRITE, &status), row.status);
        EXPECT_EQ(status.Information, row.information);
        if (NT_SUCCESS(row.status)) {
            EXPECT_EQ(ZwClose(handle), STATUS_SUCCESS);
        }
        // A failed open must not create the file either, and a successful overwrite leaves an
        // empty one.
        EXPECT_EQ(fs::exists(host), row.contentAfter != nullptr);
        if (row.contentAfter != nullptr) {
            EXPECT_EQ(Read(host), row.contentAfter);
        }
    }
}

TEST_F(ZwFileTest, ReadsAtExplicitOffsetsUntilTheEnd) {
    HANDLE handle = nullptr;
    ASSERT_EQ(Create(u"\\??\\C:\\data\\x.bin", handle), STATUS_SUCCESS);
    struct Row {
        LONGLONG offset;
        ULONG length;
        NTSTATUS status;
        ULONG_PTR information;
        const char* bytes;
    };
    // The file holds the ten digits 0 to 9. Reading 4 bytes at offset 8 succeeds with the 2 that
    // are left, and a read starting at offset 10 or later reports the end. A negative offset such
    // as -5 is refused.
    const Row rows[] = {
        {0, 4, STATUS_SUCCESS, 4, "0123"},
        {8, 4, STATUS_SUCCESS, 2, "89"},  // a short read at the end
        {9, 1, STATUS_SUCCESS, 1, "9"},
        {10, 1, STATUS_END_OF_FILE, 0, ""},
        {1000, 1, STATUS_END_OF_FILE, 0, ""},
        {-5, 1, STATUS_INVALID_PARAMETER, 0, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.offset);
        char buffer[8] = {};
        IO_STATUS_BLOCK status{};
        // Set to a value no row expects, so the checks show that even a failed read writes the
        // count.
        status.Information = 77;
        EXPECT_EQ(ReadAt(handle, row.offset, buffer, row.length, status), row.status);
        EXPECT_EQ(status.Status, row.status);
        EXPECT_EQ(status.Information, row.information);
        EXPECT_EQ(std::string(buffer, status.Information), row.bytes);
    }
    // Without an offset the read goes on from the last one.
    char buffer[3] = {};
    IO_STATUS_BLOCK status{};
    // Reading one byte at offset 2 leaves the position at 3, so the next three bytes are "345".
    ASSERT_EQ(ReadAt(handle, 2, buffer, 1, status), STATUS_SUCCESS);
    ASSERT_EQ(ZwReadFile(handle, nullptr, nullptr, nullptr, &status, buffer, 3, nullptr, nullptr), STATUS_SUCCESS);
    EXPECT_EQ(std::string(buffer, 3), "345");
    // The handle was opened with GENERIC_READ alone, so the write is refused.
    EXPECT_EQ(ZwWriteFile(handle, nullptr, nullptr, nullptr, &status, buffer, 1, nullptr, nullptr), STATUS_ACCESS_DENIED);
    EXPECT_EQ(ZwClose(handle), STATUS_SUCCESS);
    // A handle that was closed is no longer known, even though its value is still in the variable.
    EXPECT_EQ(ReadAt(handle, 0, buffer, 1, status), STATUS_INVALID_HANDLE);
}

TEST_F(ZwFileTest, WritesLandInTheHostFileAndSizeIsReported) {
    HANDLE handle = nullptr;
    ASSERT_EQ(Create(u"\\SystemRoot\\new.ini", handle, FILE_OVERWRITE_IF, GENERIC_READ | GENERIC_WRITE),
              STATUS_SUCCESS);
    IO_STATUS_BLOCK status{};
    char text[] = "abcdef";
    LARGE_INTEGER at;
    at.QuadPart = 0;
    ASSERT_EQ(ZwWriteFile(handle, nullptr, nullptr, nullptr, &status, text, 6, &at, nullptr), STATUS_SUCCESS);
    EXPECT_EQ(status.Information, 6u);
    // Writes "ab" over the "cd" of "abcdef", giving "ababef" with the length unchanged.
    at.QuadPart = 2;
    ASSERT_EQ(ZwWriteFile(handle, nullptr, nullptr, nullptr, &status, text, 2, &at, nullptr), STATUS_SUCCESS);
    // A high part of -1 together with this low part is no real offset but asks to append, so the
    // "a" lands at offset 6.
    at.u.HighPart = -1;
    at.u.LowPart = FILE_WRITE_TO_END_OF_FILE;
    ASSERT_EQ(ZwWriteFile(handle, nullptr, nullptr, nullptr, &status, text, 1, &at, nullptr), STATUS_SUCCESS);
    // Read from the host while the handle is still open, so the writes must not wait for the close
    // to reach the file.
    EXPECT_EQ(Read(root_ / "Windows" / "new.ini"), "ababefa");

    FILE_STANDARD_INFORMATION standard{};
    ASSERT_EQ(ZwQueryInformationFile(handle, &status, &standard, sizeof(standard), FileStandardInformation),
              STATUS_SUCCESS);
    EXPECT_EQ(standard.EndOfFile.QuadPart, 7);
    // The 7 bytes are rounded up to one unit of 4096.
    EXPECT_EQ(standard.AllocationSize.QuadPart, 4096);
    EXPECT_EQ(standard.Directory, FALSE);
    EXPECT_EQ(status.Information, sizeof(standard));
    // A buffer one byte shorter than the structure is refused rather than filled in part.
    EXPECT_EQ(ZwQueryInformationFile(handle, &status, &standard, sizeof(standard) - 1, FileStandardInformation),
              STATUS_INFO_LENGTH_MISMATCH);
    EXPECT_EQ(ZwClose(handle), STATUS_SUCCESS);
}

TEST_F(ZwFileTest, InjectedReadFailuresHitExactly) {
    HANDLE ini = nullptr, data = nullptr;
    ASSERT_EQ(Create(u"\\SystemRoot\\orvantargb71.ini", ini), STATUS_SUCCESS);
    ASSERT_EQ(Create(u"\\??\\C:\\data\\x.bin", data), STATUS_SUCCESS);
    auto& files = machine_.Get<FileSystem>();
    // Reads are counted across all files: the first two, one of each file, pass, the third fails
    // and the fourth passes again.
    files.FailReads({.skip = 2, .count = 1, .status = STATUS_IO_DEVICE_ERROR});
    char byte = 0;
    IO_STATUS_BLOCK status{};
    EXPECT_EQ(ReadAt(ini, 0, &byte, 1, status), STATUS_SUCCESS);
    EXPECT_EQ(ReadAt(data, 0, &byte, 1, status), STATUS_SUCCESS);
    // Must come back as 0, which shows that an injected failure fills the status block like a real
    // one.
    status.Information = 77;
    EXPECT_EQ(ReadAt(ini, 1, &byte, 1, status), STATUS_IO_DEVICE_ERROR);
    EXPECT_EQ(status.Status, STATUS_IO_DEVICE_ERROR);
    EXPECT_EQ(status.Information, 0u);
    EXPECT_EQ(ReadAt(ini, 1, &byte, 1, status), STATUS_SUCCESS);
    // The file starts with "[VERSION]", so offset 1 holds the 'V'. The failure before it did no
    // lasting harm to the handle.
    EXPECT_EQ(byte, 'V');

    // Names one file by its kernel path, here in another case than when it was opened. It takes
    // effect on the handle already open, while the other file can still be read.
    ASSERT_EQ(files.FailReadsOf(u"\\SYSTEMROOT\\ORVANTARGB71.INI", STATUS_DEVICE_NOT_READY), STATUS_SUCCESS);
    EXPECT_EQ(ReadAt(ini, 0, &byte, 1, status), STATUS_DEVICE_NOT_READY);
    EXPECT_EQ(ReadAt(data, 0, &byte, 1, status), STATUS_SUCCESS);
    // Ends the failure for the named file, which would otherwise also hit the next read.
    files.ClearReadFailures();
    EXPECT_EQ(ReadAt(ini, 0, &byte, 1, status), STATUS_SUCCESS);
    EXPECT_EQ(ZwClose(ini), STATUS_SUCCESS);
    EXPECT_EQ(ZwClose(data), STATUS_SUCCESS);
}

// Uses no fixture because here the machine must have no root: SetRoot is never called, and the
// path, not merely the name, is reported as missing.
TEST(ZwFileWithoutRootTest, EveryPathIsMissing) {
    Machine machine;
    MachineScope scope(machine);
    UNICODE_STRING name;
    RtlInitUnicodeString(&name, u"\\SystemRoot\\a.ini");
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE, nullptr, nullptr);
    IO_STATUS_BLOCK status{};
    HANDLE handle = nullptr;
    EXPECT_EQ(ZwCreateFile(&handle, GENERIC_READ, &attributes, &status, nullptr, 0, FILE_SHARE_READ, FILE_OPEN,
                           FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0),
              STATUS_OBJECT_PATH_NOT_FOUND);
}

}  // namespace
}  // namespace kernel
