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

// The UTF-8 text as Windows-1252 bytes into out.  On a character the code page
// cannot hold, or on bytes that are not UTF-8, returns false with that character
// (U+FFFD for a bad sequence) in *refused when it is given; out then holds what
// came before it.
bool Cp1252FromUtf8(std::string_view utf8, std::string& out, char32_t* refused = nullptr);

// The capital of a byte's character within the code page, as the quote field
// turns typed letters into capitals: 'ÿ' becomes 'Ÿ', while 'ß', 'µ' and 'ƒ', whose
// capitals the code page lacks, stay as they are.
unsigned char UpperCp1252(unsigned char byte);
