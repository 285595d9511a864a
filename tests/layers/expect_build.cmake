# Builds one layer probe of the build tree and checks the outcome:
#   cmake -DBUILD_DIR=<tree> -DPROBE=<target> -DHEADER=<module/file.h>
#         -DEXPECT=<fails|builds> -P expect_build.cmake
# A probe that should fail must fail for the one reason that proves the
# layers: the compiler did not find HEADER.
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ${PROBE}
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
string(REPLACE "." "\\." header ${HEADER})
# GCC's words, then clang's.
set(not_found "${header}: No such file or directory|'${header}' file not found")
if(EXPECT STREQUAL "fails")
  if(result EQUAL 0)
    message(FATAL_ERROR "${PROBE} built: ${HEADER} is in reach from beneath it")
  endif()
  if(NOT output MATCHES "${not_found}")
    message(FATAL_ERROR "${PROBE} failed, but not for want of ${HEADER}:\n${output}")
  endif()
elseif(NOT result EQUAL 0)
  message(FATAL_ERROR "${PROBE} failed: ${HEADER} is out of reach from above it:\n${output}")
endif()
