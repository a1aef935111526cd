#pragma once

#include "data/Context.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace talma::app {

// The password reminder: mails an account's password to the address typed here.
class TForgotForm : public QDialog
{
    Q_OBJECT
public:
    explicit TForgotForm(Context& ctx, QWidget* parent = nullptr);
    ~TForgotForm() override;

    QLabel* Label1;
    QLabel* Label2;
    QLineEdit* email;
    QPushButton* Button1;

    // "Continue".
    void Button1Click();

    // Modal, centred on the given window.
    int execOver(QWidget* mainWindow);

    // Seconds for the mail peer to accept the connection and to finish the exchange.
    void setMailTimeouts(int connectSeconds, int totalSeconds)
    {
        m_connectTimeout = connectSeconds;
        m_totalTimeout = totalSeconds;
    }

private:
    Context& m_ctx;
    int m_connectTimeout = 10;
    int m_totalTimeout = 30;
};

} // namespace talma::app
