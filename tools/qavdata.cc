// qavdata: stands in for the door in demos, benchmarks and tests, appending ads and messages to
// the data files with the suite's own record layouts.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "data/records.h"

namespace {

// Returns 2 so that main can pass it straight on as the exit status, distinct from the 1 used for
// a file that can't be opened or written.
int Usage() {
  std::cerr << "usage: qavdata ads FILE COUNT DAYS|mix [--seed N]\n"
               "       qavdata messages FILE COUNT KEY\n"
               "       qavdata stats FILE LIVE\n"
               "       qavdata days FILE\n";
  return 2;
}

// Accepts a whole decimal number only: "12x" fails because end stops at the x, and "" fails
// because end never moves. The value may be overwritten even when the result is false.
bool ParseNumber(const char* text, long long* value) {
  char* end = nullptr;
  // strtoll sets errno on overflow but never clears it, so a stale error would reject a good
  // number.
  errno = 0;
  *value = std::strtoll(text, &end, 10);
  return errno == 0 && end != text && *end == '\0';
}

// With no bytes to add, the file is still created if it doesn't exist.
bool AppendRecords(const std::string& file, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::app);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so a late write error shows up in the test below.
  out.close();
  if (!out) {
    std::cerr << "qavdata: cannot write " << file << "\n";
    return false;
  }
  return true;
}

// Door bytes that read as text in a hex dump, so a sysop can see which ad survived.
void FillReadableAd(qav::AdRecord* ad, long long number) {
  std::string text = "AD " + std::to_string(number) + " SAMPLE AD TEXT FROM THE DOOR ";
  for (std::size_t i = 0; i < qav::AdRecord::kSize; ++i)
    ad->bytes[i] = static_cast<std::uint8_t>(text[i % text.size()]);
}

int AddAds(int argc, char** argv) {
  if (argc != 5 && argc != 7) return Usage();
  long long count = 0, days = 0, seed = -1;
  bool mix = std::strcmp(argv[4], "mix") == 0;
  if (!ParseNumber(argv[3], &count) || count < 0) return Usage();
  // The range is that of int16_t, which the cast before SetDaysLeft relies on; 40000 would
  // otherwise turn into -25536.
  if (!mix && (!ParseNumber(argv[4], &days) || days < -32768 || days > 32767)) return Usage();
  if (argc == 7 && (std::strcmp(argv[5], "--seed") != 0 || !ParseNumber(argv[6], &seed)))
    return Usage();
  // A seed of 0 or more selects random bytes and a negative one readable text, so mix without a
  // usable seed gets 1 and repeats the same ads on every run.
  if (mix && seed < 0) seed = 1;
  std::mt19937 random(static_cast<std::uint32_t>(seed < 0 ? 0 : seed));
  std::vector<std::uint8_t> bytes;
  bytes.reserve(static_cast<std::size_t>(count) * qav::AdRecord::kSize);
  for (long long n = 1; n <= count; ++n) {
    qav::AdRecord ad;
    if (seed >= 0) {
      for (auto& b : ad.bytes) b = static_cast<std::uint8_t>(random());
    } else {
      FillReadableAd(&ad, n);
    }
    // "mix": 1 expires tonight, 2 and 3 survive; about half of the ads go.
    int left =
        mix ? (random() % 2 == 0 ? 1 : 2 + static_cast<int>(random() % 2)) : static_cast<int>(days);
    // Must follow the fill, which writes the whole record and would wipe out the day count.
    ad.SetDaysLeft(static_cast<std::int16_t>(left));
    bytes.insert(bytes.end(), ad.bytes.begin(), ad.bytes.end());
  }
  return AppendRecords(argv[2], bytes) ? 0 : 1;
}

int AddMessages(int argc, char** argv) {
  if (argc != 5) return Usage();
  long long count = 0;
  if (!ParseNumber(argv[3], &count) || count < 0) return Usage();
  std::vector<std::uint8_t> bytes;
  bytes.reserve(static_cast<std::size_t>(count) * qav::MessageRecord::kSize);
  for (long long n = 1; n <= count; ++n) {
    qav::MessageRecord message;
    std::string text = "MESSAGE " + std::to_string(n) + " ";
    // The text repeats up to the key and stops there: "MESSAGE 12 " has 11 characters, so byte 11
    // is M again.
    for (std::size_t i = 0; i < qav::MessageRecord::kCategoryKeyOffset; ++i)
      message.bytes[i] = static_cast<std::uint8_t>(text[i % text.size()]);
    message.SetCategoryKey(argv[4]);
    bytes.insert(bytes.end(), message.bytes.begin(), message.bytes.end());
  }
  return AppendRecords(argv[2], bytes) ? 0 : 1;
}

// Replaces the whole file with one record, where the ads and messages commands append.
int WriteStats(int argc, char** argv) {
  long long live = 0;
  if (argc != 4 || !ParseNumber(argv[3], &live) || live < -32768 || live > 32767) return Usage();
  qav::StatsRecord stats;
  stats.SetLiveAdCount(static_cast<std::int16_t>(live));
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(stats.bytes.data()), qav::StatsRecord::kSize);
  return out ? 0 : 1;
}

int PrintDays(int argc, char** argv) {
  if (argc != 3) return Usage();
  std::ifstream in(argv[2], std::ios::binary);
  if (!in) {
    std::cerr << "qavdata: cannot read " << argv[2] << "\n";
    return 1;
  }
  qav::AdRecord ad;
  // A trailing piece shorter than a record fails the read and ends the loop without being printed.
  while (in.read(reinterpret_cast<char*>(ad.bytes.data()), qav::AdRecord::kSize)) {
    std::cout << ad.DaysLeft() << "\n";
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Guarantees the command and FILE; each handler checks its own exact count before touching later
  // arguments.
  if (argc < 3) return Usage();
  std::string command = argv[1];
  if (command == "ads") return AddAds(argc, argv);
  if (command == "messages") return AddMessages(argc, argv);
  if (command == "stats") return WriteStats(argc, argv);
  if (command == "days") return PrintDays(argc, argv);
  return Usage();
}
