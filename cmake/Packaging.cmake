# The documentation and the packages: a .deb on Debian, a .zip on Windows.
#   cmake --build <build> --target package
include(GNUInstallDirs)
file(GLOB VGFEXP_DOCS ${PROJECT_SOURCE_DIR}/docs/*.md ${PROJECT_SOURCE_DIR}/docs/*.json)
if(WIN32)
  install(FILES ${VGFEXP_DOCS} DESTINATION docs)
  install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION .)
else()
  install(FILES ${VGFEXP_DOCS} ${PROJECT_SOURCE_DIR}/README.md
          DESTINATION ${CMAKE_INSTALL_DOCDIR})
  # /usr/share/doc/vgfexp/copyright, as Debian's policy asks of a package:
  # vgfexp's own notice, then Debian's copyright file of each header-only
  # library compiled into the programs.
  file(READ ${PROJECT_SOURCE_DIR}/cmake/copyright-header.txt VGFEXP_COPYRIGHT_TEXT)
  foreach(entry CLI11:libcli11-dev nlohmann-json:nlohmann-json3-dev)
    string(REPLACE ":" ";" entry "${entry}")
    list(GET entry 0 name)
    list(GET entry 1 package)
    if(EXISTS /usr/share/doc/${package}/copyright)
      file(READ /usr/share/doc/${package}/copyright notice)
      string(APPEND VGFEXP_COPYRIGHT_TEXT
             "\n==== ${name} (Debian's ${package}) ====\n\n${notice}")
    endif()
  endforeach()
  file(WRITE ${CMAKE_BINARY_DIR}/copyright "${VGFEXP_COPYRIGHT_TEXT}")
  install(FILES ${CMAKE_BINARY_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

set(CPACK_PACKAGE_NAME vgfexp)
set(CPACK_PACKAGE_VENDOR "vgfexp")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Exporter of .vgf models and .vak animations, its command-line host and readers")
set(CPACK_PACKAGE_CONTACT "vgfexp maintainers <maintainers@vgfexp.invalid>")
set(CPACK_STRIP_FILES ON)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME windows-${CMAKE_SYSTEM_PROCESSOR})
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
  # The libraries' packages from what the binaries link (dpkg-shlibdeps).
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # Our own runtime lies in /usr/lib/<arch>/vgfexp, found through RUNPATH.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR})
  # Libraries opened by name when first needed (dlopen) are not seen by
  # dpkg-shlibdeps: the packages holding them are named here.
  get_property(VGFEXP_OPENED_LIBRARIES GLOBAL PROPERTY VGFEXP_OPENED_LIBRARIES)
  set(VGFEXP_OPENED_PACKAGES "")
  foreach(library IN LISTS VGFEXP_OPENED_LIBRARIES)
    execute_process(COMMAND dpkg-query -S ${library} OUTPUT_VARIABLE owner
                    RESULT_VARIABLE found ERROR_QUIET)
    if(found EQUAL 0 AND owner MATCHES "^([^:, ]+)")
      list(APPEND VGFEXP_OPENED_PACKAGES ${CMAKE_MATCH_1})
    else()
      message(WARNING "no Debian package holds ${library}; the package will not depend on it")
    endif()
  endforeach()
  if(VGFEXP_OPENED_PACKAGES)
    list(REMOVE_DUPLICATES VGFEXP_OPENED_PACKAGES)
    string(REPLACE ";" ", " CPACK_DEBIAN_PACKAGE_DEPENDS "${VGFEXP_OPENED_PACKAGES}")
  endif()
endif()
include(CPack)
