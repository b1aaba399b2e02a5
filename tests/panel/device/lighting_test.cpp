/*
 * Exercises the driver's LED calls and checks them from three sides: the record GetLedState
 * answers from, the state the hooked library took, and the text of setting.ini. A test first
 * writes the settings file if it needs one, then starts a driver, makes its calls and compares.
 * Record and device are compared separately because a call can change one without the other. Tests
 * that need a second driver release the first and drop the hooks before starting again.
 */
#include "platform/ui/file_api.h"
#include "tests/panel/device/device_fixture.h"

namespace panel::testing {
namespace {

using outside::testing::CountLines;

const std::string kSettings = std::string(kAppDataHost) + "setting.ini";

class LightingTest : public DeviceFixture {
protected:
    CDriverInstance& Driver() { return Start(TwoEndpointModel()); }
    // Asks the library's test hook what the device last took; GetLedState gives the driver's own
    // record, which may differ.
    KvhidLedState Device() {
        KvhidLedState state{};
        KvhidHook<PFN_KvhidTestLedState>("KvhidTestLedState")(&state);
        return state;
    }
};

TEST_F(LightingTest, TheDefaultsComeOnlyWithTheLibrary) {
    CDriverInstance& driver = Driver();
    LONG status = 0, mode = 0, interval = 0;
    DWORD colour = 0;
    driver.GetLedState(&status, &mode, &interval, &colour);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(mode, 1);
    EXPECT_EQ(interval, 50);
    EXPECT_EQ(colour, 16711680u);
}

struct LoadCase {
    const char* name;
    std::string section;
    LONG status, mode, interval;
    // The first entry of each table packed with red in the lowest byte, then green, then blue.
    DWORD colour;
};

TEST_F(LightingTest, LoadingCorrectsWhatTheFileHolds) {
    // Each bad value has its own correction: status 7 becomes 2, mode 9 becomes 0, and intervals 5
    // and 500 are pulled to 10 and 100. A table that is absent can keep its default, so red 0a
    // gives 16711680 + 10. In the last row green starts with 0c and blue has no earlier pair to
    // repeat, so it counts as 0 and the colour is 0x0C00.
    const LoadCase kRows[] = {
        {"in range", "LED_Status=1\r\nLED_Mode=3\r\nLED_Millisecond=70\r\n", 1, 3, 70, 16711680},
        {"out of range", "LED_Status=7\r\nLED_Mode=9\r\nLED_Millisecond=5\r\n", 2, 0, 10, 16711680},
        {"too slow", "LED_Millisecond=500\r\nLED_Status=x\r\n", 1, 1, 100, 16711680},
        {"two red pairs", "LED_TableRed=0a0b\r\n", 1, 1, 50, 16711690},
        {"a bad pair repeats the one before", "LED_TableGreen=0cZZ\r\nLED_TableBlue=ZZ\r\n", 1, 1, 50, 0x0C00},
    };
    for (const LoadCase& row : kRows) {
        root_.WriteFile(kSettings, "[LED_Configuration]\r\n" + row.section);
        CDriverInstance& driver = Driver();
        EXPECT_EQ(driver.LoadLedSettings(FALSE), 0);
        LONG status = 0, mode = 0, interval = 0;
        DWORD colour = 0;
        driver.GetLedState(&status, &mode, &interval, &colour);
        EXPECT_EQ(status, row.status) << row.name;
        EXPECT_EQ(mode, row.mode) << row.name;
        EXPECT_EQ(interval, row.interval) << row.name;
        EXPECT_EQ(colour, row.colour) << row.name;
        // The next row writes another file and needs a driver that carries nothing over from this
        // one.
        ReleaseDriver();
        DropHooks();
    }
}

TEST_F(LightingTest, WithoutAllThreeTablesTheBuiltInRainbowIsApplied) {
    // The blue table is left out, so the ff entries must not show: red[0] is 200 and not 255. The
    // size 500 is cut to 128.
    root_.WriteFile(kSettings, "[LED_Configuration]\r\nLED_ArrarySize=500\r\nLED_TableRed=ff\r\nLED_TableGreen=ff\r\n");
    CDriverInstance& driver = Driver();
    driver.StartHidDevice([](ButtonDescription*) {}, nullptr);
    const KvhidLedState device = Device();
    EXPECT_EQ(device.arraySize, 128);
    EXPECT_EQ(device.status, 1);
    EXPECT_EQ(device.red[0], 200);
    EXPECT_EQ(device.green[0], 10);
    EXPECT_EQ(device.blue[0], 0);
    EXPECT_EQ(device.red[21], 190);
    EXPECT_EQ(device.blue[127], 0);
}

TEST_F(LightingTest, TheSettersCheckBeforeTheyCallAndStoreWhatTheyShould) {
    CDriverInstance& driver = Driver();
    const BYTE colours[128] = {};
    // Emptied here so that the empty log below proves the five refused calls stopped before the
    // library.
    KvhidHook<PFN_KvhidTestClearLog>("KvhidTestClearLog")();
    EXPECT_EQ(driver.SetLedColorArray(64, colours, colours, colours, TRUE), -2);
    EXPECT_EQ(driver.SetLedColorArray(128, colours, nullptr, colours, TRUE), -3);
    EXPECT_EQ(driver.SetLedConfiguration(4, 10, 10), -2);
    EXPECT_EQ(driver.SetLedConfiguration(1, 0, 10), -3);
    EXPECT_EQ(driver.SetLedConfiguration(1, 10, -1), -4);
    EXPECT_EQ(KvhidLog(), "");
    // A fresh driver answers status 1; after this call the device has 1 while the record reads 2.
    EXPECT_EQ(driver.SetLedStatus(1, FALSE), 0);
    EXPECT_EQ(Device().status, 1);
    LONG status = 0;
    driver.GetLedState(&status, nullptr, nullptr, nullptr);
    EXPECT_EQ(status, 2);
    EXPECT_EQ(driver.SetLedConfiguration(3, 2, 30), 0);
    LONG mode = 0, interval = 0;
    driver.GetLedState(nullptr, &mode, &interval, nullptr);
    EXPECT_EQ(mode, 3);
    EXPECT_EQ(interval, 50) << "mode 3 keeps the stored interval";
    // Sent without keeping: the device takes it, the record stays lit.
    EXPECT_EQ(driver.SetLedConfiguration(2, 128, 70), 0);
    EXPECT_EQ(driver.SetLedConfiguration(0, 64, 0, FALSE), 0);
    EXPECT_EQ(Device().mode, 0);
    EXPECT_EQ(Device().arraySize, 64);
    EXPECT_EQ(Device().intervalMs, 0);
    driver.GetLedState(nullptr, &mode, &interval, nullptr);
    EXPECT_EQ(mode, 2);
    EXPECT_EQ(interval, 70);
    EXPECT_EQ(driver.SetLedColorArray(128, colours, colours, colours, FALSE), 0) << "the kept size is still 128";
}

TEST_F(LightingTest, SavingWritesTheExactSection) {
    root_.WriteFile(kSettings, "[Setting]\r\nSkin=Lumivane\r\n");
    CDriverInstance& driver = Driver();
    // The interval 5 is raised to 10, which is what the file must show.
    EXPECT_EQ(driver.SetLedConfiguration(1, 2, 5), 0);
    // Each entry is saved as two lower-case hex digits, so 16 and 15 become 100f.
    const BYTE red[2] = {0xAB, 0x01}, green[2] = {0, 255}, blue[2] = {16, 15};
    EXPECT_EQ(driver.SetLedColorArray(2, red, green, blue, TRUE), 0);
    EXPECT_EQ(driver.SaveLedSettings(), 0);
    EXPECT_EQ(root_.ReadFile(kSettings),
              "[Setting]\r\nSkin=Lumivane\r\n[LED_Configuration]\r\nLED_Status=1\r\nLED_Mode=1\r\n"
              "LED_ArrarySize=2\r\nLED_Millisecond=10\r\nLED_TableRed=ab01\r\nLED_TableGreen=00ff\r\n"
              "LED_TableBlue=100f\r\n");
    ReleaseDriver();
    DropHooks();
    // A new driver can know these values only from the file: blue 0x10, green 0x00 and red 0xAB
    // make 0x1000AB.
    CDriverInstance& again = Driver();
    again.LoadLedSettings(FALSE);
    LONG interval = 0;
    DWORD colour = 0;
    again.GetLedState(nullptr, nullptr, &interval, &colour);
    EXPECT_EQ(interval, 10);
    EXPECT_EQ(colour, 0x1000ABu);
}

TEST_F(LightingTest, AFailedSaveSaysSo) {
    CDriverInstance& driver = Driver();
    // The high count keeps a repeated move from succeeding and hiding the failure.
    root_.Machine().Get<ui::FileFaults>().FailMoves({.count = 100, .status = STATUS_SHARING_VIOLATION});
    EXPECT_EQ(driver.SaveLedSettings(), -1);
}

TEST_F(LightingTest, WithoutTheLibraryTheStateStaysZeroAndTheFileIsStillRead) {
    // Installed by hand because Driver() would start the ordinary model, which has the library.
    Install(TwoEndpointModel(), outside::testing::Lighting::Missing);
    root_.WriteFile(kSettings, "[LED_Configuration]\r\nLED_Mode=2\r\n");
    CDriverInstance& driver = MakeDriver();
    LONG supported = 0;
    EXPECT_EQ(driver.GetLedSupport(&supported), -1);
    EXPECT_EQ(driver.SetLedStatus(1, TRUE), -1);
    EXPECT_EQ(driver.LoadLedSettings(TRUE), 0);
    LONG mode = 0;
    driver.GetLedState(nullptr, &mode, nullptr, nullptr);
    EXPECT_EQ(mode, 2);
}

}  // namespace
}  // namespace panel::testing
