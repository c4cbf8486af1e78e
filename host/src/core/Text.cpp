/*
 * Text helpers for UTF-8 bytes: shortening, case folding, number formatting and parsing, and key
 * sequences. Case is folded for ASCII letters only, and comparison, search and upper share that
 * one rule, so they agree with each other. The integer readers build on one another and throw a
 * conversion failure, while readNumber and keySequence report bad input through their result.
 */
#include "host/Text.h"

#include "host/Failure.h"

#include <QKeySequence>

#include <charconv>
#include <cmath>
#include <limits>

namespace host {

namespace {
// Bytes of multi-byte characters pass through unchanged, so folding never alters a text's length
// and does not depend on the locale.
char fold(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

// UTF-8 continuation bytes have the form 10xxxxxx: of the bytes C3 A9, masking gives C0 for the
// first and 80 for the second.
bool continuesCharacter(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// Where character n (from 0) begins in text; npos when text holds no more than n.
// Bytes that continue a character belong to the one before.
std::size_t characterOffset(std::string_view text, std::size_t n)
{
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!continuesCharacter(text[i]) && seen++ == n)
            return i;
    return std::string_view::npos;
}
} // namespace

std::string elidedText(std::string_view text, std::size_t characters)
{
    // Only as far as the cut: the rest of a long text is never read.
    if (characters == 0 || characterOffset(text, characters) == std::string_view::npos)
        return std::string(text);
    // One character gives way to the ellipsis, so the result stays within the limit: "abcdef" cut
    // to 4 becomes "abc…". A limit of 0 means no cut.
    return std::string(text.substr(0, characterOffset(text, characters - 1))) + "\u2026";
}

std::string_view numberText(double number, NumberBuffer& buffer)
{
    // The returned view points into the caller's buffer and holds only until that is reused or
    // destroyed.
    char* const first = buffer.data();
    // Most numbers in a table are whole and small (orders, tags). Below 100,000 the
    // exponent form is never the shorter one (it takes five characters or more), so
    // their digits are written without the search for the shortest double.
    if (number > -100000 && number < 100000 && number == std::trunc(number) && !(number == 0 && std::signbit(number))) {
        // Negative zero was kept out because the cast to int would lose its sign; NaN fails the
        // range comparisons and takes the general path too.
        const auto written = std::to_chars(first, first + buffer.size(), static_cast<int>(number));
        return { first, std::size_t(written.ptr - first) };
    }
    const auto [end, error] = std::to_chars(first, first + buffer.size(), number);
    return error == std::errc() ? std::string_view(first, std::size_t(end - first)) : std::string_view();
}

std::string numberText(double number)
{
    NumberBuffer buffer;
    return std::string(numberText(number, buffer));
}

std::string upper(std::string_view text)
{
    std::string result(text);
    for (char& c : result)
        c = fold(c);
    return result;
}

bool equalsIgnoreCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (fold(a[i]) != fold(b[i]))
            return false;
    return true;
}

bool containsIgnoreCase(std::string_view haystack, std::string_view needle)
{
    if (needle.size() > haystack.size())
        return false;
    // An empty needle matches at once, even in an empty haystack.
    for (std::size_t start = 0; start + needle.size() <= haystack.size(); ++start)
        if (equalsIgnoreCase(haystack.substr(start, needle.size()), needle))
            return true;
    return false;
}

bool isBlank(std::string_view text)
{
    return text.find_first_not_of(' ') == std::string_view::npos;
}

std::int32_t longInt(std::string_view text)
{
    const auto bad = [&]() -> Failure {
        return Failure(ErrorCode::ConversionFailed, "\"" + std::string(text) + "\" is not a whole number.");
    };
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos)
        throw bad();
    const std::size_t last = text.find_last_not_of(' ');
    const std::string_view digits = text.substr(first, last - first + 1);
    // Read as a double, so "1e3" gives 1000 and "12.0" gives 12, while "2.5" fails the floor
    // comparison below.
    double value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size() || !std::isfinite(value)
        || value != std::floor(value))
        throw bad();
    // Checked before the cast, since converting an out-of-range double to an integer is undefined.
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
        throw Failure(ErrorCode::ConversionFailed, "\"" + std::string(text) + "\" is out of range.");
    return static_cast<std::int32_t>(value);
}

std::int16_t smallInt(std::string_view text)
{
    const std::int32_t value = longInt(text);
    if (value < std::numeric_limits<std::int16_t>::min() || value > std::numeric_limits<std::int16_t>::max())
        throw Failure(ErrorCode::ConversionFailed, "\"" + std::string(text) + "\" is out of range.");
    return static_cast<std::int16_t>(value);
}

std::string keySequence(std::string_view text)
{
    const QString written = QString::fromUtf8(text.data(), qsizetype(text.size())).trimmed();
    if (written.isEmpty())
        return {};
    const QKeySequence sequence = QKeySequence::fromString(written, QKeySequence::PortableText);
    // Qt reads what it cannot parse as an empty sequence or one of unknown keys.
    if (sequence.isEmpty())
        return {};
    // Modifiers are masked off first, so an unknown key is noticed even when combined with Ctrl or
    // Shift.
    for (int i = 0; i < sequence.count(); ++i)
        if ((sequence[i].toCombined() & ~Qt::KeyboardModifierMask) == Qt::Key_unknown)
            return {};
    return sequence.toString(QKeySequence::PortableText).toStdString();
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    return text;
}

bool readNumber(std::string_view text, double& number)
{
    text = trimmed(text);
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty())
        return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // Trailing characters, infinities and NaN are refused, but number may already be overwritten:
    // "12x" leaves 12 in it and returns false.
    return error == std::errc() && end == text.data() + text.size() && std::isfinite(number);
}

} // namespace host
