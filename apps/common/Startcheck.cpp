/*
 * Runs the program unchanged or, with the check variable set, quits once its loop starts and fails
 * on any message box it recorded.
 */
#include "apps/common/Startcheck.h"

#include "core/charset.h"
#include "platform/ui/messagebox.h"

#include <QTimer>

#include <cstdlib>
#include <iostream>

int runOrCheckStart(vesk::ui::Application& application, const std::function<int()>& run,
                    const char* started) {
    if (!std::getenv("CLUBTILL_START_CHECK")) return run();
    vesk::ui::MessageRecorder messages;
    // A zero-delay timer fires only inside run's event loop, after the windows are built.
    QTimer::singleShot(0, &application, &QCoreApplication::quit);
    const int result = run();
    for (const auto& m : messages.messages())
        std::cerr << vesk::encodeUTF8(m.caption).c_str() << ": " << vesk::encodeUTF8(m.text).c_str() << "\n";
    if (result != 0 || !messages.messages().empty()) return 1;
    std::cout << started << "\n";
    return 0;
}
