# cmake -DOUT_DIR=<dir> -DVERSION=<x.y.z> -DURL=<where the zips are published>
#       -P packaging/windows/manifests.cmake
#
# winget's and scoop's manifests (make windows), written beside the zips in
# OUT_DIR from their templates here, each zip named by URL and its SHA-256:
# pageconv-VERSION.winget.yaml and pageconv.json (scoop names a manifest
# after the program).
foreach(var OUT_DIR VERSION URL)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "manifests.cmake needs -D${var}=...")
  endif()
endforeach()
set(here ${CMAKE_CURRENT_LIST_DIR})
file(STRINGS ${here}/../../LICENSE copyright LIMIT_COUNT 1 REGEX "^Copyright ")
string(REGEX REPLACE "^Copyright [0-9, -]+ " "" PUBLISHER "${copyright}")
file(STRINGS ${here}/../../CMakeLists.txt project LIMIT_COUNT 1 REGEX "^project\\(pageconv ")
string(REGEX REPLACE ".*DESCRIPTION \"([^\"]*)\".*" "\\1" DESCRIPTION "${project}")
foreach(arch win32 win64)
  set(zip ${OUT_DIR}/pageconv-${VERSION}-${arch}.zip)
  if(NOT EXISTS ${zip})
    message(FATAL_ERROR "${zip} is not there: make windows-${arch} first")
  endif()
  file(SHA256 ${zip} SHA256_${arch})
endforeach()
configure_file(${here}/pageconv.winget.yaml.in ${OUT_DIR}/pageconv-${VERSION}.winget.yaml @ONLY)
configure_file(${here}/pageconv.scoop.json.in ${OUT_DIR}/pageconv.json @ONLY)
message(STATUS "winget and scoop manifests: ${OUT_DIR}/pageconv-${VERSION}.winget.yaml, ${OUT_DIR}/pageconv.json")
