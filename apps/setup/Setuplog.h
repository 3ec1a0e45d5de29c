#pragma once
// setup.log: one line per message, the writing source file and line directly
// followed by the message (which begins with ": "), CR LF at each line end.

#include "core/strings.h"

class SetupLog {
public:
    SetupLog() = default;
    SetupLog(const SetupLog&) = delete;
    SetupLog& operator=(const SetupLog&) = delete;
    ~SetupLog() { close(); }

    // Creates the log anew (an existing one is emptied; a link at its name is
    // refused). False when it cannot be created.
    bool open(const vesk::STRING& path);
    void close();
    bool isOpen() const { return descriptor >= 0; }

    void write(const char* sourceFile, int sourceLine, const vesk::STRING& message);

private:
    int descriptor = -1;
};

#define SETUP_LOG(log, message) (log).write(__FILE__, __LINE__, message)
