#pragma once
// The tool's login dialog for tests.

#include "apps/tillbase/Logindlg.h"

#include <QDialog>

// Takes every login as it is offered (the alias's user name, no password),
// unless a test wants the dialog itself.
class TestLogin : public TLoginForm {
public:
    int exec() override {
        ++asked;
        return answerAtOnce ? QDialog::Accepted : TLoginForm::exec();
    }
    bool answerAtOnce = true;
    int asked = 0;
};
