#include "console/terminfo_library.h"

#include <dlfcn.h>

// Only for the declarations the calls are checked against; nothing of it is linked.
#include <term.h>

#include <type_traits>

namespace qav {

namespace {

// The calls as term.h declares them, with TERMINAL* carried as void*.
static_assert(std::is_same_v<decltype(&::setupterm), decltype(TerminfoCalls::setup)>);
static_assert(std::is_same_v<decltype(&::tigetstr), decltype(TerminfoCalls::string_capability)>);
static_assert(std::is_same_v<decltype(&::tigetnum), decltype(TerminfoCalls::number_capability)>);
static_assert(std::is_same_v<decltype(&::tigetflag), decltype(TerminfoCalls::flag_capability)>);
static_assert(std::is_same_v<decltype(&::tiparm), decltype(TerminfoCalls::evaluate)>);
static_assert(std::is_same_v<decltype(&::set_curterm), TERMINAL* (*)(TERMINAL*)>);
static_assert(std::is_same_v<decltype(&::del_curterm), int (*)(TERMINAL*)>);

template <typename Call>
bool Find(void* library, const char* name, Call& call) {
  call = reinterpret_cast<Call>(dlsym(library, name));
  return call != nullptr;
}

const TerminfoCalls* Load() {
  // Never closed: the library stays mapped for the rest of the run, as when it was linked.
  void* library = dlopen(QAV_TERMINFO_LIBRARY, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (library == nullptr) return nullptr;
  static TerminfoCalls calls;
  const bool found = Find(library, "setupterm", calls.setup) &&
                     Find(library, "tigetstr", calls.string_capability) &&
                     Find(library, "tigetnum", calls.number_capability) &&
                     Find(library, "tigetflag", calls.flag_capability) &&
                     Find(library, "tiparm", calls.evaluate) &&
                     Find(library, "set_curterm", calls.set_current) &&
                     Find(library, "del_curterm", calls.free_terminal);
  return found ? &calls : nullptr;
}

}  // namespace

const TerminfoCalls* TerminfoLibrary() {
  static const TerminfoCalls* const calls = Load();
  return calls;
}

}  // namespace qav
