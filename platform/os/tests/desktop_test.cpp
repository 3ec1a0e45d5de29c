#include "platform/os/desktop.h"

#include "platform/os/tests/failingopener.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <optional>
#include <string>

using namespace vesk;

namespace {

// Sets an environment variable (or removes it) for the scope, then puts the old value back.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name(name) {
        if (const char* old = std::getenv(name)) before = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv() {
        if (before)
            setenv(name, before->c_str(), 1);
        else
            unsetenv(name);
    }

private:
    const char* name;
    std::optional<std::string> before;
};

} // namespace

// Where nothing can show the file, the caller learns so and the text names the file.
TEST(DesktopOpener, WithoutADesktopTheErrorNamesTheFile) {
    struct Case {
        const char* what;
        const char* display;
        const char* path;
    };
    const Case cases[] = {
        {"no display", nullptr, std::getenv("PATH")},
        {"no xdg-open", ":99", "/nonexistent"},
    };
    for (const Case& c : cases) {
        const ScopedEnv display("DISPLAY", c.display), wayland("WAYLAND_DISPLAY", nullptr),
            path("PATH", c.path);
        try {
            os::openWithDesktop("/home/kasse/export dir/export.csv");
            ADD_FAILURE() << c.what << ": nothing raised";
        } catch (const os::NoDesktopOpener& error) {
            EXPECT_EQ(std::string(error.path.c_str()), "/home/kasse/export dir/export.csv") << c.what;
            EXPECT_NE(std::string(error.what()).find("/home/kasse/export dir/export.csv"), std::string::npos)
                << c.what;
        }
    }
}

// A desktop without a program for the file: xdg-open starts, then ends with an
// error; the caller hears of it with the file's name.
TEST(DesktopOpener, AnOpenerThatEndsWithAnErrorIsReportedWithTheFile) {
    for (int status : {3, 4}) {
        const FailingDesktopOpener failing(status);
        std::promise<std::string> reported;
        os::openWithDesktop(
            "/home/kasse/export dir/export.csv",
            [&reported](const os::NoDesktopOpener& error) { reported.set_value(error.what()); });
        std::future<std::string> text = reported.get_future();
        ASSERT_EQ(text.wait_for(std::chrono::minutes(1)), std::future_status::ready) << status;
        EXPECT_EQ(text.get(),
                  "No program to open the file with; it is saved as /home/kasse/export dir/export.csv");
    }
}
