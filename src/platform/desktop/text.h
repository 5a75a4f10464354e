// Windows-1252 text to and from Qt's strings.  Internal to the desktop part.
#pragma once

#include <QByteArray>
#include <QChar>
#include <QString>

QString DecodeCp1252(const char* bytes, int length = -1);
// Every character the code page cannot hold makes this fail (returns false) and
// is left out of out.
bool EncodeCp1252(const QString& text, QByteArray& out);
bool IsCp1252(QChar c);
// The capital of a character within the code page; the character itself when the
// capital is not in it (or there is none), so 'ÿ' becomes 'Ÿ' but 'ß' and 'µ' stay.
QChar ToUpperCp1252(QChar c);
// Drops what the code page cannot hold, capitalising the rest if asked.
QString FilterCp1252(const QString& text, bool uppercase);
