// The writer of a profile document: the settings of the default playback
// endpoint as the device answers them now, one Endpoint element with its
// pages in the order the property table first names them and, under each
// page, its properties in table order, each with the six attributes.
#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>
#include <vector>

#include "panel/device/driver_instance_interface.h"
#include "panel/framework/app_services.h"
#include "panel/framework/wide_format.h"
#include "panel/markup/profile_control.h"
#include "panel/panels/profile_adding_dlg_handler.h"
#include "panel/panels/profile_document_vocabulary.h"
#include "panel/panels/profile_property_table.h"

namespace {

// What the writer knows of an endpoint type: the prefix of its page names,
// its kind and data flow in a document, and the table bit of its records.
struct WriterEndpointRow {
    LONG type;
    // Goes in front of a record's category to form the page name. Where it is empty, as for types
    // 5 and 6, the category alone is the page name.
    const char16_t* pagePrefix;
    const char16_t* kindName;
    const char16_t* dataFlow;
    // Tested against a record's endpointMask. Types 1, 5, 6, 9 and 11 share the Speaker bit, so a
    // record marked for Speaker reaches all five.
    LONG mask;
};
constexpr WriterEndpointRow kWriterEndpointRows[] = {
    {1, u"Speaker", u"Speakers", u"Out", kProfileMaskSpeaker},
    {2, u"MicIn", u"Mic", u"In", kProfileMaskMicIn},
    {3, u"LineIn", u"Line", u"In", kProfileMaskLineIn},
    {4, u"SPDIFOut", u"SPDIF", u"Out", kProfileMaskSpdifOut},
    {5, u"", u"Aux", u"Out", kProfileMaskSpeaker},
    {6, u"", u"CDPlayer", u"Out", kProfileMaskSpeaker},
    {7, u"HeadPhone", u"Headphone", u"Out", kProfileMaskHeadPhone},
    {8, u"StereoMix", u"StereoMix", u"In", kProfileMaskStereoMix},
    {9, u"HDMI", u"HDMI", u"Out", kProfileMaskSpeaker},
    {10, u"DesktopMic", u"DesktopMic", u"In", kProfileMaskDesktopMic},
    {11, u"SPDIFInRCA", u"", u"", kProfileMaskSpeaker},
    {12, u"SpeakerQuarter", u"SpeakersQuarter", u"Out", kProfileMaskSpeakerQuarter},
    {13, u"Headset", u"Headset", u"Out", kProfileMaskHeadset},
    {104, u"SPDIFIn", u"SPDIF", u"In", kProfileMaskSpdifIn},
};
// Used for a type the table lacks: its names are empty, but the Speaker bit still lets Speaker
// records through.
constexpr WriterEndpointRow kUnknownWriterEndpoint = {0, u"", u"", u"", kProfileMaskSpeaker};

const WriterEndpointRow& WriterEndpointOf(LONG type) {
    for (const WriterEndpointRow& row : kWriterEndpointRows)
        if (row.type == type) return row;
    return kUnknownWriterEndpoint;
}

// A profile carries no volume, mute or balance: these are never stored,
// though their page element is still opened.
constexpr std::u16string_view kNeverWrittenProperties[] = {
    u"VolumeControl", u"AAVolumeControl", u"MuteControl",  u"AAMuteControl", u"__Balance",
    u"__FrontBalance", u"__RearBalance",  u"__CWBalance", u"__SideBalance",
};

// The comparison is exact, so a property renamed in the table has to be renamed in this list too,
// or its value is written.
bool IsNeverWritten(std::u16string_view name) {
    return std::find(std::begin(kNeverWrittenProperties), std::end(kNeverWrittenProperties), name) !=
           std::end(kNeverWrittenProperties);
}

// Creates an element and passes its name and parent to Init; the caller still adds it with
// AddChild once the attributes are set. The copy gives the C-string calls a terminated text, which
// a view does not promise.
IXmlObject* NewProfileElement(CProfileControl& control, std::u16string_view name, IXmlObject* parent) {
    const std::u16string text(name);
    IXmlObject* element = control.CreateNode(text.c_str());
    if (element != nullptr) element->Init(text.c_str(), parent);
    return element;
}

}  // namespace

std::u16string CProfileAddingDlgHandler::EndpointName(LONG endpointType) { return WriterEndpointOf(endpointType).pagePrefix; }

LONG CProfileAddingDlgHandler::EndpointTypeToMask(LONG endpointType) { return WriterEndpointOf(endpointType).mask; }

// Returns 0 without a control or a root element, otherwise what Save answers. The root is released
// only after Save, which takes the tree from it, and that happens whether or not saving worked.
int CProfileAddingDlgHandler::WriteProfileDocument(IProfileControllerListener* listener, const std::u16string& path) {
    CProfileControl* control = CProfileControl::GetInstance();
    if (control == nullptr) return 0;
    control->SetListener(listener);
    IXmlObject* root = NewProfileElement(*control, kProfileRootElement, nullptr);
    if (root == nullptr) return 0;
    root->SetAttribute(u"Name", std::u16string(kProfileRootName).c_str());
    WriteEndpoints(root);
    const int saved = control->Save(path.c_str(), root);
    root->Release();
    return saved;
}

// Runs the whole property table once for each active type the driver lists, leaving GetApoEffect
// to choose the page and WriteProperty to read the value, so table order fixes the order in the
// document.
void CProfileAddingDlgHandler::WriteEndpoints(IXmlObject* root) {
    IDriverInstance* driver = GetAppDriverInstance();
    CProfileControl* control = CProfileControl::GetInstance();
    if (root == nullptr || driver == nullptr || control == nullptr) return;
    std::vector<LONG> types;
    driver->AddDefaultRenderType(types);
    PageMap pages;  // serves the whole document
    for (const LONG type : types) {
        const WriterEndpointRow& kind = WriterEndpointOf(type);
        std::u16string typeName;
        driver->EndpointTypeName(typeName, type);
        if (driver->GetEndpointState(typeName) != 1) continue;
        IXmlObject* endpoint = NewProfileElement(*control, kProfileEndpointElement, root);
        if (endpoint == nullptr) continue;
        endpoint->SetAttribute(u"Name", kind.kindName);
        endpoint->SetAttribute(u"DataFlow", kind.dataFlow);
        // Added before its pages are known, so an active endpoint none of whose features are
        // supported still appears as an empty element.
        root->AddChild(endpoint);
        for (size_t index = 0; index < kProfilePropertyTable.size(); ++index) {
            const ProfilePropertyRecord& record = kProfilePropertyTable[index];
            // Asked for before the name test, so a page whose first record is never written still
            // takes its place in table order.
            IXmlObject* page = GetApoEffect(endpoint, type, record, pages);
            if (page == nullptr || IsNeverWritten(record.name)) continue;
            WriteProperty(type, page, static_cast<int>(index), 0);
        }
    }
}

// Finds or opens the page a record belongs to; null means the record gets no page on this
// endpoint. The mask is tested before the driver is asked. Type 3, with the prefix "LineIn", gives
// a page named "LineIn" followed by the category.
IXmlObject* CProfileAddingDlgHandler::GetApoEffect(IXmlObject* endpoint, LONG endpointType,
                                                   const ProfilePropertyRecord& record, PageMap& pages) {
    IDriverInstance* driver = GetAppDriverInstance();
    CProfileControl* control = CProfileControl::GetInstance();
    if (endpoint == nullptr || driver == nullptr || control == nullptr) return nullptr;
    if ((EndpointTypeToMask(endpointType) & record.endpointMask) == 0) return nullptr;
    const std::u16string pageName = EndpointName(endpointType) + record.category;
    if (driver->IsFeatureSupported(pageName) == 0) return nullptr;
    if (const auto known = pages.find(pageName); known != pages.end()) return known->second;
    IXmlObject* page = NewProfileElement(*control, kProfileApoEffectElement, endpoint);
    if (page == nullptr) return nullptr;
    page->SetAttribute(u"Name", pageName.c_str());
    endpoint->AddChild(page);
    // Further records of the same category get this element back from the map instead of a second
    // page of the same name.
    pages.emplace(pageName, page);
    return page;
}

// Returns 0 once the property is added, -1 for a bad argument, an absent service or a failed
// element, and otherwise the code of the failed read. The read comes first, so a failure leaves no
// half-filled element on the page.
LONG CProfileAddingDlgHandler::WriteProperty(LONG endpointType, IXmlObject* page, int recordIndex, int channel) {
    if (page == nullptr || recordIndex < 0 || static_cast<size_t>(recordIndex) >= kProfilePropertyTable.size()) return -1;
    IDriverInstance* driver = GetAppDriverInstance();
    CProfileControl* control = CProfileControl::GetInstance();
    if (driver == nullptr || control == nullptr) return -1;
    const ProfilePropertyRecord& record = kProfilePropertyTable[static_cast<size_t>(recordIndex)];
    std::array<std::u16string, kPropertyAttributeNames.size()> texts;
    LONG answer = 0;
    if (record.HasFlag(kProfileFlagDevice) && record.valueType == kProfileValueFloat) {
        float value = 0.0f;
        LONG parameter = channel;
        answer = driver->GetPropertyByType(endpointType, record.name, &value, 2, 0, &parameter, 0, 0, TRUE, FALSE);
        // A value that is no number would reach the device again when the
        // profile is applied: it is left out as a failed read is.
        if (answer == 0 && !std::isfinite(value)) answer = 1;
        texts[kPropertyAttrValue] = FormatWideString(u"%f", static_cast<double>(value));
        texts[kPropertyAttrArgs] = FormatWideString(u"%d", channel);
    } else {
        LONG value = 0;
        answer = driver->GetPropertyByType(endpointType, record.name, &value, 0, 0, nullptr, 0, 0, TRUE, FALSE);
        texts[kPropertyAttrValue] = FormatWideString(u"%ld", value);
    }
    if (answer != 0) return answer;
    // Exactly one of Name and UIName is filled; the engine reads Name first and falls back to
    // UIName when it is empty.
    texts[record.HasFlag(kProfileFlagDevice) ? kPropertyAttrName : kPropertyAttrUIName] = record.name;
    IXmlObject* property = NewProfileElement(*control, kProfilePropertyElement, page);
    if (property == nullptr) return -1;
    // The texts share the index order of the attribute names. Those left unset, ValueType and
    // ArgsType among them, are written as empty strings.
    for (size_t attribute = 0; attribute < kPropertyAttributeNames.size(); ++attribute)
        property->SetAttribute(std::u16string(kPropertyAttributeNames[attribute]).c_str(), texts[attribute].c_str());
    page->AddChild(property);
    return 0;
}
