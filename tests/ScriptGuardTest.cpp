// The engine's guard as scripts see it: each built-in behind its wrapper (a counted
// call; ScriptLimitsTest has the nesting it stops) answers the name and length of the
// built-in it stands for, as a bare engine's built-ins do.
#include "TestSupport.h"

#include "host/Library.h"

#include <QJSEngine>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace test {
namespace {

// Built-ins of every kind: methods, statics, getters, setters, symbol-keyed ones,
// lengths from 0 to 7. Each as "name/length".
const char* const Signatures = R"JS((function () {
    var d = Object.getOwnPropertyDescriptor;
    var fs = [
        Array.prototype.push, Array.prototype.splice, Array.prototype.reduce, Array.prototype[Symbol.iterator],
        Math.max, Math.hypot, Math.random, Date.UTC, String.fromCharCode, String.prototype.replace,
        Reflect.apply, JSON.stringify, Object.defineProperty, Function.prototype.call, Function.prototype.bind,
        Promise.prototype.then, d(Map.prototype, "size").get, d(Object.prototype, "__proto__").set,
        d(RegExp.prototype, "flags").get, Symbol.prototype[Symbol.toPrimitive], Array.prototype.copyWithin,
        Date.prototype.setHours, Date.prototype.setUTCHours, parseInt, isNaN,
    ];
    return fs.map(function (f) { return f.name + "/" + f.length; }).join(" ");
}))JS";

class ScriptGuardTest : public HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        if (IsSkipped())
            return;
        work.copySampleFiles();
        work.writeFile("GUARD.js", std::string("function signatures() { msgInfo(\"Guard\", ") + Signatures
                                        + "()); }\n");
        startHost();
    }
    std::string run(const std::string& method)
    {
        responder.boxes.clear();
        host::Library lib(*host);
        EXPECT_TRUE(lib.open("GUARD"));
        lib.execMethod(method);
        const std::vector<std::string> boxes = describe(responder.boxes);
        return boxes.size() == 1 ? boxes.front() : "(" + std::to_string(boxes.size()) + " boxes)";
    }
};

TEST_F(ScriptGuardTest, WrappersAnswerTheBuiltInsNamesAndLengths)
{
    QJSEngine bare;
    const QJSValue expected = bare.evaluate(QString::fromUtf8(Signatures)).call();
    ASSERT_TRUE(expected.isString()) << expected.toString().toStdString();
    EXPECT_EQ(run("signatures"), "iGuard: " + expected.toString().toStdString());
}

} // namespace
} // namespace test
