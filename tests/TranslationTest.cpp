// The desktop in the user's language: its own texts and Qt's standard buttons are
// translated, the application's texts (its menu table, its boxes) are not.
#include "TestSupport.h"

#include "Desktop.h"
#include "Windows.h"
#include "HostPrivate.h"
#include "Translations.h"
#include "host/Form.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QMenuBar>
#include <QMessageBox>
#include <QTranslator>

namespace test {
namespace {

class TranslationTest : public HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        if (!IsSkipped())
            work.copySampleFiles();
    }
    void TearDown() override
    {
        HostTest::TearDown();
        // The next case in this process starts in English again.
        for (QTranslator* translator : QCoreApplication::instance()->findChildren<QTranslator*>(Qt::FindDirectChildrenOnly)) {
            QCoreApplication::removeTranslator(translator);
            delete translator;
        }
    }
    QStringList barTitles() const
    {
        QStringList titles;
        for (QAction* action : host->d().desktop().menuBar()->actions())
            titles << action->text();
        return titles;
    }
};

TEST_F(TranslationTest, GermanForTheDesktopsOwnTextsAndQtsButtonsNotForTheApplications)
{
    const QStringList loaded = host::installTranslations(QLocale(QLocale::German, QLocale::Germany));
    ASSERT_EQ(loaded.size(), 2) << loaded.join(", ").toStdString();
    EXPECT_TRUE(loaded[0].endsWith("menudesk_de.qm")) << loaded[0].toStdString();
    EXPECT_TRUE(loaded[1].endsWith("qtbase_de.qm")) << loaded[1].toStdString();

    MenuRow tool = item("&File", "&Open", 1, 1, "1");
    tool.exec = "Method";
    tool.lib = "AUXLIB";
    tool.param = "DoMethodA";
    work.writeMenu({ tool, row("Main", "&File", 9, 1) });
    startHost();
    // The desktop's own bar, with no form open.
    EXPECT_EQ(barTitles(), (QStringList { "&Datei", "&Bearbeiten", "&Ansicht", "&Fenster", "&Hilfe" }));
    EXPECT_EQ(host->d().desktop().findAction()->text(), "Eintrag &finden\u2026");
    // The keys named after the tab still bind.
    QMenu* edit = host->d().desktop().menuBar()->actions().at(1)->menu();
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->actions().front()->text(), "&R\u00fcckg\u00e4ngig\tCtrl+Z");
    EXPECT_EQ(edit->actions().front()->shortcut(), QKeySequence("Ctrl+Z"));

    // The application's bar is the table's, word for word.
    host::Form launcher(*host);
    ASSERT_TRUE(launcher.open("LAUNCHER")) << host->errorMessage();
    processEvents();
    EXPECT_EQ(barTitles(), QStringList { "&File" });
    EXPECT_EQ(host->d().desktop().codeStringText(), "Sicherheitscode: ABC");

    // Qt's own standard buttons; the caption and text stay the application's.
    const std::unique_ptr<QMessageBox> box
        = host::messageBox(host::Box { host::Box::Kind::Question, "Exit", "Do you really want to exit?" }, nullptr);
    EXPECT_EQ(box->button(QMessageBox::Yes)->text(), "&Ja");
    EXPECT_EQ(box->button(QMessageBox::No)->text(), "&Nein");
    EXPECT_EQ(box->windowTitle(), "Exit");
    EXPECT_EQ(box->text(), "Do you really want to exit?");
}

TEST_F(TranslationTest, ALanguageWithoutTranslationsKeepsEnglish)
{
    EXPECT_TRUE(host::installTranslations(QLocale(QLocale::English, QLocale::UnitedStates)).filter("menudesk").isEmpty());
    work.writeMenu({});
    startHost();
    EXPECT_EQ(barTitles(), (QStringList { "&File", "&Edit", "&View", "&Window", "&Help" }));
}

} // namespace
} // namespace test
