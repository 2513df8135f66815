/*
 * Turns a user id into its account name, or into text such as "uid 1000" when the lookup yields
 * none.
 */
#include "files/user_name.h"

#include <pwd.h>

#include <vector>

namespace qav {

std::string UserName(uid_t uid) {
  std::vector<char> buffer(1024);
  for (int tries = 0; tries < 6; ++tries) {
    passwd account{};
    passwd* found = nullptr;
    int error = getpwuid_r(uid, &account, buffer.data(), buffer.size(), &found);
    // Buffer too small: sizes grow fourfold from 1024 to 1,048,576.
    if (error == ERANGE) {
      buffer.resize(buffer.size() * 4);
      continue;
    }
    if (error == 0 && found != nullptr) return found->pw_name;
    break;
  }
  return "uid " + std::to_string(uid);
}

}  // namespace qav
