#pragma once

#include "app/LoginService.h"
#include "data/Context.h"

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

namespace talma {
struct Session;
}
namespace talma::ui {
class LinkLabel;
}

namespace talma::app {

// The login window, the application's main window. It fills the session record once; the
// application then hides it for the rest of the run.
class TLoginForm : public QWidget
{
    Q_OBJECT
public:
    TLoginForm(Context& ctx, Session& session, QWidget* parent = nullptr);
    ~TLoginForm() override;

    QLabel* Label1;
    QLineEdit* Login;
    QLabel* Label2;
    QLineEdit* Password;
    QPushButton* BTLogin;
    QPushButton* Button2;
    ui::LinkLabel* Label3;
    ui::LinkLabel* Label4;

    // "Ok", and Enter in the password box.
    void BTLoginClick();
    // "Exit".
    void Button2Click();
    // "Forgot your password? Click here".
    void Label3Click();
    // "Create an account": the registration page in the default browser.
    void Label4Click();

    void centreOnScreen();

signals:
    // The session record is filled; the application hands over to the worklist.
    void loggedIn();
    // Each time the window becomes the active window.
    void activated();
    void forgotPasswordRequested();

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    Context& m_ctx;
    Session& m_session;
    LoginService m_service;
};

} // namespace talma::app
