# What `cmake --install` puts where. The installed tree is relocatable: every
# run path is relative to $ORIGIN, the pkg-config file and the CMake package
# find their prefix from where they lie.
#
#   <bin>/pcxconv
#   <lib>/libpcx.so*                 the C library (when it is built)
#   <lib>/pcxflt/                    the filter and the host libraries it loads
#   <include>/pcxflt/pcx.h
#   <lib>/pkgconfig/pcxflt.pc, <lib>/cmake/pcxflt/
#   <share>/man/man1/pcxconv.1, <share>/bash-completion/completions/pcxconv
if(WIN32)
  return()
endif()

set(PCXFLT_INSTALL_FILTER_DIR ${CMAKE_INSTALL_LIBDIR}/pcxflt)
set(PCXFLT_INSTALL_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/pcxflt)
set(PCXFLT_INSTALL_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# "$ORIGIN/<path from one installed folder to another>".
function(pcxflt_origin_path variable from to)
  file(RELATIVE_PATH relative /prefix/${from} /prefix/${to})
  if(relative STREQUAL "")
    set(${variable} "$ORIGIN" PARENT_SCOPE)
  else()
    set(${variable} "$ORIGIN/${relative}" PARENT_SCOPE)
  endif()
endfunction()

pcxflt_origin_path(bin_to_lib ${CMAKE_INSTALL_BINDIR} ${CMAKE_INSTALL_LIBDIR})
pcxflt_origin_path(bin_to_filter ${CMAKE_INSTALL_BINDIR} ${PCXFLT_INSTALL_FILTER_DIR})
pcxflt_origin_path(lib_to_filter ${CMAKE_INSTALL_LIBDIR} ${PCXFLT_INSTALL_FILTER_DIR})

# The filter and the host libraries, which find each other beside themselves.
set(PCXFLT_FILTER_TARGETS pcxflt QGDFLT TskUtl UiLangRes pcxplatform)
# Each installed run path also serves the build tree (where everything lies in
# one folder, found by "$ORIGIN"), and the build links it as it is. Otherwise
# CMake pads the build tree's run path with empty entries for the install to
# edit in place, and the loader reads an empty entry as the current folder:
# programs run from the build tree would look for libraries wherever they are
# started.
function(pcxflt_set_run_path target)
  set_target_properties(${target} PROPERTIES INSTALL_RPATH "${ARGN}" BUILD_WITH_INSTALL_RPATH ON)
endfunction()

foreach(target ${PCXFLT_FILTER_TARGETS})
  pcxflt_set_run_path(${target} "$ORIGIN")
endforeach()
install(TARGETS ${PCXFLT_FILTER_TARGETS}
        LIBRARY DESTINATION ${PCXFLT_INSTALL_FILTER_DIR} COMPONENT runtime)

pcxflt_set_run_path(pcx "${lib_to_filter}" "$ORIGIN")
install(TARGETS pcx
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime
                NAMELINK_COMPONENT development)
install(FILES ${CMAKE_SOURCE_DIR}/include/pcxflt/pcx.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/pcxflt COMPONENT development)

# The CMake package describes the installed library itself rather than
# exporting the build's target, whose links name the filter's internal
# targets. Paths are found from the package's own folder.
file(RELATIVE_PATH PCXFLT_CMAKE_DIR_TO_PREFIX /prefix/${PCXFLT_INSTALL_CMAKE_DIR} /prefix)
set(PCXFLT_LIBRARY_FILE $<TARGET_SONAME_FILE_NAME:pcx>)
configure_file(${CMAKE_SOURCE_DIR}/packaging/pcxflt-config.cmake.in
               ${CMAKE_BINARY_DIR}/packaging/pcxflt-config.cmake.configured @ONLY)
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/packaging/pcxflt-config.cmake
     INPUT ${CMAKE_BINARY_DIR}/packaging/pcxflt-config.cmake.configured)
include(CMakePackageConfigHelpers)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/packaging/pcxflt-config-version.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/packaging/pcxflt-config.cmake
              ${CMAKE_BINARY_DIR}/packaging/pcxflt-config-version.cmake
        DESTINATION ${PCXFLT_INSTALL_CMAKE_DIR} COMPONENT development)

# The prefix seen from the .pc file's own folder, so a moved tree still works.
file(RELATIVE_PATH PCXFLT_PC_PREFIX /prefix/${PCXFLT_INSTALL_PKGCONFIG_DIR} /prefix)
string(REGEX REPLACE "/$" "" PCXFLT_PC_PREFIX "${PCXFLT_PC_PREFIX}")
configure_file(${CMAKE_SOURCE_DIR}/packaging/pcxflt.pc.in
               ${CMAKE_BINARY_DIR}/packaging/pcxflt.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/packaging/pcxflt.pc
        DESTINATION ${PCXFLT_INSTALL_PKGCONFIG_DIR} COMPONENT development)

if(TARGET pcxconv)
  pcxflt_set_run_path(pcxconv "${bin_to_lib}" "${bin_to_filter}" "$ORIGIN")
  install(TARGETS pcxconv RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)

  # The man page and the completion come from the built program's help.
  set(docs_dir ${CMAKE_BINARY_DIR}/share)
  set(PCXCONV_MAN_PAGE ${docs_dir}/man/man1/pcxconv.1)
  set(PCXCONV_COMPLETION ${docs_dir}/bash-completion/completions/pcxconv)
  add_custom_command(
    OUTPUT ${PCXCONV_MAN_PAGE} ${PCXCONV_COMPLETION}
    COMMAND sh ${CMAKE_SOURCE_DIR}/packaging/generate_docs.sh $<TARGET_FILE:pcxconv>
            ${PCXCONV_MAN_PAGE} ${PCXCONV_COMPLETION}
    DEPENDS pcxconv ${CMAKE_SOURCE_DIR}/packaging/generate_docs.sh
            ${CMAKE_SOURCE_DIR}/packaging/help_to_docs.awk
            ${CMAKE_SOURCE_DIR}/packaging/pcxconv-completion.bash
    COMMENT "Man page and bash completion from pcxconv --help"
    VERBATIM)
  add_custom_target(pcxconv_docs ALL DEPENDS ${PCXCONV_MAN_PAGE} ${PCXCONV_COMPLETION})
  install(FILES ${PCXCONV_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT runtime)
  install(FILES ${PCXCONV_COMPLETION}
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions COMPONENT runtime)
endif()
