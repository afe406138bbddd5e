// Crafted and damaged photo files that once turned the decoders against the
// machine (work and memory set by the header, not by the file), made at test
// time: the tests and the fuzz corpus take them from here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace duroridu::photo::test {

// A colour JPEG of `width` x `height` (a smooth pattern); progressive with
// libjpeg's usual scans, or with `scan_script` "single": every component's
// DC in one scan, then each AC coefficient of each component in a scan of
// its own (1 + 3 x 63 scans, all valid).
std::string JpegBytes(int width, int height, bool progressive, const std::string& scan_script = "");

// A progressive JPEG whose last scan is repeated `times` times before its
// end: every repeat re-codes what was coded already.
std::string JpegWithRepeatedScans(int width, int height, int times);

// `jpeg` with the size in its frame header set to width x height.
std::string JpegClaiming(std::string jpeg, int width, int height);

// A PNG of a few dozen bytes whose header claims width x height pixels of
// `depth`-bit RGB, interlaced or not, with one tiny IDAT.
std::string PngClaiming(std::uint32_t width, std::uint32_t height, int depth, bool interlaced);

// A TIFF of a few hundred bytes: one Deflate strip of a few bytes for an
// RGB image of width x height.
std::string TiffClaiming(std::uint32_t width, std::uint32_t height);

// PNG chunk bytes with their length and CRC.
std::string PngChunk(const std::string& type, const std::string& data);

}  // namespace duroridu::photo::test
