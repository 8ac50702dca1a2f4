// SPDX-License-Identifier: GPL-3.0-or-later
// The runner's limits: the application's call time limit (CallTimeLimit.h), and SIGTERM or SIGINT ending the
// run without leaving work behind. The runner shows no progress, so what counts as progress here is an
// answer: a run that goes the limit without answering for any of its inputs is stopped, however busy its
// engines are (a ghostscript pass through 20,000 pages reports every page, and would never be stopped
// otherwise). The engines run in the runner's own process, where a decoder deep in a picture of 225
// megapixels can't be interrupted; so, as the application ends the engine worker that holds such a call, the
// runner ends itself: every input not yet answered gets a processingTimeExceeded line, the ghostscript
// children are killed, the work folders (with ghostscript's temporary files in them) are removed, and the
// process exits. A long job run on purpose (an hour of video) takes a larger QUILLORY_CALL_TIME_LIMIT.
#pragma once

#include <string>
#include <vector>

namespace quillory::runner {

class CommandWatch {
public:
    // Starts watching the command `command` with `arguments`; an argument that names an existing file is one
    // of its inputs. Blocks SIGTERM and SIGINT in the calling thread (and in every thread started after it),
    // so they reach only the watch.
    CommandWatch(std::string command, const std::vector<std::string>& arguments);
    // The command returned: stops watching.
    ~CommandWatch();
    CommandWatch(const CommandWatch&) = delete;
    CommandWatch& operator=(const CommandWatch&) = delete;
};

// Progress of the command: an answer printed. Thread-safe.
void noteProgress();
// An input the command has answered for: the watch reports only those it has not.
void noteAnswered(const std::string& input);

} // namespace quillory::runner
