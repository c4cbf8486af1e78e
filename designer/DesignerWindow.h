#pragma once

#include "MenuDesign.h"

#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>

#include <functional>
#include <map>

class QCheckBox;
class QComboBox;
class QFormLayout;
class QKeySequenceEdit;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QTableWidget;
class QTimer;
class QTreeView;
class QVBoxLayout;
class QWidget;

// Who may open the designer from the desktop. In an application without users,
// everyone; with users, a user whose code string holds the application's designer
// letter (a setting of the application, given by whoever signs users in).
struct DesignAccess {
    bool hasUsers = false;
    QString codeString; // the signed-in user's
    QChar designerLetter;
};
bool mayDesign(const DesignAccess& access);
// The designer letter of the application in workDir: "designerLetter" in its
// design.json, one letter A to Z; none (nobody with users designs from the desktop)
// when the file or the letter is missing or not one letter.
QChar designerLetter(const QString& workDir);

// "Menu Designer": the menu table of one application as the bar's tree, a row editor
// fitting the kind of the chosen row, the check's findings beside it, a preview of
// the bar a code string gets and who sees what. Works by keyboard alone.
class DesignerWindow : public QMainWindow {
    Q_OBJECT
public:
    DesignerWindow(const QString& workDir, const QString& serverUrl = {}, QWidget* parent = nullptr);
    ~DesignerWindow() override;

    MenuDesign& design() { return *m_design; }
    // What could not be read at start; empty when the table is open.
    const QString& loadError() const { return m_loadError; }

    // Asks the user; tests answer in its place. Gets the caption, the text and the
    // buttons offered, answers the one chosen.
    using Asker = std::function<QMessageBox::StandardButton(const QString& caption, const QString& text,
                                                            QMessageBox::StandardButtons buttons)>;
    void setAsker(Asker asker) { m_ask = std::move(asker); }

    // The selected row; -1 for none.
    int currentRow() const;
    void selectRow(int row);
    // Runs the check now instead of after the pause in typing.
    void checkNow();
    bool save();
    // A new application's folder (File › New Application): made and opened in a new
    // designer window. Answers the error, empty when it was made.
    QString newApplication(const QString& folder);
    // The preview: the bar that code string gets, in the real desktop's bar, in a
    // window beside this one (brought to the front when activate).
    void showPreview(const QString& codeString, bool activate = false);
    QWidget* previewDesktop() const;

    QTreeView* tree() const { return m_tree; }
    QListWidget* findings() const { return m_findings; }
    QTableWidget* accessTable() const { return m_access; }

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildMenus();
    void buildEditor();
    void reload();
    void tableChanged();
    void fillEditor();
    void fillFindings();
    void fillAccess();
    void edit(const QString& field, const QString& value);
    void add(MenuDesign::Kind kind);
    void updateTitle();
    QStringList formFiles() const;
    void readCompiledLibraries();
    QStringList libraries() const;
    QStringList methodsOf(const QString& library) const;
    QString formParam() const;
    QMessageBox::StandardButton ask(const QString& caption, const QString& text, QMessageBox::StandardButtons buttons);

    MenuDesign* m_design;
    QString m_loadError;
    Asker m_ask;
    bool m_filling = false;
    int m_selected = -1;
    QTimer* m_checkTimer;
    QTreeView* m_tree;
    QListWidget* m_findings;
    QLabel* m_summary;
    // The row editor.
    QWidget* m_editor;
    QFormLayout* m_form;
    QLabel* m_kindLabel;
    QLineEdit* m_text;
    QKeySequenceEdit* m_keys;
    QComboBox* m_state;
    QLineEdit* m_security;
    QComboBox* m_constant;
    QComboBox* m_exec;
    QComboBox* m_formFile;
    QLineEdit* m_formTitle;
    QComboBox* m_library;
    QComboBox* m_method;
    QLineEdit* m_param;
    QLineEdit* m_tag;
    QCheckBox* m_multi;
    // The preview and the access matrix.
    QLineEdit* m_code;
    QVBoxLayout* m_previewLayout;
    QPointer<QWidget> m_previewDesktop;
    QString m_previewCode;
    QRect m_previewGeometry;
    QTableWidget* m_access;
    std::map<QString, QStringList> m_compiled; // the compiled libraries' methods, by upper-cased name
};
