#include "dos/directory_search.h"

#include <algorithm>
#include <cstring>

#include "dos/directory.h"

namespace dos {
namespace {

// The one search record: what the last successful find_first/find_next
// reported. The matches of the running search are taken when it starts.
struct SearchRecord {
  uint8_t attribute = 0;
  uint16_t time = 0;
  uint16_t date = 0;
  int32_t size = 0;
  char name[13] = {};
};

SearchRecord record;
std::vector<DirEntry> pending;
size_t next_match = 0;

void take(const DirEntry& entry) {
  record.attribute = entry.attribute;
  record.time = entry.written.time;
  record.date = entry.written.date;
  record.size = entry.size;
  std::memset(record.name, 0, sizeof record.name);
  std::memcpy(record.name, entry.name.data(), std::min<size_t>(entry.name.size(), 12));
}

}  // namespace

int16_t find_first(std::string_view pattern_with_nul, int /*attribute*/) {
  if (pattern_with_nul.empty() || pattern_with_nul.back() != '\0') return kBadPattern;
  std::string_view pattern = pattern_with_nul.substr(0, pattern_with_nul.size() - 1);
  Matches matches = list_matches(pattern);
  pending = std::move(matches.entries);
  next_match = 0;
  if (matches.status != kFound) return int16_t(matches.status);
  take(pending[next_match++]);
  return kFound;
}

int16_t find_next() {
  if (next_match >= pending.size()) return kNoMoreFiles;
  take(pending[next_match++]);
  return kFound;
}

void found_name(std::string& buffer) {
  if (buffer.size() < 12) return;
  for (size_t i = 0; i < 12 && record.name[i] != '\0'; ++i) buffer[i] = record.name[i];
}

void found_size(int32_t& out) { out = record.size; }

}  // namespace dos
