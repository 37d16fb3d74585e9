# What `cmake --install` puts where, and the Debian package cpack makes of it:
#   PREFIX/bin                  the programs, stripped (their modules kept at their ends)
#   PREFIX/lib/bbsad            the parts of an advert that are no programs of their own:
#                               BBSAD.EXE, bbsad.wasm
#   PREFIX/share/man/man1       the manual pages, made from docs/man/*.scd by scdoc
#   PREFIX/share/doc/bbsad      the README, the licence, the copyright, the changelogs
#   PREFIX/share/bash-completion/completions   the tools' completion
# Every tool finds its parts relative to its own place, so the tree can be moved.
include(GNUInstallDirs)

# The date of this version, for the manual pages and the Debian changelog: the same
# sources make the same files.
set(BBSAD_RELEASE_DATE "2027-01-04")
set(BBSAD_RELEASE_EPOCH 1799020800)
set(BBSAD_RELEASE_RFC2822 "Mon, 04 Jan 2027 00:00:00 +0000")

find_program(BBSAD_SCDOC scdoc REQUIRED)
find_program(BBSAD_GZIP gzip REQUIRED)
set(BBSAD_MAN_PAGES bbsad bbsad-make bbsad-record bbsad-window bbsad-server)
set(man_dir ${CMAKE_BINARY_DIR}/man)
set(man_files)
foreach(page IN LISTS BBSAD_MAN_PAGES)
  set(source ${CMAKE_SOURCE_DIR}/docs/man/${page}.1.scd)
  set(page_file ${man_dir}/${page}.1)
  add_custom_command(
    OUTPUT ${page_file} ${page_file}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${man_dir}
    COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${BBSAD_RELEASE_EPOCH}
            sh -c "${BBSAD_SCDOC} < ${source} > ${page_file}"
    COMMAND ${BBSAD_GZIP} -9nkf ${page_file}
    DEPENDS ${source}
    COMMENT "Making the manual page ${page}(1)"
    VERBATIM)
  list(APPEND man_files ${page_file}.gz)
endforeach()
add_custom_target(bbsad_man_pages ALL DEPENDS ${man_files})

# Debian's changelog of the package, which a native package carries as changelog.gz.
set(debian_changelog ${CMAKE_BINARY_DIR}/package/changelog)
file(WRITE ${debian_changelog}
     "bbsad (${PROJECT_VERSION}) unstable; urgency=medium\n\n"
     "  * Release ${PROJECT_VERSION}; see /usr/share/doc/bbsad/CHANGELOG.md.\n\n"
     " -- bbsad developers <bbsad@users.noreply.github.com>  ${BBSAD_RELEASE_RFC2822}\n")
add_custom_command(
  OUTPUT ${debian_changelog}.gz
  COMMAND ${BBSAD_GZIP} -9nkf ${debian_changelog}
  DEPENDS ${debian_changelog}
  VERBATIM)
add_custom_target(bbsad_debian_changelog ALL DEPENDS ${debian_changelog}.gz)

# The programs: the stripped copies bbsad_add_program made, and bbsad-make itself.
get_property(installed_programs GLOBAL PROPERTY BBSAD_INSTALLED_PROGRAMS)
install(PROGRAMS ${installed_programs} DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS bbsad-make DESTINATION ${CMAKE_INSTALL_BINDIR})
install(CODE "execute_process(COMMAND ${CMAKE_STRIP} --strip-all --remove-section=.comment
                \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/bbsad-make\")")

# The parts of adverts.
set(parts ${BBSAD_WASM_FILE})
if(DEFINED BBSAD_DOS_EXE)
  list(APPEND parts ${BBSAD_DOS_EXE})
endif()
# lib/bbsad whatever the libraries' folder: the tools look there, relative to bin/.
install(FILES ${parts} DESTINATION lib/bbsad)

install(FILES ${man_files} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES README.md LICENSE CHANGELOG.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES packaging/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${debian_changelog}.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES packaging/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME bbsad)
foreach(tool bbsad bbsad-server bbsad-make bbsad-record bbsad-window)
  install(FILES docs/completion/bbsad.bash
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME ${tool})
endforeach()

# cpack -G DEB: bbsad_VERSION_ARCH.deb, its library dependencies worked out from the
# programs by dpkg-shlibdeps.
set(CPACK_PACKAGE_NAME bbsad)
set(CPACK_PACKAGE_VENDOR "the bbsad developers")
set(CPACK_PACKAGE_CONTACT "bbsad developers <bbsad@users.noreply.github.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "dial-up bulletin board advertisement, brought back")
set(CPACK_PACKAGE_DESCRIPTION
    "bbsad puts on a bulletin board's advertisement of the dial-up era in the
terminal: the screen fades to black as a tracker tune starts, strobes between
a colour advert and a screen of shade characters, scrolls a message until a
key, then gives the screen back. bbsad-make makes a board's own advert as a Linux
program, a DOS program or a web page. bbsad --door plays it for a board's
callers. bbsad-window and bbsad-record show and record it as a VGA showed it.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# bbsad opens libopenmpt at run time (a door starts without it), so shlibdeps cannot see it.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libopenmpt0")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "dosbox")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES OFF)  # the programs are stripped already; a strip now drops their modules
include(CPack)
