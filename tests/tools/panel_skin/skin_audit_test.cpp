// The default skin's audit: every document of the installed skin is built
// with the handlers the factory makes for it, over the real driver
// instance and the stand-in libraries answering from a headset that offers
// every endpoint and feature; each handler is refreshed, each of its
// controls clicked, slid or chosen, and refreshed again. A control a
// handler looks for that its document lacks, or a text key the English
// language lacks, is a fault of the skin (or of the handler), unless the
// short table below names it with its reason. A second row measures every
// text as its control draws it, once the handlers have filled them in: a
// static's text, a button's caption or a menu item's text that does not
// show whole (cut at an edge, or a word broken across lines), or that a
// control drawn after it covers, is a fault of the skin too. A third row
// opens every combo box's list, as its handler filled it and again with
// more items than it has room for: a list shows all its items, or a scroll
// bar that the wheel, its arrow and a drag of its thumb move until the last
// item lies under the pointer. A fourth row looks at every text box as the
// window draws it: its edge must stand apart from what lies around it, so a
// person sees where to type before typing (a field drawn in its dialog's
// colour shows nothing but its caret). A fifth pages through every
// scrolling list: wherever its paging stops, every row it shows shows whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "panel/framework/lookup_misses.h"
#include "panel/markup/kvl_controller.h"
#include "panel/markup/kvl_window.h"
#include "panel/shell/base_handler.h"
#include "panel/shell/dialog_templates.h"
#include "panel/shell/language_dictionary.h"
#include "panel/shell/live_handlers.h"
#include "panel/shell/ui_dialog.h"
#include "panel/shell/user_settings.h"
#include "panel/skin/ix_skin_button.h"
#include "panel/skin/ix_skin_combo_box.h"
#include "panel/skin/ix_skin_slider.h"
#include "panel/skin/ix_skin_text_box.h"
#include "panel/skin/skin_button.h"
#include "panel/skin/skin_combo_box.h"
#include "panel/skin/skin_ctrl.h"
#include "panel/skin/skin_menu.h"
#include "panel/skin/skin_menu_item.h"
#include "panel/skin/skin_object.h"
#include "panel/skin/skin_panel.h"
#include "panel/skin/skin_repeat_button.h"
#include "panel/skin/skin_slider.h"
#include "panel/skin/skin_static.h"
#include "panel/skin/skin_text_box.h"
#include "platform/base/text_conversion.h"
#include "platform/ui/wingdi.h"
#include "tests/fakes/effect_page_fixture.h"
#include "tools/panel_machine/panel_machine.h"

namespace {

// What the listener heard, "<kind> <name>" with the handler that looked.
struct SkinAuditHeard {
    LookupMissKind kind;
    std::u16string name;
    const void* asker;
    std::u16string askerName;
};
std::mutex gSkinAuditLock;
std::vector<SkinAuditHeard> gSkinAuditHeard;

void HearSkinAuditMiss(LookupMissKind kind, std::u16string_view name, const void* asker) {
    std::lock_guard guard(gSkinAuditLock);
    // A control is only ever asked for by a live handler, which names itself.
    const std::u16string askerName = asker != nullptr ? static_cast<const CBaseHandler*>(asker)->GetName() : u"";
    gSkinAuditHeard.push_back({kind, std::u16string(name), asker, askerName});
}

// A name, or a part of a miss, and why the audit passes it by.
struct SkinAuditPassedBy {
    const char* what;
    const char* reason;
};

// Documents that are no window, page or menu: the markup controller reads
// them into every other document.
constexpr SkinAuditPassedBy kSkinAuditUnserved[] = {
    {"Button.kvl", "a resource dictionary every document merges"},
    {"Control.kvl", "a resource dictionary every document merges"},
    {"ComboBox.kvl", "a resource dictionary every document merges"},
    {"DesignDictResource.kvl", "the design dictionary the markup controller reads first"},
    {"SystemTrayLClick.kvl", "its handler is the tray's, attached by the tray as it opens the popup, not made for the "
                             "document; the tray popup's road rows drive it"},
};

// Misses that are no fault: "<document> <handler>: control <name>" or
// "<document>: text <key>", with why.
constexpr SkinAuditPassedBy kSkinAuditAllowedMisses[] = {
    {"VolHandler: control ListenToDevice", "optional: only the inputs that can be listened to show it"},
    {"VolHandler: control AALeft", "the shared volume class asks for the second pair where there is one"},
    {"VolHandler: control AARight", "the shared volume class asks for the second pair where there is one"},
    {"SettingHandler: control HeadPhone",
     "two channels check the headphone's radio or the two-channel radio, whichever the page has"},
    {"SettingHandler: control Img", "each of the eight speaker images that exists is armed; two-channel pages show two"},
    {"DialogInfo_Legal.kvl InfoDetailHandler: control ",
     "the legal window shares the detail window's handler, which finds no module list there and leaves it"},
    {"DialogMessageBox.kvl: text Message_", "the box's own texts, set by the shell as a box opens"},
    {"PanelProfile: control UserDefine$", "the profile list is laid out by the application, which this host is not"},
    {": text (a locale's name)", "only English is installed; a locale without its files is not offered"},
};

// Every endpoint type the panel knows, offering every feature, with the
// properties the pages read most.
std::string SkinAuditModel() {
    struct EndpointRow {
        int type;
        int direction;
        const char* name;
    };
    constexpr EndpointRow kEndpoints[] = {
        {7, 0, "Headphones"}, {1, 0, "Speakers"},   {12, 0, "Quarter"},   {13, 0, "Headset"},
        {4, 0, "SPDIF Out"},  {9, 0, "HDMI"},       {2, 1, "Microphone"}, {10, 1, "Desktop"},
        {3, 1, "Line In"},    {11, 1, "SPDIF RCA"}, {104, 1, "SPDIF In"}, {8, 1, "Stereo Mix"},
    };
    std::ostringstream model;
    model << "orvanta-headset-model 1\ndevice F1A0 0220\ndirectx \"DirectX 12\"\nlighting 1\ntestsound 500\n";
    int id = 0;
    for (const EndpointRow& row : kEndpoints) {
        ++id;
        const bool render = row.direction == 0;
        model << "\nendpoint " << id << ' ' << row.type << ' ' << row.direction << " 1"
              << (row.type == 7 || row.type == 2 ? " default" : "") << "\ndeviceid \"usb\\vid_f1a0&pid_0220&mi_0"
              << id % 10 << "\\7&2f1c6a0&0&000" << 10 + id << "\"\nname \"" << row.name << "\"\n";
        model << "features 4194303,0,0,0,2047,0,3\n";
        model << (render ? "format 8 16 44100\nformat 8 16 48000\nformat 8 24 96000\nformat 2 16 44100\n"
                         : "format 2 16 48000\nformat 1 16 44100\n");
        model <<
            "property VolumeScalarControl float 0.5 key int\nproperty VolumeControl float -20 key int\n"
            "property GetMinVol float -60 readonly\nproperty GetMaxVol float 0 readonly\n"
            "property MuteControl int 0\nproperty DevSampleRateControl int 48000\nproperty DevBitDepthControl int 16\n";
        if (render) {
            model <<
                "property DevChannelNumControl int 8\nproperty Enable_Channel_COPY_LFX int 0\n"
                "property Enable_SwapLfeCn_LFX int 0\nproperty Enable_SwapSrBk_LFX int 0\n"
                "property OutputTerminalTypeControl int 3 key int\nkeyed OutputTerminalTypeControl 2 7\n"
                "property HPAmplifierControl int 1 key int\nkeyed HPAmplifierControl 1 0\n"
                "keyed HPAmplifierControl 2 3\nkeyed HPAmplifierControl 3 1\n"
                "property IsSupportDolbyDigitalLive int 1 readonly\nproperty IsSupportDTSInteractive int 1 readonly\n"
                "property IsSupportUlvoSurround71 int 1 readonly\nproperty DeviceSpecificControl int 0 key int\n";
        } else {
            model <<
                "property Enable_ENC_LFX int 0\nproperty Enable_AEC_LFX int 0\nproperty Enable_NOISEREDUCTION_LFX int 0\n"
                "property Enable_MICARRAY_LFX int 0\nproperty AGCControl int 0\nproperty BoostControl float 10 key int\n"
                "keyed BoostControl 1 30\nkeyed BoostControl 2 0\nkeyed BoostControl 3 10\n"
                "property AAVolumeControl float -10 key int\n";
        }
    }
    return model.str();
}

// The documents in four shares, every fourth by name, so that the tour's
// cost is split between the program's processes; each share is toured over
// the full-featured model and again over the installed program's default
// one, whose missing endpoints and features take the handlers' other paths.
constexpr int kSkinAuditShares = 4;

// One line each, for a failure's message.
std::string Listed(const std::vector<std::string>& lines) {
    std::string listed;
    for (const std::string& line : lines) listed += "\n  " + line;
    return listed;
}

class SkinAuditTest : public effect_test::EffectPageFixture, public ::testing::WithParamInterface<int> {
protected:
    SkinAuditTest() {
        skinHost_ = HostFileOf("DesignDictResource.kvl").parent_path();
        // The installed skin in the test application's skin folder, its
        // design dictionary read by a controller made anew.
        std::error_code failed;
        std::filesystem::copy(std::filesystem::path(panel_machine::DefaultSkinTree()) / "Skin" / "Lumivane", skinHost_,
                              std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing,
                              failed);
        EXPECT_FALSE(failed) << failed.message();
        const std::filesystem::path lang = folder_ / "C" / "Program Files" / "Orvanta" / "lang";
        std::filesystem::create_directories(lang, failed);
        std::filesystem::copy(std::filesystem::path(panel_machine::DefaultSkinTree()) / "lang", lang,
                              std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing,
                              failed);
        EXPECT_FALSE(failed) << failed.message();
        // The information dialog's module list, whose names its detail
        // window shows.
        std::filesystem::copy(std::filesystem::path(panel_machine::DefaultSkinTree()) / "Information.info",
                              lang.parent_path(), std::filesystem::copy_options::overwrite_existing, failed);
        EXPECT_FALSE(failed) << failed.message();
        app_->MakeController();
        EXPECT_TRUE(language_.LoadLanguage(u"en-US"));
        app_->language = &language_;
        WriteTestSounds();
        SetLookupMissListener(&HearSkinAuditMiss);
    }
    ~SkinAuditTest() override {
        SetLookupMissListener(nullptr);
        if (app_) app_->language = nullptr;
    }

    // The skin's documents, by file name.
    std::vector<std::string> Documents() const {
        std::vector<std::string> files;
        for (const auto& entry :
             std::filesystem::directory_iterator(std::filesystem::path(panel_machine::DefaultSkinTree()) / "Skin" / "Lumivane"))
            if (entry.path().extension() == ".kvl") files.push_back(entry.path().filename().string());
        std::sort(files.begin(), files.end());
        return files;
    }

    // What a tour does once the document stands: drive every control of
    // its handlers, or refresh them and measure every text, open every list,
    // look at every text box's face or page through every scrolling list.
    enum class TourWork { DriveControls, MeasureTexts, OpenLists, SeeFields, PageLists };

    // Tours the documents of this test's share, without those the tour
    // passes by, over this test's model, and answers what each tour found.
    std::vector<std::string> TourShare(TourWork work) {
        const bool fullFeatured = GetParam() < kSkinAuditShares;
        if (StartDevice(fullFeatured ? SkinAuditModel() : panel_machine::DefaultModel()) == nullptr) {
            ADD_FAILURE() << "the device does not start";
            return {};
        }
        const std::vector<std::string> documents = Documents();
        std::vector<std::string> found;
        for (size_t index = static_cast<size_t>(GetParam() % kSkinAuditShares); index < documents.size();
             index += static_cast<size_t>(kSkinAuditShares)) {
            const std::string& file = documents[index];
            if (std::any_of(std::begin(kSkinAuditUnserved), std::end(kSkinAuditUnserved),
                            [&](const SkinAuditPassedBy& row) { return file == row.what; }))
                continue;
            SCOPED_TRACE(file);
            for (std::string& each : Tour(file, work)) found.push_back(std::move(each));
        }
        return found;
    }

    // Builds the document as the panel does (a page inside a main window
    // stand-in at the content area, a window as a markup dialog, a menu as
    // a popup menu), tours its handlers and answers what was missed, or
    // with MeasureTexts the texts that do not fit their controls.
    std::vector<std::string> Tour(const std::string& file, TourWork work = TourWork::DriveControls) {
        work_ = work;
        misfits_.clear();
        {
            std::lock_guard guard(gSkinAuditLock);
            gSkinAuditHeard.clear();
        }
        handlers_.clear();
        document_ = file;
        const std::string text = ReadDocument(file);
        const std::u16string path = u"C:\\skin\\" + base::Utf8ToUtf16(file);
        if (text.find("<SkinMenu") != std::string::npos) {
            TourMenu(path);
        } else if (text.find("<Window") != std::string::npos) {
            TourWindow(path);
        } else {
            TourPage(file, path);
        }
        Pump();
        if (work != TourWork::DriveControls) return std::exchange(misfits_, {});
        return Heard();
    }

private:
    std::string ReadDocument(const std::string& file) const {
        std::ifstream in(skinHost_ / file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    void TourPage(const std::string& file, const std::u16string& path) {
        std::ofstream(skinHost_ / "SkinAuditHost.kvl", std::ios::binary)
            << "<Window Name=\"Dialog_EffectHost\" Width=\"720\" Height=\"480\" "
               "Background.Image=\"Main\\background.png\">"
               "<Slider Name=\"SpeakerVol\" Left=\"148\" Top=\"446\" Width=\"180\" Height=\"16\"/>"
               "<Button Name=\"SpeakerMute\" Left=\"336\" Top=\"442\" Width=\"64\" Height=\"24\"/></Window>";
        effect_test::RecordingHostDialog dialog(log_);
        dialog.SetMarkupPath(u"C:\\skin\\SkinAuditHost.kvl");
        ASSERT_TRUE(dialog.Create(kPopupDialogTemplate, nullptr));
        // "apo<page>.kvl": the endpoint of the page's name is the current one.
        const std::string page = file.substr(3, file.size() - 3 - 4);
        if (driver_ != nullptr) driver_->SelectEndpoint(base::Utf8ToUtf16(page));
        auto* controller = dynamic_cast<CKvlController*>(app_->MarkupController());
        ASSERT_NE(controller, nullptr);
        IKvlObject* wrapper = CKvlWindow::CreateInstance(controller->Context(), static_cast<CxSkinObject*>(&dialog));
        ASSERT_NE(wrapper, nullptr);
        IxSkinObject* root = controller->LoadInto(path.c_str(), wrapper, RECT{140, 40, 560, 432});
        wrapper->Release();
        EXPECT_NE(root, nullptr) << file << " does not build";
        Pump();
        Work(dialog.GetRoot(), &dialog);
        dialog.DestroyWindow();
    }

    void TourWindow(const std::u16string& path) {
        auto* dialog = new CUIDialog(kPopupDialogTemplate, nullptr);
        dialog->SetMarkupPath(path);
        if (dialog->Create(kPopupDialogTemplate, nullptr)) {
            Pump();
            Work(dialog->GetRoot(), dialog);
        }
        if (dialog->m_hWnd != nullptr) dialog->DestroyWindow();
        delete dialog;
    }

    void TourMenu(const std::u16string& path) {
        effect_test::RecordingHostDialog owner(log_);
        std::ofstream(skinHost_ / "SkinAuditHost.kvl", std::ios::binary)
            << "<Window Name=\"SkinAuditOwner\" Width=\"100\" Height=\"100\"></Window>";
        owner.SetMarkupPath(u"C:\\skin\\SkinAuditHost.kvl");
        ASSERT_TRUE(owner.Create(kPopupDialogTemplate, nullptr));
        auto* menu = new CxSkinMenu();
        if (menu->CreateWindowFor(&owner)) {
            EXPECT_TRUE(app_->MarkupController()->LoadWindow(path.c_str(), static_cast<CxSkinObject*>(menu), nullptr))
                << document_ << " does not build";
            if (work_ == TourWork::MeasureTexts) MeasureMenu(menu);
        }
        delete menu;
        owner.DestroyWindow();
    }

    void Work(CLayerWnd* root, CUIDialog* window) {
        if (work_ == TourWork::DriveControls) {
            TourHandlers(root, window);
            return;
        }
        // Texts a handler sets (a value, a module list, a state) are there
        // once it has refreshed its page.
        std::vector<std::pair<IHandler*, CLayerWnd*>> served;
        CollectHandlers(root, served);
        for (auto& [handler, layer] : served) handler->RefreshPage();
        Pump();
        if (window->m_hWnd == nullptr) return;
        if (work_ == TourWork::OpenLists) {
            OpenLists(root);
            return;
        }
        if (work_ == TourWork::SeeFields) {
            SeeFields(*root, *root);
            return;
        }
        if (work_ == TourWork::PageLists) {
            PageLists(*root);
            return;
        }
        MeasureTexts(root);
        if (auto* message = dynamic_cast<CxSkinStatic*>(FindControlByName(root, u"Message_Text")))
            MeasureMessages(*message);
    }

    // The message box shows whatever text the panel hands it, each of them
    // a text of the language: the box's text holds every one.
    void MeasureMessages(CxSkinStatic& message) {
        const std::regex key("x:Key=\"(ml_[A-Za-z0-9_]+)\"");
        const std::filesystem::path english = std::filesystem::path(panel_machine::DefaultSkinTree()) / "lang" / "en-US";
        for (const auto& file : std::filesystem::directory_iterator(english)) {
            std::ifstream in(file.path(), std::ios::binary);
            const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            for (auto match = std::sregex_iterator(text.begin(), text.end(), key); match != std::sregex_iterator();
                 ++match) {
                message.SetText(language_.GetLanguageString(base::Utf8ToUtf16((*match)[1].str())).c_str());
                if (!message.TextFitsClient()) Misfit(message, "message");
            }
        }
    }

    // Every static's text and button's caption, as each control lays it out,
    // and drawn over by none of the controls after it.
    void MeasureTexts(CLayerWnd* layer) {
        for (int i = 0; i < layer->GetChildCount(); ++i) {
            CLayerWnd* child = layer->GetChild(i);
            if (auto* text = dynamic_cast<CxSkinStatic*>(child)) {
                if (!text->TextFitsClient()) Misfit(*text, "text");
                FindCover(*layer, i, *text);
            } else if (auto* button = dynamic_cast<CxSkinButton*>(child)) {
                if (!button->CaptionFits()) Misfit(*button, "caption");
                FindCover(*layer, i, *button);
            } else if (auto* combo = dynamic_cast<CxSkinComboBox*>(child)) {
                // A disabled combo (one that only shows a setting) has no
                // tooltip to show a cut label whole: its label must fit.
                if (!combo->LabelFits())
                    misfits_.push_back(document_ + " " + base::Utf16ToUtf8(combo->GetName()) + ": label \"" +
                                       base::Utf16ToUtf8(combo->GetLabelText()) + "\" does not fit");
            }
            MeasureTexts(child);
        }
    }

    // The pixels (ARGB) `layer` alone draws over `area` (root coordinates)
    // on a clear canvas.
    static std::vector<std::uint32_t> DrawnAlone(CLayerWnd& layer, const CRect& area) {
        std::vector<std::uint32_t> pixels;
        CDC dc;
        if (area.IsRectEmpty() || !dc.CreateCompatibleDC(nullptr)) return pixels;
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = area.Width();
        info.bmiHeader.biHeight = -area.Height();  // top-down
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        HBITMAP canvas = ::CreateDIBSection(dc.GetSafeHdc(), &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        if (canvas == nullptr || bits == nullptr) return pixels;
        const size_t count = static_cast<size_t>(area.Width()) * static_cast<size_t>(area.Height());
        std::fill_n(static_cast<std::uint32_t*>(bits), count, 0u);
        HGDIOBJ previous = dc.SelectObject(canvas);
        CRect inRoot;
        layer.GetRectInRoot(&inRoot);
        dc.SetViewportOrg(inRoot.left - area.left, inRoot.top - area.top);
        layer.Draw(&dc, nullptr);
        pixels.assign(static_cast<const std::uint32_t*>(bits), static_cast<const std::uint32_t*>(bits) + count);
        dc.SelectObject(previous);
        ::DeleteObject(canvas);
        return pixels;
    }

    // Every scrolling list the handlers filled, at each place its paging
    // stops (from the start, a page at a time, to the end of its scroll):
    // each row it shows, shows whole. A row cut by the list's edge reads as
    // half a line.
    void PageLists(CLayerWnd& layer) {
        for (int i = 0; i < layer.GetChildCount(); ++i) {
            CLayerWnd* child = layer.GetChild(i);
            if (!child->IsVisible()) continue;
            if (auto* list = dynamic_cast<CxSkinPanel*>(child)) {
                for (const BOOL vertical : {TRUE, FALSE}) PageList(*list, vertical);
            }
            PageLists(*child);
        }
    }

    void PageList(CxSkinPanel& list, BOOL vertical) {
        const int size = list.GetScrollSize(vertical);
        const int page = list.GetPageSize(vertical);
        if (size <= 0 || page <= 0) return;
        const int kept = list.GetScrollPos(vertical);
        RECT client{};
        list.GetClientRect(&client);
        for (int position = 0;; position = std::min(size, position + page)) {
            list.SetScrollPos(position, vertical, FALSE);
            Pump();
            for (CLayerWnd* row = list.GetFirstChild(); row != nullptr; row = list.GetNextChild(row)) {
                CRect at;
                row->GetRect(&at);
                CRect shown;
                if (!row->IsVisible() || !shown.IntersectRect(at, client) ||
                    (shown.Width() == at.Width() && shown.Height() == at.Height()))
                    continue;
                // A row copied from a template has no name of its own: its text tells it.
                auto* named = dynamic_cast<CxSkinCtrl*>(row);
                std::string name = named != nullptr ? base::Utf16ToUtf8(named->GetName()) : "";
                if (name.empty() && named != nullptr) name = "\"" + base::Utf16ToUtf8(named->GetText()) + "\"";
                misfits_.push_back(document_ + " " + base::Utf16ToUtf8(list.GetName()) + " scrolled to " +
                                   std::to_string(position) + ": " + name + " shows " +
                                   std::to_string(vertical ? shown.Height() : shown.Width()) + " of its " +
                                   std::to_string(vertical ? at.Height() : at.Width()) + " pixels");
                break;
            }
            if (position >= size) break;
        }
        list.SetScrollPos(kept, vertical, FALSE);
        Pump();
    }

    // The smallest difference, in one colour channel, between a text box's
    // edge and what lies around it that a person still sees as an edge.
    static constexpr int kLeastFieldContrast = 24;

    // Every shown text box, as the whole window draws it: the average colour
    // of its outermost ring of pixels against that of the two rings just
    // outside it (what its parent shows there).
    void SeeFields(CLayerWnd& root, CLayerWnd& layer) {
        for (int i = 0; i < layer.GetChildCount(); ++i) {
            CLayerWnd* child = layer.GetChild(i);
            if (!child->IsVisible()) continue;
            if (auto* box = dynamic_cast<CxSkinTextBox*>(child)) SeeField(root, *box);
            SeeFields(root, *child);
        }
    }

    void SeeField(CLayerWnd& root, CxSkinTextBox& box) {
        CRect field;
        box.GetRectInRoot(&field);
        CRect window;
        root.GetClientRect(&window);
        CRect area = field;
        area.InflateRect(2, 2);
        CRect inside;
        // A box the window cuts (scrolled out of a list) shows no whole edge.
        if (field.IsRectEmpty() || !inside.IntersectRect(area, window) ||
            inside.Width() != area.Width() || inside.Height() != area.Height())
            return;
        const std::vector<std::uint32_t> drawn = DrawnAlone(root, window);
        if (drawn.empty()) return;
        const auto average = [&](bool edge) {
            long long sum[3] = {}, count = 0;
            for (int y = area.top; y < area.bottom; ++y)
                for (int x = area.left; x < area.right; ++x) {
                    const bool inField = field.PtInRect(CPoint(x, y)) != FALSE;
                    const bool onEdge = inField && (x == field.left || x == field.right - 1 || y == field.top ||
                                                    y == field.bottom - 1);
                    if (edge ? !onEdge : inField) continue;
                    const std::uint32_t pixel = drawn[static_cast<size_t>(y) * window.Width() + x];
                    for (int c = 0; c < 3; ++c) sum[c] += (pixel >> (8 * c)) & 0xFF;
                    ++count;
                }
            std::array<int, 3> mean{};
            for (int c = 0; c < 3; ++c) mean[c] = count > 0 ? static_cast<int>(sum[c] / count) : 0;
            return mean;
        };
        const std::array<int, 3> edge = average(true);
        const std::array<int, 3> around = average(false);
        int contrast = 0;
        for (int c = 0; c < 3; ++c) contrast = std::max(contrast, std::abs(edge[c] - around[c]));
        if (contrast >= kLeastFieldContrast) return;
        const auto hex = [](const std::array<int, 3>& rgb) {
            char text[8];
            std::snprintf(text, sizeof(text), "%02x%02x%02x", rgb[2], rgb[1], rgb[0]);
            return std::string(text);
        };
        misfits_.push_back(document_ + " " + base::Utf16ToUtf8(box.GetName()) + ": its edge " + hex(edge) +
                           " stands " + std::to_string(contrast) + " from what is around it, " + hex(around));
    }

    // A control drawn after the text's (a later sibling) that puts a pixel
    // where the text draws one covers it: the text's pixels are those its
    // control draws with its text and not without.
    void FindCover(CLayerWnd& parent, int index, CxSkinCtrl& control) {
        const std::u16string text = control.GetText();
        if (text.empty() || !control.IsVisible()) return;
        CRect area;
        control.GetRectInRoot(&area);
        const std::vector<std::uint32_t> with = DrawnAlone(control, area);
        control.SetText(u"");
        const std::vector<std::uint32_t> without = DrawnAlone(control, area);
        control.SetText(text.c_str());
        if (with.empty() || with.size() != without.size()) return;
        for (int i = index + 1; i < parent.GetChildCount(); ++i) {
            CLayerWnd* above = parent.GetChild(i);
            if (!above->IsVisible()) continue;
            const std::vector<std::uint32_t> cover = DrawnAlone(*above, area);
            for (size_t pixel = 0; pixel < cover.size() && pixel < with.size(); ++pixel) {
                if (with[pixel] == without[pixel] || (cover[pixel] >> 24) == 0) continue;
                auto* named = dynamic_cast<CxSkinCtrl*>(above);
                const std::string by = named != nullptr ? base::Utf16ToUtf8(named->GetName()) : "";
                misfits_.push_back(document_ + " " + base::Utf16ToUtf8(control.GetName()) + ": \"" +
                                   base::Utf16ToUtf8(text) + "\" is covered by " +
                                   (by.empty() ? std::string("an unnamed control") : by) +
                                   " at (" + std::to_string(area.left + static_cast<int>(pixel) % area.Width()) + "," +
                                   std::to_string(area.top + static_cast<int>(pixel) / area.Width()) + ")");
                break;
            }
        }
    }

    static void CollectComboBoxes(CLayerWnd* layer, std::vector<CxSkinComboBox*>& combos) {
        for (int i = 0; i < layer->GetChildCount(); ++i) {
            CLayerWnd* child = layer->GetChild(i);
            if (auto* combo = dynamic_cast<CxSkinComboBox*>(child)) combos.push_back(combo);
            CollectComboBoxes(child, combos);
        }
    }

    // Every combo's list as its handler filled it, then with more items than
    // it has room for (closed without a choice each time, so its handler
    // hears nothing).
    void OpenLists(CLayerWnd* root) {
        std::vector<CxSkinComboBox*> combos;
        CollectComboBoxes(root, combos);
        for (CxSkinComboBox* combo : combos) {
            OpenList(*combo, "as filled");
            for (int added = 0; added < 30; ++added)
                combo->AddString((u"Audit item " + base::Utf8ToUtf16(std::to_string(added))).c_str());
            OpenList(*combo, "filled past its height");
        }
    }

    void ListFault(CxSkinComboBox& combo, const char* filled, const std::string& fault) {
        misfits_.push_back(document_ + " " + base::Utf16ToUtf8(combo.GetName()) + " (" + filled + ", " +
                           std::to_string(combo.GetCount()) + " items): " + fault);
    }

    // The point at the middle of a layer of the list, on the screen.
    static CPoint OnScreen(CxSkinDropList& list, CLayerWnd& layer) {
        CRect inRoot;
        layer.GetRectInRoot(&inRoot);
        CRect window;
        list.GetWindowRect(&window);
        return window.TopLeft() + inRoot.CenterPoint();
    }

    void OpenList(CxSkinComboBox& combo, const char* filled) {
        combo.OpenDropList();
        Pump();
        CxSkinDropList& list = *combo.GetDropList();
        if (list.m_hWnd == nullptr || !list.IsWindowVisible()) return ListFault(combo, filled, "the list does not open");
        const int count = combo.GetCount();
        const int itemHeight = list.GetItemHeight();
        const RECT items = list.GetItemsRect();
        const long long room = items.bottom - items.top;
        if (itemHeight > 0 && static_cast<long long>(count) * itemHeight <= room) {
            list.ShowWindow(SW_HIDE);
            return;
        }
        ScrollList(combo, filled, list, count);
        list.ShowWindow(SW_HIDE);
        Pump();
    }

    // A list with more items than room: its scroll bar shows, and the wheel,
    // either arrow, a click on the bar below the thumb and the thumb dragged
    // to the bar's end each move it, until the last item is the one under
    // the pointer.
    void ScrollList(CxSkinComboBox& combo, const char* filled, CxSkinDropList& list, int count) {
        CxSkinSlider* bar = list.GetScrollBar();
        RECT barRect{};
        if (bar != nullptr) bar->GetClientRect(&barRect);
        if (bar == nullptr || !bar->IsVisible() || barRect.right < 6 || barRect.bottom < 16)
            return ListFault(combo, filled, "more items than room, and no scroll bar to reach them by mouse");
        CRect window;
        list.GetWindowRect(&window);
        const RECT items = list.GetItemsRect();
        const CPoint inItems = window.TopLeft() + CPoint(items.left + 4, items.top + 4);
        const auto clickArrow = [&](int button) {
            CxSkinRepeatButton* arrow = list.GetScrollButton(button);
            if (arrow == nullptr || !arrow->IsVisible()) return;
            const CPoint at = OnScreen(list, *arrow);
            input_.MoveTo(at);
            input_.Click(ui::MouseButton::Left, at);
        };
        struct Move {
            const char* how;
            int direction;  // later items (1) or earlier ones (-1)
            std::function<void()> act;
        };
        const Move moves[] = {
            {"the wheel", 1, [&] { input_.Wheel(-WHEEL_DELTA, inItems); }},
            {"its down arrow", 1, [&] { clickArrow(0); }},
            {"its up arrow", -1, [&] { clickArrow(1); }},
            {"a click on the bar below its thumb", 1,
             [&] {
                 CRect inRoot;
                 bar->GetRectInRoot(&inRoot);
                 const CPoint at = window.TopLeft() + CPoint(inRoot.CenterPoint().x, inRoot.bottom - 3);
                 input_.MoveTo(at);
                 input_.Click(ui::MouseButton::Left, at);
             }},
            {"a drag of its thumb to the bar's end", 1,
             [&] {
                 CRect inRoot;
                 bar->GetRectInRoot(&inRoot);
                 const RECT thumb = bar->GetThumbRect();
                 const CPoint from = window.TopLeft() + inRoot.TopLeft() + CRect(thumb).CenterPoint();
                 const CPoint to(from.x, window.top + inRoot.bottom + 20);
                 input_.MoveTo(from);
                 input_.Press(ui::MouseButton::Left, from);
                 Pump();
                 input_.MoveTo(CPoint(from.x, (from.y + to.y) / 2));
                 Pump();
                 input_.MoveTo(to);
                 Pump();
                 input_.Release(ui::MouseButton::Left, to);
             }},
        };
        for (const Move& move : moves) {
            const int before = list.GetScrollOffset();
            move.act();
            Pump();
            if (!list.IsWindowVisible()) return ListFault(combo, filled, std::string(move.how) + " closed the list");
            if ((list.GetScrollOffset() - before) * move.direction <= 0)
                return ListFault(combo, filled, std::string(move.how) + " does not scroll it");
        }
        // The last item, at the bottom of the items area, under the pointer.
        const CPoint last = window.TopLeft() + CPoint(items.left + 4, items.bottom - 2);
        input_.MoveTo(last);
        Pump();
        if (list.GetHotIndex() != count - 1)
            ListFault(combo, filled, "the last item is not under the pointer at the list's end (item " +
                                         std::to_string(list.GetHotIndex()) + " is)");
    }

    void Misfit(CxSkinCtrl& control, const char* what) {
        RECT client{};
        control.GetClientRect(&client);
        misfits_.push_back(document_ + " " + base::Utf16ToUtf8(control.GetName()) + ": " + what + " \"" +
                           base::Utf16ToUtf8(control.GetText()) + "\" does not fit " + std::to_string(client.right) +
                           " x " + std::to_string(client.bottom));
    }

    // A menu's items as the menu draws them when it opens.
    void MeasureMenu(CxSkinMenu* menu) {
        if (menu->GetItemCount() == 0) return;
        EXPECT_TRUE(menu->TrackPopup(0, 0)) << document_;
        Pump();
        for (int index = 0; index < menu->GetItemCount(); ++index) {
            CxSkinMenuItem* item = menu->GetItem(index);
            if (item->IsTextTruncated())
                misfits_.push_back(document_ + " " + base::Utf16ToUtf8(item->GetName()) + ": item \"" +
                                   base::Utf16ToUtf8(item->GetToolTip()) + "\" does not fit " +
                                   std::to_string(item->GetRect().right - item->GetRect().left));
        }
    }

    // Each handler in the tree: refreshed, its controls driven, refreshed
    // again. `window` is the markup dialog that owns the tree; a click that
    // closes it ends the tour of that window.
    void TourHandlers(CLayerWnd* root, CUIDialog* window) {
        std::vector<std::pair<IHandler*, CLayerWnd*>> served;
        CollectHandlers(root, served);
        // A tour with no handler would hear no lookup and pass unchecked.
        EXPECT_FALSE(served.empty()) << document_ << ": no handler was made for it";
        for (auto& [handler, layer] : served) handlers_.insert(handler);
        for (auto& [handler, layer] : served) {
            // A handler another's work dropped (a page reloaded) is gone,
            // and its layer with it: both are compared, never followed,
            // until found alive in the window.
            const auto stillThere = [&, handler = handler, layer = layer] {
                return window->m_hWnd != nullptr && IsLiveHandler(handler) &&
                       (layer == root || root->IsDescendant(layer));
            };
            if (window->m_hWnd == nullptr) return;
            if (!stillThere()) continue;
            handler->RefreshPage();
            Pump();
            if (!stillThere()) continue;
            std::vector<std::u16string> names;
            CollectNamedControls(layer, names);
            for (const std::u16string& name : names) {
                if (window->m_hWnd == nullptr) return;
                if (!stillThere()) break;
                // A click that opens a modal dialog ends it at once (its
                // loop meets the quit and hands it on, taken here): the
                // document it opens is toured by itself.
                PostQuitMessage(0);
                Drive(handler, layer, name);
                Pump();
                Pump();
            }
            if (window->m_hWnd == nullptr) return;
            if (!stillThere()) continue;
            handler->IsModified();
            handler->RefreshPage();
            Pump();
        }
    }

    static void CollectHandlers(CLayerWnd* layer, std::vector<std::pair<IHandler*, CLayerWnd*>>& served) {
        if (CxSkinObject* object = CxSkinObject::FromLayer(layer))
            if (IHandler* handler = object->GetAttachedHandler()) served.emplace_back(handler, layer);
        for (int i = 0; i < layer->GetChildCount(); ++i) CollectHandlers(layer->GetChild(i), served);
    }

    static void CollectNamedControls(CLayerWnd* layer, std::vector<std::u16string>& names) {
        for (int i = 0; i < layer->GetChildCount(); ++i) {
            CLayerWnd* child = layer->GetChild(i);
            if (auto* control = dynamic_cast<CxSkinCtrl*>(child)) {
                const std::u16string name = control->GetName();
                if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
            }
            CollectNamedControls(child, names);
        }
    }

    // A click for a button, the thumb set where it stands for a slider, the
    // first item for a list, the text as it stands for a text box.
    static void Drive(IHandler* handler, CLayerWnd* layer, const std::u16string& name) {
        CxSkinCtrl* control = FindControlByName(layer, name.c_str());
        if (control == nullptr) return;
        IHandler* listener = handler;
        if (auto* slider = dynamic_cast<IxSkinSlider*>(control)) {
            listener->ValueChanged(name.c_str(), slider->GetPos(), TRUE);
        } else if (auto* list = dynamic_cast<IxSkinComboBox*>(control)) {
            if (list->GetCount() > 0) listener->SelectionChanged(name.c_str(), 0);
        } else if (auto* box = dynamic_cast<IxSkinTextBox*>(control)) {
            const std::u16string text = box->GetText();
            listener->Enter(name.c_str(), text.c_str());
        } else if (dynamic_cast<IxSkinButton*>(control) != nullptr) {
            listener->Click(name.c_str());
        }
    }

    std::vector<std::string> Heard() {
        std::vector<SkinAuditHeard> heard;
        {
            std::lock_guard guard(gSkinAuditLock);
            heard.swap(gSkinAuditHeard);
        }
        std::set<std::string> misses;
        for (const SkinAuditHeard& each : heard) {
            const std::string name = base::Utf16ToUtf8(each.name);
            if (each.kind == LookupMissKind::Text) {
                const bool locale = std::any_of(std::begin(kLanguageLocales), std::end(kLanguageLocales),
                                                [&](const char16_t* code) { return each.name == code; });
                misses.insert(document_ + ": text " + (locale ? "(a locale's name)" : name));
                continue;
            }
            // A handler the document did not make belongs to a window a
            // click opened, whose document is toured by itself.
            if (!handlers_.count(each.asker)) continue;
            misses.insert(document_ + " " + base::Utf16ToUtf8(each.askerName) + ": control " + name);
        }
        return {misses.begin(), misses.end()};
    }

    std::filesystem::path skinHost_;
    CUserSettings settings_{u"C:\\ProgramData\\Orvanta\\setting.ini", u"en-US"};
    CLanguageDictionary language_{u"C:\\Program Files\\Orvanta\\", settings_};
    std::string document_;
    std::set<const void*> handlers_;
    TourWork work_ = TourWork::DriveControls;
    std::vector<std::string> misfits_;
};

TEST_P(SkinAuditTest, EveryDocumentHoldsEveryNameItsHandlersLookUp) {
    std::vector<std::string> misses;
    for (std::string& miss : TourShare(TourWork::DriveControls))
        if (std::none_of(std::begin(kSkinAuditAllowedMisses), std::end(kSkinAuditAllowedMisses),
                         [&](const SkinAuditPassedBy& row) { return miss.find(row.what) != std::string::npos; }))
            misses.push_back(std::move(miss));
    EXPECT_TRUE(misses.empty()) << misses.size() << " names missed:" << Listed(misses);
}

TEST_P(SkinAuditTest, EveryTextFitsItsControl) {
    const std::vector<std::string> misfits = TourShare(TourWork::MeasureTexts);
    EXPECT_TRUE(misfits.empty()) << misfits.size() << " texts do not fit or are covered:" << Listed(misfits);
}

TEST_P(SkinAuditTest, EveryListShowsAllItsItemsOrAScrollBarThatReachesTheLast) {
    const std::vector<std::string> faults = TourShare(TourWork::OpenLists);
    EXPECT_TRUE(faults.empty()) << faults.size() << " lists keep items out of the mouse's reach:" << Listed(faults);
}

TEST_P(SkinAuditTest, EveryTextBoxShowsItsFieldApartFromWhatIsAroundIt) {
    const std::vector<std::string> faults = TourShare(TourWork::SeeFields);
    EXPECT_TRUE(faults.empty()) << faults.size() << " text boxes a person cannot see:" << Listed(faults);
}

TEST_P(SkinAuditTest, EveryScrollingListShowsWholeRowsWhereverItsPagingStops) {
    const std::vector<std::string> faults = TourShare(TourWork::PageLists);
    EXPECT_TRUE(faults.empty()) << faults.size() << " lists show part of a row:" << Listed(faults);
}

INSTANTIATE_TEST_SUITE_P(Shares, SkinAuditTest, ::testing::Range(0, 2 * kSkinAuditShares));

}  // namespace
