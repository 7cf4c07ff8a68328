# The Apple build's architecture rules (arch.cmake) run alone in script mode, for check-build.sh:
#   cmake -DNUV_MAC_LIPO=<tool> -DHOST=<processor> -DREQUEST=<archs> -DASKED=<ON|OFF> -DFOUND=<ON|OFF> -DLIBS=<files> -P arch_probe.cmake
# prints "archs=<chosen> built=<ON|OFF>", or stops with the configure's own error.
cmake_minimum_required(VERSION 3.25)  # the policies of the build itself
include(${CMAKE_CURRENT_LIST_DIR}/arch.cmake)
nuv_mac_architectures("${REQUEST}" "${HOST}" archs)
nuv_mac_optional(built "the tests" "${ASKED}" "${FOUND}" "googletest is not installed" "${archs}" ${LIBS})
message("archs=${archs} built=${built}")
