// The threshold methods: one entry per method, with its option name, its
// reference and its function on a 256-bin histogram. Every list of methods
// (the option's choices and messages, completion, the help's list, the
// window's choices) comes from ThresholdMethods(); adding a method is one
// entry in Thresholds.cpp and its cases in the tests.
//
// A threshold is a bin number 0..255, the highest bin still canopy, as
// ImageJ's Auto Threshold reports it: a pixel is sky when its bin is above
// the threshold.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace duroridu::photo {

// 256 bins of pixel counts.
using Histogram = std::vector<std::uint64_t>;

struct ThresholdEntry {
  const char* Name;       // the option's value, lower case: "otsu"
  const char* Title;      // as the literature names it: "Otsu"
  const char* Reference;  // the publication the method follows
  // The threshold of a histogram of at least two occupied bins; throws
  // PhotoError when the method finds none. Null for `manual`, the value the
  // user types.
  int (*Find)(const Histogram& histogram);
};

// Every method, in the order the help and the option's choices list them.
const std::vector<ThresholdEntry>& ThresholdMethods();

// The entry of `name` in any case, or null.
const ThresholdEntry* FindThresholdMethod(const std::string& name);

// The names of the automatic methods, as a message lists them:
// "default, huang, ... or yen".
std::string ThresholdMethodNames();

// The threshold of `histogram` by the automatic method `name`. Throws
// PhotoError naming the method when the histogram is empty, holds a single
// value or the method finds no threshold.
int FindThreshold(const std::string& name, const Histogram& histogram);

// The methods one by one (each checks its histogram as FindThreshold does).
// Otsu (1979): the k maximising w0 w1 (mu0 - mu1)^2 with class 0 = bins
// 0..k; the last such k (the top of a run of empty bins), as ImageJ reports
// it. The classes, hence every cover figure, do not depend on which.
int OtsuThreshold(const Histogram& histogram);
// Ridler & Calvard (1978) iterative selection: start at the mean bin, then T = floor of
// the mean of the two class means (class 0 = bins 0..T) until T repeats.
int RidlerThreshold(const Histogram& histogram);

}  // namespace duroridu::photo
