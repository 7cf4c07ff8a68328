# The Apple build's architecture rules, as functions of what they are given, so that they can be
# tried anywhere (platform/mac/check-build.sh runs them on Linux with stand-in libraries).
#
# The programs are for the build machine's own architecture unless CMAKE_OSX_ARCHITECTURES asks
# for x86_64, arm64, or both ("x86_64;arm64" or "universal"). A library from outside the SDK is
# used only when it holds every architecture asked for; the build never falls back to fewer.

# The tool that reads a library's architectures (lipo on a Mac).
if(NOT NUV_MAC_LIPO)
  find_program(NUV_MAC_LIPO lipo)
endif()

# The architectures to build: the request ("universal" is both), or the machine's own (`host`,
# CMAKE_HOST_SYSTEM_PROCESSOR); fails on a name that is not one of ours.
function(nuv_mac_architectures requested host out)
  set(archs ${requested})
  if(archs STREQUAL "universal")
    set(archs x86_64 arm64)
  endif()
  if(NOT archs)
    set(archs ${host})
    if(host STREQUAL "aarch64")
      set(archs arm64)
    endif()
  endif()
  foreach(arch IN LISTS archs)
    if(NOT arch MATCHES "^(x86_64|arm64)$")
      message(FATAL_ERROR "nuv: cannot build for \"${arch}\": CMAKE_OSX_ARCHITECTURES takes x86_64, arm64, "
                          "universal or \"x86_64;arm64\"")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES archs)
  set(${out} "${archs}" PARENT_SCOPE)
endfunction()

# The architectures a library file holds, or nothing when it cannot be read.
function(nuv_mac_archs_of library out)
  set(archs "")
  if(NUV_MAC_LIPO)
    execute_process(COMMAND "${NUV_MAC_LIPO}" -archs "${library}" OUTPUT_VARIABLE archs ERROR_QUIET
                    OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      set(archs "")
    endif()
  endif()
  separate_arguments(archs)
  set(${out} "${archs}" PARENT_SCOPE)
endfunction()

# Sets `out` to those of the library files (after `archs`) that lack one of `archs`, as text for a
# message; empty when every one holds them all. Names that are not files (-l flags, frameworks)
# are left alone.
function(nuv_mac_unfit archs out)
  set(unfit "")
  foreach(library IN LISTS ARGN)
    if(NOT EXISTS "${library}" OR IS_DIRECTORY "${library}")
      continue()
    endif()
    nuv_mac_archs_of("${library}" have)
    set(missing "")
    foreach(arch IN LISTS archs)
      if(NOT arch IN_LIST have)
        list(APPEND missing ${arch})
      endif()
    endforeach()
    if(missing)
      list(JOIN missing "/" missing_text)
      if(have)
        list(JOIN have "/" have_text)
      else()
        set(have_text "no readable architecture")
      endif()
      list(APPEND unfit "${library} (${have_text}, not ${missing_text})")
    endif()
  endforeach()
  list(JOIN unfit "; " text)
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# An optional part of the build (the tests, the benchmarks, the simulated desktop): `var` is set
# ON when `found` and its libraries fit, else OFF with a configure message saying why. A part the
# user asked for by name (`asked`) that cannot be built stops the configure instead.
function(nuv_mac_optional var what asked found why_missing archs)
  set(reason "")
  if(NOT found)
    set(reason "${why_missing}")
  else()
    nuv_mac_unfit("${archs}" unfit ${ARGN})
    if(unfit)
      set(reason "${unfit}")
    endif()
  endif()
  if(NOT reason)
    set(${var} ON PARENT_SCOPE)
    return()
  endif()
  list(JOIN archs ";" archs_text)
  if(asked)
    message(FATAL_ERROR "nuv: ${what} cannot be built for ${archs_text}: ${reason}")
  endif()
  message(STATUS "nuv: building without ${what}: ${reason}")
  set(${var} OFF PARENT_SCOPE)
endfunction()
