// The host's functions and classes as scripts see them, made at each engine's start by
// its own compiled prelude: each a property that a script may set but not delete, as a
// top-level declaration makes; the classes' methods fixed on their prototypes; an
// event not made by a script.
#include "TestSupport.h"

#include "host/Library.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace test {
namespace {

struct Case {
    const char* what;
    const char* expression; // a script expression; its String() is what the box shows
    const char* expected;
};

// A property's attributes as three letters: writable, enumerable, configurable.
const char* const AttributesOf = R"JS(function attributes(object, key) {
    var d = Object.getOwnPropertyDescriptor(object, key);
    if (!d) return "none";
    return (d.writable ? "w" : "-") + (d.enumerable ? "e" : "-") + (d.configurable ? "c" : "-");
}
)JS";

const Case Cases[] {
    { "a host function is declared", "attributes(this, \"msgInfo\") + \" \" + typeof msgInfo", "we- function" },
    { "a host function keeps its name", "msgInfo.name + \" \" + msgQuestion.name", "msgInfo msgQuestion" },
    { "a host function is not deleted", "delete msgInfo", "false" },
    { "a class is declared", "attributes(this, \"TCursor\") + \" \" + attributes(this, \"Event\")", "we- we-" },
    { "a class keeps its name", "TCursor.name + \" \" + PopUpMenu.name + \" \" + Event.name", "TCursor PopUpMenu Event" },
    { "a method is fixed on its prototype", "attributes(TCursor.prototype, \"open\") + \" \" + attributes(Menu.prototype, \"close\")",
      "--- none" },
    { "an object is of its class", "new TCursor() instanceof TCursor", "true" },
    { "an object's method is its class's", "new TCursor().open === TCursor.prototype.open", "true" },
    { "an event is made by the host alone",
      "(function () { try { new Event(); return \"made\"; } catch (e) { return e.name + \": \" + e.message; } })()",
      "TypeError: An event is made by the host" },
    { "the host object is there", "typeof __host", "object" },
};

class ScriptClassesTest : public HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        if (IsSkipped())
            return;
        work.copySampleFiles();
        std::string script = AttributesOf;
        for (std::size_t i = 0; i < std::size(Cases); ++i)
            script += "function case" + std::to_string(i) + "() { msgInfo(\"Case\", String(" + Cases[i].expression + ")); }\n";
        work.writeFile("CLASSES.js", script);
        startHost();
    }
    std::string run(const std::string& method)
    {
        responder.boxes.clear();
        host::Library lib(*host);
        EXPECT_TRUE(lib.open("CLASSES"));
        lib.execMethod(method);
        const std::vector<std::string> boxes = describe(responder.boxes);
        if (boxes.size() == 1)
            return boxes.front();
        std::string count = std::to_string(boxes.size());
        count.append(" boxes");
        return count;
    }
};

TEST_F(ScriptClassesTest, TheHostsFunctionsAndClassesAreAsDeclared)
{
    for (std::size_t i = 0; i < std::size(Cases); ++i) {
        SCOPED_TRACE(Cases[i].what);
        EXPECT_EQ(run("case" + std::to_string(i)), std::string("iCase: ") + Cases[i].expected);
    }
}

} // namespace
} // namespace test
