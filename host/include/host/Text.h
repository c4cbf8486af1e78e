#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// Text helpers of the host's language: letter case is ASCII case, as in the tables.
namespace host {

std::string upper(std::string_view text);
bool equalsIgnoreCase(std::string_view a, std::string_view b);
// True when needle occurs in haystack; an empty needle occurs everywhere.
bool containsIgnoreCase(std::string_view haystack, std::string_view needle);
// Blank: empty or nothing but spaces.
bool isBlank(std::string_view text);

// text as a window shows it in little room: at most `characters` characters (Unicode
// code points); a longer one keeps its first characters - 1 and "…". It is cut between
// characters, also where it is not proper UTF-8.
std::string elidedText(std::string_view text, std::size_t characters);

// Accelerator text as the host reads a key sequence ("Ctrl+X", "ctrl+x" alike), in
// one spelling; empty when the text is no key sequence.
std::string keySequence(std::string_view text);

// A whole number written as text, as a SmallInt. Raises a Failure (ConversionFailed)
// for blank text, a fraction, anything that is not a number, or a value outside
// -32768..32767.
std::int16_t smallInt(std::string_view text);
// The same for a LongInt.
std::int32_t longInt(std::string_view text);

// A number as the tables' text gives it: its shortest form ("2", "12.5", "1e+05"),
// as std::to_chars writes it. The first writes into buffer and shows it.
using NumberBuffer = std::array<char, 32>;
std::string_view numberText(double number, NumberBuffer& buffer);
std::string numberText(double number);

// text without the blanks (spaces) before and after it.
std::string_view trimmed(std::string_view text);
// Text that reads as a number, as a number field takes it: blanks around it and a
// leading + allowed; false for anything else (also infinities and NaN).
bool readNumber(std::string_view text, double& number);

} // namespace host
