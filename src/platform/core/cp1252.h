// Windows-1252, the code page of the program's 8-bit text, as code points and
// UTF-8.  Every byte value has a character: the five bytes the code page leaves
// undefined map to the C1 controls of the same value, so every byte survives a
// round trip.
#pragma once

#include <string>
#include <string_view>

// The character a byte stands for.
char32_t CharFromCp1252(unsigned char byte);

// The byte for a character, or -1 if the code page cannot hold it.
int Cp1252FromChar(char32_t c);

// The bytes as UTF-8.
std::string Utf8FromCp1252(std::string_view bytes);

// Appends c as UTF-8.
void AppendUtf8(std::string& out, char32_t c);

// The length of the UTF-8 sequence at text[at] (at below text.size()), with its
// character in codePoint; 0 if the bytes there are not one.
size_t DecodeUtf8(std::string_view text, size_t at, char32_t& codePoint);

// The capital of a byte's character within the code page, as the quote field
// turns typed letters into capitals: 'ÿ' becomes 'Ÿ', while 'ß', 'µ' and 'ƒ', whose
// capitals the code page lacks, stay as they are.
unsigned char UpperCp1252(unsigned char byte);
