/*
 * Takes one sign-in attempt at a time and spaces refusals out. attempt() empties the password
 * field, asks the host's users to verify the pair, and then either hands the user to the host and
 * accepts, or locks the inputs and starts a timer. refused() runs from that timer, shows the text
 * and unlocks the inputs.
 */
#include "SignInDialog.h"

#include "HostPrivate.h"
#include "Users.h"
#include "Wipe.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace host {

SignInDialog::SignInDialog(HostPrivate& host, QWidget* parent)
    : QDialog(parent)
    , m_host(host)
    , m_login(new QLineEdit(this))
    , m_password(new QLineEdit(this))
    , m_message(new QLabel(this))
{
    setObjectName("signIn");
    setWindowTitle("Sign In");
    m_login->setObjectName("signInLogin");
    m_password->setObjectName("signInPassword");
    m_password->setEchoMode(QLineEdit::Password);
    m_message->setObjectName("signInMessage");
    m_message->setWordWrap(true);

    auto* form = new QFormLayout;
    form->addRow("&Login:", m_login);
    form->addRow("&Password:", m_password);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    m_signIn = buttons->addButton("&Sign In", QDialogButtonBox::AcceptRole);
    m_signIn->setDefault(true);
    connect(m_signIn, &QPushButton::clicked, this, &SignInDialog::attempt);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    auto* heading = new QLabel("Sign in to " + QDir(QString::fromStdString(host.options.workDir)).dirName() + ".", this);
    heading->setToolTip(QString::fromStdString(host.options.workDir));
    layout->addWidget(heading);
    layout->addLayout(form);
    layout->addWidget(m_message);
    layout->addWidget(buttons);
    setMinimumWidth(360);
    m_login->setFocus();
}

void SignInDialog::attempt()
{
    // The disabled button marks a refusal still waiting for its timer; an attempt made meanwhile
    // ends here, before the password field is read or cleared.
    if (!m_signIn->isEnabled())
        return;
    QElapsedTimer started;
    started.start();
    QByteArray password = m_password->text().toUtf8();
    m_password->clear();
    const std::string login = m_login->text().trimmed().toStdString();
    std::optional<User> user;
    // Stands when verify() answers no user. A Failure replaces it with its own message but goes
    // through the same wait.
    QString text = kSignInRefused;
    try {
        std::string secret(password.constData(), std::size_t(password.size()));
        user = m_host.users().verify(login, secret);
        wipe(secret);
    } catch (const Failure& failure) {
        text = QString::fromStdString(failure.message());
    }
    wipe(password.data(), std::size_t(password.size()));
    if (user) {
        m_message->clear();
        m_host.signedIn(*user);
        accept();
        return;
    }
    m_signIn->setEnabled(false);
    m_login->setEnabled(false);
    m_password->setEnabled(false);
    m_message->clear();
    // The time verify() took counts towards the wait: with a limit of 1000 ms and 300 ms spent,
    // the timer runs 700 ms; after 1200 ms it runs 0.
    const qint64 wait = std::max<qint64>(0, kRefusedSignInMs - started.elapsed());
    // With this as the context, a dialog destroyed meanwhile gets no call; text is captured by
    // value because the local is gone by then.
    QTimer::singleShot(int(wait), this, [this, text] { refused(text); });
}

void SignInDialog::refused(const QString& text)
{
    m_message->setText(text);
    m_signIn->setEnabled(true);
    m_login->setEnabled(true);
    m_password->setEnabled(true);
    m_password->setFocus();
}

} // namespace host
