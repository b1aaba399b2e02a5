#pragma once
// Markup over the recording fake: a machine with drive C for the documents
// (the skin folder is C:\docs\), the fake factory and host, and helpers to
// write documents and read the calls.
#include <string>
#include <vector>

#include "panel/markup/kvl_canvas.h"
#include "panel/markup/kvl_context.h"
#include "panel/markup/kvl_controller.h"
#include "platform/base/text_conversion.h"
#include "platform/kernel/debug_print.h"
#include "tests/fakes/fake_kvl_host.h"
#include "tests/fakes/fake_skin_controls.h"
#include "tests/panel/markup/markup_test_support.h"

namespace markup_test {

// "a | b | c": one control's calls, or a log, in one line.
inline std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += (text.empty() ? "" : " | ") + line;
    return text;
}

// The lines of the log that begin with `prefix`, prefix removed.
inline std::vector<std::string> LinesOf(const markup_fake::CallLog& log, const std::string& prefix) {
    std::vector<std::string> lines;
    for (const std::string& line : log.lines)
        if (line.starts_with(prefix)) lines.push_back(line.substr(prefix.size()));
    return lines;
}

// Position of the first log line equal to `line`, or -1.
inline int IndexOf(const markup_fake::CallLog& log, const std::string& line) {
    for (size_t i = 0; i < log.lines.size(); ++i)
        if (log.lines[i] == line) return static_cast<int>(i);
    return -1;
}

class KvlFakeTest : public MachineWithDriveC {
protected:
    KvlFakeTest() : host_(factory_.log, u"C:\\docs\\") {
        ResetKvlControlIdsForTest();
        host_.dictionary[u"ml_hello"] = u"Hello";
        context_ = {&host_, &factory_, nullptr};
    }

    // A design dictionary listing the given files, and those files.
    void WriteDesign(const std::vector<std::pair<std::string, std::string>>& dictionaries) {
        std::string design = "<ResourceDictionary.MergedDictionaries>";
        for (const auto& [name, text] : dictionaries) {
            design += "<ResourceDictionary Source=\"" + name + "\"/>";
            WriteDoc(name, text);
        }
        WriteDoc("DesignDictResource.kvl", design + "</ResourceDictionary.MergedDictionaries>");
    }
    CKvlController* MakeController() {
        controller_ = CKvlController::CreateInstance(&host_, &factory_);
        return controller_;
    }
    ~KvlFakeTest() override {
        if (controller_ != nullptr) controller_->Release();
    }
    // A canvas element standing for an existing panel, for LoadInto.
    IKvlObject* CKvlCanvasWrapper(markup_fake::FakeSkinControl* panel) {
        return CKvlCanvas::CreateInstance(controller_->Context(), panel);
    }
    bool Logged(std::string_view part) { return machine_.Get<kernel::DebugOutput>().Contains(part); }
    static std::u16string Path(const std::string& name) { return u"C:\\docs\\" + base::Utf8ToUtf16(name); }

    markup_fake::FakeControlFactory factory_;
    markup_fake::FakeKvlHost host_;
    KvlContext context_;
    CKvlController* controller_ = nullptr;
};

}  // namespace markup_test
