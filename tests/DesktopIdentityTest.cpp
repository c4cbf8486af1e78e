// The desktop's identity: named after the application, with its icon; message boxes
// wide enough for their captions.
#include "TestSupport.h"

#include "Desktop.h"
#include "FormWindow.h"
#include "Windows.h"
#include "HostPrivate.h"
#include "host/Form.h"

#include <QAccessible>
#include <QApplication>
#include <QMessageBox>

namespace test {
namespace {

// Starts a host on a scratch folder and checks what a user or a screen reader learns about the
// program from its windows. The identity tests write settings and image files there, call
// identifyApplication and look at the title and icon that result. Icons are compared as 16 pixel
// images because a QIcon has no equality operator, so the picture taken right after the start is
// kept as the reference.
const char* const kIcon = R"(<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16"><rect width="16" height="16" fill="#c00"/></svg>)";

class DesktopIdentityTest : public HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        if (!IsSkipped())
            work.writeMenu({});
    }
    host::Desktop& desktop() const { return host->d().desktop(); }
    QImage iconImage() const { return desktop().windowIcon().pixmap(16).toImage(); }
};

TEST_F(DesktopIdentityTest, TheWindowIsNamedAfterTheApplicationAndShowsItsIcon)
{
    startHost();
    const QImage own = iconImage();
    // Without settings: the title of the form the desktop starts with, menudesk's icon.
    desktop().identifyApplication("Launcher");
    EXPECT_EQ(desktop().windowTitle(), "Launcher");
    EXPECT_EQ(iconImage(), own);

    // The folder's own name and icon.
    work.writeFile("lending.svg", kIcon);
    work.writeFile("application.json", R"({"name": "Lending   Library", "icon": "lending.svg"})");
    desktop().identifyApplication("Launcher");
    // The three spaces in the settings come out as one, and the name given there wins over the
    // argument.
    EXPECT_EQ(desktop().windowTitle(), "Lending Library");
    EXPECT_NE(iconImage(), own);
    // The SVG's short colour #c00 means #cc0000, and (8, 8) is the middle of the 16 pixel square.
    EXPECT_EQ(iconImage().pixelColor(8, 8), QColor("#cc0000"));
}

TEST_F(DesktopIdentityTest, AnIconOutsideTheFolderOrNoImageIsNotTaken)
{
    startHost();
    const QImage own = iconImage();
    // A path that climbs out of the folder, an absolute path, a broken SVG and settings that do
    // not parse end alike: the argument becomes the title and the first icon stays.
    for (const char* settings : { R"({"icon": "../outside.svg"})", R"({"icon": "/etc/passwd"})", R"({"icon": "broken.svg"})",
                                  "not json" }) {
        SCOPED_TRACE(settings);
        work.writeFile("broken.svg", "<svg");
        work.writeFile("application.json", settings);
        desktop().identifyApplication("Start");
        EXPECT_EQ(desktop().windowTitle(), "Start");
        EXPECT_EQ(iconImage(), own);
    }
    // icon.svg in the folder needs no settings.
    work.writeFile("application.json", "{}");
    work.writeFile("icon.svg", kIcon);
    desktop().identifyApplication("Start");
    EXPECT_EQ(iconImage().pixelColor(8, 8), QColor("#cc0000"));
}

TEST_F(DesktopIdentityTest, AMessageBoxIsWideEnoughForItsCaption)
{
    startHost();
    for (const std::string& caption : { std::string("Error"), std::string("Developer Error! A caption much longer than its text") }) {
        SCOPED_TRACE(caption);
        // The box is both a child of the desktop and owned here. Deleting it takes it off its
        // parent's list, so it is not deleted twice.
        const std::unique_ptr<QMessageBox> box
            = host::messageBox(host::Box { host::Box::Kind::Info, caption, "OK." }, &desktop());
        box->show();
        processEvents();
        const int captionWidth = QFontMetrics(QApplication::font()).horizontalAdvance(QString::fromStdString(caption));
        // The text is short, so a box sized by its text alone would fail for the long caption.
        EXPECT_GE(box->width(), captionWidth + 100) << box->width() << " for " << captionWidth;
        EXPECT_EQ(box->text(), "OK.");
        box->hide();
    }
}

TEST_F(DesktopIdentityTest, TheLaunchersSecurityBoxAndTheSpeedBarAreNamedForScreenReaders)
{
    work.copySampleFiles();
    startHost();
    host::Form launcher(*host);
    ASSERT_TRUE(launcher.open("LAUNCHER")) << host->errorMessage();
    processEvents();
    const auto name = [](QWidget* widget) {
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
        // A widget without an accessible interface then shows up as a wrong name instead of a
        // crash.
        return accessible ? accessible->text(QAccessible::Name) : QString("(none)");
    };
    QWidget* box = host->d().topForm()->object("boxSecurity");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(name(box), "Security");
    auto* bar = desktop().findChild<QWidget*>("speedBar");
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(name(bar), "Speed Bar");
}

} // namespace
} // namespace test
