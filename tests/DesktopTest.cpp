// The desktop end to end: the launcher, menu choices, the sample forms, the loader.
#include "TestSupport.h"

#include "Desktop.h"
#include "HostPrivate.h"
#include "host/Form.h"

namespace test {
namespace {

class DesktopTest : public HostTest {
protected:
    void SetUp() override
    {
        work.copySampleFiles();
    }
};

TEST_F(DesktopTest, LauncherOpensAndBuildsTheMenuForABC)
{
    work.writeMenu({ item("&File", "Form &A", 1, 1, "11", "A"), item("&File", "Hidden", 1, 2, "12", "D"),
                     row("Main", "&File", 9, 1) });
    startHost();
    host::Form launcher(*host);
    ASSERT_TRUE(launcher.open("LAUNCHER")) << host->errorMessage();
    EXPECT_EQ(launcher.getTitle(), "Launcher");
    EXPECT_EQ(shownMenu(), "&File[Form &A#8011/128]");
    EXPECT_TRUE(responder.boxes.empty());
}

} // namespace
} // namespace test
