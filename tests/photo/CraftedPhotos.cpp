/*
 * Builds small JPEG, PNG and TIFF byte strings in memory whose headers can announce far more
 * pixels or scans than their data carries. JPEGs come from a real libjpeg encode, which the other
 * JPEG helpers then patch or extend at marker level. PNG and TIFF files are assembled byte by
 * byte, with zlib supplying a short stream of zeros as pixel data whatever size is claimed. The
 * helpers share no state, and zlib failures and missing JPEG markers are thrown as
 * std::runtime_error.
 */
#include "tests/photo/CraftedPhotos.h"

#include <zlib.h>

// jpeglib.h needs FILE and size_t declared before it.
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include <jpeglib.h>

namespace duroridu::photo::test {
namespace {

std::string Deflated(std::size_t zeros) {
  const std::vector<Bytef> raw(zeros, 0);
  // compressBound gives the worst-case size; compress2 then overwrites size with the length really
  // used, so only that much of the buffer is returned.
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::vector<Bytef> out(size);
  if (compress2(out.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 9) != Z_OK)
    throw std::runtime_error("zlib failed");
  return std::string(reinterpret_cast<const char*>(out.data()), size);
}

// Most significant byte first, as PNG needs: 300 becomes 00 00 01 2C.
void Big32(std::string& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
}

// Least significant byte first; with two bytes the upper half of v is dropped, so 300 becomes 2C
// 01.
void Little(std::string& out, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

}  // namespace

std::string JpegBytes(int width, int height, bool progressive, const std::string& scan_script) {
  jpeg_compress_struct info;
  jpeg_error_mgr errors;
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // With a null buffer libjpeg allocates the output itself and may replace it as it grows, so the
  // pointer is only final after jpeg_finish_compress and must be freed here.
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  // The defaults depend on in_color_space and reset quality and scan script, so they come after
  // the former and before the latter two.
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 90, TRUE);
  // info keeps only a pointer to this vector's data, so it has to outlive the compression.
  std::vector<jpeg_scan_info> scans;
  if (progressive && scan_script == "single") {
    // The DC scan comes first because a progressive stream may not code a component's AC
    // coefficients before its DC.
    scans.push_back({3, {0, 1, 2, 0}, 0, 0, 0, 0});
    for (int c = 0; c < 3; ++c)
      for (int k = 1; k < 64; ++k) scans.push_back({1, {c, 0, 0, 0}, k, k, 0, 0});
    info.scan_info = scans.data();
    info.num_scans = static_cast<int>(scans.size());
  } else if (progressive) {
    jpeg_simple_progression(&info);
  }
  jpeg_start_compress(&info, TRUE);
  std::vector<JSAMPLE> row(static_cast<std::size_t>(width) * 3);
  while (info.next_scanline < info.image_height) {
    const int y = static_cast<int>(info.next_scanline);
    for (int x = 0; x < width; ++x) {
      row[static_cast<std::size_t>(x) * 3] = static_cast<JSAMPLE>(x * 255 / width);
      row[static_cast<std::size_t>(x) * 3 + 1] = static_cast<JSAMPLE>(y * 255 / height);
      row[static_cast<std::size_t>(x) * 3 + 2] = static_cast<JSAMPLE>((x + y) & 255);
    }
    JSAMPROW pointer = row.data();
    jpeg_write_scanlines(&info, &pointer, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::string bytes(reinterpret_cast<const char*>(buffer), size);
  std::free(buffer);
  return bytes;
}

std::string JpegWithRepeatedScans(int width, int height, int times) {
  const std::string jpeg = JpegBytes(width, height, true);
  // Entropy-coded data stuffs a 00 after each FF byte, so a marker pair cannot turn up inside the
  // scan. The Huffman tables stand before this marker and stay in force for the copies.
  const std::size_t last = jpeg.rfind("\xFF\xDA");
  const std::size_t end = jpeg.rfind("\xFF\xD9");
  if (last == std::string::npos || end == std::string::npos || end < last)
    throw std::runtime_error("no scan to repeat");
  const std::string scan = jpeg.substr(last, end - last);
  // The end marker is left off until the copies are in; times = 2 gives the last scan three times
  // in all.
  std::string out = jpeg.substr(0, end);
  for (int i = 0; i < times; ++i) out += scan;
  return out + "\xFF\xD9";
}

std::string JpegClaiming(std::string jpeg, int width, int height) {
  // The frame header: FF C0..C2, length (2), precision (1), height (2), width (2).
  for (std::size_t i = 0; i + 9 < jpeg.size(); ++i)
    if (static_cast<unsigned char>(jpeg[i]) == 0xFF &&
        (static_cast<unsigned char>(jpeg[i + 1]) & 0xFC) == 0xC0 &&
        static_cast<unsigned char>(jpeg[i + 1]) != 0xC4) {
      // Both sizes are 16-bit big-endian, height first: 600 is stored as 02 58. Only these four
      // bytes change, so the coded data still fits the old size.
      jpeg[i + 5] = static_cast<char>(height >> 8);
      jpeg[i + 6] = static_cast<char>(height & 0xFF);
      jpeg[i + 7] = static_cast<char>(width >> 8);
      jpeg[i + 8] = static_cast<char>(width & 0xFF);
      return jpeg;
    }
  throw std::runtime_error("no frame header");
}

std::string PngChunk(const std::string& type, const std::string& data) {
  std::string out;
  Big32(out, static_cast<std::uint32_t>(data.size()));
  // The CRC covers type and data but not the length, while the length counts the data alone; an
  // empty IEND has length 0 and a CRC over four bytes.
  const std::string body = type + data;
  out += body;
  Big32(out, static_cast<std::uint32_t>(
                 crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
  return out;
}

std::string PngClaiming(std::uint32_t width, std::uint32_t height, int depth, bool interlaced) {
  std::string header;
  Big32(header, width);
  Big32(header, height);
  header += static_cast<char>(depth);
  header += '\x02';  // RGB
  header += '\0';    // deflate
  header += '\0';    // adaptive filters
  header += static_cast<char>(interlaced ? 1 : 0);
  return std::string("\x89PNG\r\n\x1A\n", 8) + PngChunk("IHDR", header) + PngChunk("IDAT", Deflated(64)) +
         PngChunk("IEND", "");
}

std::string TiffClaiming(std::uint32_t width, std::uint32_t height) {
  const std::string strip = Deflated(4096);
  // Header, then the strip, the three BitsPerSample values, and the IFD.
  std::string out = std::string("II*\0", 4);
  // The strip starts after the 4-byte signature and the 4-byte IFD offset. Three 16-bit sample
  // depths take the 6 bytes before the IFD.
  const std::uint32_t strip_at = 8, bits_at = strip_at + static_cast<std::uint32_t>(strip.size());
  const std::uint32_t ifd_at = bits_at + 6;
  Little(out, ifd_at, 4);
  out += strip;
  for (int i = 0; i < 3; ++i) Little(out, 8, 2);
  struct Entry {
    std::uint16_t tag, type;
    std::uint32_t count, value;
  };
  // Tags must ascend. The three depths do not fit the 4-byte value field, so that entry holds
  // their offset; rows per strip equals height, which makes one strip cover the whole image.
  const Entry entries[] = {
      {256, 4, 1, width}, {257, 4, 1, height}, {258, 3, 3, bits_at},
      {259, 3, 1, 8},     {262, 3, 1, 2},      {273, 4, 1, strip_at},
      {277, 3, 1, 3},     {278, 4, 1, height}, {279, 4, 1, static_cast<std::uint32_t>(strip.size())},
      {284, 3, 1, 1}};
  Little(out, sizeof entries / sizeof entries[0], 2);
  for (const Entry& e : entries) {
    Little(out, e.tag, 2);
    Little(out, e.type, 2);
    Little(out, e.count, 4);
    Little(out, e.value, 4);  // a SHORT sits in the first two bytes
  }
  Little(out, 0, 4);  // no next IFD
  return out;
}

}  // namespace duroridu::photo::test
