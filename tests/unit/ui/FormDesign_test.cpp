#include "ui/FormDesign.h"

#include <gtest/gtest.h>

#include <vector>

using namespace tarnik;

namespace {

struct LayoutCase {
    const char* name;
    int editWidth, editHeight, labelWidth, labelHeight;
    FormLayout expected;
};

void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

class LayoutAroundFieldTest : public testing::TestWithParam<LayoutCase> {};

// The client area is the field's width and the field plus the caption high; the caption sits
// right under the field, centred, its left edge truncated toward zero.
TEST_P(LayoutAroundFieldTest, ShrinksToTheFieldAndCentresTheCaption)
{
    const LayoutCase& c = GetParam();
    const FormLayout layout = LayoutAroundField(c.editWidth, c.editHeight, c.labelWidth, c.labelHeight);
    EXPECT_EQ(layout.ClientWidth, c.expected.ClientWidth);
    EXPECT_EQ(layout.ClientHeight, c.expected.ClientHeight);
    EXPECT_EQ(layout.Label.Left, c.expected.Label.Left);
    EXPECT_EQ(layout.Label.Top, c.expected.Label.Top);
    EXPECT_EQ(layout.Label.Width, c.labelWidth);
    EXPECT_EQ(layout.Label.Height, c.labelHeight);
}

INSTANTIATE_TEST_SUITE_P(Cases, LayoutAroundFieldTest,
    testing::ValuesIn(std::vector<LayoutCase>{
        {"StoredSizes", 489, 45, 176, 16, {489, 61, {156, 45, 0, 0}}},
        {"OddDifferenceTruncates", 489, 45, 177, 16, {489, 61, {156, 45, 0, 0}}},
        {"CaptionAsWideAsTheField", 300, 40, 300, 20, {300, 60, {0, 40, 0, 0}}},
        // Toward zero, not down: -11 / 2 is -5, not -6.
        {"CaptionElevenPixelsWider", 489, 45, 500, 16, {489, 61, {-5, 45, 0, 0}}},
        {"CaptionMuchWider", 100, 30, 400, 16, {100, 46, {-150, 30, 0, 0}}},
    }),
    [](const auto& info) { return info.param.name; });

} // namespace
