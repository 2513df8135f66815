cmake_policy(VERSION 3.20)
# Writes the suite's version text to OUTPUT: VERSION, and the git revision when the sources are a
# checkout, so a sysop's report names the exact build. Run at every build; the file is rewritten
# only when the text changes, so nothing is rebuilt for nothing.
set(text "${VERSION}")
if(EXISTS "${SOURCE_DIR}/.git")
  find_program(GIT git)
  if(GIT)
    execute_process(COMMAND ${GIT} -C "${SOURCE_DIR}" describe --always --dirty --exclude "*"
                    OUTPUT_VARIABLE revision OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE failed ERROR_QUIET)
    if(NOT failed AND revision)
      set(text "${VERSION} (git ${revision})")
    endif()
  endif()
endif()
file(CONFIGURE OUTPUT "${OUTPUT}" CONTENT
     "#include \"process/suite_version.h\"\n\nnamespace qav {\n\nconst char kSuiteVersion[] = \"@text@\";\n\n}  // namespace qav\n"
     @ONLY)
