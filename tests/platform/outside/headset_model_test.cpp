#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "platform/outside/common/headset_model.h"

namespace outside {
namespace {

constexpr const char* kModel = R"(orvanta-headset-model 1
device F1A0 0220   # the maker's 2.0 headset
directx "DirectX 12"
lighting 1
testsound 1500
button 108 2 1 1
endpoint 3 7 0 1 default
deviceid "usb\vid_f1a0&pid_0220"
features 37,0,0,0,0,0,2
format 8 16 44100
property EQ_Slider1 float -1.5
property IsSupportUlvoSurround71 int 1 readonly
property VolumeControl float 0 key int
keyed VolumeControl -1 -3.25
property VirtualSurroundEffectControl int 0 key bytes 12
keyed VirtualSurroundEffectControl 01000000ffffffff00000000 "{C7600B33-1AA6-4383-918D-30D848BBAD3E}"
endpoint 4 2 1 8
)";

TEST(HeadsetModelTest, AWholeModelReadsIntoItsParts) {
    ModelError error;
    const auto model = ReadHeadsetModel(kModel, error);
    ASSERT_TRUE(model) << error.line << ": " << error.message;
    EXPECT_EQ(model->vendor, 0xF1A0);
    EXPECT_EQ(model->product, 0x0220);
    EXPECT_EQ(model->directX, u"DirectX 12");
    EXPECT_TRUE(model->lighting);
    EXPECT_EQ(model->testSoundMilliseconds, 1500u);
    ASSERT_EQ(model->buttons.size(), 1u);
    EXPECT_EQ(model->buttons[0].code, 108);
    ASSERT_EQ(model->endpoints.size(), 2u);
    const EndpointModel& headphone = model->endpoints[0];
    EXPECT_TRUE(headphone.isDefault);
    EXPECT_EQ(headphone.deviceIdText, u"usb\\vid_f1a0&pid_0220");
    EXPECT_EQ(headphone.features, u"37,0,0,0,0,0,2");
    EXPECT_EQ(headphone.formats[0], (FormatModel{8, 16, 44100}));
    const PropertyModel* volume = headphone.FindProperty(u"VolumeControl");
    ASSERT_NE(volume, nullptr);
    EXPECT_EQ(volume->key, KeyKind::Integer);
    const int32_t channel = -1;
    EXPECT_EQ(volume->keyed.at(std::string(reinterpret_cast<const char*>(&channel), 4)), u"-3.25");
    EXPECT_TRUE(headphone.FindProperty(u"IsSupportUlvoSurround71")->readOnly);
    const PropertyModel* surround = headphone.FindProperty(u"VirtualSurroundEffectControl");
    const int32_t block[3] = {1, -1, 0};
    EXPECT_EQ(KeyOfParameter(*surround, block), std::string(reinterpret_cast<const char*>(block), 12));
    EXPECT_EQ(model->endpoints[1].state, 8);
    EXPECT_FALSE(model->endpoints[1].isDefault);
}

TEST(HeadsetModelTest, CurvesAnswerTheirLineAtTheKeysLastWordHeldToTheSpan) {
    const std::string model = "orvanta-headset-model 1\nendpoint 1 7 0 1\n"
                              "property Level int 0 readonly key bytes 8\ncurve Level 19 4 50 -13\n"
                              "property Distance int 0 readonly key bytes 8\ncurve Distance 4 19 -13 50\n"
                              "property Wide int 0 key int\ncurve Wide -2147483648 2147483647 2147483647 -2147483648\n";
    ModelError error;
    const auto read = ReadHeadsetModel(model, error);
    ASSERT_TRUE(read) << error.line << ": " << error.message;
    const EndpointModel& endpoint = read->endpoints[0];
    auto ask = [&](const char16_t* name, int32_t x) {
        const int32_t block[2] = {28, x};
        const PropertyModel& property = *endpoint.FindProperty(name);
        return CurveAnswer(property, *KeyOfParameter(property, block));
    };
    const struct {
        const char16_t* name;
        int32_t x;
        int32_t y;
    } rows[] = {
        {u"Level", 19, 4},      {u"Level", 50, -13},   {u"Level", 34, -4},   {u"Level", 0, 4},
        {u"Level", 1000, -13},  {u"Distance", -4, 34}, {u"Distance", 4, 19}, {u"Distance", -13, 50},
        {u"Distance", 99, 19},  {u"Distance", -3, 32},
    };
    for (const auto& row : rows) EXPECT_EQ(ask(row.name, row.x), row.y) << row.x;
    // Each level's distance gives that level back, and the curve falls
    // as the distance grows.
    for (int32_t level = -13; level <= 4; ++level) EXPECT_EQ(ask(u"Level", *ask(u"Distance", level)), level);
    for (int32_t distance = 19; distance < 50; ++distance) EXPECT_GE(*ask(u"Level", distance), *ask(u"Level", distance + 1));
    const PropertyModel& wide = *endpoint.FindProperty(u"Wide");
    const int32_t lowest = INT32_MIN, highest = INT32_MAX;
    EXPECT_EQ(CurveAnswer(wide, *KeyOfParameter(wide, &lowest)), INT32_MAX);
    EXPECT_EQ(CurveAnswer(wide, *KeyOfParameter(wide, &highest)), INT32_MIN);
    EXPECT_FALSE(CurveAnswer(wide, std::string("abc")));
}

TEST(HeadsetModelTest, TheGeneratedDefaultModelReads) {
    std::ifstream file(ORV_DEFAULT_HEADSET_MODEL, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ModelError error;
    const auto model = ReadHeadsetModel(text, error);
    ASSERT_TRUE(model) << error.line << ": " << error.message;
    EXPECT_EQ(model->endpoints.size(), 2u);
    EXPECT_EQ(model->buttons.size(), 2u);
}

struct BadModel {
    const char* name;
    std::string text;
    size_t line;
};

TEST(HeadsetModelTest, MalformedModelsNameTheirFirstBadLine) {
    const std::string header = "orvanta-headset-model 1\n";
    const std::string endpoint = header + "endpoint 1 7 0 1\n";
    std::string manyButtons = header;
    for (size_t i = 0; i <= kMaxButtons; ++i) manyButtons += "button 1 2 3 4\n";
    const BadModel kRows[] = {
        {"empty file", "", 0},
        {"wrong header", "orvanta-headset-model 2\n", 1},
        {"unterminated quote", header + "directx \"DirectX\n", 2},
        {"bad hex vendor", header + "device XYZ 0220\n", 2},
        {"vendor past 16 bits", header + "device 1F1A0 0220\n", 2},
        {"property outside endpoint", header + "property A int 0\n", 2},
        {"endpoint id 0", header + "endpoint 0 7 0 1\n", 2},
        {"endpoint id twice", endpoint + "endpoint 1 2 1 1\n", 3},
        {"default not an int", endpoint + "property A int 1x\n", 3},
        {"unknown kind", endpoint + "property A bool 0\n", 3},
        {"declared twice", endpoint + "property A int 0\nproperty A int 1\n", 4},
        {"key bytes too many", endpoint + "property A int 0 key bytes 65\n", 3},
        {"keyed on unkeyed", endpoint + "property A int 0\nkeyed A 1 2\n", 4},
        {"keyed wrong length", endpoint + "property A int 0 key bytes 2\nkeyed A 010203 2\n", 4},
        {"text too long", endpoint + "name \"" + std::string(512, 'n') + "\"\n", 3},
        {"line too long", endpoint + "name \"" + std::string(kMaxLineBytes, 'n') + "\"\n", 3},
        {"too many buttons", manyButtons, kMaxButtons + 2},
        {"unknown statement", endpoint + "colour red\n", 3},
        {"terminal 0", endpoint + "terminal 0\n", 3},
        {"terminal past S/PDIF", endpoint + "terminal 4\n", 3},
        {"terminal without a value", endpoint + "terminal\n", 3},
        {"levels before their properties", endpoint + "levels S D L U 2\n", 3},
        {"levels over an unkeyed fraction",
         endpoint + "property S float 0\nproperty D float 0 key int\nproperty L float 0\nproperty U float 0\n"
                    "levels S D L U 2\n", 7},
        {"levels with keyed limits",
         endpoint + "property S float 0 key int\nproperty D float 0 key int\nproperty L float 0 key int\n"
                    "property U float 0\nlevels S D L U 2\n", 7},
        {"levels without channels",
         endpoint + "property S float 0 key int\nproperty D float 0 key int\nproperty L float 0\n"
                    "property U float 0\nlevels S D L U 0\n", 7},
        {"levels past 64 channels",
         endpoint + "property S float 0 key int\nproperty D float 0 key int\nproperty L float 0\n"
                    "property U float 0\nlevels S D L U 65\n", 7},
        {"levels coupling one property to itself",
         endpoint + "property S float 0 key int\nproperty L float 0\nproperty U float 0\nlevels S S L U 2\n", 6},
        {"test sound without a length", header + "testsound\n", 2},
        {"negative test sound", header + "testsound -1\n", 2},
        {"test sound past ten minutes", header + "testsound 600001\n", 2},
        {"curve on no property", endpoint + "curve A 0 0 1 1\n", 3},
        {"curve on an unkeyed property", endpoint + "property A int 0\ncurve A 0 0 1 1\n", 4},
        {"curve on a short key", endpoint + "property A int 0 key bytes 2\ncurve A 0 0 1 1\n", 4},
        {"curve on a float", endpoint + "property A float 0 key int\ncurve A 0 0 1 1\n", 4},
        {"curve with one x", endpoint + "property A int 0 key int\ncurve A 5 0 5 1\n", 4},
        {"curve point past 32 bits", endpoint + "property A int 0 key int\ncurve A 0 0 2147483648 1\n", 4},
        {"curve missing a number", endpoint + "property A int 0 key int\ncurve A 0 0 1\n", 4},
        {"curve twice", endpoint + "property A int 0 key int\ncurve A 0 0 1 1\ncurve A 0 0 2 2\n", 5},
    };
    for (const BadModel& row : kRows) {
        ModelError error;
        EXPECT_FALSE(ReadHeadsetModel(row.text, error)) << row.name;
        EXPECT_EQ(error.line, row.line) << row.name << ": " << error.message;
        EXPECT_FALSE(error.message.empty()) << row.name;
    }
}

}  // namespace
}  // namespace outside
