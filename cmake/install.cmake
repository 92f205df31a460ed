# The installed walk: `cmake --install` under CMAKE_INSTALL_PREFIX (or --prefix), and the .deb
# that CPack makes of the same install (`cpack -G DEB`). The walk is a package of Python modules
# and of the files they read beside them (the page's script and style, the compile flags, the
# debuggers' drivers), private to the `walk` command: it goes whole into the data folder
# GNUInstallDirs names, with the lesson main.cpp beside it, and `walk` on PATH is a link to its
# walk.py. Nothing is built for it, so the package is the same on every architecture: an
# installed walk compiles the lesson as a learner's own file, and its own modules, into each
# user's cache, never into the install, which stays read-only to its users.
if(CMAKE_HOST_WIN32)
  return()  # `walk` on PATH is a link, which Windows may refuse to make
endif()

# the README and docs/ where a distribution keeps a package's documents, under its package's name,
# side by side so that the README's links find the guides
set(CMAKE_INSTALL_DOCDIR share/doc/pointer-steps CACHE PATH "Documentation root (DATAROOTDIR/doc/pointer-steps)")
include(GNUInstallDirs)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(steps_home ${CMAKE_INSTALL_DATADIR}/pointer-steps)
set(staged ${PROJECT_BINARY_DIR}/install)
file(MAKE_DIRECTORY ${staged})

install(DIRECTORY ${PROJECT_SOURCE_DIR}/walk DESTINATION ${steps_home}
  PATTERN __pycache__ EXCLUDE
  PATTERN walk.py EXCLUDE)
install(FILES ${PROJECT_SOURCE_DIR}/main.cpp DESTINATION ${steps_home})
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs DESTINATION ${CMAKE_INSTALL_DOCDIR})

# walk.py as it is, started by the system's Python (a package's script names its interpreter,
# not whichever python3 comes first on the user's PATH).
if(EXISTS /usr/bin/python3)
  set(python_default /usr/bin/python3)
else()
  set(python_default ${Python3_EXECUTABLE})
endif()
set(STEPS_INSTALL_PYTHON ${python_default} CACHE FILEPATH "The Python that starts the installed walk (the first line of its walk.py)")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/walk/walk.py)
file(READ ${PROJECT_SOURCE_DIR}/walk/walk.py walk_script)
string(REGEX REPLACE "^#![^\n]*" "#!${STEPS_INSTALL_PYTHON}" walk_script "${walk_script}")
file(WRITE ${staged}/walk.py "${walk_script}")
install(PROGRAMS ${staged}/walk.py DESTINATION ${steps_home}/walk)
# What tells the walk it has no checkout around it (walk/cli/main.py's INSTALLED).
file(WRITE ${staged}/installed.txt "# Installed: without a source or --program, this walk walks the lesson installed beside it.\n")
install(FILES ${staged}/installed.txt DESTINATION ${steps_home}/walk)

# A relative link, so that the tree works wherever it is put: --prefix, DESTDIR, dpkg -x.
file(RELATIVE_PATH walk_link ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_DATADIR}/pointer-steps/walk/walk.py)
file(CREATE_LINK ${walk_link} ${staged}/walk SYMBOLIC)
install(PROGRAMS ${staged}/walk DESTINATION ${CMAKE_INSTALL_BINDIR})

# walk(1), made from the parser that --help prints (walk/cli/manual.py); its modules are
# compiled into the build's own cache, not the user's.
file(GLOB_RECURSE walk_modules ${PROJECT_SOURCE_DIR}/walk/*.py)
add_custom_command(OUTPUT ${staged}/walk.1.gz
  COMMAND ${CMAKE_COMMAND} -E env XDG_CACHE_HOME=${staged}/cache
    ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/walk/cli/manual.py ${staged}/walk.1.gz
  DEPENDS ${walk_modules} ${PROJECT_SOURCE_DIR}/walk/version.txt
  COMMENT "Making the manual page walk(1)"
  VERBATIM)
add_custom_target(manual ALL DEPENDS ${staged}/walk.1.gz)
install(FILES ${staged}/walk.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The .deb: what the walk runs, and what it can use.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pointer-steps)  # a Debian name has no underscore
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "steps a C++ program's main in a debugger and shows every variable after every step")
set(CPACK_PACKAGE_DESCRIPTION "The walk command runs gdb (or lldb) over a small lesson program, or a learner's own C++ file,
and shows what every variable holds after each line: as a table, JSON, one web page or pictures.
It checks a learner's table of answers too.")
set(STEPS_MAINTAINER "pointer-steps maintainers <maintainers@pointer-steps.invalid>" CACHE STRING "The .deb's Maintainer")
set(CPACK_PACKAGE_CONTACT ${STEPS_MAINTAINER})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
# g++ compiles the lesson and a learner's file; lldb is the other debugger (its Python comes with it),
# valgrind checks a program's memory beside its walk
set(CPACK_DEBIAN_PACKAGE_DEPENDS "gdb, g++, python3")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "lldb, valgrind")
include(CPack)
