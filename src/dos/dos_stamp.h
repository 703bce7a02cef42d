// A moment as DOS keeps it: the packed date and time of a directory entry,
// in local time, as ZIP, ARC and LZH headers store them too. The two travel
// together, so they cannot be swapped on the way.
#pragma once

#include <cstdint>

namespace dos {

struct DosStamp {
  // Not an aggregate, so that a brace list of a record holding one cannot
  // spread two loose numbers over it.
  constexpr DosStamp() = default;
  constexpr DosStamp(uint16_t date_bits, uint16_t time_bits) : date(date_bits), time(time_bits) {}

  uint16_t date = 0;  // bits 15-9 the year from 1980, 8-5 the month, 4-0 the day
  uint16_t time = 0;  // bits 15-11 the hour, 10-5 the minute, 4-0 the seconds / 2

  int year() const { return 1980 + (date >> 9); }
  int month() const { return (date >> 5) & 15; }
  int day() const { return date & 31; }
  int hour() const { return time >> 11; }
  int minute() const { return (time >> 5) & 63; }
  int second() const { return (time & 31) * 2; }

  bool operator==(const DosStamp&) const = default;
};

}  // namespace dos
