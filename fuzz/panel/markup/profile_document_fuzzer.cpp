// Any bytes as a profile document: Load either fails with one message and
// leaves no node, or gives a tree; that tree saved and loaded again gives the
// same tree (names, attributes in order, texts of childless elements; a
// parent's text is not written, so it is not compared), unless the saved
// file has grown past the reader's limit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <unistd.h>

#include "fuzz/scratch_folder.h"
#include "panel/markup/profile_object.h"
#include "panel/markup/profile_parser.h"
#include "panel/markup/xml_text_parser.h"
#include "platform/kernel/debug_print.h"
#include "platform/kernel/file_system.h"
#include "platform/kernel/machine.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

class Keeper : public IProfileParserListener {
public:
    virtual ~Keeper() = default;
    IXmlObject* CreateNode(LPCWSTR) override { return new CProfileObject(); }
    void OnDocumentLoaded(IXmlObject* loaded) override { root = loaded; }
    void OnParseError(LPCWSTR) override { ++errors; }
    IXmlObject* root = nullptr;
    int errors = 0;
};

bool SameTree(IXmlObject* a, IXmlObject* b) {
    if (a->GetName() != b->GetName() || a->GetChildCount() != b->GetChildCount() ||
        a->GetAttributeCount() != b->GetAttributeCount())
        return false;
    if (a->GetChildCount() == 0 && a->GetText() != b->GetText()) return false;
    std::u16string nameA, valueA, nameB, valueB;
    for (int i = 0; i < a->GetAttributeCount(); ++i) {
        a->GetAttribute(i, nameA, valueA);
        b->GetAttribute(i, nameB, valueB);
        if (nameA != nameB || valueA != valueB) return false;
    }
    for (int i = 0; i < a->GetChildCount(); ++i)
        if (!SameTree(a->GetChild(i), b->GetChild(i))) return false;
    return true;
}

struct Workplace {
    Workplace() : scope(machine) {
        root = fuzz::ScratchFolder("orv_fuzz_profile");
        std::filesystem::create_directories(root / "C" / "docs");
        machine.Get<kernel::FileSystem>().SetRoot(root);
    }
    ~Workplace() {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    kernel::Machine machine;
    kernel::MachineScope scope;
    std::filesystem::path root;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Workplace workplace;
    std::ofstream(workplace.root / "C" / "docs" / "in.xml", std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    Keeper first;
    IProfileParser* parser = CProfileParser::CreateInstance(&first);
    const int loaded = parser->Load(u"C:\\docs\\in.xml");
    parser->Release();
    Check(loaded == (first.root != nullptr ? 1 : 0));
    Check(loaded == 1 ? first.errors == 0 : first.errors == 1);
    // A refused file leaves a log line; the run keeps none, so that every run
    // frees what it took and the leak checker stays quiet.
    workplace.machine.Get<kernel::DebugOutput>().Clear();
    if (first.root == nullptr) return 0;

    Keeper second;
    parser = CProfileParser::CreateInstance(&second);
    Check(parser->Save(u"C:\\docs\\out.xml", first.root) == 1);
    const bool fits = std::filesystem::file_size(workplace.root / "C" / "docs" / "out.xml") <=
                      CXmlTextParser::kMaxFileBytes;
    Check(parser->Load(u"C:\\docs\\out.xml") == (fits ? 1 : 0));
    parser->Release();
    if (fits) Check(SameTree(first.root, second.root));
    first.root->Release();
    if (second.root != nullptr) second.root->Release();
    return 0;
}
