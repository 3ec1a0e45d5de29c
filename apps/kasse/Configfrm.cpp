/*
 * Edits the till's settings in a modal dialog. fillFrom copies the stored values into the controls
 * and always leaves the password fields empty. ButtonOKClick accepts only when both password
 * entries match and the port lies within 1 to 65535; otherwise it shows an error and the dialog
 * stays open. writeBack stores the controls. It hashes a newly typed password and replaces a
 * stored password that is not yet a hash with its hash.
 */
#include "apps/kasse/Configfrm.h"

#include "apps/common/Config.h"
#include "apps/kasse/Password.h"
#include "apps/kasse/till/Tilldb.h"
#include "core/charset.h"
#include "core/numbers.h"
#include "platform/ui/application.h"
#include "platform/ui/messagebox.h"
#include "platform/ui/qtext.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace vesk;

namespace {

// The range of TCP ports; 0 is refused.
constexpr int firstPort = 1;
constexpr int lastPort = 65535;

QLineEdit* edit(QWidget* parent, const char* name, bool hidden = false) {
    auto* result = new QLineEdit(parent);
    result->setObjectName(name);
    // Password fields echo no characters.
    if (hidden) result->setEchoMode(QLineEdit::Password);
    return result;
}

STRING textOf(const QLineEdit* control) {
    return ui::fromQString(control->text());
}

// A folder typed without its closing separator gets one; an empty one stays empty.
STRING folderText(STRING text) {
    // "reports" becomes "reports/", while "reports\\" and "" stay as they are.
    if (!text.isEmpty() && !text.endsWith("/") && !text.endsWith("\\")) text += "/";
    return text;
}

} // namespace

TConfigForm::TConfigForm(QWidget* owner)
    : QDialog(owner), EditOrganisation(edit(this, "EditOrganisation")),
      EditReports(edit(this, "EditReports")), CheckBoxEnableServer(new QCheckBox("Server", this)),
      EditServerPort(edit(this, "EditServerPort")), EditPassword1(edit(this, "EditPassword1", true)),
      EditPassword2(edit(this, "EditPassword2", true)), ButtonOK(new QPushButton("OK", this)),
      ButtonCancel(new QPushButton("Abbruch", this)) {
    setObjectName("ConfigForm");
    setWindowTitle("Einrichtung");
    CheckBoxEnableServer->setObjectName("CheckBoxEnableServer");
    ButtonOK->setObjectName("ButtonOK");
    ButtonOK->setDefault(true);
    ButtonCancel->setObjectName("ButtonCancel");

    auto* grid = new QGridLayout(this);
    // Each call adds its caption and control on a row below the rows laid out so far; a null
    // caption leaves the label column empty.
    auto row = [&](const char* caption, QWidget* control) {
        const int at = grid->rowCount();
        if (caption) grid->addWidget(new QLabel(caption, this), at, 0);
        grid->addWidget(control, at, 1);
    };
    row("Organisation:", EditOrganisation);
    row("Berichte:", EditReports);
    row(nullptr, CheckBoxEnableServer);
    row("Port", EditServerPort);
    row("Kennwort", EditPassword1);
    row(nullptr, EditPassword2);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ButtonOK);
    buttons->addWidget(ButtonCancel);
    grid->addLayout(buttons, grid->rowCount(), 0, 1, 2);
    grid->setColumnStretch(1, 1);
    EditServerPort->setMaximumWidth(80);
    resize(420, sizeHint().height());

    connect(ButtonOK, &QPushButton::clicked, this, ui::guarded([this] { ButtonOKClick(); }));
    connect(ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TConfigForm::ButtonOKClick() {
    // A mismatch, including a password typed only once, keeps the dialog open with nothing
    // accepted.
    if (EditPassword1->text() != EditPassword2->text()) {
        ui::messageBox("Kennwörter unterscheiden sich"_ansi, "Fehler", ui::MessageIcon::Error);
        return;
    }
    const std::int64_t port = leadingNumber(textOf(EditServerPort));
    if (port < firstPort || port > lastPort) {
        ui::messageBox("Ungültiger Port (1 bis 65535)"_ansi, "Fehler", ui::MessageIcon::Error);
        return;
    }
    accept();
}

void TConfigForm::fillFrom(TConfigDataModule& config) {
    EditOrganisation->setText(ui::toQString(config.getString("Organisation", STRING())));
    EditReports->setText(ui::toQString(config.getString("reportPath", defaultReportPath)));
    CheckBoxEnableServer->setChecked(config.getInt("enableServer", 0) != 0);
    // 8080 is shown when no port is stored.
    EditServerPort->setText(ui::toQString(decimal(config.getInt("serverPort", 8080))));
    EditPassword1->clear();
    EditPassword2->clear();
}

void TConfigForm::writeBack(TConfigDataModule& config) {
    config.setString("Organisation", textOf(EditOrganisation));
    config.setString("reportPath", folderText(textOf(EditReports)));
    config.setInt("enableServer", CheckBoxEnableServer->isChecked() ? 1 : 0);
    // The int cast keeps the value as it is only within the range that ButtonOKClick checks before
    // accepting.
    config.setInt("serverPort", static_cast<int>(leadingNumber(textOf(EditServerPort))));
    const STRING typed = textOf(EditPassword1);
    // An empty password field keeps the stored password. A typed one replaces it and skips the
    // rehash below.
    if (!typed.isEmpty()) {
        config.setString("password", hashPassword(typed));
        return;
    }
    // A password an older version stored in the clear is replaced by its hash.
    const STRING stored = config.getString("password", STRING());
    if (!stored.isEmpty() && !isPasswordHash(stored)) config.setString("password", hashPassword(stored));
}
