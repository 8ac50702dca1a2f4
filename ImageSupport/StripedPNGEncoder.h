// SPDX-License-Identifier: GPL-3.0-or-later
// PNG written on every core: the picture is cut into strips of rows, each strip is made (by the caller's row
// source), filtered and deflated on its own thread, and the strips are joined into ONE valid zlib stream
// (each ends on a byte boundary with a sync flush, the last one with the final block; the checksums are
// combined). A single deflate stream is the slowest part of writing a large PNG; split this way it scales
// with the cores while the file grows by a few bytes per strip. The rows never have to exist as one picture,
// so a caller that computes them (a composite) does that in parallel too and holds no full-size copy.
#pragma once

#include "ColorProfiles.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace quillory::StripedPNGEncoder {

// Fills `count` rows starting at row `first` into `out` (count * width * bands bytes, top row first). Called
// from several threads at once, for different rows; may throw (the encoding then stops and rethrows).
using RowSource = std::function<void(int first, int count, std::uint8_t* out)>;

// zlib's level 2: on photographs with a cut-out's transparent surround the file is about 3 % larger than at
// the usual level 6 and written in well under half the time.
inline constexpr int kDefaultLevel = 2;

struct Picture {
    int width = 0;
    int height = 0;
    int bands = 4; // 3 (RGB) or 4 (RGBA, straight alpha)
    OutputColorSpace space = OutputColorSpace::sRGB;
};

// threads: how many strips are worked on at once (0: one per processor this process may run on). The bytes do
// not depend on it. Throws QuilloryError::encodingFailed("png-destination") for an empty or oversized picture
// and ("png-finalize") when zlib fails; rethrows what the row source throws.
[[nodiscard]] std::vector<std::uint8_t> encode(const Picture& picture, const RowSource& rows, int threads = 0,
                                               int level = kDefaultLevel);

// Processors this process may run on (its affinity), at least 1.
[[nodiscard]] int availableProcessors();

} // namespace quillory::StripedPNGEncoder
