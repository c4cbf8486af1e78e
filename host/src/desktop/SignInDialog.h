#pragma once

#include <QDialog>
#include <QElapsedTimer>

class QLabel;
class QLineEdit;
class QPushButton;

namespace host {

class HostPrivate;

// The desktop's sign-in: a login and a password, Enter signs in. A refused attempt
// shows one text for a wrong login and a wrong password alike, no sooner than
// kRefusedSignInMs after the attempt, and the inputs wait meanwhile. Accepted once
// the host has the user (HostPrivate::signedIn); rejected when the user gives up.
class SignInDialog : public QDialog {
    Q_OBJECT
public:
    SignInDialog(HostPrivate& host, QWidget* parent);

private:
    void attempt();
    void refused(const QString& text);

    HostPrivate& m_host;
    QLineEdit* m_login;
    QLineEdit* m_password;
    QLabel* m_message;
    QPushButton* m_signIn;
};

} // namespace host
