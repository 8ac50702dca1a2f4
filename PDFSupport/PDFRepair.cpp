// SPDX-License-Identifier: GPL-3.0-or-later
#include "PDFRepair.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <zlib.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <map>
#include <set>
#include <vector>

namespace quillory::PDFRepair {
namespace {

// Repairs damaged PDFs in two independent ways. The first works on raw bytes: it scans for object
// definitions, looks into object streams, picks a catalogue and appends a new cross-reference
// stream behind the unchanged content. The second works on a document qpdf has already opened: it
// walks the page tree and, where a node repeats or lies too deep, replaces the tree with a flat
// list of pages. The scan collects its findings in one Scan, whose text views point into the
// caller's bytes, so those must outlive it.
constexpr std::size_t kLargestDictionary = 64 * 1024;          // bytes searched for an object's dictionary
constexpr std::size_t kLargestObjectStream = 64 * 1024 * 1024; // bytes an object stream may inflate to
constexpr std::uint64_t kLargestObjectNumber = 8'388'607;      // as qpdf and viewers allow
constexpr int kDeepestPageTree = 256;

bool isWhite(char c) {
    return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0';
}
// strchr also finds the terminating zero of its string, so '\0' has to be excluded by hand; it
// counts as white space instead.
bool isDelimiter(char c) {
    return std::strchr("()<>[]{}/%", c) != nullptr && c != '\0';
}

// Succeeds only when the whole text is digits that fit 64 bits: empty text, a sign, trailing
// characters and overflow all give nothing.
std::optional<std::uint64_t> number(std::string_view text) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// The whole number that follows `key` in a dictionary's text ("/N 12"); absent when it is a reference or
// something else.
std::optional<std::uint64_t> directNumber(std::string_view dictionary, std::string_view key) {
    for (std::size_t at = dictionary.find(key); at != std::string_view::npos;
         at = dictionary.find(key, at + 1)) {
        std::size_t p = at + key.size();
        if (p < dictionary.size() && !isWhite(dictionary[p]) && !isDelimiter(dictionary[p])) {
            continue; // a longer key ("/Names" for "/N")
        }
        while (p < dictionary.size() && isWhite(dictionary[p])) {
            ++p;
        }
        std::size_t end = p;
        while (end < dictionary.size() && std::isdigit(static_cast<unsigned char>(dictionary[end]))) {
            ++end;
        }
        // The first exact match of the key decides: without digits, or with more than 12 of them,
        // there is no result and no later match is tried.
        if (end == p || end - p > 12) {
            return std::nullopt;
        }
        // "12 0 R" is a reference, not a number.
        std::size_t next = end;
        while (next < dictionary.size() && isWhite(dictionary[next])) {
            ++next;
        }
        // For "/Length 12 0 R" the 12 is followed by the digit 0 and then R, so nothing is
        // returned. For "/N 5/First 30" no digits follow the 5, so 5 is returned.
        std::size_t generation = next;
        while (generation < dictionary.size() &&
               std::isdigit(static_cast<unsigned char>(dictionary[generation]))) {
            ++generation;
        }
        if (generation > next) {
            std::size_t r = generation;
            while (r < dictionary.size() && isWhite(dictionary[r])) {
                ++r;
            }
            if (r < dictionary.size() && dictionary[r] == 'R') {
                return std::nullopt;
            }
        }
        return number(dictionary.substr(p, end - p));
    }
    return std::nullopt;
}

// The text of the value that follows `key` when it is a reference ("3 0 R") or, with `arrays`, an array
// ("[<...> <...>]"); empty otherwise.
std::string referenceOrArray(std::string_view dictionary, std::string_view key, bool arrays) {
    for (std::size_t at = dictionary.find(key); at != std::string_view::npos;
         at = dictionary.find(key, at + 1)) {
        std::size_t p = at + key.size();
        if (p < dictionary.size() && !isWhite(dictionary[p]) && !isDelimiter(dictionary[p])) {
            continue;
        }
        while (p < dictionary.size() && isWhite(dictionary[p])) {
            ++p;
        }
        if (arrays && p < dictionary.size() && dictionary[p] == '[') {
            const std::size_t end = dictionary.find(']', p);
            return end == std::string_view::npos ? std::string()
                                                 : std::string(dictionary.substr(p, end - p + 1));
        }
        std::size_t end = p;
        int numbers = 0;
        // Two runs of digits must come before the R. "3 0 R" passes and is returned as written,
        // while "30 R" fails in the second round, where R stands in place of a digit.
        while (numbers < 2) {
            const std::size_t start = end;
            while (end < dictionary.size() && std::isdigit(static_cast<unsigned char>(dictionary[end]))) {
                ++end;
            }
            if (end == start) {
                return {};
            }
            ++numbers;
            while (end < dictionary.size() && isWhite(dictionary[end])) {
                ++end;
            }
        }
        if (end < dictionary.size() && dictionary[end] == 'R') {
            return std::string(dictionary.substr(p, end + 1 - p));
        }
        return {};
    }
    return {};
}

// The dictionary text from "<<" at `start` to its matching ">>" (strings and comments are not special-cased:
// only keys and plain values are read from it).
std::string_view dictionaryAt(std::string_view file, std::size_t start) {
    if (file.compare(start, 2, "<<") != 0) {
        return {};
    }
    // Depth rises at "<<" and falls at ">>", so "<< /A << /B 1 >> >>" runs through 1, 2, 1, 0 and
    // ends at the outer pair. The limit keeps an unclosed dictionary from being searched to the
    // end of a large file; it gives empty text.
    int depth = 0;
    const std::size_t limit = std::min(file.size(), start + kLargestDictionary);
    for (std::size_t p = start; p + 1 < limit; ++p) {
        if (file[p] == '<' && file[p + 1] == '<') {
            ++depth;
            ++p;
        } else if (file[p] == '>' && file[p + 1] == '>') {
            if (--depth == 0) {
                return file.substr(start, p + 2 - start);
            }
            ++p;
        }
    }
    return {};
}

std::size_t skipWhite(std::string_view file, std::size_t p) {
    while (p < file.size() && isWhite(file[p])) {
        ++p;
    }
    return p;
}

// A test on the text alone: /Catalog has to come somewhere after /Type, and /Pages must be
// present, because a root without a page tree is of no use here.
bool isCatalog(std::string_view dictionary) {
    const std::size_t type = dictionary.find("/Type");
    return type != std::string_view::npos && dictionary.find("/Catalog", type) != std::string_view::npos &&
           dictionary.find("/Pages") != std::string_view::npos;
}

std::optional<std::string> inflated(std::string_view data) {
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) {
        return std::nullopt;
    }
    std::string out;
    std::array<char, 64 * 1024> chunk{};
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    // zlib counts its input in 32 bits, so longer data is cut to what the field can hold.
    stream.avail_in = static_cast<uInt>(std::min<std::size_t>(data.size(), UINT32_MAX));
    int status = Z_OK;
    // Once the input is used up without an end marker, inflate makes no progress and returns
    // Z_BUF_ERROR, which ends the loop.
    while (status == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(chunk.data());
        stream.avail_out = static_cast<uInt>(chunk.size());
        status = inflate(&stream, Z_NO_FLUSH);
        out.append(chunk.data(), chunk.size() - stream.avail_out);
        if (out.size() > kLargestObjectStream) {
            // Set only to leave the loop, which bounds the memory a small stream can expand to.
            // What was inflated so far is still returned below.
            status = Z_DATA_ERROR;
        }
    }
    inflateEnd(&stream);
    // A stream cut short still yields its beginning, where an object stream keeps its table.
    if (status != Z_STREAM_END && out.empty()) {
        return std::nullopt;
    }
    return out;
}

// Holds one row of the new table: type, field2 and field3 are written in this order. For an object
// in an object stream, position is that of the stream, since the object has no place of its own in
// the file.
struct Location {
    std::size_t position = 0; // where the definition is in the file: a later one wins
    int type = 1;             // 1: at an offset; 2: in an object stream
    std::uint64_t field2 = 0; // offset, or the object stream's number
    std::uint64_t field3 = 0; // generation, or the index in the object stream
};

// The map is ordered by object number, which withRebuiltCrossReference relies on to find the
// highest number and to fill the rows in one pass. The trailer texts are views into the scanned
// file.
struct Scan {
    std::map<std::uint64_t, Location> objects;
    std::vector<std::pair<std::size_t, std::string_view>> trailers; // trailer-like dictionaries by position
    std::vector<std::pair<std::size_t, std::uint64_t>> catalogs;
};

// Keeps the definition furthest back in the file, as a later update replaces an earlier object. On
// equal positions, as with a number listed twice in one object stream, the later call wins.
void record(Scan& scan, std::uint64_t object, const Location& location) {
    auto [entry, added] = scan.objects.try_emplace(object, location);
    if (!added && location.position >= entry->second.position) {
        entry->second = location;
    }
}

// Lists the objects an object stream holds, and notes catalogues among them.
void readObjectStream(Scan& scan, std::uint64_t streamObject, std::size_t position,
                      std::string_view dictionary, std::string_view data) {
    // Both numbers must stand directly in the dictionary. A reference could not be followed here,
    // as the table that would resolve it is what is being rebuilt.
    const auto count = directNumber(dictionary, "/N");
    const auto first = directNumber(dictionary, "/First");
    if (!count || !first || *count > kLargestObjectNumber) {
        return;
    }
    std::string decoded;
    if (dictionary.find("/Filter") != std::string_view::npos) {
        if (dictionary.find("/FlateDecode") == std::string_view::npos ||
            dictionary.find("/DecodeParms") != std::string_view::npos) {
            return; // filters the scan does not decode
        }
        auto out = inflated(data);
        if (!out) {
            return;
        }
        decoded = std::move(*out);
    } else {
        decoded = std::string(data);
    }
    const std::string_view body(decoded);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> table; // object number, offset after /First
    std::size_t p = 0;
    // The table is read in full before anything is recorded, so a broken one adds no objects. The
    // count needs no tighter limit: each round must find digits before /First, so the loop stops
    // when the data does.
    for (std::uint64_t i = 0; i < *count; ++i) {
        std::array<std::uint64_t, 2> pair{};
        for (auto& value : pair) {
            p = skipWhite(body, p);
            std::size_t end = p;
            while (end < body.size() && std::isdigit(static_cast<unsigned char>(body[end]))) {
                ++end;
            }
            const auto parsed = number(body.substr(p, end - p));
            if (!parsed || end > *first) {
                return;
            }
            value = *parsed;
            p = end;
        }
        if (pair[0] == 0 || pair[0] > kLargestObjectNumber) {
            return;
        }
        table.emplace_back(pair[0], pair[1]);
    }
    for (std::size_t i = 0; i < table.size(); ++i) {
        record(scan, table[i].first, Location{position, 2, streamObject, i});
        // With /First 10 and the table "11 0 12 25", object 11 covers bytes 10 to 35 of the
        // decoded data and object 12 the rest from 35.
        const std::size_t start = *first + table[i].second;
        const std::size_t end = i + 1 < table.size() ? *first + table[i + 1].second : body.size();
        // Also turns away offsets that run backwards or past the data, so substr can't throw.
        if (start < end && end <= body.size()) {
            const std::string_view text = body.substr(start, end - start);
            if (const std::size_t open = text.find("<<");
                open != std::string_view::npos && isCatalog(dictionaryAt(text, open))) {
                scan.catalogs.emplace_back(position, table[i].first);
            }
        }
    }
}

Scan scanObjects(std::string_view file) {
    Scan scan;
    std::size_t p = 0;
    while ((p = file.find("obj", p)) != std::string_view::npos) {
        const std::size_t keywordEnd = p + 3;
        const std::size_t next = p + 1;
        // Passes over words that merely begin with "obj", such as "objects". The "obj" in "endobj"
        // fails further down, as no white space and digits stand before it.
        if (keywordEnd < file.size() && !isWhite(file[keywordEnd]) && !isDelimiter(file[keywordEnd])) {
            p = next;
            continue;
        }
        // Backwards over "<number> <generation> ".
        std::size_t q = p;
        std::array<std::string_view, 2> fields; // generation, then number
        bool valid = true;
        // Read from right to left: for "12 0 obj" the first round takes "0" and the second "12",
        // leaving q at the 1, the offset a cross-reference entry needs.
        for (auto& field : fields) {
            const std::size_t whiteEnd = q;
            while (q > 0 && isWhite(file[q - 1])) {
                --q;
            }
            const std::size_t digitsEnd = q;
            while (q > 0 && std::isdigit(static_cast<unsigned char>(file[q - 1])) && digitsEnd - q <= 10) {
                --q;
            }
            if (whiteEnd == digitsEnd || q == digitsEnd) {
                valid = false;
                break;
            }
            field = file.substr(q, digitsEnd - q);
        }
        // What stands before the number must end a token. This also refuses numbers of more than
        // 11 digits, where the backward walk stopped in the middle.
        if (!valid || (q > 0 && !isWhite(file[q - 1]) && !isDelimiter(file[q - 1]))) {
            p = next;
            continue;
        }
        const auto generation = number(fields[0]);
        const auto object = number(fields[1]);
        if (!generation || !object || *generation > 65535 || *object == 0 || *object > kLargestObjectNumber) {
            p = next;
            continue;
        }
        // Recorded before the dictionary is looked at, because objects that are plain numbers,
        // arrays or strings need a row too.
        record(scan, *object, Location{q, 1, q, *generation});

        // The object's dictionary, and its stream: the scan goes on after the stream's data, so nothing
        // inside it is taken for an object.
        p = keywordEnd;
        const std::size_t open = skipWhite(file, keywordEnd);
        const std::string_view dictionary = dictionaryAt(file, open);
        if (dictionary.empty()) {
            continue;
        }
        std::size_t after = skipWhite(file, open + dictionary.size());
        if (isCatalog(dictionary)) {
            scan.catalogs.emplace_back(q, *object);
        }
        // A cross-reference stream's dictionary doubles as its trailer, so it can supply /Root and
        // the other entries.
        if (dictionary.find("/Root") != std::string_view::npos &&
            (dictionary.find("/XRef") != std::string_view::npos ||
             dictionary.find("/W") != std::string_view::npos)) {
            scan.trailers.emplace_back(q, dictionary);
        }
        if (file.compare(after, 6, "stream") != 0) {
            continue;
        }
        after += 6;
        if (after < file.size() && file[after] == '\r') {
            ++after;
        }
        if (after < file.size() && file[after] == '\n') {
            ++after;
        }
        std::size_t end = std::string_view::npos;
        // /Length is believed only if "endstream" really follows the data it spans. Otherwise the
        // next "endstream" marks the end, and without one the data runs to the end of the file.
        if (const auto length = directNumber(dictionary, "/Length");
            length && *length <= file.size() - after &&
            file.compare(skipWhite(file, after + *length), 9, "endstream") == 0) {
            end = after + *length;
        } else {
            end = file.find("endstream", after);
        }
        if (end == std::string_view::npos) {
            end = file.size();
        }
        if (dictionary.find("/ObjStm") != std::string_view::npos) {
            readObjectStream(scan, *object, q, dictionary, file.substr(after, end - after));
        }
        p = end;
    }
    // Classic trailers.
    for (std::size_t t = file.find("trailer"); t != std::string_view::npos; t = file.find("trailer", t + 7)) {
        const std::string_view dictionary = dictionaryAt(file, skipWhite(file, t + 7));
        if (!dictionary.empty()) {
            scan.trailers.emplace_back(t, dictionary);
        }
    }
    return scan;
}

std::optional<std::uint64_t> referencedObject(const std::string& reference) {
    const std::size_t space = reference.find_first_of(" \t\r\n");
    return space == std::string::npos ? std::nullopt : number(std::string_view(reference).substr(0, space));
}

// Most significant byte first, as cross-reference streams require: 300 in two bytes becomes 1, 44.
void appendBigEndian(std::string& out, std::uint64_t value, int bytes) {
    for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) {
        out.push_back(static_cast<char>((value >> shift) & 0xff));
    }
}

} // namespace

std::optional<std::string> withRebuiltCrossReference(std::string_view whole) {
    const std::size_t header = whole.find("%PDF-");
    if (header == std::string_view::npos || header > 1024) {
        return std::nullopt;
    }
    // Offsets count from the header, so bytes ahead of it are dropped, and the result starts with
    // "%PDF-".
    const std::string_view file = whole.substr(header);
    Scan scan = scanObjects(file);
    if (scan.objects.empty()) {
        return std::nullopt;
    }

    // The trailer entries from the last trailer-like dictionary whose catalogue is there; else the last
    // catalogue found.
    std::sort(scan.trailers.begin(), scan.trailers.end());
    std::string root, info, encrypt, id;
    // Goes from the last trailer backwards and stops at the first usable /Root. All four entries
    // come from that one trailer, so they belong together.
    for (auto it = scan.trailers.rbegin(); it != scan.trailers.rend() && root.empty(); ++it) {
        const std::string candidate = referenceOrArray(it->second, "/Root", false);
        const auto object = referencedObject(candidate);
        if (object && scan.objects.contains(*object)) {
            root = candidate;
            info = referenceOrArray(it->second, "/Info", false);
            encrypt = referenceOrArray(it->second, "/Encrypt", false);
            id = referenceOrArray(it->second, "/ID", true);
        }
    }
    if (root.empty()) {
        std::sort(scan.catalogs.begin(), scan.catalogs.end());
        if (scan.catalogs.empty()) {
            return std::nullopt;
        }
        root = std::to_string(scan.catalogs.back().second) + " 0 R";
    }

    // The new stream takes the first number above all found, and /Size is one more. With 7 as the
    // highest, the stream is object 8, /Size is 9, and the 9 rows of 1 + 8 + 2 bytes take 99.
    const std::uint64_t streamObject = scan.objects.rbegin()->first + 1;
    const std::uint64_t size = streamObject + 1;
    std::string rows;
    rows.reserve(static_cast<std::size_t>(size) * 11);
    auto entry = scan.objects.begin();
    for (std::uint64_t object = 0; object < size; ++object) {
        while (entry != scan.objects.end() && entry->first < object) {
            ++entry;
        }
        // Object 0 is by definition the head of the free list, with generation 65535.
        if (object == 0) {
            rows.push_back(0);
            appendBigEndian(rows, 0, 8);
            // An object inside an object stream is listed only if that stream has an entry too, as
            // a reader must load the stream first.
            appendBigEndian(rows, 65535, 2);
        } else if (entry != scan.objects.end() && entry->first == object &&
                   (entry->second.type == 1 || scan.objects.contains(entry->second.field2))) {
            rows.push_back(static_cast<char>(entry->second.type));
            appendBigEndian(rows, entry->second.field2, 8);
            appendBigEndian(rows, entry->second.field3, 2);
        } else if (object == streamObject) {
            rows.push_back(1);
            appendBigEndian(rows, file.size() + 1, 8); // where it is written below
            appendBigEndian(rows, 0, 2);
        } else {
            // Rows are found by position, so a number without an object still needs one, marked as
            // free.
            rows.push_back(0);
            appendBigEndian(rows, 0, 8);
            appendBigEndian(rows, 0, 2);
        }
    }

    // The content is copied unchanged and only added to, which keeps the offsets found by the scan
    // valid.
    std::string out(file);
    out.push_back('\n');
    // Must equal the file.size() + 1 stored in the stream's own row: for 1000 bytes, the line
    // break is byte 1000 and the object starts at 1001.
    const std::size_t offset = out.size();
    std::string dictionary = "<< /Type /XRef /Size " + std::to_string(size) + " /W [1 8 2] /Root " + root;
    if (!info.empty()) {
        dictionary += " /Info " + info;
    }
    if (!encrypt.empty()) {
        dictionary += " /Encrypt " + encrypt;
    }
    if (!id.empty()) {
        dictionary += " /ID " + id;
    }
    dictionary += " /Length " + std::to_string(rows.size()) + " >>";
    // The rows are stored unfiltered, so /Length is their plain size. There is no /Prev entry, so
    // readers take this table as complete and don't go back to the old ones.
    out += std::to_string(streamObject) + " 0 obj\n" + dictionary + "\nstream\n" + rows +
           "\nendstream\nendobj\n";
    out += "startxref\n" + std::to_string(offset) + "\n%%EOF\n";
    return out;
}

namespace {

// The attributes a page may take from the nodes above it. They have to be carried along because
// flattening drops the nodes between root and page.
constexpr std::array<const char*, 4> kInheritedKeys{"/Resources", "/MediaBox", "/CropBox", "/Rotate"};

struct PageWalk {
    std::set<QPDFObjGen> seen;
    std::vector<std::pair<QPDFObjectHandle, std::map<std::string, QPDFObjectHandle>>> pages;
    bool cut = false;
};

// The inherited map is passed by value, so what one branch sets doesn't reach its siblings.
void walkPages(PageWalk& walk, QPDFObjectHandle node, std::map<std::string, QPDFObjectHandle> inherited,
               int depth) {
    if (!node.isDictionary()) {
        return;
    }
    // Only indirect objects have an identity to remember; the depth limit stops the recursion for
    // the others. Pages are remembered too, so a page listed a second time sets cut and is left
    // out there.
    if ((node.isIndirect() && !walk.seen.insert(node.getObjGen()).second) || depth > kDeepestPageTree) {
        walk.cut = true;
        return;
    }
    auto kids = node.getKey("/Kids");
    auto type = node.getKey("/Type");
    const bool isPage = type.isName() && type.getName() == "/Page";
    if (!isPage && kids.isArray()) {
        // The nearer node wins: with /Rotate 90 on the root and 0 on a branch, pages below that
        // branch get 0.
        for (const char* key : kInheritedKeys) {
            if (node.hasKey(key)) {
                inherited[key] = node.getKey(key);
            }
        }
        for (int i = 0; i < kids.getArrayNItems(); ++i) {
            walkPages(walk, kids.getArrayItem(i), inherited, depth + 1);
        }
        return;
    }
    // Reached by anything that is marked /Page or has no /Kids array, so a page with a missing
    // /Type is kept.
    walk.pages.emplace_back(node, std::move(inherited));
}

} // namespace

bool cutPageTreeLoops(QPDF& document) {
    auto root = document.getRoot().getKey("/Pages");
    if (!root.isDictionary()) {
        return false;
    }
    PageWalk walk;
    walkPages(walk, root, {}, 0);
    // The walk only reads, so a tree without repeats is left exactly as it was.
    if (!walk.cut) {
        return false;
    }
    auto kids = QPDFObjectHandle::newArray();
    for (auto& [page, inherited] : walk.pages) {
        for (const auto& [key, value] : inherited) {
            // A page's own value goes before an inherited one.
            if (!page.hasKey(key)) {
                page.replaceKey(key, value);
            }
        }
        page.replaceKey("/Parent", root);
        kids.appendItem(page);
    }
    root.replaceKey("/Kids", kids);
    // All pages now hang directly below the root, so /Count is simply their number.
    root.replaceKey("/Count", QPDFObjectHandle::newInteger(static_cast<long long>(walk.pages.size())));
    // qpdf keeps its own list of pages, which has to be refreshed after /Kids was changed
    // directly.
    document.updateAllPagesCache();
    return true;
}

} // namespace quillory::PDFRepair
