// The Windows-1252 table and the capitals within it.
#include <gtest/gtest.h>
#include <QByteArray>
#include <QString>

#include "platform/core/cp1252.h"
#include "platform/desktop/text.h"
#include "platform/desktop/windowtable.h"

namespace {

// Checks the Windows-1252 conversions against one another and against fixed entries. Single bytes
// from 1 to 255 go through DecodeCp1252 and back through EncodeCp1252, and must come out
// unchanged. Capitals must stay inside the code page, and the last test holds UpperCp1252, which
// works on bytes, to the answers of ToUpperCp1252, which works on QChars.
TEST(Cp1252, EveryByteDecodesAndEncodesBack)
{
    for (int b = 1; b < 256; ++b) {
        const char byte = static_cast<char>(b);
        const QString decoded = DecodeCp1252(&byte, 1);
        ASSERT_EQ(decoded.size(), 1);
        EXPECT_TRUE(IsCp1252(decoded[0])) << b;
        QByteArray back;
        EXPECT_TRUE(EncodeCp1252(decoded, back)) << b;
        EXPECT_EQ(back, QByteArray(1, byte)) << b;
    }
}

TEST(Cp1252, TableEntries)
{
    // The undefined bytes 0x81, 0x8D, 0x8F, 0x90 and 0x9D decode to the control of the same
    // number, which lets them survive a round trip.
    const struct {
        unsigned char byte;
        char16_t unicode;
    } cases[] = {{0x41, u'A'},   {0x80, 0x20AC}, {0x81, 0x0081}, {0x8A, 0x0160}, {0x8D, 0x008D},
                 {0x8F, 0x008F}, {0x90, 0x0090}, {0x93, 0x201C}, {0x99, 0x2122}, {0x9D, 0x009D},
                 {0x9F, 0x0178}, {0xA0, 0x00A0}, {0xE9, 0x00E9}, {0xFF, 0x00FF}};
    for (const auto& c : cases) {
        const char byte = static_cast<char>(c.byte);
        EXPECT_EQ(DecodeCp1252(&byte, 1), QString(QChar(c.unicode))) << int(c.byte);
    }
}

TEST(Cp1252, RefusesWhatItCannotHold)
{
    QByteArray out;
    // A false result still fills the output: U+0100 and U+2192 are dropped with no substitute,
    // leaving "abc".
    EXPECT_FALSE(EncodeCp1252(QString::fromUtf8("a\u0100b\u2192c"), out));
    EXPECT_EQ(out, QByteArray("abc"));
    // Latin-1's own C1 controls are not in the code page, but for the five undefined bytes.
    EXPECT_FALSE(IsCp1252(QChar(0x0080)));
    EXPECT_FALSE(IsCp1252(QChar(0x009F)));
    EXPECT_TRUE(IsCp1252(QChar(0x0090)));
}

TEST(Cp1252, CapitalsStayInTheCodePage)
{
    // U+00B5 and U+0192 stay as they are because their Unicode capitals, U+039C and U+0191, are
    // outside the code page.
    const struct {
        char16_t from, to;
    } cases[] = {{u'a', u'A'},     {0x00FF, 0x0178}, {0x0161, 0x0160}, {0x0153, 0x0152},
                 {0x017E, 0x017D}, {0x00E9, 0x00C9}, {0x00DF, 0x00DF}, {0x00B5, 0x00B5},
                 {0x0192, 0x0192}, {u'1', u'1'},     {u'A', u'A'}};
    for (const auto& c : cases) EXPECT_EQ(ToUpperCp1252(QChar(c.from)), QChar(c.to)) << int(c.from);
    EXPECT_EQ(FilterCp1252(QString::fromUtf8("ab\u0100ÿ"), true), QString::fromUtf8("ABŸ"));
}

// The core's capitals, which the companion gives a quote, are the quote field's.
TEST(Cp1252, CoreCapitalsAreTheQuoteFieldsCapitals)
{
    for (int b = 1; b < 256; ++b) {
        const char byte = static_cast<char>(b);
        QByteArray field;
        ASSERT_TRUE(EncodeCp1252(QString(ToUpperCp1252(DecodeCp1252(&byte, 1)[0])), field)) << b;
        EXPECT_EQ(UpperCp1252(static_cast<unsigned char>(b)), static_cast<unsigned char>(field[0])) << b;
    }
}

}  // namespace
