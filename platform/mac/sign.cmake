# Signing of the Apple build: ad-hoc by default (what the linker gives); with NUV_SIGN_IDENTITY,
# that identity and the hardened runtime, so that permission grants survive rebuilds. Each
# target is signed where it is made (a POST_BUILD step must be added in the target's own
# directory), by the CMakeLists that makes it. platform/mac/check-build.sh tries it on Linux with
# a stand-in codesign (NUV_CODESIGN).

if(NOT NUV_CODESIGN)
  find_program(NUV_CODESIGN codesign)
endif()

function(nuv_mac_sign target)
  if(NOT NUV_SIGN_IDENTITY)
    return()
  endif()
  if(NOT NUV_CODESIGN)
    message(FATAL_ERROR "nuv: NUV_SIGN_IDENTITY is set but codesign was not found")
  endif()
  # A secure timestamp needs a real identity; "-" is ad-hoc with the hardened runtime.
  set(timestamp --timestamp)
  if(NUV_SIGN_IDENTITY STREQUAL "-")
    set(timestamp "")
  endif()
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND "${NUV_CODESIGN}" --force --options runtime ${timestamp} --sign "${NUV_SIGN_IDENTITY}" "$<TARGET_FILE:${target}>"
    VERBATIM)
endfunction()
