// SPDX-License-Identifier: GPL-3.0-or-later
// What a result card's round buttons do: copy the outputs, show them in the file manager, copy the
// recognised text, undo renames, step back to the card this one was chained from, and remove a finished card
// or cancel a running one (which then stays, ending cancelled).
#pragma once

#include "Views/IslandViewServices.h"

#include "AppState.h"

#include <QString>

namespace quillory::island {

class ResultCardActions {
public:
    // The outputs to the clipboard (files, and a single image as a picture too), then "Copied" for 1.5 s.
    static void copyOutputs(AppState& state, const ResultCard& card, OutputFileActions* files);
    // One file-manager window with every output selected.
    static void revealOutputs(const ResultCard& card, OutputFileActions* files);
    // The text to the clipboard, then "Text copied to the clipboard".
    static void copyText(AppState& state, const QString& text);
    static void undoRenames(AppState& state, const ResultCard& card);
    static void stepBack(AppState& state, const ResultCard& card);
    // A running card is only cancelled; any other card is removed.
    static void removeOrCancel(AppState& state, const ResultCard& card);
};

} // namespace quillory::island
