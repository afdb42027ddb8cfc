#pragma once

#include <optional>
#include <string>

#include "tests/support/PageScriptErrors.h"

namespace platform::ui {
class Browser;
}

namespace uitest {

using testing_support::ActionEffect;

struct PageScriptAnswer {
    std::optional<std::string> json;  // the JSON text of the result; nothing on failure
    std::string error;                // why there is none
    // The document the script ran in went away before it answered (the view
    // committed a new document): the engine dropped the answer, and it says
    // nothing of whether the script ran.
    bool documentGone = false;
};

// Runs a script that reads (it asks about the page, and changes nothing that
// running it again on another document would do twice: at most it brings an
// element into view to ask where it is) in the browser's page as an async
// function (await and return allowed) and pumps the main loop until it is
// answered. When the document it ran in goes away under it (the page loads
// anew while the call is in flight), it runs again on the document that took
// its place, a bounded number of times. Any other failure is the answer at
// once: the script's own error, or no answer within timeoutMs (the runs
// share it).
PageScriptAnswer RunPageScript(platform::ui::Browser& browser, const std::string& body,
                               int timeoutMs = 20000);

// Runs a script that acts (a click, a call into the program, a scroll the
// test goes on from) the same way, once: it is never run again, since it may
// have run already when its document went away. What that means depends on
// the action: for one that stays on its page it is a failure (documentGone,
// and an error that says the action may or may not have run); one that opens
// a page commits a new document as its own effect, so for it the document's
// going is its answer ("null", documentGone), and its caller proves the
// action by waiting for the page it opens.
PageScriptAnswer RunPageAction(platform::ui::Browser& browser, const std::string& body,
                               ActionEffect effect, int timeoutMs = 20000);

}  // namespace uitest
