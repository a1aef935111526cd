/*
 * Builds the password-reminder dialog and, on Continue, hands the typed address and the dialog's
 * mail timeouts to ReminderService, then reports the service's outcome in a box. Only a sent
 * reminder accepts the dialog; every other outcome leaves it open for another try. execOver
 * centres the dialog on a given window before running it modally.
 */
#include "app/TForgotForm.h"

#include "app/ReminderService.h"
#include "ui/BusyCursor.h"
#include "ui/Dialogs.h"
#include "ui/Label.h"
#include "ui/Widgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <optional>

namespace talma::app {

TForgotForm::TForgotForm(Context& ctx, QWidget* parent) : QDialog(parent), m_ctx(ctx)
{
    setObjectName(QStringLiteral("TForgotForm"));
    setWindowTitle(QStringLiteral("Fortgot password"));

    const QString intro = QStringLiteral("Enter the e-mail address associated with your TALMA account");
    Label1 = ui::named(new ui::Label(intro, this), QStringLiteral("Label1"), intro);
    Label1->setWordWrap(true);
    Label2 = ui::named(new ui::Label(QStringLiteral("E-mail address"), this), QStringLiteral("Label2"),
                       QStringLiteral("E-mail address"));
    email = ui::named(new QLineEdit(this), QStringLiteral("email"), QStringLiteral("E-mail address"));
    Label2->setBuddy(email);
    Button1 = ui::named(new QPushButton(QStringLiteral("Continue"), this), QStringLiteral("Button1"),
                        QStringLiteral("Continue"));

    auto* row = new QHBoxLayout;
    row->addWidget(Label2);
    row->addWidget(email, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(Button1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 16, 20, 16);
    layout->setSpacing(12);
    layout->addWidget(Label1);
    layout->addLayout(row);
    layout->addLayout(buttons);

    connect(Button1, &QPushButton::clicked, this, &TForgotForm::Button1Click);
    resize(440, 150);
}

TForgotForm::~TForgotForm() = default;

void TForgotForm::Button1Click()
{
    // A fresh service is made on each click, so timeouts set with setMailTimeouts since the last
    // click apply to it.
    ReminderService service(m_ctx.dm, m_ctx.settings);
    service.setMailTimeouts(m_connectTimeout, m_totalTimeout);
    std::optional<ui::BusyCursor> busy;
    const QString address = email->text();
    // The busy cursor appears only if the service invokes the callback; an outcome decided before
    // that, such as a missing address, keeps the normal cursor.
    const ReminderResult r = service.send(address, [&busy] { busy.emplace(); });
    // The cursor is restored before any box opens, so no message sits under a busy cursor.
    busy.reset();

    switch (r.outcome) {
    case ReminderResult::Outcome::MissingEmail:
        ui::dialogs().warning(QStringLiteral("Please enter your e-mail address to continue"));
        return;
    case ReminderResult::Outcome::NoAccount:
        ui::dialogs().warning(QStringLiteral(
            "There is no account with the email address you provided.\nPlease double check and try again"));
        return;
    case ReminderResult::Outcome::DatabaseError:
    case ReminderResult::Outcome::MailFailed:
        // Both failures show the service's own error text rather than a fixed message.
        ui::dialogs().error(r.error);
        return;
    case ReminderResult::Outcome::Sent:
        ui::dialogs().information(QStringLiteral("Password sent to ") + address);
        // Closes the dialog with Accepted, which is the value execOver then returns.
        accept();
        return;
    }
}

int TForgotForm::execOver(QWidget* mainWindow)
{
    if (mainWindow) {
        // Sizes the dialog to its layout first, so the frame being centred already has its final
        // size; without a window the dialog opens wherever the system places it.
        adjustSize();
        QRect frame = frameGeometry();
        frame.moveCenter(mainWindow->frameGeometry().center());
        move(frame.topLeft());
    }
    return exec();
}

} // namespace talma::app
