#include "app/long_options.h"

#include <algorithm>
#include <iterator>
#include <string_view>

namespace kpx {
namespace {

using Apply = bool (*)(std::string_view value, bool hasValue, LongOptions& options);

struct LongOption {
  const char* name;  // without the leading "--"
  Apply apply;
};

bool Flag(bool hasValue, bool& field) {
  if (hasValue) return false;
  field = true;
  return true;
}

bool FitOption(std::string_view value, bool hasValue, LongOptions& o) {
  if (!hasValue)
    o.fit = LongOptions::Fit::kContain;
  else if (value == "crop")
    o.fit = LongOptions::Fit::kCrop;
  else if (value == "stretch")
    o.fit = LongOptions::Fit::kStretch;
  else
    return false;
  return true;
}

bool MonitorOption(std::string_view value, bool hasValue, LongOptions& o) {
  if (!hasValue) return false;
  using M = LongOptions::Monitor;
  using T = LongOptions::Tint;
  struct Choice {
    std::string_view text;
    M monitor;
    T tint;
  };
  constexpr Choice kChoices[] = {
      {"ntsc", M::kNtsc, T::kWhite},       {"rgb", M::kRgb, T::kWhite},
      {"mono", M::kMono, T::kWhite},       {"mono=white", M::kMono, T::kWhite},
      {"mono=green", M::kMono, T::kGreen}, {"mono=amber", M::kMono, T::kAmber},
  };
  for (const Choice& c : kChoices) {
    if (c.text == value) {
      o.monitor = c.monitor;
      o.tint = c.tint;
      return true;
    }
  }
  return false;
}

bool ScaleOption(std::string_view value, bool hasValue, LongOptions& o) {
  if (!hasValue || value.size() != 1 || value[0] < '1' || value[0] > '3') return false;
  o.scale = value[0] - '0';
  return true;
}

// A value of any text but none.
bool Text(std::string_view value, bool hasValue, std::string& field) {
  if (!hasValue || value.empty()) return false;
  field = value;
  return true;
}

// A number of workers from 1 to kMaxJobs.
bool JobsOption(std::string_view value, bool hasValue, LongOptions& o) {
  if (!hasValue || value.empty() || value.size() > 4) return false;
  int jobs = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return false;
    jobs = jobs * 10 + (c - '0');
  }
  if (jobs < 1 || jobs > kMaxJobs) return false;
  o.jobs = jobs;
  return true;
}

constexpr LongOption kLongOptions[] = {
    {"fit", FitOption},
    {"png", [](std::string_view, bool has, LongOptions& o) { return Flag(has, o.png); }},
    {"monitor", MonitorOption},
    {"scale", ScaleOption},
    {"kind", [](std::string_view v, bool has, LongOptions& o) { return Text(v, has, o.kind); }},
    {"out", [](std::string_view v, bool has, LongOptions& o) { return Text(v, has, o.out); }},
    {"quality", [](std::string_view, bool has, LongOptions& o) { return Flag(has, o.quality); }},
    {"quiet", [](std::string_view, bool has, LongOptions& o) { return Flag(has, o.quiet); }},
    {"out-dir",
     [](std::string_view v, bool has, LongOptions& o) { return Text(v, has, o.outDir); }},
    {"batch", [](std::string_view, bool has, LongOptions& o) { return Flag(has, o.batch); }},
    {"jobs", JobsOption},
    {"files-from",
     [](std::string_view v, bool has, LongOptions& o) { return Text(v, has, o.filesFrom); }},
};

}  // namespace

bool IsLongOption(const std::string& argument) {
  return argument.size() > 2 && argument[0] == '-' && argument[1] == '-';
}

bool ParseLongOption(const std::string& argument, LongOptions& options) {
  if (!IsLongOption(argument)) return false;
  const std::string_view text = std::string_view(argument).substr(2);
  const size_t equals = text.find('=');
  const std::string_view name = text.substr(0, equals);
  const bool hasValue = equals != std::string_view::npos;
  const std::string_view value = hasValue ? text.substr(equals + 1) : std::string_view();
  const auto* option = std::find_if(std::begin(kLongOptions), std::end(kLongOptions),
                                    [name](const LongOption& o) { return name == o.name; });
  return option != std::end(kLongOptions) && option->apply(value, hasValue, options);
}

std::vector<std::string> LongOptionNames() {
  std::vector<std::string> names;
  for (const LongOption& option : kLongOptions) names.push_back(std::string("--") + option.name);
  return names;
}

}  // namespace kpx
