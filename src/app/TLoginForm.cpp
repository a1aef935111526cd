/*
 * Builds the login window and turns its buttons and links into actions. Ok checks the typed login
 * and password through LoginService, the links ask for the password reminder or open the
 * registration page, and Exit or closing the window ends the program. A successful check copies
 * the account into the session record given to the constructor and emits loggedIn. Every
 * activation of the window is reported through the activated signal.
 */
#include "app/TLoginForm.h"

#include "app/AppLog.h"
#include "data/Session.h"
#include "data/WebClient.h"
#include "ui/Dialogs.h"
#include "ui/Label.h"
#include "ui/LinkLabel.h"
#include "ui/Shutdown.h"
#include "ui/Titles.h"
#include "ui/Widgets.h"

#include <QCloseEvent>
#include <QDesktopServices>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace talma::app {

TLoginForm::TLoginForm(Context& ctx, Session& session, QWidget* parent)
    : QWidget(parent, Qt::Window), m_ctx(ctx), m_session(session), m_service(ctx.dm)
{
    setObjectName(QStringLiteral("TLoginForm"));
    setWindowTitle(QStringLiteral("TALMA  Viewer - Version %1 - Login Screen").arg(ui::programVersion()));

    Label1 = ui::named(new ui::Label(QStringLiteral("Login"), this), QStringLiteral("Label1"),
                       QStringLiteral("Login"));
    Login = ui::named(new QLineEdit(this), QStringLiteral("Login"), QStringLiteral("Login"));
    Label2 = ui::named(new ui::Label(QStringLiteral("Password"), this), QStringLiteral("Label2"),
                       QStringLiteral("Password"));
    Password = ui::named(new QLineEdit(this), QStringLiteral("Password"), QStringLiteral("Password"));
    Password->setEchoMode(QLineEdit::Password);
    Label1->setBuddy(Login);
    Label2->setBuddy(Password);

    BTLogin = ui::named(new QPushButton(QStringLiteral("Ok"), this), QStringLiteral("BTLogin"),
                        QStringLiteral("Ok"));
    Button2 = ui::named(new QPushButton(QStringLiteral("Exit"), this), QStringLiteral("Button2"),
                        QStringLiteral("Exit"));
    Label3 = ui::named(new ui::LinkLabel(QStringLiteral("Forgot your password? Click here"), this),
                       QStringLiteral("Label3"), QStringLiteral("Forgot your password? Click here"));
    Label4 = ui::named(new ui::LinkLabel(QStringLiteral("Create an account"), this), QStringLiteral("Label4"),
                       QStringLiteral("Create an account"));

    auto* fields = new QGridLayout;
    fields->addWidget(Label1, 0, 0);
    fields->addWidget(Login, 0, 1);
    fields->addWidget(Label2, 1, 0);
    fields->addWidget(Password, 1, 1);
    fields->setColumnStretch(1, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(BTLogin);
    buttons->addWidget(Button2);

    auto* links = new QHBoxLayout;
    links->addWidget(Label3);
    links->addStretch(1);
    links->addWidget(Label4);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(12);
    layout->addLayout(fields);
    layout->addLayout(buttons);
    layout->addSpacing(8);
    layout->addLayout(links);

    // Tab runs through the two fields, then the two buttons, then the two links, in that order.
    setTabOrder(Login, Password);
    setTabOrder(Password, BTLogin);
    setTabOrder(BTLogin, Button2);
    setTabOrder(Button2, Label3);
    setTabOrder(Label3, Label4);

    // Enter in the password box logs in; Enter in the login box deliberately does nothing.
    connect(Password, &QLineEdit::returnPressed, this, &TLoginForm::BTLoginClick);
    connect(BTLogin, &QPushButton::clicked, this, &TLoginForm::BTLoginClick);
    connect(Button2, &QPushButton::clicked, this, &TLoginForm::Button2Click);
    connect(Label3, &ui::LinkLabel::clicked, this, &TLoginForm::Label3Click);
    connect(Label4, &ui::LinkLabel::clicked, this, &TLoginForm::Label4Click);

    resize(460, 210);
}

TLoginForm::~TLoginForm() = default;

void TLoginForm::BTLoginClick()
{
    // Only Accepted changes the session record; every other outcome leaves the window as it is,
    // apart from where the focus goes.
    const LoginResult r = m_service.check(Login->text(), Password->text());
    switch (r.outcome) {
    case LoginResult::Outcome::MissingInput:
        ui::dialogs().warning(QStringLiteral("Please enter your login and password to continue"));
        return;
    case LoginResult::Outcome::Rejected:
        ui::dialogs().warning(QStringLiteral("Login and password not correct.\nConnection refused"));
        // Focus returns to the login box so the user can retype both fields.
        Login->setFocus(Qt::OtherFocusReason);
        return;
    case LoginResult::Outcome::DatabaseError:
        ui::dialogs().error(r.error);
        return;
    case LoginResult::Outcome::Accepted:
        // Writes into the Session owned by the constructor's caller before the signal fires, so
        // handlers of loggedIn already see the account.
        m_session = r.account;
        emit loggedIn();
        return;
    }
}

void TLoginForm::Button2Click()
{
    // Ends the program through the shared shutdown path, tagged so this exit can be told apart
    // from closing the window.
    ui::endProgram(ui::ExitPath::LoginExitButton);
}

void TLoginForm::Label3Click()
{
    emit forgotPasswordRequested();
}

void TLoginForm::Label4Click()
{
    // If no browser opens the page, that is only logged; the user sees no message.
    if (!QDesktopServices::openUrl(m_ctx.web.url(QStringLiteral("registration.cfm"))))
        qCInfo(lcApp) << "no browser took the registration page";
}

void TLoginForm::centreOnScreen()
{
    // Uses the screen the window is on, or the primary one when it has none yet; with no screen at
    // all the window is not moved.
    QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QRect frame = frameGeometry();
    // Centres on the screen's available area, so task bars and panels are left out.
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
}

bool TLoginForm::event(QEvent* e)
{
    // Signals every activation, then lets QWidget handle the event as usual.
    if (e->type() == QEvent::WindowActivate)
        emit activated();
    return QWidget::event(e);
}

void TLoginForm::closeEvent(QCloseEvent* e)
{
    // Closing the login window is never refused, and it ends the whole program, not just this
    // window.
    e->accept();
    ui::endProgram(ui::ExitPath::LoginClosed);
}

void TLoginForm::showEvent(QShowEvent* e)
{
    // Base handling runs first; the only step added is a debug log line.
    QWidget::showEvent(e);
    qCDebug(lcApp) << "login window shown";
}

} // namespace talma::app
