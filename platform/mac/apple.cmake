# The Apple build's architectures, and whether the simulated desktop's libraries fit them.
# Included by platform/CMakeLists.txt on Apple, after the sim's libraries were looked for and
# before it decides to build the sim.
#
# Architectures: what CMAKE_OSX_ARCHITECTURES says when it is set. Otherwise universal (x86_64 and
# arm64) when every library from outside the SDK that the build links has both; Homebrew builds
# its libraries for the host alone, and then the build is for the host's architecture.

set(NUV_MAC_UNIVERSAL x86_64 arm64)

# The architectures a library file holds (lipo -archs), or nothing when it cannot be read.
function(nuv_mac_archs_of library out)
  execute_process(COMMAND lipo -archs "${library}" OUTPUT_VARIABLE archs ERROR_QUIET
                  OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    set(archs "")
  endif()
  separate_arguments(archs)
  set(${out} "${archs}" PARENT_SCOPE)
endfunction()

# Appends to `out` each of `libraries` (files) that lacks one of `archs`.
function(nuv_mac_lacking archs out)
  set(lacking "")
  foreach(library IN LISTS ARGN)
    if(NOT EXISTS "${library}" OR IS_DIRECTORY "${library}")
      continue()
    endif()
    nuv_mac_archs_of("${library}" have)
    foreach(arch IN LISTS archs)
      if(NOT arch IN_LIST have)
        list(APPEND lacking "${library}")
        break()
      endif()
    endforeach()
  endforeach()
  set(${out} "${lacking}" PARENT_SCOPE)
endfunction()

# The libraries the programs and tests link from outside the SDK.
pkg_check_modules(NUV_MAC_UTF8PROC QUIET libutf8proc)
set(NUV_MAC_REQUIRED_LIBS ${NUV_MAC_UTF8PROC_LINK_LIBRARIES})
if(NUV_TESTS)
  find_library(NUV_MAC_GTEST_LIB gtest)
  list(APPEND NUV_MAC_REQUIRED_LIBS ${NUV_MAC_GTEST_LIB})
endif()
if(NUV_BENCH)
  find_library(NUV_MAC_BENCHMARK_LIB benchmark)
  list(APPEND NUV_MAC_REQUIRED_LIBS ${NUV_MAC_BENCHMARK_LIB})
endif()
set(NUV_MAC_SIM_LIBS ${TURBOJPEG_LINK_LIBRARIES} ${FREETYPE_LINK_LIBRARIES} ${TESSERACT_LINK_LIBRARIES})

# Chosen here unless the user chose; a choice of ours is made again at each configure.
if(NOT CMAKE_OSX_ARCHITECTURES OR CMAKE_OSX_ARCHITECTURES STREQUAL NUV_MAC_AUTO_ARCHITECTURES)
  nuv_mac_lacking("${NUV_MAC_UNIVERSAL}" single ${NUV_MAC_REQUIRED_LIBS} ${NUV_MAC_SIM_LIBS})
  if(single)
    set(archs ${CMAKE_HOST_SYSTEM_PROCESSOR})
    list(JOIN single ", " single_text)
    message(STATUS "nuv: building for ${archs} only, as ${single_text} lack(s) the other architecture; "
                   "for universal programs install universal libraries and configure with "
                   "-DCMAKE_OSX_ARCHITECTURES=\"x86_64;arm64\"")
  else()
    set(archs ${NUV_MAC_UNIVERSAL})
    message(STATUS "nuv: building universal programs (x86_64 and arm64)")
  endif()
  set(CMAKE_OSX_ARCHITECTURES "${archs}" CACHE STRING "Build architectures for macOS" FORCE)
  set(NUV_MAC_AUTO_ARCHITECTURES "${archs}" CACHE INTERNAL "")
else()
  nuv_mac_lacking("${CMAKE_OSX_ARCHITECTURES}" missing ${NUV_MAC_REQUIRED_LIBS})
  if(missing)
    list(JOIN missing ", " missing_text)
    message(FATAL_ERROR "nuv: ${missing_text} lack(s) one of ${CMAKE_OSX_ARCHITECTURES}; install builds of them "
                        "for every architecture, or configure without CMAKE_OSX_ARCHITECTURES")
  endif()
endif()
# Targets made before this point take the architectures here; later ones from the variable.
set_target_properties(nuv_platform PROPERTIES OSX_ARCHITECTURES "${CMAKE_OSX_ARCHITECTURES}")

# The simulated desktop only where its libraries hold every architecture being built.
set(NUV_MAC_NO_SIM_REASON "libjpeg-turbo, FreeType or Tesseract missing (brew install jpeg-turbo freetype tesseract)")
if(TURBOJPEG_FOUND AND FREETYPE_FOUND AND TESSERACT_FOUND)
  nuv_mac_lacking("${CMAKE_OSX_ARCHITECTURES}" unfit ${NUV_MAC_SIM_LIBS})
  if(unfit)
    list(JOIN unfit ", " unfit_text)
    set(NUV_MAC_NO_SIM_REASON "${unfit_text} lack(s) one of ${CMAKE_OSX_ARCHITECTURES}")
    set(TURBOJPEG_FOUND FALSE)
  endif()
endif()
