/*
 * Checks the settings dialog's OK and Cancel buttons with a message recorder in place, so no box
 * blocks the run. OK closes with Accepted only when both password fields match and the port field
 * passes; otherwise exactly one error box captioned "Fehler" is recorded and the dialog stays
 * visible. Cancel closes as Rejected and raises no message even with half-typed passwords.
 */
#include "apps/kasse/Configfrm.h"

#include "core/charset.h"
#include "platform/ui/messagebox.h"
#include "platform/ui/qtext.h"
#include "platform/ui/tests/guitest.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>

using namespace vesk;

TEST(TConfigForm, OkClosesOnlyWithEqualPasswordsAndAPort) {
    testApplication();
    // "8081x" is accepted while "Port" and "-80" are refused, so the port is judged by its leading
    // digits. "geheim" against "Geheim" fails, so the password comparison is case-sensitive.
    const struct {
        const char* password1;
        const char* password2;
        const char* port;
        const char* message; // nullptr: the dialog closes with OK
    } cases[] = {
        {"", "", "8080", nullptr},
        {"geheim", "geheim", "8081x", nullptr},
        {"", "", "65535", nullptr},
        {"geheim", "Geheim", "8080", "Kennwörter unterscheiden sich"_ansi},
        {"geheim", "", "8080", "Kennwörter unterscheiden sich"_ansi},
        {"", "", "0", "Ungültiger Port (1 bis 65535)"_ansi},
        {"", "", "65536", "Ungültiger Port (1 bis 65535)"_ansi},
        {"", "", "Port", "Ungültiger Port (1 bis 65535)"_ansi},
        {"", "", "-80", "Ungültiger Port (1 bis 65535)"_ansi},
    };
    for (const auto& c : cases) {
        // A fresh recorder and form for each case keep one case's messages and result out of the
        // next.
        ui::MessageRecorder messages;
        TConfigForm form;
        form.EditPassword1->setText(c.password1);
        form.EditPassword2->setText(c.password2);
        form.EditServerPort->setText(c.port);
        form.show();
        form.ButtonOK->click();
        if (!c.message) {
            EXPECT_EQ(form.result(), QDialog::Accepted) << c.port;
            EXPECT_FALSE(form.isVisible());
            EXPECT_TRUE(messages.messages().empty());
            continue;
        }
        EXPECT_TRUE(form.isVisible()) << c.message;
        ASSERT_EQ(messages.messages().size(), 1u);
        EXPECT_STREQ(messages.messages()[0].text.c_str(), c.message);
        EXPECT_STREQ(messages.messages()[0].caption.c_str(), "Fehler");
        EXPECT_EQ(messages.messages()[0].icon, ui::MessageIcon::Error);
    }
}

TEST(TConfigForm, CancelClosesWithoutChecks) {
    testApplication();
    ui::MessageRecorder messages;
    TConfigForm form;
    EXPECT_EQ(form.windowTitle(), "Einrichtung");
    EXPECT_TRUE(form.ButtonOK->isDefault());
    form.EditPassword1->setText("a");
    form.show();
    form.ButtonCancel->click();
    EXPECT_EQ(form.result(), QDialog::Rejected);
    EXPECT_FALSE(form.isVisible());
    EXPECT_TRUE(messages.messages().empty());
}
