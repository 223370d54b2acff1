# Run at the end of installing into a package's staging tree: writes the
# manifest "kzrqj.manifest" the installer checks every file against. Needs
# KZR_PACKAGE_VERSION.
set(root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${root}" "${root}/*")
list(SORT files)
set(text "KZRQJ package 1\nversion ${KZR_PACKAGE_VERSION}\n")
foreach(f IN LISTS files)
  if(f STREQUAL "kzrqj.manifest" OR IS_SYMLINK "${root}/${f}")
    continue()
  endif()
  if(f MATCHES " ")
    message(FATAL_ERROR "package file with a blank in its name: ${f}")
  endif()
  file(SHA256 "${root}/${f}" digest)
  file(SIZE "${root}/${f}" size)
  string(APPEND text "${digest} ${size} ${f}\n")
endforeach()
file(WRITE "${root}/kzrqj.manifest" "${text}")
