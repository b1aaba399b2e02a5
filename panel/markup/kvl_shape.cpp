/*
 * Translates the shape element's attributes into calls on its skin shape. The rows of kAttributes
 * turn words into the shape and fill numbers, and text into colours, points and gradient stops;
 * ApplyOwnAttribute runs them only when the element has a shape control. Unknown words fall back
 * to a default, while malformed points and stops are dropped.
 */
#include "panel/markup/kvl_shape.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "panel/skin/ix_skin_shape.h"
#include "panel/skin/skin_parse.h"

namespace {

constexpr int kRectangle = 0;
constexpr int kEllipse = 1;
constexpr int kTriangle = 2;
constexpr int kOutlineOnly = 0;
constexpr int kSolidFill = 1;
constexpr int kGradientFill = 2;

// "x,y" as two fractions; none unless there are exactly two pieces.
std::optional<std::pair<double, double>> FractionPair(LPCWSTR value) {
    const std::vector<std::u16string> parts = SplitString(value, u",");
    // "0.5,1" gives 0.5 and 1.0, while "0,1,2" gives none, so a wrong count never sets half a
    // point.
    if (parts.size() != 2) return std::nullopt;
    return std::make_pair(ParseDoubleString(parts[0].c_str()), ParseDoubleString(parts[1].c_str()));
}

// "offset,colour;offset,colour;...": pieces that are not exactly one pair
// are skipped; the shape refuses a stop that does not come after the last.
void AddStops(IxSkinShape& shape, LPCWSTR value) {
    for (const std::u16string& piece : SplitString(value, u";")) {
        const std::vector<std::u16string> stop = SplitString(piece.c_str(), u",");
        // In "0,Red;1" the first piece becomes a stop at 0 and the second, having no colour, is
        // passed over without stopping the loop. Stops are handed over in the order written.
        if (stop.size() == 2) shape.AddGradientStop(ParseDoubleString(stop[0].c_str()), ParseColorName(stop[1].c_str()));
    }
}

}  // namespace

const KvlAttributeRow<CKvlShape> CKvlShape::kAttributes[] = {
    {u"Type",
     [](CKvlShape& e, LPCWSTR v) {
         // A word that is neither "Ellipse" nor "Triangle" selects the rectangle.
         e.Control().shape->SetShapeType(IsKvlWord(v, u"Ellipse")    ? kEllipse
                                         : IsKvlWord(v, u"Triangle") ? kTriangle
                                                                     : kRectangle);
     }},
    {u"Fill",
     [](CKvlShape& e, LPCWSTR v) {
         // A word that is neither "Gradient" nor "Solid" leaves only the outline.
         e.Control().shape->SetFillType(IsKvlWord(v, u"Gradient") ? kGradientFill
                                        : IsKvlWord(v, u"Solid")  ? kSolidFill
                                                                  : kOutlineOnly);
     }},
    {u"Solid.Color", [](CKvlShape& e, LPCWSTR v) { e.Control().shape->SetSolidColor(ParseColorName(v)); }},
    {u"Gradient.StartPoint",
     [](CKvlShape& e, LPCWSTR v) {
         // A value that is not a pair leaves the start point as it was.
         if (const auto point = FractionPair(v)) e.Control().shape->SetGradientStartPoint(point->first, point->second);
     }},
    {u"Gradient.EndPoint",
     [](CKvlShape& e, LPCWSTR v) {
         if (const auto point = FractionPair(v)) e.Control().shape->SetGradientEndPoint(point->first, point->second);
     }},
    {u"Gradient.Stops", [](CKvlShape& e, LPCWSTR v) { AddStops(*e.Control().shape, v); }},
};

IKvlObject* CKvlShape::CreateInstance(const KvlContext& context) {
    return MakeKvlElement<CKvlShape>(context, KvlControlKind::Shape);
}

BOOL CKvlShape::ApplyOwnAttribute(LPCWSTR name, LPCWSTR value) {
    // The rows dereference the shape without a test, so the null check must stay in front.
    return Control().shape != nullptr && ApplyKvlAttributeRow(kAttributes, *this, name, value);
}
