/*
 * Collects the names that follow declaration keywords in one pass over the text, without parsing
 * it. declaredNames tries each position that can begin a word, nameAfterKeyword answers where a
 * name would start there, and the name is then read to its end and kept if it is neither reserved
 * nor known already.
 */
#include "ScriptNames.h"

#include <QLatin1StringView>

#include <set>

namespace host {

namespace {

bool isWord(char16_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }
bool isSpace(char16_t c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool startsName(char16_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$'; }
bool inName(char16_t c) { return startsName(c) || (c >= '0' && c <= '9'); }

// Whether the text holds the word at i (not a word's end: that is the caller's).
bool holds(const QString& text, qsizetype i, QLatin1StringView word)
{
    return text.size() - i >= word.size() && QStringView(text).sliced(i, word.size()) == word;
}

qsizetype skipSpaces(const QString& text, qsizetype i)
{
    while (i < text.size() && isSpace(text[i].unicode()))
        ++i;
    return i;
}

// Where the name of a declaration at i begins (a word boundary before i known), or -1.
qsizetype nameAfterKeyword(const QString& text, qsizetype i)
{
    const qsizetype n = text.size();
    if (holds(text, i, QLatin1StringView("function"))) {
        qsizetype j = i + 8;
        // A word character right after the keyword means a longer word: "functional" declares
        // nothing.
        if (j < n && isWord(text[j].unicode()))
            return -1;
        j = skipSpaces(text, j);
        // Both "function*gen" and "function * gen" lead to gen. An anonymous "function (" leads to
        // the bracket, which the caller turns down as no start of a name.
        if (j < n && text[j] == u'*')
            ++j;
        return skipSpaces(text, j);
    }
    for (const QLatin1StringView keyword : { QLatin1StringView("var"), QLatin1StringView("let"), QLatin1StringView("const") }) {
        if (!holds(text, i, keyword))
            continue;
        const qsizetype j = i + keyword.size();
        // At least one space must follow, so "variable" is not taken for var, and "let  x" answers
        // the position of x.
        return j < n && isSpace(text[j].unicode()) ? skipSpaces(text, j) : -1;
    }
    return -1;
}

} // namespace

QStringList declaredNames(const QString& source)
{
    static const std::set<QString> reserved {
        "break", "case", "catch", "class", "const", "continue", "debugger", "default", "delete", "do",
        "else", "enum", "export", "extends", "false", "finally", "for", "function", "if", "import", "in",
        "instanceof", "new", "null", "return", "super", "switch", "this", "throw", "true", "try",
        "typeof", "var", "void", "while", "with", "yield", "let", "static", "implements", "interface",
        "package", "private", "protected", "public", "await", "self", "arguments", "eval",
    };
    QStringList names;
    std::set<QString> seen;
    const qsizetype n = source.size();
    for (qsizetype i = 0; i < n;) {
        // A keyword begins a word: the character before it is none of a word's.
        const qsizetype start = i > 0 && isWord(source[i - 1].unicode()) ? -1 : nameAfterKeyword(source, i);
        // A start equal to n means that the text ended after the keyword. "const {" fails the last
        // test, as a brace begins no name.
        if (start < 0 || start >= n || !startsName(source[start].unicode())) {
            ++i;
            continue;
        }
        qsizetype end = start + 1;
        while (end < n && inName(source[end].unicode()))
            ++end;
        const QString name = source.sliced(start, end - start);
        // insert answers false for a name seen before, so a repeated declaration keeps its first
        // place in the list.
        if (!reserved.count(name) && seen.insert(name).second)
            names << name;
        i = end;
    }
    return names;
}

} // namespace host
