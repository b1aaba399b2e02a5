#pragma once
// The words of a profile document, shared by its writer and its readers:
// a root "Profile" (Name "UserDefine"), "Endpoint" elements (Name and
// DataFlow from the endpoint kind table), "ApoEffect" pages (Name: endpoint
// type name + Category) and "Property" elements with six attributes always
// written in this order. Names are compared exactly and case-sensitively.
#include <array>
#include <string_view>

inline constexpr std::u16string_view kProfileRootElement = u"Profile";
inline constexpr std::u16string_view kProfileRootName = u"UserDefine";
inline constexpr std::u16string_view kProfileEndpointElement = u"Endpoint";
inline constexpr std::u16string_view kProfileApoEffectElement = u"ApoEffect";
inline constexpr std::u16string_view kProfilePropertyElement = u"Property";

inline constexpr std::array<std::u16string_view, 2> kEndpointAttributeNames = {u"Name", u"DataFlow"};
inline constexpr std::array<std::u16string_view, 6> kPropertyAttributeNames = {
    u"Name", u"Value", u"UIName", u"ValueType", u"Args", u"ArgsType",
};
// Indices into kPropertyAttributeNames.
enum ProfilePropertyAttribute : int {
    kPropertyAttrName = 0,
    kPropertyAttrValue,
    kPropertyAttrUIName,
    kPropertyAttrValueType,
    kPropertyAttrArgs,
    kPropertyAttrArgsType,
};
