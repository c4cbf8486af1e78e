// The names a script declares at its top level, found by the engine's scan of the
// text, against the regular expression they are defined by (ScriptNames.h): on texts
// that test each of its edges, and on texts made at random from the pieces that
// matter to it.
#include "modules/script/ScriptNames.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

namespace test {
namespace {

// The reference the scan is held to. Names come in order of first appearance, and callers compare
// whole lists, so the scan has to match in order as well as in content.
QStringList byExpression(const QString& source)
{
    // Checked after the match, so a reserved word still uses up its declaration: "let var x"
    // captures "var", drops it and goes on behind it, and x is not found.
    static const std::set<QString> reserved {
        "break", "case", "catch", "class", "const", "continue", "debugger", "default", "delete", "do",
        "else", "enum", "export", "extends", "false", "finally", "for", "function", "if", "import", "in",
        "instanceof", "new", "null", "return", "super", "switch", "this", "throw", "true", "try",
        "typeof", "var", "void", "while", "with", "yield", "let", "static", "implements", "interface",
        "package", "private", "protected", "public", "await", "self", "arguments", "eval",
    };
    // After "function" the spaces may be missing, since $ already ends the word: "function$x"
    // gives $x. The others need a space, so "var$ i" gives nothing. \b and \s know ASCII here: a
    // no-break space after "let" does not separate.
    static const QRegularExpression declaration(
        R"((?:\bfunction\b\s*\*?\s*|\b(?:var|let|const)\s+)([A-Za-z_$][A-Za-z0-9_$]*))");
    QStringList names;
    std::set<QString> seen;
    for (auto it = declaration.globalMatch(source); it.hasNext();) {
        const QString name = it.next().captured(1);
        if (!reserved.count(name) && seen.insert(name).second)
            names << name;
    }
    return names;
}

struct Case {
    const char* text;
    const char* names; // space-separated
};

const Case Cases[] {
    { "function open(e) {}\nvar a = 1; let b; const c = 2;", "open a b c" },
    { "function* gen() {} function *gen2() {} function\n*\tgen3() {}", "gen gen2 gen3" },
    { "functionx y; xfunction z; myvar q; letter r; constant s;", "" },
    { "$function f; _var g; a.var h; var$ i;", "f h" },
    { "function$x() {} var $y, _z; let\u00a0w;", "$x $y" },
    { "var function; let var; const if; var self; var ok;", "ok" },
    { "var a; var a; function a() {}", "a" },
    { "var\u00e9 x; var x1function y; function(){} function ( ) {}", "x1function" },
    { "/* function inComment() */ \"var inString\"", "inComment inString" },
    { "var\vv; var\ff; var\rr;", "v f r" },
    { "", "" },
    { "function", "" },
    { "var ", "" },
};

// Skipping empty parts turns "" into an empty list, not a list of one empty name.
QStringList split(const char* names) { return QString::fromUtf8(names).split(' ', Qt::SkipEmptyParts); }

TEST(ScriptNamesTest, TheScanFindsWhatTheExpressionFinds)
{
    for (const Case& c : Cases) {
        const QString text = QString::fromUtf8(c.text);
        SCOPED_TRACE(c.text);
        // The expression is checked against the handwritten names too, because the random test
        // below trusts it as the reference.
        EXPECT_EQ(byExpression(text), split(c.names));
        EXPECT_EQ(host::declaredNames(text), split(c.names));
    }
}

TEST(ScriptNamesTest, TheScanAgreesWithTheExpressionOnRandomTexts)
{
    // Halves such as "fun" and "ction" can join into a keyword across pieces, while "functionx"
    // and "letter" only look like one.
    const std::vector<QString> pieces { "function", "var", "let", "const", " ", "\t", "\n", "*", "$", "_", "x",
                                        "a1", "9", "(", ")", "{", ";", "=", ".", "\u00e9", "\u00a0", "\u2028",
                                        "functionx", "letter", "class", "fun", "ction", "va", "r" };
    // The fixed seed repeats the same texts on each run with the same library, so a failure can be
    // reproduced.
    std::mt19937 random(20261230);
    std::uniform_int_distribution<std::size_t> piece(0, pieces.size() - 1), length(0, 40);
    for (int i = 0; i < 5000; ++i) {
        QString text;
        for (std::size_t n = length(random); n > 0; --n)
            text += pieces[piece(random)];
        ASSERT_EQ(host::declaredNames(text), byExpression(text)) << text.toStdString();
    }
}

} // namespace
} // namespace test
