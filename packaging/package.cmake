# The Debian package (make package): the programs, their manual pages, the page of the QAV
# directory's files and the documents under /usr, with the crontab, the cron.d file and the
# systemd units as examples the sysop copies and adjusts.

# Manual pages and the changelog go compressed, as Debian keeps them; -n keeps the archives
# the same from build to build.
set(qav_doc_dir ${CMAKE_BINARY_DIR}/doc)
# The changelog carries this build's version, written by the build (qav_suite_version).
set(qav_compressed ${qav_doc_dir}/changelog.gz)
add_custom_command(OUTPUT ${qav_doc_dir}/changelog.gz
                   COMMAND gzip -9nf -k ${QAV_CHANGELOG}
                   DEPENDS ${QAV_CHANGELOG} qav_suite_version)
foreach(page qavcfg qavbull qavmaint qavcheck)
  add_custom_command(OUTPUT ${qav_doc_dir}/${page}.1.gz
                     COMMAND gzip -9n -c ${CMAKE_SOURCE_DIR}/man/${page}.1 > ${qav_doc_dir}/${page}.1.gz
                     DEPENDS ${CMAKE_SOURCE_DIR}/man/${page}.1)
  list(APPEND qav_compressed ${qav_doc_dir}/${page}.1.gz)
endforeach()
add_custom_command(OUTPUT ${qav_doc_dir}/qav.5.gz
                   COMMAND gzip -9n -c ${CMAKE_SOURCE_DIR}/man/qav.5 > ${qav_doc_dir}/qav.5.gz
                   DEPENDS ${CMAKE_SOURCE_DIR}/man/qav.5)
list(APPEND qav_compressed ${qav_doc_dir}/qav.5.gz)
add_custom_target(qav_docs ALL DEPENDS ${qav_compressed})
add_dependencies(qav_docs qav_suite_version)

install(TARGETS qavcfg qavbull qavmaint qavcheck RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${qav_doc_dir}/qavcfg.1.gz ${qav_doc_dir}/qavbull.1.gz ${qav_doc_dir}/qavmaint.1.gz
              ${qav_doc_dir}/qavcheck.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${qav_doc_dir}/qav.5.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man5)
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/NEWS.md
              ${CMAKE_SOURCE_DIR}/LICENSE ${CMAKE_CURRENT_LIST_DIR}/copyright
              ${qav_doc_dir}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${CMAKE_CURRENT_LIST_DIR}/qav.cron ${CMAKE_CURRENT_LIST_DIR}/qav.cron.d
              ${CMAKE_CURRENT_LIST_DIR}/qavmaint.service ${CMAKE_CURRENT_LIST_DIR}/qavmaint.timer
              ${CMAKE_CURRENT_LIST_DIR}/qav-failure-mail@.service
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qav)
# The build's own version (1.1~git.N.gHASH from a checkout), read when cpack runs: a build tree
# configured once still packages each later commit under a version apt upgrades to.
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
configure_file(${CMAKE_CURRENT_LIST_DIR}/cpack_version.cmake.in
               ${CMAKE_BINARY_DIR}/cpack_version.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/cpack_version.cmake)
set(CPACK_PACKAGE_CONTACT "the QAV utility suite authors <qav@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "operator utilities of a classified-ads BBS door")
# The long description; CPack puts the summary above it and indents it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Four programs for the sysop of a BBS that runs the QUILLAMBERVISTOR
classified-ads door: qavcfg creates the door's data files and writes
QAV.CFG, qavbull writes the colour and black-and-white ANSI bulletins
of ads and messages per category, qavmaint is the nightly run that
ages every ad by a day and drops the expired ones, and qavcheck tells
whether the night, the bulletins and the door will work and what to
do where they will not. A crontab, a cron.d file and systemd units for
the night come as examples.")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The terminfo library is loaded by name on a terminal, which dpkg-shlibdeps cannot see: its
# package by Debian's naming of a soname (libtinfo.so.6 is libtinfo6).
string(REGEX REPLACE "^(lib.+)\\.so\\.([0-9]+)$" "\\1\\2" qav_tinfo_package "${QAV_TERMINFO_SONAME}")
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${qav_tinfo_package}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
include(CPack)

# The package as cpack builds it from this build, checked file by file (lintian only in
# make package, on the package built for release).
if(QAV_TESTS AND NOT QAV_SANITIZE)
  add_test(NAME package
           COMMAND sh -c "rm -rf package-test && cpack -G DEB -B ${CMAKE_BINARY_DIR}/package-test \
                          && ${CMAKE_SOURCE_DIR}/scripts/check-package package-test/qav_*.deb"
           WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
  # cpack builds the install tree from this build first: no other test may be running the
  # programs it may be writing at that moment.
  set_tests_properties(package PROPERTIES RUN_SERIAL TRUE)
endif()
