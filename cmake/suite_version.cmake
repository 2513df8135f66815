cmake_policy(VERSION 3.20)
# The suite's version for this build, in the programs (OUTPUT, a C++ source), the package and its
# changelog (VERSION_FILE, CHANGELOG from CHANGELOG_IN), so that apt orders every build:
#   a release (no checkout, or HEAD at the tag vVERSION)   VERSION             1.1
#   a checkout before the release of VERSION                VERSION~git.N.gH    1.1~git.12.g3f2a9c1
#   a checkout after it                                     VERSION+git.N.gH    1.1+git.3.g77b0e4d
# N counts the commits since the last release tag, or, before the first, since the commit that
# set VERSION in CMakeLists.txt; it grows with every commit, merges included. A tree with
# changes not committed adds ".dirty". Run at every build; each file is rewritten only when its
# text changes, so nothing is rebuilt for nothing.
# Usage: cmake -DSOURCE_DIR= -DVERSION= -DOUTPUT= [-DVERSION_FILE=] [-DCHANGELOG_IN= -DCHANGELOG=]
#        -P suite_version.cmake

function(git_out var)
  execute_process(COMMAND ${GIT} -C "${SOURCE_DIR}" ${ARGN} OUTPUT_VARIABLE out
                  OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed ERROR_QUIET)
  if(failed)
    set(out "")
  endif()
  set(${var} "${out}" PARENT_SCOPE)
endfunction()

set(version "${VERSION}")
if(EXISTS "${SOURCE_DIR}/.git")
  find_program(GIT git)
endif()
if(GIT)
  git_out(hash rev-parse --short HEAD)
endif()
if(hash)
  git_out(tag describe --tags --abbrev=0 --match "v[0-9]*" HEAD)
  set(since "${tag}")
  if(NOT tag)
    git_out(since log -1 --format=%H "-G^project[(]qav VERSION " -- CMakeLists.txt)
  endif()
  if(since)
    git_out(count rev-list --count "${since}..HEAD")
  else()
    git_out(count rev-list --count HEAD)
  endif()
  git_out(described describe --always --dirty --exclude "*")
  set(dirty "")
  if(described MATCHES "-dirty$")
    set(dirty ".dirty")
  endif()
  if(NOT tag STREQUAL "v${VERSION}")
    set(version "${VERSION}~git.${count}.g${hash}${dirty}")
  elseif(NOT count EQUAL 0 OR dirty)
    set(version "${VERSION}+git.${count}.g${hash}${dirty}")
  endif()
endif()

file(CONFIGURE OUTPUT "${OUTPUT}" CONTENT
     "#include \"process/suite_version.h\"\n\nnamespace qav {\n\nconst char kSuiteVersion[] = \"@version@\";\n\n}  // namespace qav\n"
     @ONLY)
if(VERSION_FILE)
  file(CONFIGURE OUTPUT "${VERSION_FILE}" CONTENT "@version@\n" @ONLY)
endif()
if(CHANGELOG)
  file(READ "${CHANGELOG_IN}" changelog)
  file(CONFIGURE OUTPUT "${CHANGELOG}" CONTENT "${changelog}" @ONLY)
endif()
