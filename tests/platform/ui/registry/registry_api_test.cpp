/*
 * Checks that the Win32 registry calls see what the kernel layer stored. The fixture writes one
 * string value under the machine hive inside its own machine's scope; the first test opens that
 * key through HKEY_LOCAL_MACHINE, queries the value by size and by content, and closes the handle.
 * The second test covers the refusals.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/kernel/machine.h"
#include "platform/kernel/rtl_string.h"
#include "platform/kernel/zw_registry.h"
#include "platform/ui/registry_api.h"
#include "platform/kernel/registry_text.h"

namespace {

class RegistryApiTest : public ::testing::Test {
protected:
    RegistryApiTest() : scope_(machine_) {
        EXPECT_TRUE(kernel::WriteRegistryText(u"\\Registry\\Machine\\Software\\Vendor", u"Face", u"Verdana"));
    }
    kernel::Machine machine_;
    kernel::MachineScope scope_;
};

TEST_F(RegistryApiTest, OpensAMachineKeyAndReadsAValueWithTheSizeProtocol) {
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Vendor", 0, KEY_READ, &key), ERROR_SUCCESS);
    DWORD type = 0;
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExW(key, u"Face", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    // Sizes are in bytes and count the terminating null: (7 letters + 1) * 2 = 16.
    EXPECT_EQ(size, 16u);
    BYTE small[4] = {};
    DWORD smallSize = sizeof(small);
    EXPECT_EQ(RegQueryValueExW(key, u"Face", nullptr, &type, small, &smallSize), ERROR_MORE_DATA);
    // The call replaces the 4 passed in with the size needed, so a caller can allocate and ask
    // again.
    EXPECT_EQ(smallSize, 16u);
    char16_t face[8] = {};
    DWORD faceSize = sizeof(face);
    EXPECT_EQ(RegQueryValueExW(key, u"Face", nullptr, &type, reinterpret_cast<BYTE*>(face), &faceSize), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(face), u"Verdana");
    EXPECT_EQ(RegQueryValueExW(key, u"Missing", nullptr, &type, nullptr, &size), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

TEST_F(RegistryApiTest, AMissingKeyIsNotFoundAndBadHandlesAreRefused) {
    // Starts non-null so that the check below proves the failed open cleared it.
    HKEY key = reinterpret_cast<HKEY>(1);
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Nobody", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(key, nullptr);
    EXPECT_EQ(RegCloseKey(nullptr), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software", 0, KEY_READ, nullptr), ERROR_INVALID_PARAMETER);
}

}  // namespace
