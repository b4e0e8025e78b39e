#include <cli/arguments.h>
#include <d88reader/d88_format.h>

#include <cstddef>
#include <cstdio>
#include <cstring>

namespace cli {

namespace {

const Option* FindShort(const std::vector<Option>& options, char letter) {
  for (const Option& o : options) {
    if (o.shortName != 0 && o.shortName == letter) return &o;
  }
  return nullptr;
}

}  // namespace

void PrintTryHelp(const char* program) {
  std::fprintf(stderr, "Try '%s --help' for more information.\n", program);
}

namespace {

// One --NAME[=VALUE] at argv[*i] (its value may be the next argument, and
// *i then moves past it), matched by its whole name or a prefix of one
// name only; false after saying why it is wrong.
bool TakeLong(const char* program, int argc, char** argv, int* i,
              const std::vector<Option>& options, CommandLine* out) {
  const char* arg = argv[*i];
  const char* name = arg + 2;
  const char* equals = std::strchr(name, '=');
  const size_t length = equals != nullptr ? size_t(equals - name) : std::strlen(name);
  const Option* match = nullptr;
  std::vector<const Option*> candidates;
  for (const Option& o : options) {
    if (std::strncmp(o.longName, name, length) != 0) continue;
    if (std::strlen(o.longName) == length) {
      match = &o;
      candidates.clear();
      break;
    }
    candidates.push_back(&o);
  }
  if (match == nullptr && candidates.size() == 1) match = candidates[0];
  if (match == nullptr && candidates.size() > 1) {
    std::fprintf(stderr, "%s: option '%s' is ambiguous; possibilities:", program, arg);
    for (const Option* o : candidates) std::fprintf(stderr, " '--%s'", o->longName);
    std::fputc('\n', stderr);
    PrintTryHelp(program);
    return false;
  }
  if (match == nullptr) {
    std::fprintf(stderr, "%s: unrecognized option '%s'\n", program, arg);
    PrintTryHelp(program);
    return false;
  }
  const char* value = nullptr;
  if (match->optionalArgument) {
    if (equals != nullptr) value = equals + 1;
  } else if (match->hasArgument) {
    if (equals != nullptr) {
      value = equals + 1;
    } else if (*i + 1 < argc) {
      value = argv[++*i];
    } else {
      std::fprintf(stderr, "%s: option '--%s' requires an argument\n", program, match->longName);
      PrintTryHelp(program);
      return false;
    }
  } else if (equals != nullptr) {
    std::fprintf(stderr, "%s: option '--%s' doesn't allow an argument\n", program, match->longName);
    PrintTryHelp(program);
    return false;
  }
  out->options.push_back(ParsedOption{match->id, value});
  return true;
}

// A cluster of short options at argv[*i]: -qd1, -d 1 (*i moves past a
// value taken from the next argument); false after saying why it is wrong.
bool TakeShort(const char* program, int argc, char** argv, int* i,
               const std::vector<Option>& options, CommandLine* out) {
  for (const char* p = argv[*i] + 1; *p != '\0'; ++p) {
    const Option* match = FindShort(options, *p);
    if (match == nullptr) {
      std::fprintf(stderr, "%s: invalid option -- '%c'\n", program, *p);
      PrintTryHelp(program);
      return false;
    }
    if (!match->hasArgument) {
      out->options.push_back(ParsedOption{match->id, nullptr});
      continue;
    }
    const char* value = nullptr;
    if (p[1] != '\0') {
      value = p + 1;
    } else if (*i + 1 < argc) {
      value = argv[++*i];
    } else {
      std::fprintf(stderr, "%s: option requires an argument -- '%c'\n", program, *p);
      PrintTryHelp(program);
      return false;
    }
    out->options.push_back(ParsedOption{match->id, value});
    break;
  }
  return true;
}

}  // namespace

bool ParseCommandLine(const char* program, int argc, char** argv,
                      const std::vector<Option>& options, CommandLine* out) {
  out->options.clear();
  out->operands.clear();
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (std::strcmp(arg, "--") == 0) {
      for (++i; i < argc; ++i) out->operands.push_back(argv[i]);
      break;
    }
    if (arg[0] != '-' || arg[1] == '\0') {
      out->operands.push_back(arg);
      continue;
    }
    const bool taken = arg[1] == '-' ? TakeLong(program, argc, argv, &i, options, out)
                                     : TakeShort(program, argc, argv, &i, options, out);
    if (!taken) return false;
  }
  return true;
}

bool ParseDiskNumber(const char* text, int* index) {
  if (text == nullptr || *text == '\0') return false;
  int value = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return false;
    // Leading zeros are fine ("01" is 1); the cap keeps the sum from overflowing.
    value = value * 10 + (*p - '0');
    if (value > d88::kMaxDisks - 1) value = d88::kMaxDisks;
  }
  if (value > d88::kMaxDisks - 1) return false;
  *index = value;
  return true;
}

}  // namespace cli
