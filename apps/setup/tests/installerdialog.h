#pragma once
// The installer's dialog on a machine in a temporary folder, with the folder
// picker its buttons open.

#include "apps/setup/Dirselfrm.h"
#include "apps/setup/Installermain.h"
#include "apps/setup/tests/setuproot.h"

#include <memory>

class InstallerDialog : public SetupRoot {
protected:
    void SetUp() override {
        SetupRoot::SetUp();
        selector = std::make_unique<TDirectorySelector>();
    }
    std::unique_ptr<TDirectorySelector> selector;
};
