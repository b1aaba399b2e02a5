// The speaker volume page over the real device road: the channel groups
// laid out by the channel count (counts the page cannot show keep the
// last), the master by slider and by text, a channel move that writes the
// master back only when it was read, mute, the output jack and the change
// test on the page's own endpoint.
#include <gtest/gtest.h>

#include <algorithm>

#include "panel/handlers/endpoint/speaker_vol_handler.h"
#include "platform/base/text_conversion.h"
#include "tests/panel/handlers/endpoint/volume_page_fixture.h"

namespace volume_test {
namespace {

class SpeakerVolumePageTest : public VolumePageTest {
protected:
    CSpeakerVolHandler* Open(const VolumeModelOptions& options = {}) {
        if (driver_ == nullptr && StartDevice(VolumeDeviceModel(options)) == nullptr) return nullptr;
        return dynamic_cast<CSpeakerVolHandler*>(OpenPage("SpeakerVol", SpeakerPageMarkup()));
    }
    // The groups' visibility and left edges, "F80 R- C- S-" (hidden: "-").
    std::string Groups() {
        std::string text;
        for (const char16_t* group : {u"FrontChannels", u"RearChannels", u"CWChannels", u"SideChannels"}) {
            if (!text.empty()) text += " ";
            text += static_cast<char>(group[0]);
            text += Shown(group) ? std::to_string(RectOf(group).left) : "-";
        }
        return text;
    }
};

TEST_F(SpeakerVolumePageTest, TheChannelCountCentresItsGroupsAndACountThePageCannotShowKeepsTheLast) {
    CSpeakerVolHandler* page = Open();
    ASSERT_NE(page, nullptr);
    // Groups 120 apart from 80: the shift is (440 - 200) / 2.
    EXPECT_EQ(page->GetGroupShift(), 120);
    const struct {
        const char* count;  // null: the read fails
        int channels;
        const char* groups;
    } rows[] = {
        {"8", 8, "F80 R200 C320 S440"},
        {"2", 2, "F260 R- C- S-"},
        {"2", 2, "F260 R- C- S-"},  // twice: no shift added up
        {"4", 4, "F200 R320 C- S-"},
        {"6", 6, "F140 R260 C380 S-"},
        {"16", 6, "F140 R260 C380 S-"},
        {"65535", 6, "F140 R260 C380 S-"},  // -1 in 16 bits
        {nullptr, 6, "F140 R260 C380 S-"},
        // A count the table lacks: the front group where the markup put
        // it, the others as they were.
        {"5", 5, "F80 R260 C380 S-"},
        {"0", 0, "F80 R260 C380 S-"},
        {"8", 8, "F80 R200 C320 S440"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.count != nullptr ? row.count : "failed read");
        if (row.count != nullptr)
            SetDeviceValue(kVolSpeaker, u"DevChannelNumControl", base::Utf8ToUtf16(row.count).c_str());
        else
            FailProperty(u"DevChannelNumControl", 1, 0, 1);
        page->RefreshPage();
        EXPECT_EQ(page->GetChannelCount(), row.channels);
        EXPECT_EQ(Groups(), row.groups);
    }
}

TEST_F(SpeakerVolumePageTest, OnlyTheLinksOfShownPairsAreRefreshedAndOnlyWhenMuteOrMasterWasShown) {
    CSpeakerVolHandler* page = Open({.speakerChannels = 2});
    ASSERT_NE(page, nullptr);
    for (const char16_t* link : {u"FrontBalance", u"RearBalance"}) EXPECT_EQ(Checked(link), link[0] == u'F');
    driver_->SelectEndpoint(u"SpeakerVol");
    const LONG off = 0;
    driver_->SetProperty(u"__FrontBalance", &off, 0, 4, nullptr, 0, 0);
    FailProperty(u"MuteControl", 1, 0, 1);
    FailProperty(u"VolumeScalarControl", 1, 0, 1);
    page->RefreshPage();
    EXPECT_TRUE(Checked(u"FrontBalance"));  // neither mute nor master shown
    page->RefreshPage();
    EXPECT_FALSE(Checked(u"FrontBalance"));
}

TEST_F(SpeakerVolumePageTest, TheMasterMovesEveryShownChannelAndAChannelMoveWritesBackOnlyAReadMaster) {
    CSpeakerVolHandler* page = Open();
    ASSERT_NE(page, nullptr);
    ClearDeviceLog();
    log_.clear();
    SetLevel(kVolSpeaker, "VolumeScalarControl", 5, "0.1");
    EXPECT_EQ(page->ValueChanged(u"MasterVol", 75.0f, FALSE), TRUE);
    EXPECT_EQ(Level(kVolSpeaker, "VolumeScalarControl", -1), "0.75");
    EXPECT_EQ(BoxText(u"MasterdB"), u"-15.00");
    // The device carries its channels with the master (0.1 up by 0.25, as
    // the master went from 0.5): every channel is read again.
    EXPECT_FLOAT_EQ(SliderPos(u"CWRight"), 35.0f);
    EXPECT_EQ(BoxText(u"WdB"), u"-39.00");
    EXPECT_EQ(WritesOf("VolumeScalarControl"), 1u);
    EXPECT_EQ(std::count(log_.begin(), log_.end(), "SyncSpeakerVolumeSlider"), 1);
    // A channel moved (its linked peer with it): the master read back and
    // written unchanged.
    ClearDeviceLog();
    page->ValueChanged(u"FrontLeft", 20.0f, FALSE);
    EXPECT_EQ(WritesOf("VolumeScalarControl"), 3u);
    EXPECT_EQ(Level(kVolSpeaker, "VolumeScalarControl", -1), "0.75");
    // The master unreadable after the move: nothing written for it.
    ClearDeviceLog();
    FailProperty(u"VolumeScalarControl", 1, 2, 1);  // after the channel's and its peer's old levels
    page->ValueChanged(u"FrontLeft", 30.0f, FALSE);
    EXPECT_EQ(WritesOf("VolumeScalarControl"), 2u);
    EXPECT_EQ(Level(kVolSpeaker, "VolumeScalarControl", -1), "0.75");
    EXPECT_EQ(Level(kVolSpeaker, "VolumeScalarControl", 0), "0.3");
}

TEST_F(SpeakerVolumePageTest, ATypedMasterIsTakenOnlyAsANumberWithinTheLimits) {
    CSpeakerVolHandler* page = Open();
    ASSERT_NE(page, nullptr);
    app_->dictionary[u"ml_SpeakerVol_VoldB_Range_Error"] = u"{0:F2}/{1:F2}";
    const struct {
        const char16_t* text;
        bool taken;
        const char* master;
        const char16_t* shown;
    } rows[] = {
        {u"-12.5", true, "-12.5", u"-12.50"}, {u"nan", false, "-12.5", u"-12.50"},
        {u"inf", false, "-12.5", u"-12.50"},  {u"1e3", false, "-12.5", u"-12.50"},  // 1 > 0
        {u"-", false, "-12.5", u"-12.50"},    {u".", false, "-12.5", u"-12.50"},
        {u"5-", false, "-12.5", u"-12.50"},   {u"1..2", false, "-12.5", u"-12.50"},
        {u"-60", true, "-60", u"-60.00"},     {u"-0", true, "0", u"0.00"},
        {u"", true, "0", u"0.00"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(shell_test::Narrow(row.text));
        ClearDeviceLog();
        app_->boxes.clear();
        EXPECT_EQ(page->Enter(u"MasterdB", row.text), row.taken ? TRUE : FALSE);
        EXPECT_EQ(Level(kVolSpeaker, "VolumeControl", -1), row.master);
        EXPECT_EQ(BoxText(u"MasterdB"), row.shown);
        EXPECT_EQ(WritesOf("VolumeControl"), row.taken ? 1u : 0u);
        EXPECT_EQ(app_->boxes.size(), row.taken ? 0u : 1u);
    }
    EXPECT_EQ(page->FocusLost(u"MasterdB", u"-7"), TRUE);
    EXPECT_EQ(BoxText(u"MasterdB"), u"0.00");
    // A channel box goes through the base, then shows the master.
    EXPECT_EQ(page->Enter(u"LFdB", u"-30"), TRUE);
    EXPECT_EQ(Level(kVolSpeaker, "VolumeControl", 0), "-30");
    EXPECT_EQ(page->Enter(u"LFdB", u"nan"), FALSE);
}

TEST_F(SpeakerVolumePageTest, MuteAndTheJackFollowTheDevice) {
    CSpeakerVolHandler* page = Open();
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(Checked(u"BtnDeviceSpecificControlHP"));
    // A mute that cannot be read mutes.
    FailProperty(u"MuteControl", 1, 0, 1);
    page->Click(u"BtnMute");
    EXPECT_EQ(DeviceValue(kVolSpeaker, u"MuteControl"), "1");
    page->Click(u"BtnMute");
    EXPECT_EQ(DeviceValue(kVolSpeaker, u"MuteControl"), "0");
    log_.clear();
    ASSERT_TRUE(ClickControl(u"BtnDeviceSpecificControlRCA"));
    EXPECT_EQ(DeviceValue(kVolSpeaker, u"DeviceSpecificControl@0"), "1");
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_EQ(Reports()[0].rfind("report DeviceSpecificControl 0", 0), 0u);
    // Refused: the radios show the jack the device kept.
    FailProperty(u"DeviceSpecificControl", 2, 0, 1);
    ASSERT_TRUE(ClickControl(u"BtnDeviceSpecificControlHP"));
    EXPECT_TRUE(Checked(u"BtnDeviceSpecificControlRCA"));
    EXPECT_FALSE(Checked(u"BtnDeviceSpecificControlHP"));
    // A jack value the page has no button for changes neither.
    SetLevel(kVolSpeaker, "DeviceSpecificControl", 0, "2");
    page->RefreshPage();
    EXPECT_TRUE(Checked(u"BtnDeviceSpecificControlRCA"));
}

TEST_F(SpeakerVolumePageTest, TheChangeTestReadsThePagesOwnEndpoint) {
    CSpeakerVolHandler* page = Open();
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(page->IsModified());
    const struct {
        const char* name;
        const char16_t* property;
        const char16_t* value;
        bool modified;
    } rows[] = {
        {"the channel count", u"DevChannelNumControl", u"6", true},
        {"mute", u"MuteControl", u"1", true},
        {"the master within 0.0009 dB", u"VolumeControl@-1", u"-29.9995", false},
        {"the master by 0.001 dB", u"VolumeControl@-1", u"-29.9985", true},
        {"the last shown channel", u"VolumeScalarControl@5", u"0.502", true},
        {"a channel the count hides", u"VolumeScalarControl@7", u"0.9", false},
        {"the jack", u"DeviceSpecificControl@0", u"1", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        SetDeviceValue(kVolSpeaker, row.property, row.value);
        EXPECT_EQ(page->IsModified(), row.modified);
        page->RefreshPage();
        EXPECT_FALSE(page->IsModified());
    }
    // The headphone, the default output, changes nothing here.
    SetDeviceValue(kVolHeadphone, u"MuteControl", u"1");
    EXPECT_FALSE(page->IsModified());
}

}  // namespace
}  // namespace volume_test
