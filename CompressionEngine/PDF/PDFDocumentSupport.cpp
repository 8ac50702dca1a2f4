// SPDX-License-Identifier: GPL-3.0-or-later
#include "PDF/PDFDocumentSupport.h"

#include "QuilloryError.h"

#include <qpdf/QPDFOutlineDocumentHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <cmath>
#include <locale>
#include <sstream>
#include <unordered_set>

namespace quillory {

// Reads the parts of a PDF that decide how it may be compressed, and carries links and outlines
// from a source document into a redrawn one. Page destinations go through mapDestination, which
// resolves names, asks the caller's mapping for the new page and shifts coordinates by that page's
// origin; retargetLinks and the outline writer both rely on it. An outline is first read in full
// by readOutline, which refuses anything that isn't a tree within the limits, and only then
// written by copyOutline. Values placed in the target are rebuilt or copied through qpdf, because
// one document can't hold another's objects directly.
std::string pdfNumberText(double value) {
    std::ostringstream out;
    // The classic locale keeps the decimal separator a point whatever the global locale is; a
    // comma would break PDF and PostScript syntax.
    out.imbue(std::locale::classic());
    // Ten significant digits hide binary rounding noise: 0.1 + 0.2 is written as 0.3.
    out.precision(10);
    out << value;
    return out.str();
}

namespace {

// Builds a new direct object, so that no handle owned by the source ends up in the target. Arrays,
// strings, dictionaries and other kinds become null.
QPDFObjectHandle copyScalar(QPDFObjectHandle value) {
    if (value.isInteger()) {
        return QPDFObjectHandle::newInteger(value.getIntValue());
    }
    if (value.isReal()) {
        // A real is carried as its text, so its digits aren't changed by a trip through double.
        return QPDFObjectHandle::newReal(value.getRealValue());
    }
    if (value.isName()) {
        return QPDFObjectHandle::newName(value.getName());
    }
    if (value.isBool()) {
        return QPDFObjectHandle::newBool(value.getBoolValue());
    }
    return QPDFObjectHandle::newNull();
}

// Moves one coordinate into a page whose origin lies at `by`: 792 with an origin of 50 becomes
// 742, written with at most four decimals.
QPDFObjectHandle shifted(QPDFObjectHandle value, double by) {
    if (!value.isNumber()) {
        return copyScalar(value); // null: an unspecified coordinate stays unspecified
    }
    // Without a shift the number keeps its own type and digits.
    if (by == 0) {
        return copyScalar(value);
    }
    return QPDFObjectHandle::newReal(value.getNumericValue() - by, 4);
}

// Reduces the forms a destination can take to the explicit array: a name or string is looked up in
// the document, and a dictionary is replaced by its /D entry. The result may still be something
// other than an array, such as null for an unknown name, so the caller has to check.
QPDFObjectHandle explicitDestination(QPDF& source, QPDFObjectHandle destination) {
    if (destination.isName() || destination.isString()) {
        QPDFOutlineDocumentHelper outlines(source);
        destination = outlines.resolveNamedDest(destination);
    }
    if (destination.isDictionary() && destination.hasKey("/D")) {
        destination = destination.getKey("/D");
    }
    return destination;
}

} // namespace

// The names have no leading slash, to match what pdfAnnotationType returns. The set is built on
// first use and lives until the program ends, so the reference stays valid.
const std::set<std::string>& pdfPreservedAnnotationTypes() {
    static const std::set<std::string> types{"Link",      "Text",     "Highlight", "Underline",
                                             "StrikeOut", "Squiggly", "Popup"};
    return types;
}

// Returns the subtype without its slash, "/Link" as "Link". The result is empty when the object is
// no dictionary or the subtype is missing, no name, or a bare slash.
std::string pdfAnnotationType(QPDFObjectHandle annotation) {
    if (!annotation.isDictionary()) {
        return {};
    }
    auto subtype = annotation.getKey("/Subtype");
    if (!subtype.isName() || subtype.getName().size() < 2) {
        return {};
    }
    return subtype.getName().substr(1);
}

PDFAnnotationFlags pdfAnnotationFlags(QPDF& document) {
    PDFAnnotationFlags flags;
    for (auto& page : QPDFPageDocumentHelper(document).getAllPages()) {
        for (auto& annotation : page.getAnnotations()) {
            if (pdfAnnotationType(annotation.getObjectHandle()) == "Widget") {
                // A form widget sets both flags, so nothing later in the document can change the
                // answer and the walk ends.
                return {true, true};
            }
            flags.hasAnnotations = true;
        }
    }
    return flags;
}

// An /Outlines dictionary with no /First dictionary has no entries to show and counts as no
// outline. Whether the entries form a proper tree is left to readOutline.
bool pdfHasOutline(QPDF& document) {
    auto outlines = document.getRoot().getKey("/Outlines");
    return outlines.isDictionary() && outlines.getKey("/First").isDictionary();
}

// The outline test reads only the catalog and so goes first; the attachment test may walk the
// pages.
bool pdfHasAttachmentsOrOutline(QPDF& document) {
    return pdfHasOutline(document) || pdfHasAttachments(document);
}

// Files can hang on the document's name tree or on a page as a /FileAttachment annotation, so both
// places are searched. The presence of /EmbeddedFiles is enough; the tree itself isn't opened.
bool pdfHasAttachments(QPDF& document) {
    auto root = document.getRoot();
    auto names = root.getKey("/Names");
    if (names.isDictionary() && names.hasKey("/EmbeddedFiles")) {
        return true;
    }
    for (auto& page : QPDFPageDocumentHelper(document).getAllPages()) {
        if (!page.getAnnotations("/FileAttachment").empty()) {
            return true;
        }
    }
    return false;
}

// Failure is reported as 0 rather than thrown, so callers can compare the count directly with the
// one they expect.
int pdfPageCount(const std::filesystem::path& path) noexcept {
    try {
        auto document = openPDFQuietly(path);
        return static_cast<int>(QPDFPageDocumentHelper(*document).getAllPages().size());
    } catch (...) {
        return 0;
    }
}

// Returns false on failure, after trying to remove what was written, so that a partial file isn't
// taken for a result.
bool writePDF(QPDF& document, const std::filesystem::path& path) noexcept {
    try {
        QPDFWriter writer(document, path.c_str());
        writer.setObjectStreamMode(qpdf_o_generate);
        writer.setCompressStreams(true);
        writer.write();
        return true;
    } catch (...) {
        // The error_code overload reports a failed removal without throwing, which matters inside
        // a noexcept function.
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
        return false;
    }
}

// Gives nothing unless the box is an array of exactly four finite numbers. The corners are sorted
// because a PDF rectangle may name either diagonal pair in either order: [612 792 0 0] becomes 0,
// 0, 612, 792. A box without area is returned as it is.
std::optional<PDFBox> pdfCropBox(QPDFPageObjectHelper& page) {
    auto box = page.getCropBox();
    if (!box.isArray() || box.getArrayNItems() != 4) {
        return std::nullopt;
    }
    std::array<double, 4> values{};
    for (int i = 0; i < 4; ++i) {
        auto item = box.getArrayItem(i);
        if (!item.isNumber() || !std::isfinite(item.getNumericValue())) {
            return std::nullopt;
        }
        values[static_cast<std::size_t>(i)] = item.getNumericValue();
    }
    return PDFBox{std::min(values[0], values[2]), std::min(values[1], values[3]),
                  std::max(values[0], values[2]), std::max(values[1], values[3])};
}

// Uses the page's own /Rotate or one inherited from the page tree, and returns 0, 90, 180 or 270.
int pdfPageRotation(QPDFPageObjectHelper& page) {
    auto rotate = page.getAttribute("/Rotate", false);
    if (!rotate.isInteger()) {
        return 0;
    }
    const long long degrees = rotate.getIntValue();
    if (degrees % 90 != 0) {
        return 0; // not a valid rotation: viewers ignore it
    }
    // The remainder keeps the sign of a negative angle in C++, so 360 is added before the second
    // one: -90 becomes 270, and 450 becomes 90.
    return static_cast<int>(((degrees % 360) + 360) % 360);
}

// Translates a destination of the source into one for the target, or gives nothing when it can't
// be resolved or the mapping has no page for it. With an origin of (10, 20), [page /XYZ 100 700
// 1.5] becomes [new page /XYZ 90 680 1.5]: the zoom isn't a coordinate and stays.
std::optional<QPDFObjectHandle> mapDestination(QPDF& source, QPDFObjectHandle destination,
                                               const PDFPageMapping& mapping) {
    try {
        auto resolved = explicitDestination(source, destination);
        if (!resolved.isArray() || resolved.getArrayNItems() < 2) {
            return std::nullopt;
        }
        auto page = resolved.getArrayItem(0);
        // Pages are identified by object number below, so a page given as a plain number or a
        // direct dictionary is turned down.
        if (!page.isIndirect() || !page.isDictionary()) {
            return std::nullopt;
        }
        // findPage throws for an object that isn't one of the document's pages; the handler at the
        // end turns that into an empty result.
        const int index = source.findPage(page.getObjGen());
        const auto target = mapping(index);
        if (!target) {
            return std::nullopt;
        }
        auto kind = resolved.getArrayItem(1);
        const std::string fit = kind.isName() ? kind.getName() : "";
        // Which array items (from index 2) are x or y coordinates, by destination kind.
        std::vector<char> axes;
        if (fit == "/XYZ") {
            axes = {'x', 'y', '-'};
        } else if (fit == "/FitH" || fit == "/FitBH") {
            axes = {'y'};
        } else if (fit == "/FitV" || fit == "/FitBV") {
            axes = {'x'};
        } else if (fit == "/FitR") {
            axes = {'x', 'y', 'x', 'y'};
        }
        auto mapped = QPDFObjectHandle::newArray();
        // The page handle comes from the mapping and must belong to the document that will hold
        // the new array.
        mapped.appendItem(target->page);
        mapped.appendItem(copyScalar(kind));
        for (int i = 2; i < resolved.getArrayNItems(); ++i) {
            auto item = resolved.getArrayItem(i);
            const std::size_t axis = static_cast<std::size_t>(i - 2);
            // Items past the known axes, and those of an unlisted kind, are copied without a
            // shift.
            const char which = axis < axes.size() ? axes[axis] : '-';
            const double by = which == 'x' ? target->origin.x : which == 'y' ? target->origin.y : 0;
            mapped.appendItem(shifted(item, by));
        }
        return mapped;
    } catch (const std::exception&) {
        return std::nullopt; // a page that is not in the document, or a malformed destination
    }
}

// Reads from `original`, whose references are valid in the source, and changes only `copy`. A
// /Dest or /GoTo that can't be mapped is removed, so the annotation stays but leads nowhere
// instead of pointing at a page of the old document. Other actions, such as web links, are left as
// the copy has them.
void retargetLinks(QPDF& source, QPDFObjectHandle original, QPDFObjectHandle copy,
                   const PDFPageMapping& mapping) {
    if (original.hasKey("/Dest")) {
        if (auto mapped = mapDestination(source, original.getKey("/Dest"), mapping)) {
            copy.replaceKey("/Dest", *mapped);
        } else {
            copy.removeKey("/Dest");
        }
    }
    auto action = original.getKey("/A");
    if (action.isDictionary() && action.getKey("/S").isName() && action.getKey("/S").getName() == "/GoTo") {
        if (auto mapped = mapDestination(source, action.getKey("/D"), mapping)) {
            // The action is rebuilt with /S and /D alone, so other entries, including a /Next
            // chain, don't come across.
            auto goTo = QPDFObjectHandle::newDictionary();
            goTo.replaceKey("/S", QPDFObjectHandle::newName("/GoTo"));
            goTo.replaceKey("/D", *mapped);
            copy.replaceKey("/A", goTo);
        } else {
            copy.removeKey("/A");
        }
    }
}

namespace {

// Reads the items from `first` along their /Next chain, children first; false when the chain is no tree.
bool readOutlineLevel(QPDFObjectHandle first, int depth, std::set<QPDFObjGen>& seen, std::size_t& count,
                      std::vector<PDFOutlineItem>& items) {
    if (depth > kMaxOutlineDepth) {
        return false;
    }
    for (auto item = first; !item.isNull(); item = item.getKey("/Next")) {
        // The counter is shared by all levels, so the limit is on the whole outline. It also ends
        // a chain of direct items, which have no object number for the check below.
        if (!item.isDictionary() || ++count > kMaxOutlineItems) {
            return false;
        }
        // Direct objects all report the same empty object number, so recording them would make the
        // second one look like a loop.
        if (item.isIndirect() && !seen.insert(item.getObjGen()).second) {
            return false; // the chain, or a child's, leads back to an item already read
        }
        auto title = item.getKey("/Title");
        if (!title.isNull() && !title.isString()) {
            return false;
        }
        PDFOutlineItem read{item, {}};
        if (auto child = item.getKey("/First"); !child.isNull()) {
            if (!readOutlineLevel(child, depth + 1, seen, count, read.children)) {
                // One bad descendant rejects the entire outline; `items` may be partly filled by
                // then, and readOutline discards it.
                return false;
            }
        }
        items.push_back(std::move(read));
    }
    return true;
}

// A component that isn't a number becomes 0, so the copy keeps its length and a colour still has
// three parts.
QPDFObjectHandle copiedNumbers(QPDFObjectHandle array) {
    auto copy = QPDFObjectHandle::newArray();
    for (int i = 0; i < array.getArrayNItems(); ++i) {
        auto item = array.getArrayItem(i);
        copy.appendItem(item.isNumber() ? QPDFObjectHandle::newReal(item.getNumericValue(), 4)
                                        : QPDFObjectHandle::newInteger(0));
    }
    return copy;
}

// Writes the items of one level under `parent` and links them; returns the number of items that show
// when the parent is open (the level and its open descendants).
int writeOutlineLevel(QPDF& source, const std::vector<PDFOutlineItem>& items, QPDF& target,
                      QPDFObjectHandle parent, const PDFPageMapping& mapping) {
    // Stays uninitialized until the first item is written, which is how the linking step below
    // recognises the start of a level.
    QPDFObjectHandle previous;
    int visible = 0;
    for (const PDFOutlineItem& read : items) {
        auto original = read.item; // a handle: qpdf's readers are not const
        auto item = target.makeIndirectObject(QPDFObjectHandle::newDictionary());
        auto title = original.getKey("/Title");
        // Titles may be missing, since the reader accepts that; such an item gets an empty one.
        // The string is passed on as its stored bytes, so its text encoding is unchanged.
        item.replaceKey("/Title", title.isString() ? QPDFObjectHandle::newString(title.getStringValue())
                                                   : QPDFObjectHandle::newString(""));
        item.replaceKey("/Parent", parent);
        if (auto colour = original.getKey("/C"); colour.isArray() && colour.getArrayNItems() == 3) {
            item.replaceKey("/C", copiedNumbers(colour));
        }
        if (auto flags = original.getKey("/F"); flags.isInteger()) {
            item.replaceKey("/F", QPDFObjectHandle::newInteger(flags.getIntValue()));
        }
        // /A is consulted only when the item has no /Dest. If the target can't be mapped, the item
        // is still written without one, so its title and children remain.
        if (original.hasKey("/Dest")) {
            if (auto mapped = mapDestination(source, original.getKey("/Dest"), mapping)) {
                item.replaceKey("/Dest", *mapped);
            }
        } else if (auto action = original.getKey("/A"); action.isDictionary()) {
            auto kind = action.getKey("/S");
            if (kind.isName() && kind.getName() == "/GoTo") {
                if (auto mapped = mapDestination(source, action.getKey("/D"), mapping)) {
                    auto goTo = QPDFObjectHandle::newDictionary();
                    goTo.replaceKey("/S", QPDFObjectHandle::newName("/GoTo"));
                    goTo.replaceKey("/D", *mapped);
                    item.replaceKey("/A", goTo);
                }
            } else {
                // A web link or a named action: copied as it is (qpdf copies indirect objects only).
                auto copyable =
                    action.isIndirect() ? action : source.makeIndirectObject(action.shallowCopy());
                // Wrapping a direct action adds an object to the source document in memory, which
                // is one reason the source isn't const.
                item.replaceKey("/A", target.copyForeignObject(copyable));
            }
        }
        ++visible;
        if (!read.children.empty()) {
            const int shown = writeOutlineLevel(source, read.children, target, item, mapping);
            // A negative count keeps a closed item closed, as the source had it.
            auto count = original.getKey("/Count");
            const bool closed = count.isInteger() && count.getIntValue() < 0;
            // For three children, one of them open with two items of its own, `shown` is 5. An
            // open item stores 5 and adds 5 to its parent's total; a closed one stores -5 and adds
            // only itself. A missing /Count is read as open.
            item.replaceKey("/Count", QPDFObjectHandle::newInteger(closed ? -shown : shown));
            if (!closed) {
                visible += shown;
            }
        }
        // Siblings are linked both ways as they are written. /First is set once per level, while
        // /Last is overwritten on each turn and ends at the final item.
        if (previous.isInitialized()) {
            previous.replaceKey("/Next", item);
            item.replaceKey("/Prev", previous);
        } else {
            parent.replaceKey("/First", item);
        }
        parent.replaceKey("/Last", item);
        previous = item;
    }
    return visible;
}

} // namespace

// Returns the whole outline or nothing: a missing, empty, looping, oversized or malformed one
// gives no value. The items hold handles into `document`, so it must stay alive while they are in
// use.
std::optional<std::vector<PDFOutlineItem>> readOutline(QPDF& document) {
    try {
        auto outlines = document.getRoot().getKey("/Outlines");
        if (!outlines.isDictionary() || outlines.getKey("/First").isNull()) {
            return std::nullopt;
        }
        std::vector<PDFOutlineItem> items;
        std::set<QPDFObjGen> seen;
        std::size_t count = 0;
        // Top-level items are depth 1, and the set and counter start empty here because the
        // recursion shares them.
        if (!readOutlineLevel(outlines.getKey("/First"), 1, seen, count, items) || items.empty()) {
            return std::nullopt;
        }
        return items;
    } catch (const std::exception&) {
        return std::nullopt; // an item qpdf cannot read
    }
}

// `outline` must come from readOutline on this same `source`, because destinations are looked up
// among its pages. An /Outlines entry already in the target's catalog is replaced.
void copyOutline(QPDF& source, const std::vector<PDFOutlineItem>& outline, QPDF& target,
                 const PDFPageMapping& mapping) {
    // The root has to be an indirect object, since the top-level items point back to it through
    // /Parent.
    auto root = target.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Outlines >>"));
    const int shown = writeOutlineLevel(source, outline, target, root, mapping);
    root.replaceKey("/Count", QPDFObjectHandle::newInteger(shown));
    auto catalog = target.getRoot();
    catalog.replaceKey("/Outlines", root);
    auto mode = source.getRoot().getKey("/PageMode");
    // Only the mode that opens the outline panel is carried over; with another mode the target's
    // own setting is left alone.
    if (mode.isName() && mode.getName() == "/UseOutlines") {
        catalog.replaceKey("/PageMode", QPDFObjectHandle::newName("/UseOutlines"));
    }
}

} // namespace quillory
