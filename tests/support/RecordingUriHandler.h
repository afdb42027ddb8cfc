#pragma once

#include <sys/stat.h>

#include <string>

#include "tests/support/TempTree.h"

namespace testing_support {

// Makes a script the desktop's application for web addresses and for a few
// other schemes a desktop would act on, in the temporary profile of tree: it
// appends each address it is asked to open, one a line, to the file marker.
// What a program opened in the shell is then read from that file (the
// desktop's application list is read once per process: a program started
// after this sees it).
inline void InstallRecordingUriHandler(const TempTree& tree, const std::string& marker) {
    const std::string script =
        tree.Write("bin/record", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"" + marker + "\"\n");
    chmod(script.c_str(), 0755);
    const char* schemes[] = {"http", "https", "javascript", "ftp", "mailto"};
    std::string mime;
    std::string defaults = "[Default Applications]\n";
    for (const char* scheme : schemes) {
        mime += std::string("x-scheme-handler/") + scheme + ";";
        defaults += std::string("x-scheme-handler/") + scheme + "=record.desktop\n";
    }
    tree.Write("home/.local/share/applications/record.desktop",
               "[Desktop Entry]\nType=Application\nName=Record\nExec=" + script +
                   " %u\nMimeType=" + mime + "\n");
    tree.Write("home/.config/mimeapps.list", defaults);
}

}  // namespace testing_support
