# What `make install` puts under the prefix: prunex and its man page, the engine as a
# static library with the headers a program includes to call it, a CMake package
# (find_package(Kestrand) gives Kestrand::kestrand) and a pkg-config file.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(KESTRAND_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Kestrand)
# The headers keep their layout below this folder, so that their own includes
# ("filelayer/...", "driver/...") resolve from it as they do from src/.
set(KESTRAND_HEADER_DIR ${CMAKE_INSTALL_INCLUDEDIR}/kestrand)

install(TARGETS prunex RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET kst)
  install(TARGETS kst RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
file(GLOB KESTRAND_MAN_PAGES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/man/*.1)
install(FILES ${KESTRAND_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# Where bash-completion looks for a command's completion when it is first needed.
install(FILES ${CMAKE_SOURCE_DIR}/completions/kst.bash
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME kst)

# The file-access interface of a program: the block, the call, the operation codes,
# declarations, field types, mode words, the text stack, the error state and its codes,
# the separator of a full table name, and the Kestrand driver's entry point.
set(KESTRAND_PUBLIC_HEADERS
  filelayer/call_driver.h filelayer/file_control_block.h filelayer/declarations.h
  filelayer/operation_code.h filelayer/error_codes.h filelayer/mode_word.h
  filelayer/field_types.h filelayer/text_stack.h filelayer/error_state.h
  filelayer/full_name.h engine/kestrand_entry.h)

# The public headers and every header of src/ they include in turn, read from the
# sources themselves so that a new include is installed without a change here.
function(kestrand_header_closure result)
  set(pending ${ARGN})
  set(found)
  while(pending)
    list(POP_FRONT pending header)
    if(header IN_LIST found)
      continue()
    endif()
    list(APPEND found ${header})
    file(STRINGS ${CMAKE_SOURCE_DIR}/src/${header} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[a-z_]+/[a-z_0-9]+\\.h\"")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*$" "\\1" included "${line}")
      list(APPEND pending ${included})
    endforeach()
  endwhile()
  set(${result} ${found} PARENT_SCOPE)
endfunction()

kestrand_header_closure(KESTRAND_INSTALLED_HEADERS ${KESTRAND_PUBLIC_HEADERS})
foreach(header IN LISTS KESTRAND_INSTALLED_HEADERS)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${header})
  get_filename_component(folder ${header} DIRECTORY)
  install(FILES ${CMAKE_SOURCE_DIR}/src/${header} DESTINATION ${KESTRAND_HEADER_DIR}/${folder})
endforeach()

target_include_directories(kestrand INTERFACE $<INSTALL_INTERFACE:${KESTRAND_HEADER_DIR}>)
target_compile_features(kestrand PUBLIC cxx_std_20)
# A library built with the sanitizers needs their run-time libraries in every program
# that links it.
set(KESTRAND_SANITIZER_LINK_FLAGS "")
if(KESTRAND_SANITIZE)
  set(KESTRAND_SANITIZER_LINK_FLAGS "-fsanitize=address,undefined")
  target_link_options(kestrand INTERFACE $<INSTALL_INTERFACE:${KESTRAND_SANITIZER_LINK_FLAGS}>)
endif()

install(TARGETS kestrand EXPORT KestrandTargets ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(EXPORT KestrandTargets NAMESPACE Kestrand:: DESTINATION ${KESTRAND_CMAKE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/KestrandConfig.cmake.in
  ${CMAKE_BINARY_DIR}/package/KestrandConfig.cmake INSTALL_DESTINATION ${KESTRAND_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/package/KestrandConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/package/KestrandConfig.cmake ${CMAKE_BINARY_DIR}/package/KestrandConfigVersion.cmake
  DESTINATION ${KESTRAND_CMAKE_DIR})

# kestrand.pc names the prefix the files are installed under, which `cmake --install
# --prefix` (and so `make install PREFIX=...`) chooses only at install time: the file
# is written then. DESTDIR stays out of it, as packagers need.
function(kestrand_pc_dir result dir)
  if(IS_ABSOLUTE "${dir}")
    set(${result} "${dir}" PARENT_SCOPE)
  else()
    set(${result} "\${prefix}/${dir}" PARENT_SCOPE)
  endif()
endfunction()
kestrand_pc_dir(KESTRAND_PC_LIBDIR ${CMAKE_INSTALL_LIBDIR})
kestrand_pc_dir(KESTRAND_PC_INCLUDEDIR ${KESTRAND_HEADER_DIR})
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(KESTRAND_PC_DESTINATION "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
else()
  set(KESTRAND_PC_DESTINATION "\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig")
endif()
install(CODE "
  set(KESTRAND_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  set(KESTRAND_PC_LIBDIR [[${KESTRAND_PC_LIBDIR}]])
  set(KESTRAND_PC_INCLUDEDIR [[${KESTRAND_PC_INCLUDEDIR}]])
  set(KESTRAND_PC_VERSION [[${PROJECT_VERSION}]])
  set(KESTRAND_PC_LINK_FLAGS [[${KESTRAND_SANITIZER_LINK_FLAGS}]])
  configure_file([[${CMAKE_CURRENT_LIST_DIR}/kestrand.pc.in]] [[${CMAKE_BINARY_DIR}/package/kestrand.pc]] @ONLY)
  file(INSTALL [[${CMAKE_BINARY_DIR}/package/kestrand.pc]] DESTINATION \"${KESTRAND_PC_DESTINATION}\")
")
