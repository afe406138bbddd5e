// libFuzzer target: the photo decoders' wrapper on any bytes. The first byte
// picks the channel, the rest is the file. Properties: a decode either
// throws PhotoError or gives a plane of Width x Height codes, each at most
// CodeMax, within the size limits; the analysis of a decoded plane either
// throws PhotoError or gives gap fractions in [0, 1]. The decoders' memory
// budget is held at 256 MiB, well below libFuzzer's limit, so that a header
// claiming a large image is refused by the budget rather than ending the run.
// The crafted-*.* files of the corpus are made by tests/photo/CraftedPhotos.h.
#include <cstdio>
#include <cstdlib>

#include "photo/PhotoAnalysis.h"

namespace {

void Fail(const char* what) {
  std::fprintf(stderr, "fuzz_decode_photo: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  duroridu::photo::SetPhotoMemoryBudget(std::size_t{256} << 20);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace duroridu::photo;
  if (size < 1) return 0;
  const Channel channels[] = {Channel::Blue, Channel::Red,   Channel::Green, Channel::Luma, Channel::Mean,
                              Channel::Gla,  Channel::TwoBG, Channel::Gei,   Channel::Exg,  Channel::ExgExr};
  const Channel channel = channels[data[0] % 10];
  // Every other byte value turns the bands by a gamma first (two passes).
  const double band_gamma = data[0] / 10 % 2 ? 2.2 : 1;
  ChannelPlane plane;
  try {
    plane = DecodePhotoMemory(data + 1, size - 1, channel, "input", band_gamma);
  } catch (const PhotoError&) {
    return 0;
  }
  if (plane.Width < kMinSide || plane.Height < kMinSide || plane.Width > kMaxSide || plane.Height > kMaxSide)
    Fail("a size outside the limits");
  if (plane.Codes.size() != static_cast<std::size_t>(plane.Width) * static_cast<std::size_t>(plane.Height))
    Fail("codes and size disagree");
  for (std::uint16_t code : plane.Codes)
    if (code > plane.CodeMax) Fail("a code above CodeMax");
  try {
    PhotoSettings settings;
    settings.Rings = 2;
    settings.Segments = 2;
    const PhotoResult result = AnalysePlane(plane, settings, "input");
    for (double g : result.GapFractions)
      if (!(g >= 0 && g <= 1)) Fail("a gap fraction outside [0, 1]");
  } catch (const PhotoError&) {
  }
  return 0;
}
