#include <cli/plan_file.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace plans {

bool LoadPlan(const char* program, const char* arg, PlanSource* out, std::string* fault) {
  *out = PlanSource();
  if (std::strcmp(arg, "builtin") == 0) return true;
  out->builtin = false;
  out->shown = cli::ShowPath(arg);
  const bool standardInput = std::strcmp(arg, "-") == 0;
  std::vector<uint8_t> text;
  // One byte past the limit tells a plan that is too large without reading
  // all of it.
  const size_t cap = kMaxPlanBytes + 1;
  int error = 0;
  if (standardInput) {
    // Known by its open file, as an image on standard input is: an output
    // that reaches that file is refused, not written over the plan.
    out->identity = cli::IdentifyDescriptor(0);
    error = cli::ReadDescriptorUpTo(0, cap, &text);
  } else {
    errno = 0;
    out->identity = cli::IdentifyFile(arg);
    if (!out->identity.valid) {
      error = errno != 0 ? errno : ENOENT;
    } else if (out->identity.directory) {
      error = EISDIR;
    } else {
      // Read as it comes: a plan may well be a pipe (`--plan <(...)`).
      error = cli::ReadFileUpTo(arg, cap, &text, false);
    }
  }
  if (error != 0) {
    *fault = std::string(program) + ": cannot read " + out->shown + ": " + cli::ErrorText(error);
    return false;
  }
  const Parsed parsed = Parse(text.data(), text.size());
  if (!parsed.ok) {
    *fault = std::string(program) + ": " + FaultText(out->shown, parsed);
    return false;
  }
  out->plan = parsed.plan;
  return true;
}

bool LoadPlanOption(const char* program, const char* arg, PlanSource* out) {
  std::string fault;
  if (LoadPlan(program, arg, out, &fault)) return true;
  std::fflush(stdout);
  std::fprintf(stderr, "%s\n", fault.c_str());
  return false;
}

}  // namespace plans
