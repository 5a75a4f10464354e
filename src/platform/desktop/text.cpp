// Windows-1252 text to and from Qt's strings, over the core's table.
#include "platform/desktop/text.h"

#include <cstring>

#include "platform/core/cp1252.h"

// A null pointer gives a null string, and a negative length means the text runs up to its zero
// byte. Each byte becomes exactly one UTF-16 unit, so the result can be sized beforehand and
// filled by index.
QString DecodeCp1252(const char* bytes, int length)
{
    if (!bytes) return QString();
    if (length < 0) length = static_cast<int>(std::strlen(bytes));
    QString text(length, Qt::Uninitialized);
    for (int i = 0; i < length; ++i)
        text[i] = QChar(static_cast<char16_t>(CharFromCp1252(static_cast<unsigned char>(bytes[i]))));
    return text;
}

bool EncodeCp1252(const QString& text, QByteArray& out)
{
    out.clear();
    out.reserve(text.size());
    bool all = true;
    for (QChar c : text) {
        const int b = Cp1252FromChar(c.unicode());
        if (b < 0)
            all = false;
        else
            out.append(static_cast<char>(b));
    }
    return all;
}

bool IsCp1252(QChar c) { return Cp1252FromChar(c.unicode()) >= 0; }

// 'ÿ' (U+00FF) rises to U+0178, which the code page has; 'µ' rises to U+039C, which it lacks, so
// 'µ' comes back.
QChar ToUpperCp1252(QChar c)
{
    const QChar upper = c.toUpper();
    return IsCp1252(upper) ? upper : c;
}

// Capitalising never leads out of the code page, so EncodeCp1252 takes the result without loss.
QString FilterCp1252(const QString& text, bool uppercase)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text)
        if (IsCp1252(c)) out.append(uppercase ? ToUpperCp1252(c) : c);
    return out;
}
