// SPDX-License-Identifier: GPL-3.0-or-later
// Opening damaged PDFs the way viewers open them. Two kinds of damage are common in files people keep:
//  - cross-reference data that no longer fits the file (bytes inserted or cut by a tool, a stream that does
//    not decode). qpdf rebuilds a classic table by scanning for objects, but a file whose table and trailer
//    live in a cross-reference stream has no "trailer" to find, and objects kept in object streams are
//    never seen by the scan. The rebuild here also reads the object streams and takes the trailer entries
//    from the last trailer or cross-reference stream dictionary (or, failing that, the catalogue).
//  - a page tree whose branches lead back to a node already visited; qpdf refuses to list its pages.
//    Viewers skip the branch that loops; so does this.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class QPDF;

namespace quillory::PDFRepair {

// Larger files are not read into memory for a rebuild; they stay refused when qpdf can't read them.
inline constexpr std::uint64_t kLargestRebuiltFile = 512ull * 1024 * 1024;

// The file from its "%PDF-" header on, with a new cross-reference stream appended that lists every object
// found in it: top-level objects at their offsets, objects of (Flate-compressed or plain) object streams by
// their stream and index; the last definition of an object wins. Absent when there is no header or no
// document catalogue to point at.
[[nodiscard]] std::optional<std::string> withRebuiltCrossReference(std::string_view file);

// Cuts every branch of the page tree that leads back to a node already visited, then hangs the pages that
// remain (in order, each once) directly under the root node, with the attributes they inherited (resources,
// boxes, rotation) written onto them. Does nothing, and answers false, for a tree without loops.
bool cutPageTreeLoops(QPDF& document);

} // namespace quillory::PDFRepair
