#include "platform/ui/file_api.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/kernel/file_system.h"
#include "platform/kernel/machine.h"
#include "platform/ui/find_file_api.h"

namespace {

namespace fs = std::filesystem;

class FileApiTest : public testing::Test {
protected:
    FileApiTest() : scope_(machine_) {
        const auto* test = testing::UnitTest::GetInstance()->current_test_info();
        base_ = fs::path(testing::TempDir()) / (std::string("file_api_") + test->name());
        fs::remove_all(base_);
        fs::create_directories(base_ / "root" / "C" / "data");
        Write(base_ / "root" / "C" / "data" / "old.xml", "old bytes");
        Write(base_ / "secret.txt", "outside");
        machine_.Get<kernel::FileSystem>().SetRoot(base_ / "root");
    }
    ~FileApiTest() override { fs::remove_all(base_); }

    static void Write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
    static std::string Read(const fs::path& path) {
        std::ifstream file(path, std::ios::binary);
        std::ostringstream text;
        text << file.rdbuf();
        return text.str();
    }
    fs::path Data() const { return base_ / "root" / "C" / "data"; }

    static HANDLE Open(LPCWSTR path, DWORD disposition, DWORD access = GENERIC_READ) {
        return CreateFileW(path, access, FILE_SHARE_READ, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    }

    kernel::Machine machine_;
    kernel::MachineScope scope_;
    fs::path base_;
};

struct CreateCase {
    const char* name;
    LPCWSTR path;
    DWORD disposition;
    DWORD access;
    bool opens;
    DWORD lastError;
};
const CreateCase kCreateCases[] = {
    {"existing file opens", u"C:\\data\\old.xml", OPEN_EXISTING, GENERIC_READ, true, ERROR_SUCCESS},
    {"drive letter in lower case, forward slashes", u"c:/data/old.xml", OPEN_EXISTING, GENERIC_READ, true,
     ERROR_SUCCESS},
    {"names without case", u"C:\\DATA\\OLD.XML", OPEN_EXISTING, GENERIC_READ, true, ERROR_SUCCESS},
    {"a run of separators is one", u"C:\\data\\\\old.xml", OPEN_EXISTING, GENERIC_READ, true, ERROR_SUCCESS},
    {"mixed separators in a run", u"C:\\/data/\\old.xml", OPEN_EXISTING, GENERIC_READ, true, ERROR_SUCCESS},
    {"missing file", u"C:\\data\\none.xml", OPEN_EXISTING, GENERIC_READ, false, ERROR_FILE_NOT_FOUND},
    {"missing folder", u"C:\\nowhere\\none.xml", CREATE_ALWAYS, GENERIC_WRITE, false, ERROR_PATH_NOT_FOUND},
    {"create always over a file", u"C:\\data\\old.xml", CREATE_ALWAYS, GENERIC_WRITE, true, ERROR_ALREADY_EXISTS},
    {"create always, new file", u"C:\\data\\new.xml", CREATE_ALWAYS, GENERIC_WRITE, true, ERROR_SUCCESS},
    {"open always over a file", u"C:\\data\\old.xml", OPEN_ALWAYS, GENERIC_READ, true, ERROR_ALREADY_EXISTS},
    {"create new over a file", u"C:\\data\\old.xml", CREATE_NEW, GENERIC_WRITE, false, ERROR_FILE_EXISTS},
    {"truncate without write access", u"C:\\data\\old.xml", TRUNCATE_EXISTING, GENERIC_READ, false,
     ERROR_INVALID_PARAMETER},
    {"a folder", u"C:\\data", OPEN_EXISTING, GENERIC_READ, false, ERROR_ACCESS_DENIED},
    {"relative path", u"data\\old.xml", OPEN_EXISTING, GENERIC_READ, false, ERROR_PATH_NOT_FOUND},
    {"another drive", u"D:\\data\\old.xml", OPEN_EXISTING, GENERIC_READ, false, ERROR_PATH_NOT_FOUND},
    {"up and out of the root", u"C:\\..\\..\\secret.txt", OPEN_EXISTING, GENERIC_READ, false, ERROR_INVALID_NAME},
    {"bad disposition", u"C:\\data\\old.xml", 9, GENERIC_READ, false, ERROR_INVALID_PARAMETER},
};

TEST_F(FileApiTest, CreateFileRows) {
    for (const CreateCase& row : kCreateCases) {
        SCOPED_TRACE(row.name);
        SetLastError(12345);
        HANDLE file = Open(row.path, row.disposition, row.access);
        EXPECT_EQ(file != INVALID_HANDLE_VALUE, row.opens);
        EXPECT_EQ(GetLastError(), row.lastError);
        if (file != INVALID_HANDLE_VALUE) {
            EXPECT_TRUE(CloseHandle(file));
        }
    }
    EXPECT_EQ(Read(Data() / "old.xml"), "");  // CREATE_ALWAYS truncated it
}

// A path past MAX_PATH, and a name Windows would hold but the host cannot
// (87 units of three UTF-8 bytes each are 261 bytes), are too long before
// anything is made; 85 such units (255 bytes) still make a file.
TEST_F(FileApiTest, NamesTooLongAreRefusedBeforeAnythingIsMade) {
    struct Row {
        const char* name;
        std::u16string path;
        bool opens;
    };
    const Row rows[] = {
        {"a path past MAX_PATH", std::u16string(u"C:\\data\\").append(MAX_PATH, u'a'), false},
        {"a name the host cannot hold", std::u16string(u"C:\\data\\").append(87, u'\uA1A1'), false},
        {"a folder the host cannot hold", std::u16string(u"C:\\data\\").append(87, u'\uA1A1') + u"\\x.xml", false},
        {"the longest name the host holds", std::u16string(u"C:\\data\\").append(85, u'\uA1A1'), true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SetLastError(12345);
        HANDLE file = Open(row.path.c_str(), CREATE_ALWAYS, GENERIC_WRITE);
        EXPECT_EQ(file != INVALID_HANDLE_VALUE, row.opens);
        if (file != INVALID_HANDLE_VALUE) {
            EXPECT_TRUE(CloseHandle(file));
        } else {
            EXPECT_EQ(GetLastError(), ERROR_FILENAME_EXCED_RANGE);
        }
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(Data()), fs::directory_iterator()), 2);
}

TEST_F(FileApiTest, ReadSizeAndEndOfFile) {
    HANDLE file = Open(u"C:\\data\\old.xml", OPEN_EXISTING);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    LARGE_INTEGER size{};
    ASSERT_TRUE(GetFileSizeEx(file, &size));
    EXPECT_EQ(size.QuadPart, 9);
    DWORD high = 77;
    EXPECT_EQ(GetFileSize(file, &high), 9u);
    EXPECT_EQ(high, 0u);
    char buffer[16] = {};
    DWORD read = 0;
    ASSERT_TRUE(ReadFile(file, buffer, 4, &read, nullptr));
    EXPECT_EQ(std::string(buffer, read), "old ");
    ASSERT_TRUE(ReadFile(file, buffer, sizeof(buffer), &read, nullptr));
    EXPECT_EQ(std::string(buffer, read), "bytes");
    ASSERT_TRUE(ReadFile(file, buffer, sizeof(buffer), &read, nullptr));  // at the end: TRUE, nothing
    EXPECT_EQ(read, 0u);
    // A read-only handle cannot write.
    DWORD written = 5;
    EXPECT_FALSE(WriteFile(file, "x", 1, &written, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(written, 0u);
    EXPECT_TRUE(CloseHandle(file));
    EXPECT_FALSE(ReadFile(file, buffer, 1, &read, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(GetFileSize(file, nullptr), INVALID_FILE_SIZE);
}

TEST_F(FileApiTest, WritesAppendAndInjectedFailuresWriteNothing) {
    HANDLE file = Open(u"C:\\data\\new.xml", CREATE_ALWAYS, GENERIC_WRITE);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(file, "abc", 3, &written, nullptr));
    EXPECT_EQ(written, 3u);
    machine_.Get<ui::FileFaults>().FailWrites({.skip = 0, .count = 1, .status = STATUS_INSUFFICIENT_RESOURCES});
    EXPECT_FALSE(WriteFile(file, "def", 3, &written, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_NO_SYSTEM_RESOURCES);
    EXPECT_EQ(written, 0u);
    ASSERT_TRUE(WriteFile(file, "ghi", 3, &written, nullptr));
    EXPECT_TRUE(CloseHandle(file));
    EXPECT_EQ(Read(Data() / "new.xml"), "abcghi");
}

TEST_F(FileApiTest, MoveReplacesOnlyWhenAsked) {
    Write(Data() / "new.xml", "new bytes");
    EXPECT_FALSE(MoveFileExW(u"C:\\data\\new.xml", u"C:\\data\\old.xml", 0));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    machine_.Get<ui::FileFaults>().FailMoves({.skip = 0, .count = 1, .status = STATUS_ACCESS_DENIED});
    EXPECT_FALSE(MoveFileExW(u"C:\\data\\new.xml", u"C:\\data\\old.xml", MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(Read(Data() / "old.xml"), "old bytes");
    EXPECT_TRUE(MoveFileExW(u"C:\\data\\new.xml", u"C:\\data\\old.xml", MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(Read(Data() / "old.xml"), "new bytes");
    EXPECT_FALSE(fs::exists(Data() / "new.xml"));
    EXPECT_FALSE(MoveFileExW(u"C:\\data\\new.xml", u"C:\\data\\old.xml", MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    fs::create_directories(Data() / "folder");
    EXPECT_FALSE(MoveFileExW(u"C:\\data\\old.xml", u"C:\\data\\folder", MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(MoveFileExW(u"C:\\data\\old.xml", u"C:\\..\\secret.txt", MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(Read(base_ / "secret.txt"), "outside");
}

struct AttributeReadCase {
    const char* name;
    LPCWSTR path;
    DWORD attributes;
    DWORD lastError;  // when INVALID_FILE_ATTRIBUTES
};

TEST_F(FileApiTest, AttributesOfFilesFoldersAndMissingNames) {
    const AttributeReadCase rows[] = {
        {"a plain file", u"C:\\data\\old.xml", FILE_ATTRIBUTE_NORMAL, 0},
        {"names without case", u"C:\\DATA\\OLD.XML", FILE_ATTRIBUTE_NORMAL, 0},
        {"a folder", u"C:\\data", FILE_ATTRIBUTE_DIRECTORY, 0},
        {"a missing file", u"C:\\data\\none.xml", INVALID_FILE_ATTRIBUTES, ERROR_FILE_NOT_FOUND},
        {"a missing folder", u"C:\\nowhere\\none.xml", INVALID_FILE_ATTRIBUTES, ERROR_PATH_NOT_FOUND},
        {"up and out of the root", u"C:\\..\\..\\secret.txt", INVALID_FILE_ATTRIBUTES, ERROR_INVALID_NAME},
        {"no name", nullptr, INVALID_FILE_ATTRIBUTES, ERROR_PATH_NOT_FOUND},
    };
    for (const AttributeReadCase& row : rows) {
        SCOPED_TRACE(row.name);
        SetLastError(12345);
        EXPECT_EQ(GetFileAttributesW(row.path), row.attributes);
        if (row.attributes == INVALID_FILE_ATTRIBUTES) {
            EXPECT_EQ(GetLastError(), row.lastError);
        }
    }
    EXPECT_FALSE(SetFileAttributesW(u"C:\\data\\none.xml", FILE_ATTRIBUTE_HIDDEN));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // What the machine cannot enforce is refused and changes nothing.
    EXPECT_FALSE(SetFileAttributesW(u"C:\\data\\old.xml", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
    EXPECT_EQ(GetFileAttributesW(u"C:\\data\\old.xml"), FILE_ATTRIBUTE_NORMAL);
    // A folder keeps its own bits beside the directory bit.
    EXPECT_TRUE(SetFileAttributesW(u"C:\\data", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_DIRECTORY));
    EXPECT_EQ(GetFileAttributesW(u"C:\\data"), FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN);
}

TEST_F(FileApiTest, AHiddenFileIsListedKeptFromCreateAlwaysAndLosesTheBitToWhatReplacesIt) {
    const LPCWSTR old = u"C:\\data\\old.xml";
    ASSERT_TRUE(SetFileAttributesW(old, FILE_ATTRIBUTE_HIDDEN));
    EXPECT_EQ(GetFileAttributesW(u"c:/DATA/Old.xml"), FILE_ATTRIBUTE_HIDDEN) << "one file, however it is spelt";
    // A listing shows it, with its attributes.
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileW(u"C:\\data\\*.xml", &found);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    EXPECT_EQ(std::u16string(found.cFileName), u"old.xml");
    EXPECT_EQ(found.dwFileAttributes, FILE_ATTRIBUTE_HIDDEN);
    FindClose(search);

    // CREATE_ALWAYS must ask for the hidden bit again, as on Windows.
    EXPECT_EQ(Open(old, CREATE_ALWAYS, GENERIC_WRITE), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(Read(Data() / "old.xml"), "old bytes");
    HANDLE again = CreateFileW(old, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_HIDDEN, nullptr);
    ASSERT_NE(again, INVALID_HANDLE_VALUE);
    CloseHandle(again);
    EXPECT_EQ(GetFileAttributesW(old), FILE_ATTRIBUTE_HIDDEN);
    HANDLE opened = Open(old, OPEN_EXISTING);
    ASSERT_NE(opened, INVALID_HANDLE_VALUE) << "opening leaves the attributes alone";
    CloseHandle(opened);
    EXPECT_EQ(GetFileAttributesW(old), FILE_ATTRIBUTE_HIDDEN);

    // A file renamed over it brings its own attributes (none); a renamed
    // hidden file stays hidden under its new name.
    Write(Data() / "new.tmp", "new bytes");
    ASSERT_TRUE(MoveFileExW(u"C:\\data\\new.tmp", old, MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(GetFileAttributesW(old), FILE_ATTRIBUTE_NORMAL);
    ASSERT_TRUE(SetFileAttributesW(old, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
    ASSERT_TRUE(MoveFileExW(old, u"C:\\data\\kept.xml", 0));
    EXPECT_EQ(GetFileAttributesW(u"C:\\data\\kept.xml"), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);

    // A deleted file's bits do not pass to a new file of the name; a new
    // file takes the bits it was made with; NORMAL clears them.
    ASSERT_TRUE(DeleteFileW(u"C:\\data\\kept.xml"));
    HANDLE plain = Open(u"C:\\data\\kept.xml", CREATE_NEW, GENERIC_WRITE);
    ASSERT_NE(plain, INVALID_HANDLE_VALUE);
    CloseHandle(plain);
    EXPECT_EQ(GetFileAttributesW(u"C:\\data\\kept.xml"), FILE_ATTRIBUTE_NORMAL);
    HANDLE hidden = CreateFileW(u"C:\\data\\made.xml", GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr);
    ASSERT_NE(hidden, INVALID_HANDLE_VALUE);
    CloseHandle(hidden);
    EXPECT_EQ(GetFileAttributesW(u"C:\\data\\made.xml"), FILE_ATTRIBUTE_HIDDEN);
    ASSERT_TRUE(SetFileAttributesW(u"C:\\data\\made.xml", FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(GetFileAttributesW(u"C:\\data\\made.xml"), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(FileApiTest, DeleteFilesOnly) {
    EXPECT_TRUE(DeleteFileW(u"C:\\data\\old.xml"));
    EXPECT_FALSE(fs::exists(Data() / "old.xml"));
    EXPECT_FALSE(DeleteFileW(u"C:\\data\\old.xml"));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(DeleteFileW(u"C:\\data"));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(fs::is_directory(Data()));
}

// A refused delete (a scanner holding the file) leaves the file; the
// counter skips calls that fail on their own, and a name without a file
// takes no count.
TEST_F(FileApiTest, InjectedDeleteFailuresKeepTheFile) {
    Write(Data() / "second.xml", "second");
    auto& faults = machine_.Get<ui::FileFaults>();
    faults.FailDeletes({.skip = 1, .count = 1, .status = STATUS_SHARING_VIOLATION});
    EXPECT_FALSE(DeleteFileW(u"C:\\data\\none.xml"));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(DeleteFileW(u"C:\\data\\second.xml"));
    EXPECT_FALSE(DeleteFileW(u"C:\\data\\old.xml"));
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    EXPECT_EQ(Read(Data() / "old.xml"), "old bytes");
    faults.FailDeletes({.skip = 0, .count = 1, .status = STATUS_ACCESS_DENIED});
    EXPECT_FALSE(DeleteFileW(u"C:\\data\\old.xml"));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    faults.FailDeletes({.skip = 0, .count = 1, .status = STATUS_ACCESS_DENIED});
    faults.Clear();
    EXPECT_TRUE(DeleteFileW(u"C:\\data\\old.xml"));
    EXPECT_FALSE(fs::exists(Data() / "old.xml"));
}

TEST_F(FileApiTest, TempFileNamesAreNewAndCreated) {
    WCHAR first[MAX_PATH] = {};
    WCHAR second[MAX_PATH] = {};
    const UINT one = GetTempFileNameW(u"C:\\data", u"orvx", 0, first);
    const UINT two = GetTempFileNameW(u"C:\\data\\", u"orv", 0, second);
    ASSERT_NE(one, 0u);
    ASSERT_NE(two, 0u);
    EXPECT_NE(one, two);
    EXPECT_EQ(std::u16string(first).substr(0, 11), u"C:\\data\\orv");
    EXPECT_EQ(std::u16string(first).substr(std::u16string(first).size() - 4), u".TMP");
    EXPECT_NE(std::u16string(first), std::u16string(second));
    HANDLE file = Open(first, OPEN_EXISTING);  // created, empty
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetFileSize(file, nullptr), 0u);
    CloseHandle(file);
    // With a number of its own, the name is only formed.
    EXPECT_EQ(GetTempFileNameW(u"C:\\data", u"ab", 0x1A2B, first), 0x1A2Bu);
    EXPECT_EQ(std::u16string(first), u"C:\\data\\ab1A2B.TMP");
    EXPECT_FALSE(fs::exists(Data() / "ab1A2B.TMP"));
    EXPECT_EQ(GetTempFileNameW(u"C:\\nowhere", u"orv", 0, first), 0u);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

}  // namespace

namespace {

TEST_F(FileApiTest, CreateDirectoryRows) {
    Write(Data() / "file", "x");
    struct Row {
        const char16_t* path;
        BOOL result;
        DWORD error;
    };
    const Row rows[] = {
        {u"C:\\data\\new", TRUE, 0},
        {u"C:\\data\\new", FALSE, ERROR_ALREADY_EXISTS},
        {u"C:/data/slash/", TRUE, 0},
        {u"C:\\data\\file", FALSE, ERROR_ALREADY_EXISTS},
        {u"C:\\data\\missing\\deeper", FALSE, ERROR_PATH_NOT_FOUND},
        {u"C:\\data\\file\\under", FALSE, ERROR_PATH_NOT_FOUND},
        {u"relative", FALSE, ERROR_PATH_NOT_FOUND},
    };
    for (const Row& row : rows) {
        SetLastError(0);
        EXPECT_EQ(CreateDirectoryW(row.path, nullptr), row.result) << fs::path(std::u16string(row.path));
        if (!row.result) {
            EXPECT_EQ(GetLastError(), row.error) << fs::path(std::u16string(row.path));
        }
    }
    EXPECT_TRUE(fs::is_directory(Data() / "new"));
    EXPECT_TRUE(fs::is_directory(Data() / "slash"));
    EXPECT_FALSE(fs::exists(Data() / "missing"));
}

}  // namespace
