# The Apple build, included by the top CMakeLists.txt before any target exists: the architectures,
# and what the build takes from outside the SDK. A Mac with only the command-line tools, CMake and
# Node builds the programs and the addon: nlohmann/json and utf8proc are fetched when they are not
# installed in a fitting build. The tests are built with a fetched googletest (NUV_TESTS: AUTO or
# ON); the benchmarks (Google Benchmark) and the simulated desktop (libjpeg-turbo, FreeType,
# Tesseract) when Homebrew's libraries are there for every architecture asked for (NUV_BENCH,
# NUV_SIM: AUTO), or must be (ON). Fetched libraries are built with the deployment target and
# the architectures set before them, and their headers are system headers (not ours to warn on).
include(${CMAKE_CURRENT_LIST_DIR}/arch.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/sign.cmake)
include(FetchContent)

nuv_mac_architectures("${CMAKE_OSX_ARCHITECTURES}" "${CMAKE_HOST_SYSTEM_PROCESSOR}" NUV_MAC_ARCHS)
set(CMAKE_OSX_ARCHITECTURES "${NUV_MAC_ARCHS}" CACHE STRING
    "Architectures of the macOS build: this machine's (the default), x86_64 (what ships), arm64, or universal" FORCE)
message(STATUS "nuv: building for ${NUV_MAC_ARCHS}, macOS ${CMAKE_OSX_DEPLOYMENT_TARGET} and later")

find_package(PkgConfig QUIET)
# Homebrew's prefix, where its packages' CMake files and libraries are.
foreach(prefix /opt/homebrew /usr/local)
  if(IS_DIRECTORY ${prefix}/lib)
    list(APPEND CMAKE_PREFIX_PATH ${prefix})
  endif()
endforeach()
# Projects fetched below may ask for CMake versions older than the one running them allows.
set(CMAKE_POLICY_VERSION_MINIMUM 3.5)

# nlohmann/json: headers only, so any installed copy serves.
find_package(nlohmann_json 3 QUIET)
if(NOT nlohmann_json_FOUND)
  message(STATUS "nuv: nlohmann/json is not installed; fetching 3.11.3")
  FetchContent_Declare(nuv_json
    URL https://github.com/nlohmann/json/releases/download/v3.11.3/json.tar.xz
    URL_HASH SHA256=d6c65aca6b1ed68e7a182f4757257b107ae403032760ed6ef121c9d55e81757d
    DOWNLOAD_EXTRACT_TIMESTAMP TRUE SYSTEM)
  FetchContent_MakeAvailable(nuv_json)
endif()

# utf8proc: the installed one when it holds every architecture, else built here from its source
# for exactly the architectures asked for.
set(NUV_UTF8PROC_TARGET "")
if(PKG_CONFIG_FOUND)
  pkg_check_modules(UTF8PROC QUIET IMPORTED_TARGET libutf8proc)
  if(UTF8PROC_FOUND)
    nuv_mac_unfit("${NUV_MAC_ARCHS}" unfit ${UTF8PROC_LINK_LIBRARIES})
    if(unfit)
      message(STATUS "nuv: not linking the installed utf8proc: ${unfit}")
    else()
      set(NUV_UTF8PROC_TARGET PkgConfig::UTF8PROC)
    endif()
  endif()
endif()
if(NOT NUV_UTF8PROC_TARGET)
  message(STATUS "nuv: building utf8proc 2.7.0 from its source")
  set(BUILD_SHARED_LIBS OFF)
  FetchContent_Declare(nuv_utf8proc
    URL https://github.com/JuliaStrings/utf8proc/archive/refs/tags/v2.7.0.tar.gz
    URL_HASH SHA256=4bb121e297293c0fd55f08f83afab6d35d48f0af4ecc07523ad8ec99aa2b12a1
    DOWNLOAD_EXTRACT_TIMESTAMP TRUE SYSTEM)
  FetchContent_MakeAvailable(nuv_utf8proc)
  add_library(nuv_utf8proc INTERFACE)
  target_link_libraries(nuv_utf8proc INTERFACE utf8proc)
  target_include_directories(nuv_utf8proc SYSTEM INTERFACE ${nuv_utf8proc_SOURCE_DIR})
  target_compile_definitions(nuv_utf8proc INTERFACE UTF8PROC_STATIC)
  set(NUV_UTF8PROC_TARGET nuv_utf8proc)
endif()

# The optional parts: AUTO builds one when it can; any other true value asks for it by name.
macro(nuv_mac_asked part)
  set(asked OFF)
  if(${part} AND NOT ${part} STREQUAL "AUTO")
    set(asked ON)
  endif()
endmacro()
# A part whose library is a CMake package: Google Benchmark for the benchmarks.
function(nuv_mac_package_part var part what package target hint)
  set(${var} OFF PARENT_SCOPE)
  if(NOT ${part})
    return()
  endif()
  nuv_mac_asked(${part})
  find_package(${package} QUIET)
  set(libs "")
  if(${package}_FOUND)
    get_target_property(libs ${target} LOCATION)
  endif()
  nuv_mac_optional(built "${what}" "${asked}" "${${package}_FOUND}" "${hint}" "${NUV_MAC_ARCHS}" ${libs})
  set(${var} ${built} PARENT_SCOPE)
endfunction()
# googletest: a pinned release, fetched and built here for exactly the architectures asked for.
set(NUV_BUILD_TESTS OFF)
if(NUV_TESTS)
  set(BUILD_GMOCK OFF)
  set(INSTALL_GTEST OFF)
  FetchContent_Declare(nuv_googletest
    URL https://github.com/google/googletest/archive/refs/tags/v1.14.0.tar.gz
    URL_HASH SHA256=8ad598c73ad796e0d8280b082cebd82a630d73e73cd3c70057938a6501bba5d7
    DOWNLOAD_EXTRACT_TIMESTAMP TRUE SYSTEM)
  FetchContent_MakeAvailable(nuv_googletest)
  foreach(part gtest gtest_main)
    if(NOT TARGET GTest::${part})
      add_library(GTest::${part} ALIAS ${part})
    endif()
  endforeach()
  set(NUV_BUILD_TESTS ON)
endif()
nuv_mac_package_part(NUV_BUILD_BENCH NUV_BENCH "the benchmarks" benchmark benchmark::benchmark
                     "Google Benchmark is not installed (brew install google-benchmark)")
set(NUV_BUILD_SIM OFF)
if(NUV_SIM)
  nuv_mac_asked(NUV_SIM)
  set(sim_found OFF)
  if(PKG_CONFIG_FOUND)
    pkg_check_modules(TURBOJPEG QUIET IMPORTED_TARGET libturbojpeg)
    pkg_check_modules(FREETYPE QUIET IMPORTED_TARGET freetype2)
    pkg_check_modules(TESSERACT QUIET IMPORTED_TARGET tesseract)
    if(TURBOJPEG_FOUND AND FREETYPE_FOUND AND TESSERACT_FOUND)
      set(sim_found ON)
    endif()
  endif()
  nuv_mac_optional(NUV_BUILD_SIM "the simulated desktop" "${asked}" "${sim_found}"
                   "pkg-config, libjpeg-turbo, FreeType or Tesseract is missing (brew install pkg-config jpeg-turbo freetype tesseract)"
                   "${NUV_MAC_ARCHS}" ${TURBOJPEG_LINK_LIBRARIES} ${FREETYPE_LINK_LIBRARIES} ${TESSERACT_LINK_LIBRARIES})
endif()
