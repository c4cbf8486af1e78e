// Texts a script hands the host reach the table as the script wrote them, whatever
// their letters: the conversion copies ASCII straight and encodes the rest as UTF-8.
#include "TestSupport.h"

#include "host/Library.h"
#include "host/TCursor.h"

namespace test {
namespace {

// The same words in the script (as JavaScript escapes) and as the table should hold
// them (UTF-8).
struct Word {
    const char* script;
    const char* stored;
};
const Word words[] {
    { "plain", "plain" },
    { "caf\\u00e9", "caf\xc3\xa9" },
    { "\\u00c4rger \\u00fcber Stra\\u00dfen", "\xc3\x84rger \xc3\xbc" "ber Stra\xc3\x9f" "en" },
    { "\\u6771\\u4eac", "\xe6\x9d\xb1\xe4\xba\xac" },
    { "\\ud83d\\ude00 grin", "\xf0\x9f\x98\x80 grin" },
    { "ascii then \\u00e9", "ascii then \xc3\xa9" },
};

class ScriptTextTest : public HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        if (IsSkipped())
            return;
        work.writeMenu({ item("&File", "E&xit", 1, 1, "1"), row("Main", "&File", 1, 1) });
        // A field whose name is not ASCII either.
        work.sql("CREATE TABLE \"WORDS\" (\"No\" INTEGER PRIMARY KEY, \"W\xc3\x96rt\" TEXT NOT NULL);");
        std::string list;
        for (const Word& w : words)
            list += std::string(list.empty() ? "" : ", ") + "\"" + w.script + "\"";
        work.writeFile("WRITER.js", "var words = [" + list + R"js(];
function write() {
    var tc = new TCursor();
    tc.open("WORDS");
    for (var i = 0; i < words.length; ++i)
        if (!(tc.insertRecord() && tc.setValue("No", i + 1) && tc.setValue("W\u00d6rt", words[i]) && tc.postRecord()))
            msgStop("Writer", errorMessage());
}
)js");
        startHost();
    }
};

TEST_F(ScriptTextTest, WordsOfEveryScriptReachTheTableAsWritten)
{
    host::Library writer(*host);
    ASSERT_TRUE(writer.open("WRITER")) << host->errorMessage();
    writer.execMethod("write");
    EXPECT_EQ(describe(responder.boxes), std::vector<std::string> {});
    host::TCursor tc(*host);
    ASSERT_TRUE(tc.open("WORDS"));
    std::vector<std::string> stored;
    tc.scan([&] { stored.push_back(tc.value(1)); });
    std::vector<std::string> expected;
    for (const Word& w : words)
        expected.push_back(w.stored);
    EXPECT_EQ(stored, expected);
}

} // namespace
} // namespace test
