// The factory's rows for the endpoint pages built here: each page name
// makes its class, and the class names itself as the pages expect (the
// main window finds pages by part of a handler name).
#include <gtest/gtest.h>

#include <memory>

#include "panel/handlers/endpoint/mic_in_handlers.h"
#include "panel/handlers/endpoint/sampling_rate_handler.h"
#include "panel/handlers/endpoint/setting_handler.h"
#include "panel/program/handler_factory.h"
#include "tests/panel/shell/handlers/shell_fixture.h"

namespace endpoint_test {
namespace {

// Runs a table of page names through the handler factory. For each row the test has CreateHandler
// build the handler, asks the row's IsA instance whether the object is of the expected class, and
// compares GetName with the expected text. A last loop checks that FindHandlerRow finds nothing
// for names the factory does not know. IsA is a template so that a row can hold a type as a plain
// function pointer.
template <typename Handler>
bool IsA(IHandler* handler) {
    return dynamic_cast<Handler*>(handler) != nullptr;
}

// The page name is the input and the other two fields are the expected result. Both are needed:
// the cast behind isClass also accepts a class derived from the expected one, and the name check
// tells the two apart if their names differ.
struct EndpointFactoryRow {
    const char16_t* page;
    bool (*isClass)(IHandler*);
    const char16_t* handlerName;
};
// Two pages may share a class, as MicInAEC and DesktopMicAEC do, and the handler name then follows
// the class, not the page. MicInBeamForming is the one row whose handler name does not end in
// Handler.
const EndpointFactoryRow kEndpointFactoryRows[] = {
    {u"MicInAEC", &IsA<CMicInAECHandler>, u"MicInAECHandler"},
    {u"DesktopMicAEC", &IsA<CMicInAECHandler>, u"MicInAECHandler"},
    {u"MicInENC", &IsA<CMicInENCHandler>, u"MicInENCHandler"},
    {u"DesktopMicENC", &IsA<CMicInENCHandler>, u"MicInENCHandler"},
    {u"MicInNoiseReduction", &IsA<CMicInNoiseReductionHandler>, u"MicInNoiseReductionHandler"},
    {u"DesktopMicNoiseReduction", &IsA<CMicInNoiseReductionHandler>, u"MicInNoiseReductionHandler"},
    {u"MicInBeamForming", &IsA<CMicInBeamFormingHandler>, u"MicInBeamForming"},
    {u"MicInBoost", &IsA<CMicInBoostHandler>, u"MicInBoostHandler"},
    {u"DesktopMicBoost", &IsA<CMicInBoostHandler>, u"MicInBoostHandler"},
    {u"SpeakerSetting", &IsA<CSpeakerSettingHandler>, u"SpeakerSettingHandler"},
    {u"SpeakerQuarterSetting", &IsA<CSpeakerSettingHandler>, u"SpeakerSettingHandler"},
    {u"HeadPhoneSetting", &IsA<CHeadPhoneSettingHandler>, u"HeadPhoneSettingHandler"},
    {u"HeadsetSetting", &IsA<CHeadsetSettingHandler>, u"HeadsetSettingHandler"},
    {u"SPDIFOutSetting", &IsA<CSPDIFOutSettingHandler>, u"SPDIFOutSettingHandler"},
    {u"HDMISamplingRate", &IsA<CHDMISamplingRateHandler>, u"HDMISamplingRateHandler"},
    {u"HeadPhoneSamplingRate", &IsA<CHeadPhoneSamplingRateHandler>, u"HeadPhoneSamplingRateHandler"},
    {u"HeadsetSamplingRate", &IsA<CHeadsetSamplingRateHandler>, u"HeadsetSamplingRateHandler"},
    {u"LineInSamplingRate", &IsA<CLineInSamplingRateHandler>, u"LineInSamplingRateHandler"},
    {u"MicInSamplingRate", &IsA<CMicInSamplingRateHandler>, u"MicInSamplingRateHandler"},
    {u"DesktopMicSamplingRate", &IsA<CMicInSamplingRateHandler>, u"MicInSamplingRateHandler"},
    {u"SPDIFInSamplingRate", &IsA<CSPDIFInSamplingRateHandler>, u"SPDIFInSamplingRateHandler"},
    {u"SPDIFOutSamplingRate", &IsA<CSPDIFOutSamplingRateHandler>, u"SPDIFOutSamplingRateHandler"},
    {u"SpeakerSamplingRate", &IsA<CSpeakerSamplingRateHandler>, u"SpeakerSamplingRateHandler"},
    {u"StereoMixSamplingRate", &IsA<CStereoMixSamplingRateHandler>, u"StereoMixSamplingRateHandler"},
};

class EndpointFactoryTest : public shell_test::ShellTest {};

TEST_F(EndpointFactoryTest, EachPageMakesItsClassUnderItsHandlerName) {
    for (const EndpointFactoryRow& row : kEndpointFactoryRows) {
        SCOPED_TRACE(shell_test::Narrow(row.page));
        // A handler is given back through Release, not delete, so the pointer carries its own
        // deleter. It runs at the end of each round, and also when an assertion leaves the test
        // early.
        std::unique_ptr<IHandler, void (*)(IHandler*)> made(CreateHandler(row.page),
                                                            [](IHandler* handler) { if (handler) handler->Release(); });
        // This must stop the test, since the checks below use the handler.
        ASSERT_NE(made, nullptr);
        EXPECT_TRUE(row.isClass(made.get()));
        EXPECT_EQ(made->GetName(), row.handlerName);
    }
    // Pages without a row get no handler.
    for (const char16_t* none : {u"SpeakerQuarterSamplingRate", u"DesktopMicBeamForming", u"DesktopMicSetting",
                                 u"LineInSetting"})
        EXPECT_EQ(FindHandlerRow(none), nullptr) << shell_test::Narrow(none);
}

}  // namespace
}  // namespace endpoint_test
