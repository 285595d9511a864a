# CLI11 for the Windows build. CLI11 is header-only, so the host's copy
# serves the cross compiler too; but it lies in /usr/include, and that folder
# must not reach the cross compiler, whose C and C++ headers it would hide.
# A folder in the build tree links to CLI/ alone, and CLI11::CLI11 points
# there.
find_path(CLI11_HOST_INCLUDE_DIR CLI/CLI.hpp PATHS /usr/include
  NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(CLI11 REQUIRED_VARS CLI11_HOST_INCLUDE_DIR)

if(CLI11_FOUND AND NOT TARGET CLI11::CLI11)
  set(_cli11_dir ${CMAKE_BINARY_DIR}/cli11-include)
  file(MAKE_DIRECTORY ${_cli11_dir})
  file(CREATE_LINK ${CLI11_HOST_INCLUDE_DIR}/CLI ${_cli11_dir}/CLI SYMBOLIC)
  add_library(CLI11::CLI11 INTERFACE IMPORTED)
  target_include_directories(CLI11::CLI11 INTERFACE ${_cli11_dir})
  unset(_cli11_dir)
endif()
