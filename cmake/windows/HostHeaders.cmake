# Header-only libraries for the Windows build from the host's packages. Their
# headers lie in /usr/include, and that folder must not reach the cross
# compiler, whose C and C++ headers it would hide: a folder in the build tree
# links to the library's own folder alone, and an imported target points
# there.
#   vorlask_host_headers(<package> <target> <header> <folder>)
# finds <header> (for example CLI/CLI.hpp) under /usr/include and makes
# <target> with <folder> (its first part, CLI) in reach, setting
# <package>_FOUND.
include(FindPackageHandleStandardArgs)

macro(vorlask_host_headers package target header folder)
  find_path(${package}_HOST_INCLUDE_DIR ${header} PATHS /usr/include
    NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  find_package_handle_standard_args(${package} REQUIRED_VARS ${package}_HOST_INCLUDE_DIR)
  if(${package}_FOUND AND NOT TARGET ${target})
    set(_vorlask_dir ${CMAKE_BINARY_DIR}/${package}-include)
    file(MAKE_DIRECTORY ${_vorlask_dir})
    file(CREATE_LINK ${${package}_HOST_INCLUDE_DIR}/${folder} ${_vorlask_dir}/${folder} SYMBOLIC)
    add_library(${target} INTERFACE IMPORTED)
    target_include_directories(${target} INTERFACE ${_vorlask_dir})
    unset(_vorlask_dir)
  endif()
endmacro()
