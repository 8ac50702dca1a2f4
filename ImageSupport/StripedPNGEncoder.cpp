// SPDX-License-Identifier: GPL-3.0-or-later
// Strips are a fixed number of bytes of the picture, whatever the thread count, so the same picture always
// gives the same file. Each strip is an IDAT chunk of its own (the zlib header rides in the first, the
// combined Adler-32 is a 4-byte IDAT of its own at the end), so its chunk checksum is computed on its thread
// too. Rows are filtered as libpng does by default: per row, the filter whose output has the smallest sum of
// magnitudes.
#include "StripedPNGEncoder.h"

#include "PixelBudget.h"
#include "QuilloryError.h"

#include <sched.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <string_view>
#include <thread>

namespace quillory::StripedPNGEncoder {
namespace {

// About this many bytes of filtered rows per strip: small enough to spread a photo over many cores, large
// enough that the dictionary each strip starts without costs nothing measurable.
constexpr std::size_t kStripBytes = std::size_t{1} << 20;
constexpr int kWindowBits = 15;
constexpr int kMemoryLevel = 8;
constexpr std::array<std::uint8_t, 8> kSignature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
constexpr const char* kProfileName = "icc";

enum Filter : std::uint8_t { none = 0, sub = 1, up = 2, average = 3, paeth = 4 };

void putBigEndian(std::vector<std::uint8_t>& out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> 24));
    out.push_back(static_cast<std::uint8_t>(value >> 16));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

// Appends a chunk whose data is `out`[dataStart...] already: writes nothing before it, so the caller reserved
// the 8 bytes of length and type in front. Used as: beginChunk, append data, endChunk.
std::size_t beginChunk(std::vector<std::uint8_t>& out, std::string_view type) {
    putBigEndian(out, 0);
    out.insert(out.end(), type.begin(), type.end());
    return out.size();
}

void endChunk(std::vector<std::uint8_t>& out, std::size_t dataStart) {
    const auto length = static_cast<std::uint32_t>(out.size() - dataStart);
    for (int i = 0; i < 4; ++i) {
        out[dataStart - 8 + i] = static_cast<std::uint8_t>(length >> (24 - 8 * i));
    }
    const uLong crc = crc32(crc32(0, nullptr, 0), out.data() + dataStart - 4, length + 4);
    putBigEndian(out, static_cast<std::uint32_t>(crc));
}

// The magnitude of a filtered byte read as a signed value, as the filter choice weighs it.
inline int magnitude(std::uint8_t value) {
    return std::min<int>(value, 256 - value);
}

inline int paethPredictor(int a, int b, int c) {
    const int pa = std::abs(b - c);
    const int pb = std::abs(a - c);
    const int pc = std::abs(a + b - 2 * c);
    return pa <= pb && pa <= pc ? a : (pb <= pc ? b : c);
}

// Each filter in a loop of its own (which the compiler vectorises) into its candidate row, with the sum of
// its magnitudes. The first `bpp` bytes have no left neighbour (0).
template <class Predict>
std::uint64_t filterInto(const std::uint8_t* row, const std::uint8_t* prior, int rowBytes, int bpp,
                         std::uint8_t* out, Predict predict) {
    std::uint64_t cost = 0;
    for (int i = 0; i < bpp && i < rowBytes; ++i) {
        out[i] = static_cast<std::uint8_t>(row[i] - predict(0, prior[i], 0));
        cost += magnitude(out[i]);
    }
    for (int i = bpp; i < rowBytes; ++i) {
        out[i] = static_cast<std::uint8_t>(row[i] - predict(row[i - bpp], prior[i], prior[i - bpp]));
        cost += magnitude(out[i]);
    }
    return cost;
}

// Writes the filter byte and the filtered row to `out` (rowBytes + 1 bytes), using `candidates` (5 x
// rowBytes) as scratch. `prior` is the row above (zeros for the first row).
void filterRow(const std::uint8_t* row, const std::uint8_t* prior, int rowBytes, int bpp,
               std::uint8_t* candidates, std::uint8_t* out) {
    std::array<std::uint64_t, 5> cost{};
    const auto candidate = [&](int filter) {
        return candidates + static_cast<std::size_t>(filter) * rowBytes;
    };
    cost[none] = filterInto(row, prior, rowBytes, bpp, candidate(none), [](int, int, int) { return 0; });
    cost[sub] = filterInto(row, prior, rowBytes, bpp, candidate(sub), [](int a, int, int) { return a; });
    cost[up] = filterInto(row, prior, rowBytes, bpp, candidate(up), [](int, int b, int) { return b; });
    cost[average] = filterInto(row, prior, rowBytes, bpp, candidate(average),
                               [](int a, int b, int) { return (a + b) >> 1; });
    cost[paeth] = filterInto(row, prior, rowBytes, bpp, candidate(paeth), paethPredictor);
    const auto best = static_cast<int>(std::min_element(cost.begin(), cost.end()) - cost.begin());
    out[0] = static_cast<std::uint8_t>(best);
    std::memcpy(out + 1, candidate(best), static_cast<std::size_t>(rowBytes));
}

struct StripResult {
    std::vector<std::uint8_t> chunk; // a whole IDAT chunk
    uLong adler = 1;
    std::size_t filteredBytes = 0;
};

class Deflater {
public:
    explicit Deflater(int level) {
        if (deflateInit2(&stream_, level, Z_DEFLATED, -kWindowBits, kMemoryLevel, Z_DEFAULT_STRATEGY) !=
            Z_OK) {
            throw QuilloryError::encodingFailed("png-finalize");
        }
    }
    ~Deflater() { deflateEnd(&stream_); }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;

    // Appends the raw deflate data of `input` to `out`: ending on a byte boundary with an empty stored block,
    // or with the final block when `last`.
    void compress(const std::uint8_t* input, std::size_t length, bool last, std::vector<std::uint8_t>& out) {
        stream_.next_in = const_cast<Bytef*>(input);
        stream_.avail_in = static_cast<uInt>(length);
        const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
        constexpr std::size_t kFlushSlack = 64;
        for (;;) {
            const std::size_t before = out.size();
            out.resize(before + deflateBound(&stream_, stream_.avail_in) + kFlushSlack);
            stream_.next_out = out.data() + before;
            stream_.avail_out = static_cast<uInt>(out.size() - before);
            const int status = deflate(&stream_, flush);
            out.resize(out.size() - stream_.avail_out);
            if (status == Z_STREAM_ERROR) {
                throw QuilloryError::encodingFailed("png-finalize");
            }
            if (last ? status == Z_STREAM_END : (stream_.avail_in == 0 && stream_.avail_out != 0)) {
                return;
            }
        }
    }

private:
    z_stream stream_{};
};

// A strip thread's buffers, kept from strip to strip: memory a process has not touched yet is slow to fault
// in.
struct StripScratch {
    std::vector<std::uint8_t> raw;
    std::vector<std::uint8_t> filtered;
    std::vector<std::uint8_t> candidates;
    std::vector<std::uint8_t> zeros;
    std::vector<std::uint8_t> packed;
};

StripResult encodeStrip(const Picture& picture, const RowSource& rows, int firstRow, int rowCount,
                        bool lastStrip, int level, StripScratch& scratch) {
    const std::size_t rowBytes = static_cast<std::size_t>(picture.width) * picture.bands;
    // The row above the strip comes along: the filters of its first row look at it.
    const int above = firstRow > 0 ? 1 : 0;
    scratch.raw.resize((static_cast<std::size_t>(rowCount) + above) * rowBytes);
    scratch.filtered.resize(static_cast<std::size_t>(rowCount) * (rowBytes + 1));
    scratch.candidates.resize(5 * rowBytes);
    scratch.zeros.assign(rowBytes, 0);
    rows(firstRow - above, rowCount + above, scratch.raw.data());
    for (int y = 0; y < rowCount; ++y) {
        const std::uint8_t* row = scratch.raw.data() + (static_cast<std::size_t>(y) + above) * rowBytes;
        const std::uint8_t* prior = y + above > 0 ? row - rowBytes : scratch.zeros.data();
        filterRow(row, prior, static_cast<int>(rowBytes), picture.bands, scratch.candidates.data(),
                  scratch.filtered.data() + y * (rowBytes + 1));
    }
    const std::vector<std::uint8_t>& filtered = scratch.filtered;

    StripResult result;
    result.filteredBytes = filtered.size();
    result.adler = adler32(adler32(0, nullptr, 0), filtered.data(), static_cast<uInt>(filtered.size()));
    // Deflated into the thread's buffer, then copied out at its size: a strip of a photo shrinks to a
    // fraction, and only that much new memory is taken.
    std::vector<std::uint8_t>& packed = scratch.packed;
    packed.clear();
    const std::size_t dataStart = beginChunk(packed, "IDAT");
    if (firstRow == 0) {
        // CMF: deflate with a 32 KiB window; FLG: the level class, made a multiple of 31 with CMF.
        const std::uint8_t cmf = 0x78;
        const int levelClass = level <= 1 ? 0 : (level <= 5 ? 1 : (level == 6 ? 2 : 3));
        auto flg = static_cast<std::uint8_t>(levelClass << 6);
        flg = static_cast<std::uint8_t>(flg + (31 - (cmf * 256 + flg) % 31) % 31);
        packed.push_back(cmf);
        packed.push_back(flg);
    }
    Deflater deflater(level);
    deflater.compress(filtered.data(), filtered.size(), lastStrip, packed);
    endChunk(packed, dataStart);
    result.chunk.assign(packed.begin(), packed.end());
    return result;
}

void appendHeader(std::vector<std::uint8_t>& out, const Picture& picture) {
    out.insert(out.end(), kSignature.begin(), kSignature.end());
    const std::size_t header = beginChunk(out, "IHDR");
    putBigEndian(out, static_cast<std::uint32_t>(picture.width));
    putBigEndian(out, static_cast<std::uint32_t>(picture.height));
    const std::uint8_t colourType = picture.bands == 4 ? 6 : 2;
    out.insert(out.end(), {8, colourType, 0, 0, 0}); // 8 bits, no interlace
    endChunk(out, header);

    const std::vector<std::uint8_t>& profile = ColorProfiles::profileBytes(picture.space);
    if (!profile.empty()) {
        uLongf packedLength = compressBound(static_cast<uLong>(profile.size()));
        std::vector<std::uint8_t> packed(packedLength);
        if (compress2(packed.data(), &packedLength, profile.data(), static_cast<uLong>(profile.size()),
                      Z_BEST_COMPRESSION) != Z_OK) {
            throw QuilloryError::encodingFailed("png-finalize");
        }
        const std::size_t start = beginChunk(out, "iCCP");
        out.insert(out.end(), kProfileName, kProfileName + std::strlen(kProfileName));
        out.insert(out.end(), {0, 0}); // the name's end, compression method 0
        out.insert(out.end(), packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(packedLength));
        endChunk(out, start);
    }
}

} // namespace

int availableProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        return std::max(1, CPU_COUNT(&set));
    }
    return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

std::vector<std::uint8_t> encode(const Picture& picture, const RowSource& rows, int threads, int level) {
    if (picture.width <= 0 || picture.height <= 0 || (picture.bands != 3 && picture.bands != 4) ||
        !fitsPixelBudget(picture.width, picture.height)) {
        throw QuilloryError::encodingFailed("png-destination");
    }
    const std::size_t rowBytes = static_cast<std::size_t>(picture.width) * picture.bands + 1;
    const int rowsPerStrip = static_cast<int>(std::max<std::size_t>(1, kStripBytes / rowBytes));
    const int strips = (picture.height + rowsPerStrip - 1) / rowsPerStrip;
    std::vector<StripResult> results(static_cast<std::size_t>(strips));

    std::atomic<int> next{0};
    std::atomic<bool> failed{false};
    std::exception_ptr failure;
    std::mutex failureMutex;
    const auto work = [&] {
        StripScratch scratch;
        for (int strip = next++; strip < strips && !failed; strip = next++) {
            try {
                const int first = strip * rowsPerStrip;
                results[static_cast<std::size_t>(strip)] =
                    encodeStrip(picture, rows, first, std::min(rowsPerStrip, picture.height - first),
                                strip == strips - 1, level, scratch);
            } catch (...) {
                std::lock_guard lock(failureMutex);
                if (!failure) {
                    failure = std::current_exception();
                }
                failed = true;
            }
        }
    };
    const int threadCount = std::clamp(threads > 0 ? threads : availableProcessors(), 1, strips);
    {
        std::vector<std::jthread> helpers;
        for (int i = 1; i < threadCount; ++i) {
            helpers.emplace_back(work);
        }
        work();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }

    std::vector<std::uint8_t> out;
    std::size_t total = 128 + ColorProfiles::profileBytes(picture.space).size();
    for (const StripResult& result : results) {
        total += result.chunk.size();
    }
    out.reserve(total);
    appendHeader(out, picture);
    uLong adler = results.front().adler;
    for (std::size_t i = 0; i < results.size(); ++i) {
        if (i > 0) {
            adler = adler32_combine(adler, results[i].adler, static_cast<z_off_t>(results[i].filteredBytes));
        }
        out.insert(out.end(), results[i].chunk.begin(), results[i].chunk.end());
        results[i].chunk = {};
    }
    const std::size_t trailer = beginChunk(out, "IDAT");
    putBigEndian(out, static_cast<std::uint32_t>(adler));
    endChunk(out, trailer);
    const std::size_t end = beginChunk(out, "IEND");
    endChunk(out, end);
    return out;
}

} // namespace quillory::StripedPNGEncoder
