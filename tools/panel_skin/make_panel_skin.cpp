// orv_make_panel_skin DIR: draws the default skin's images into DIR's skin
// folder (Skin/Lumivane/Main/...) as PNG files, the tray icon as an icon
// file holding one PNG image, and writes SOURCE.txt saying what they were
// made from. The markup and language files are copied beside them first.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/base/wav_file.h"
#include "platform/kernel/machine.h"
#include "platform/ui/gdiplus.h"
#include "platform/ui/image_snapshot.h"

namespace {

// Combo: a button face whose right slice (the 15 pixels a combo box keeps
// at its right end) holds the drop arrow. Up and Down: a scroll button with
// its arrow.
enum class Shape { Banded, Button, Bar, Thumb, Badge, Diagram, Combo, Up, Down };

// A speaker diagram: the listener in the middle, a speaker at each angle
// (degrees clockwise from straight ahead) on a ring around it; the
// subwoofer sits just behind the listener.
struct SpeakerPlace {
    float degrees;
    bool woofer;
};
constexpr SpeakerPlace kDiagramStereo[] = {{-30, false}, {30, false}};
constexpr SpeakerPlace kDiagramWide[] = {{-30, false}, {30, false}, {-75, false}, {75, false}};
constexpr SpeakerPlace kDiagramQuad[] = {{-30, false}, {30, false}, {-150, false}, {150, false}};
constexpr SpeakerPlace kDiagramSix[] = {{-30, false}, {0, false}, {30, false}, {-150, false}, {150, false}, {0, true}};
constexpr SpeakerPlace kDiagramEight[] = {{-30, false}, {0, false},  {30, false},   {-90, false},
                                          {90, false},  {-150, false}, {150, false}, {0, true}};

struct Image {
    const char* file;  // under Skin/Lumivane/
    int width, height;
    Shape shape;
    Gdiplus::ARGB fill, edge;
    std::span<const SpeakerPlace> speakers = {};
};

// The panel's colours: a dark body, a steel-blue accent.
constexpr Image kImages[] = {
    {"Main/background.png", 720, 480, Shape::Banded, 0xFF20252B, 0xFF2F4F6F},
    {"Main/button.png", 72, 24, Shape::Button, 0xFF3A4450, 0xFF5A6878},
    {"Main/button_over.png", 72, 24, Shape::Button, 0xFF4A5868, 0xFF7A8898},
    {"Main/button_on.png", 72, 24, Shape::Button, 0xFF2F6FA8, 0xFF4F8FC8},
    {"Main/bar.png", 200, 8, Shape::Bar, 0xFF3A4450, 0xFF4F8FC8},
    {"Main/thumb.png", 12, 16, Shape::Thumb, 0xFFD8DEE4, 0xFF8090A0},
    {"Main/tray.png", 16, 16, Shape::Badge, 0xFF2F6FA8, 0xFFFFFFFF},
    // Opaque, so the profile strip covers the status bar it replaces.
    {"Main/side_panel.png", 160, 360, Shape::Banded, 0xFF20252B, 0xFF2F4F6F},
    {"Main/check_off.png", 16, 16, Shape::Button, 0xFF3A4450, 0xFF7A8898},
    {"Main/check_on.png", 16, 16, Shape::Button, 0xFF2F6FA8, 0xFFFFFFFF},
    // The combo boxes' face with its drop arrow, and their lists' scroll
    // bar: the track, the thumb and the two arrow buttons (normal, under the
    // pointer, pressed).
    {"Main/combo.png", 72, 22, Shape::Combo, 0xFF3A4450, 0xFF5A6878},
    {"Main/scroll_track.png", 12, 40, Shape::Bar, 0xFF27303A, 0xFF3A4450},
    {"Main/scroll_thumb.png", 12, 24, Shape::Thumb, 0xFF7A8898, 0xFF4F8FC8},
    {"Main/scroll_up.png", 12, 12, Shape::Up, 0xFF3A4450, 0xFFD8DEE4},
    {"Main/scroll_up_over.png", 12, 12, Shape::Up, 0xFF4A5868, 0xFFFFFFFF},
    {"Main/scroll_up_on.png", 12, 12, Shape::Up, 0xFF2F6FA8, 0xFFFFFFFF},
    {"Main/scroll_down.png", 12, 12, Shape::Down, 0xFF3A4450, 0xFFD8DEE4},
    {"Main/scroll_down_over.png", 12, 12, Shape::Down, 0xFF4A5868, 0xFFFFFFFF},
    {"Main/scroll_down_on.png", 12, 12, Shape::Down, 0xFF2F6FA8, 0xFFFFFFFF},
    // The effect pages' speakers: a small one, a large (full-range) one and
    // the subwoofer; the diagrams of the surround pages, lit when the effect
    // is on, grey when it is off.
    {"Effects/speaker.png", 20, 20, Shape::Badge, 0xFF5A6878, 0xFFD8DEE4},
    {"Effects/speaker_large.png", 28, 28, Shape::Badge, 0xFF2F6FA8, 0xFFFFFFFF},
    {"Effects/woofer.png", 28, 20, Shape::Button, 0xFF3A4450, 0xFF4F8FC8},
    {"Effects/diagram_off.png", 160, 112, Shape::Diagram, 0xFF3A4450, 0xFF5A6878, kDiagramStereo},
    {"Effects/diagram_wide.png", 160, 112, Shape::Diagram, 0xFF2F6FA8, 0xFF4F8FC8, kDiagramWide},
    {"Effects/diagram_4.png", 160, 112, Shape::Diagram, 0xFF2F6FA8, 0xFF4F8FC8, kDiagramQuad},
    {"Effects/diagram_6.png", 160, 112, Shape::Diagram, 0xFF2F6FA8, 0xFF4F8FC8, kDiagramSix},
    {"Effects/diagram_8.png", 160, 112, Shape::Diagram, 0xFF2F6FA8, 0xFF4F8FC8, kDiagramEight},
    // The speaker shifter's room (drawn unscaled, 10 pixels inside its
    // 220-pixel panel): a round floor; and the listener's head.
    {"Effects/room.png", 200, 200, Shape::Badge, 0xFF27303A, 0xFF3A4450},
    {"Effects/head.png", 28, 28, Shape::Badge, 0xFFD8DEE4, 0xFF8090A0},
    // The status bar's effect icons (their codes drawn over them, greyed
    // while an effect is off) and the information dialog's feature logos.
    {"Status/icon.png", 24, 14, Shape::Button, 0xFF2F6FA8, 0xFF4F8FC8},
    {"Info/logo.png", 40, 24, Shape::Button, 0xFF27303A, 0xFF4F8FC8},
};

// The information dialog's module list, "Information.info" in the program
// folder: Windows-1252 text with CRLF line ends, as the panel reads it.
struct InformationModuleText {
    const char* name;  // Windows-1252 bytes
    const char* version;
    const char* date;
};
constexpr InformationModuleText kInformationModules[] = {
    {"Orvanta RGB 7.1 panel", "1.0.0.1", "2026-11-20"},
    {"ORVANTARGB71 driver", "6.0.1.8", "2026-11-18"},
    {"Confora configuration library", "3.2.0.7", "2026-10-02"},
    {"KVHID lighting library", "1.1.4.0", "2026-09-14"},
    {"Lumivane skin", "1.0.0.3", "2026-11-20"},
    {"Effets sonores \xE9tendus", "2.4.1.0", "2026-08-30"},
};

bool WriteInformationFile(const std::string& folder) {
    std::ofstream file(folder + "/Information.info", std::ios::binary);
    file << "<Modules>\r\n";
    for (const InformationModuleText& module : kInformationModules)
        file << "  <Module Name=\"" << module.name << "\" Version=\"" << module.version << "\" ModifiedDate=\""
             << module.date << "\" />\r\n";
    file << "</Modules>\r\n";
    return static_cast<bool>(file);
}

// The test sounds under the program folder's "sound\": the speaker channels
// (a tone on the channel's side), the voice previews and the volume tones,
// each a short tone of its own pitch so that a listener tells them apart.
enum class SoundSide { Both, Left, Right };
struct TestSound {
    const char* file;  // under sound/
    double hz;
    SoundSide side;
};
constexpr TestSound kTestSounds[] = {
    {"L-Front.wav", 440, SoundSide::Left},         {"R-Front.wav", 494, SoundSide::Right},
    {"L-BackSurround.wav", 523, SoundSide::Left},  {"R-BackSurround.wav", 587, SoundSide::Right},
    {"Center.wav", 659, SoundSide::Both},          {"Subwoofer.wav", 60, SoundSide::Both},
    {"L-Surround.wav", 698, SoundSide::Left},      {"R-Surround.wav", 784, SoundSide::Right},
    {"Cantrix/normal.wav", 220, SoundSide::Both},  {"Cantrix/cartoon.wav", 880, SoundSide::Both},
    {"Cantrix/female.wav", 330, SoundSide::Both},  {"Cantrix/male.wav", 165, SoundSide::Both},
    {"Cantrix/monster.wav", 82, SoundSide::Both},  {"Vol/Tone_2.wav", 1000, SoundSide::Both},
    {"Vol/Mode4.wav", 392, SoundSide::Both},       {"Vol/Mode1.wav", 262, SoundSide::Both},
    {"Vol/Mode2.wav", 294, SoundSide::Both},       {"Vol/Mode3.wav", 349, SoundSide::Both},
};
constexpr std::uint32_t kSoundRate = 48000;
constexpr std::uint32_t kSoundFrames = kSoundRate / 2;  // half a second

bool WriteTestSound(const std::string& folder, const TestSound& sound) {
    const base::WavFormat format{.channels = 2, .samplesPerSecond = kSoundRate, .bitsPerSample = 16};
    std::vector<std::uint8_t> data;
    data.reserve(kSoundFrames * format.BlockAlign());
    constexpr double kPi = 3.14159265358979323846;
    for (std::uint32_t frame = 0; frame < kSoundFrames; ++frame) {
        // A short fade at both ends keeps the tone from clicking.
        const double edge = std::min(frame, kSoundFrames - 1 - frame) / 480.0;
        const double level = 0.3 * std::min(1.0, edge) * std::sin(2 * kPi * sound.hz * frame / kSoundRate);
        const auto sample = static_cast<std::int16_t>(std::lround(level * 32767));
        for (SoundSide side : {SoundSide::Left, SoundSide::Right}) {
            const std::int16_t value = sound.side == SoundSide::Both || sound.side == side ? sample : 0;
            data.push_back(static_cast<std::uint8_t>(value & 0xFF));
            data.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
        }
    }
    const std::filesystem::path path = std::filesystem::path(folder) / sound.file;
    std::error_code made;
    std::filesystem::create_directories(path.parent_path(), made);
    return base::WriteWavFile(path.string(), format, data) == base::WavStatus::Ok;
}

constexpr const char* kSkin = "/Skin/Lumivane/";
constexpr const char* kSourceNote =
    "Drawn by tools/panel_skin (orv_make_panel_skin) at build time, the test sounds\n"
    "under sound/ made there as tones, Information.info written there; the markup and\n"
    "language files come from tools/panel_skin/files. Do not edit here.\n";

void DrawDiagram(Gdiplus::Graphics& graphics, const Image& image, Gdiplus::SolidBrush& fill, Gdiplus::SolidBrush& edge) {
    constexpr double kPi = 3.14159265358979323846;
    constexpr float kSpeaker = 14.0f;
    const float centreX = static_cast<float>(image.width) / 2;
    const float centreY = static_cast<float>(image.height) / 2;
    const float ring = std::min(centreX, centreY) - kSpeaker;
    graphics.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
    graphics.FillEllipse(&edge, centreX - 6, centreY - 6, 12.0f, 12.0f);  // the listener
    for (const SpeakerPlace& place : image.speakers) {
        if (place.woofer) {
            graphics.FillRectangle(&fill, centreX - kSpeaker * 0.75f, centreY + 12, kSpeaker * 1.5f, kSpeaker);
            continue;
        }
        const double angle = place.degrees * kPi / 180.0;
        const auto x = static_cast<float>(centreX + ring * std::sin(angle)) - kSpeaker / 2;
        const auto y = static_cast<float>(centreY - ring * std::cos(angle)) - kSpeaker / 2;
        graphics.FillRectangle(&edge, x, y, kSpeaker, kSpeaker);
        graphics.FillRectangle(&fill, x + 2, y + 2, kSpeaker - 4, kSpeaker - 4);
    }
}

// A triangle pointing up or down, centred in the box.
void DrawArrow(Gdiplus::Graphics& graphics, Gdiplus::SolidBrush& brush, float left, float top, float width,
               float height, bool up) {
    const float half = std::min(width, height) / 3;
    const float x = left + width / 2;
    const float y = top + height / 2;
    const float tip = up ? -half / 2 : half / 2;
    const Gdiplus::PointF corners[] = {{x - half, y - tip}, {x + half, y - tip}, {x, y + tip}};
    graphics.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
    graphics.FillPolygon(&brush, corners, 3);
}

void Draw(Gdiplus::Graphics& graphics, const Image& image) {
    Gdiplus::SolidBrush fill(image.fill);
    Gdiplus::SolidBrush edge(image.edge);
    const auto w = static_cast<float>(image.width);
    const auto h = static_cast<float>(image.height);
    switch (image.shape) {
        case Shape::Banded:
            graphics.FillRectangle(&fill, 0, 0, image.width, image.height);
            graphics.FillRectangle(&edge, 0, 0, image.width, 36);
            break;
        case Shape::Button:
        case Shape::Bar:
            graphics.FillRectangle(&edge, 0, 0, image.width, image.height);
            graphics.FillRectangle(&fill, 1, 1, image.width - 2, image.height - 2);
            break;
        case Shape::Thumb:
            graphics.FillRectangle(&edge, 0, 0, image.width, image.height);
            graphics.FillRectangle(&fill, 2, 2, image.width - 4, image.height - 4);
            break;
        case Shape::Badge:
            graphics.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
            graphics.FillEllipse(&fill, 0.0f, 0.0f, w, h);
            graphics.FillRectangle(&edge, w / 2 - 1, h / 4, 2.0f, h / 2);
            break;
        case Shape::Diagram:
            DrawDiagram(graphics, image, fill, edge);
            break;
        case Shape::Combo:
            graphics.FillRectangle(&edge, 0, 0, image.width, image.height);
            graphics.FillRectangle(&fill, 1, 1, image.width - 2, image.height - 2);
            {
                Gdiplus::SolidBrush arrow(0xFFD8DEE4);
                DrawArrow(graphics, arrow, w - 15, 0, 13, h, false);
            }
            break;
        case Shape::Up:
        case Shape::Down:
            graphics.FillRectangle(&fill, 0, 0, image.width, image.height);
            DrawArrow(graphics, edge, 0, 0, w, h, image.shape == Shape::Up);
            break;
    }
}

void PutU16(std::vector<char>& out, unsigned value) {
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>((value >> 8) & 0xFF));
}
void PutU32(std::vector<char>& out, unsigned value) {
    PutU16(out, value & 0xFFFF);
    PutU16(out, value >> 16);
}

// An icon file with one entry whose image is the PNG.
bool WriteIcon(const std::string& png, const std::string& icon, int width, int height) {
    std::ifstream in(png, std::ios::binary);
    const std::vector<char> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (image.empty()) return false;
    std::vector<char> out;
    PutU16(out, 0);  // reserved
    PutU16(out, 1);  // an icon
    PutU16(out, 1);  // one image
    out.push_back(static_cast<char>(width));
    out.push_back(static_cast<char>(height));
    out.push_back(0);  // no palette
    out.push_back(0);
    PutU16(out, 1);   // planes
    PutU16(out, 32);  // bits per pixel
    PutU32(out, static_cast<unsigned>(image.size()));
    PutU32(out, 6 + 16);
    out.insert(out.end(), image.begin(), image.end());
    std::ofstream file(icon, std::ios::binary);
    file.write(out.data(), static_cast<std::streamsize>(out.size()));
    return static_cast<bool>(file);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    const std::string skin = std::string(argv[1]) + kSkin;
    std::error_code made;
    std::filesystem::create_directories(skin + "Main", made);
    std::filesystem::create_directories(skin + "Effects", made);
    std::filesystem::create_directories(skin + "Status", made);
    std::filesystem::create_directories(skin + "Info", made);
    kernel::Machine machine;
    kernel::MachineScope scope(machine);
    ULONG_PTR token = 0;
    Gdiplus::GdiplusStartupInput input;
    if (Gdiplus::GdiplusStartup(&token, &input, nullptr) != Gdiplus::Ok) return 1;
    int failures = 0;
    for (const Image& image : kImages) {
        Gdiplus::Bitmap bitmap(image.width, image.height, PixelFormat32bppARGB);
        {
            Gdiplus::Graphics graphics(&bitmap);
            graphics.Clear(Gdiplus::Color(0, 0, 0, 0));
            Draw(graphics, image);
        }
        const std::string path = skin + image.file;
        if (!ui::SavePng(bitmap, path)) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            ++failures;
        }
    }
    Gdiplus::GdiplusShutdown(token);
    if (!WriteIcon(skin + "Main/tray.png", skin + "Main/SystemTray.ico", 16, 16)) {
        std::fprintf(stderr, "cannot write the tray icon\n");
        ++failures;
    }
    for (const TestSound& sound : kTestSounds) {
        if (WriteTestSound(std::string(argv[1]) + "/sound", sound)) continue;
        std::fprintf(stderr, "cannot write the test sound %s\n", sound.file);
        ++failures;
    }
    if (!WriteInformationFile(argv[1])) {
        std::fprintf(stderr, "cannot write the module list\n");
        ++failures;
    }
    std::ofstream note(std::string(argv[1]) + "/SOURCE.txt");
    note << kSourceNote;
    return failures == 0 && note ? 0 : 1;
}
