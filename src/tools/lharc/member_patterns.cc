#include "tools/lharc/member_patterns.h"

#include <cctype>

namespace lharc {
namespace {

char folded(char c) {
  if (c == '/') return '\\';
  return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

// A glob of '*' and '?' against one name, backtracking only to the last '*':
// linear enough for the short names of an archive.
bool glob(std::string_view pattern, std::string_view name) {
  size_t p = 0, n = 0, star = std::string_view::npos, resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = n;
    } else if (p < pattern.size() && folded(name[n]) != '\\' &&
               (pattern[p] == '?' || folded(pattern[p]) == folded(name[n]))) {
      ++p;
      ++n;
    } else if (p < pattern.size() && folded(pattern[p]) == '\\' && folded(name[n]) == '\\') {
      ++p;
      ++n;
    } else if (star != std::string_view::npos && folded(name[resume]) != '\\') {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace

bool member_matches(std::string_view pattern, const lzh::MemberHeader& m) {
  // A folder entry's stored name may end in its separator, and its base name
  // be empty for it.
  auto trimmed = [](std::string_view name) {
    while (!name.empty() && folded(name.back()) == '\\') name.remove_suffix(1);
    return name;
  };
  const std::string_view path = trimmed(m.name);
  std::string_view name = trimmed(m.base_name);
  if (name.empty()) name = path.substr(path.rfind('\\') == std::string_view::npos ? 0 : path.rfind('\\') + 1);
  if (pattern.find_first_of("\\/") != std::string_view::npos) name = path;
  if (glob(pattern, name)) return true;
  // "*.*" on DOS names every file, with an extension or not: "X*.*" matches
  // "XYZ" as "X*" does.
  const std::string_view base = name.substr(name.rfind('\\') == std::string_view::npos ? 0 : name.rfind('\\') + 1);
  if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" &&
      base.find('.') == std::string_view::npos)
    return glob(pattern.substr(0, pattern.size() - 2), name);
  return false;
}

bool any_matches(const std::vector<std::string>& patterns, const lzh::MemberHeader& m) {
  if (patterns.empty()) return true;
  for (const std::string& p : patterns)
    if (member_matches(p, m)) return true;
  return false;
}

}  // namespace lharc
