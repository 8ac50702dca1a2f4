// SPDX-License-Identifier: GPL-3.0-or-later
// The runner's limits, the application's own: an engine call that goes the call time limit without progress
// is stopped (CallTimeLimit.h), and SIGTERM or SIGINT end the run without leaving work behind. The runner
// runs the engines in its own process, where a decoder deep in a picture of 225 megapixels can't be
// interrupted; so, as the application ends the engine worker that holds such a call, the runner ends itself:
// every input not yet answered gets a processingTimeExceeded line, the ghostscript children are killed, the
// work folders (with ghostscript's temporary files in them) are removed, and the process exits.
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

// Progress of the command's calls: a result printed, or an engine's progress report. Thread-safe.
void noteProgress();
// An input the command has answered for: the watch reports only those it has not.
void noteAnswered(const std::string& input);

} // namespace quillory::runner
