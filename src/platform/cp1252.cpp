// Windows-1252, the code page of the program's 8-bit text.
#include <QByteArray>
#include <QChar>
#include <QString>
#include <cstring>

#include "qtlayer.h"

namespace {

// 0x80..0x9F; the rest of the code page is Latin-1.  The five bytes the code page
// leaves undefined map to the C1 controls of the same value, so every byte survives.
constexpr char16_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98
};

// The byte for a character, or -1 if the code page cannot hold it.
int ByteOf(char16_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return c;
    for (int i = 0; i < 32; ++i)
        if (kHigh[i] == c) return 0x80 + i;
    return -1;
}

}  // namespace

QString DecodeCp1252(const char* bytes, int length)
{
    if (!bytes) return QString();
    if (length < 0) length = static_cast<int>(std::strlen(bytes));
    QString text(length, Qt::Uninitialized);
    for (int i = 0; i < length; ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        text[i] = QChar(b >= 0x80 && b < 0xA0 ? kHigh[b - 0x80] : char16_t(b));
    }
    return text;
}

bool EncodeCp1252(const QString& text, QByteArray& out)
{
    out.clear();
    out.reserve(text.size());
    bool all = true;
    for (QChar c : text) {
        const int b = ByteOf(c.unicode());
        if (b < 0)
            all = false;
        else
            out.append(static_cast<char>(b));
    }
    return all;
}

bool IsCp1252(QChar c) { return ByteOf(c.unicode()) >= 0; }

QChar ToUpperCp1252(QChar c)
{
    const QChar upper = c.toUpper();
    return IsCp1252(upper) ? upper : c;
}

QString FilterCp1252(const QString& text, bool uppercase)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text)
        if (IsCp1252(c)) out.append(uppercase ? ToUpperCp1252(c) : c);
    return out;
}
