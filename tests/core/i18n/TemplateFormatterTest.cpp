/*
 * Checks printf-style template filling. Each test but the last passes a template and arguments
 * through one helper to TemplateFormatter::format and compares the finished text; the last one
 * inspects the parsed placeholder list instead. The language code defaults to English, so a test
 * names another only where the decimal separator matters.
 */
#include "core/i18n/TemplateFormatter.h"

#include <gtest/gtest.h>

#include <vector>

namespace tessary {
namespace TemplateFormatterTest {

// Taking a vector lets a call mix strings, integers and reals in one braced list, each converted
// to FormatArg.
std::string fmt(std::string_view tmpl, std::vector<FormatArg> args, std::string_view code = "en") {
    return TemplateFormatter::format(tmpl, args, code);
}

TEST(TemplateFormatter, FillsTextIntegerAndPositionalPlaceholders) {
    EXPECT_EQ(fmt("Cache of %@", {"Xcode"}), "Cache of Xcode");
    EXPECT_EQ(fmt("%d of %d", {3, 10}), "3 of 10");
    // Positions count from 1 in the template, so %2$@ takes "two".
    EXPECT_EQ(fmt("%2$@ before %1$@", {"one", "two"}), "two before one");
    EXPECT_EQ(fmt("%1$@, %1$@ again", {"echo"}), "echo, echo again");
    EXPECT_EQ(fmt("100%% done", {}), "100% done");
    EXPECT_EQ(fmt("%ld and %lu and %lld", {-5, 6, 7}), "-5 and 6 and 7");
    // Width 5 puts three spaces before 42, the minus sign pads on the right, and the leading 0
    // pads with zeros.
    EXPECT_EQ(fmt("[%5d|%-4@|%03d]", {42, "ab", 7}), "[   42|ab  |007]");
    EXPECT_EQ(fmt("%@ items", {1234}), "1234 items");
}

TEST(TemplateFormatter, RealsUseTheLanguagesDecimalSeparator) {
    EXPECT_EQ(fmt("%.1f GB", {2.25}), "2.2 GB");  // ties to even, as printf
    EXPECT_EQ(fmt("%.1f GB", {2.26}, "de"), "2,3 GB");
    EXPECT_EQ(fmt("%.1f GB", {1234.5}, "de"), "1234,5 GB");
    EXPECT_EQ(fmt("%.2f", {3}, "fr"), "3,00");
    EXPECT_EQ(fmt("%f", {0.5}), "0.500000");
}

TEST(TemplateFormatter, WrongArgumentsNeverCrash) {
    EXPECT_EQ(fmt("%@ and %@ and %d", {"a"}), "a and  and ");
    EXPECT_EQ(fmt("%@", {"a", "b", "c"}), "a");
    EXPECT_EQ(fmt("%5$@!", {"a"}), "!");
    EXPECT_EQ(fmt("%d files", {"12"}), "12 files");
    // Text that is no number gives 0, whereas a missing argument gives nothing at all.
    EXPECT_EQ(fmt("%d files", {"many"}), "0 files");
    EXPECT_EQ(fmt("%.1f", {"oops"}), "0.0");
    EXPECT_EQ(fmt("%s and %n and %0$@ and %", {"x"}), "x and %n and %0$@ and %");
    EXPECT_EQ(fmt("%99999999999d|", {1}).size(), 1001u);  // width capped
    EXPECT_EQ(fmt("no placeholders", {"x"}), "no placeholders");
}

TEST(TemplateFormatter, ListsPlaceholdersWithSlotsAndKinds) {
    auto ps = TemplateFormatter::placeholders("%2$@ took %1$.1f s, %d files, 100%%, %@");
    ASSERT_EQ(ps.size(), 4u);
    // Slots count from 0, so position 2 becomes slot 1.
    EXPECT_EQ(ps[0].slot, 1);
    EXPECT_EQ(ps[0].kind, TemplateFormatter::Kind::text);
    EXPECT_EQ(ps[1].slot, 0);
    EXPECT_EQ(ps[1].kind, TemplateFormatter::Kind::real);
    EXPECT_EQ(ps[2].slot, 0);  // sequential slots count only the unpositioned ones
    EXPECT_EQ(ps[2].kind, TemplateFormatter::Kind::integer);
    EXPECT_EQ(ps[3].slot, 1);
    EXPECT_EQ(ps[3].directive, "%@");
}

}  // namespace TemplateFormatterTest
}  // namespace tessary
