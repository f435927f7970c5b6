# cmake -DTREE=<the zip's tree> -DARCH=win32|win64 -DVERSION=<x.y.z>
#       -DMSI=<file> -DWORK=<a directory of its own> -P packaging/windows/msi.cmake
#
# The MSI of one architecture (make windows), with Debian's wixl: the tree's
# files, harvested by wixl-heat, installed in Program Files\pageconv
# (pageconv.wxs), and that folder appended to the system PATH on install and
# taken out of it on uninstall. wixl has no Environment element: the PATH
# entry is added to the MSI after it as an Environment table (path.idt,
# imported by msitools' msibuild), with the two standard actions that apply
# it, which Windows Installer then writes as a part of the Path value under
# HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\Environment. A
# RegistryValue, all wixl can write there, would replace the whole Path and
# remove it on uninstall.
foreach(var TREE ARCH VERSION MSI WORK)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "msi.cmake needs -D${var}=...")
  endif()
endforeach()
set(here ${CMAKE_CURRENT_LIST_DIR})
if(ARCH STREQUAL win64)
  set(msi_arch x64)
  set(win64 yes)
  set(heat_win64 --win64)
else()
  set(msi_arch x86)
  set(win64 no)
  set(heat_win64)
endif()
file(STRINGS ${here}/../../LICENSE copyright LIMIT_COUNT 1 REGEX "^Copyright ")
string(REGEX REPLACE "^Copyright [0-9, -]+ " "" manufacturer "${copyright}")

set(work ${WORK})
file(REMOVE_RECURSE ${work})
file(MAKE_DIRECTORY ${work})
file(GLOB_RECURSE files LIST_DIRECTORIES false ${TREE}/*)
list(JOIN files "\n" listed)
file(WRITE ${work}/files.txt "${listed}\n")
execute_process(COMMAND wixl-heat --var var.SourceDir -p ${TREE}/ --directory-ref INSTALLDIR
    --component-group Files ${heat_win64}
  INPUT_FILE ${work}/files.txt OUTPUT_FILE ${work}/files.wxs COMMAND_ERROR_IS_FATAL ANY)
# wixl finds a file only by a path relative to where it runs.
file(RELATIVE_PATH source_dir ${work} ${TREE})
file(RELATIVE_PATH icon ${work} ${here}/pageconv.ico)
file(REMOVE ${MSI})
execute_process(COMMAND wixl -a ${msi_arch} -D Version=${VERSION} -D Manufacturer=${manufacturer}
    -D Arch=${msi_arch} -D Win64=${win64} -D SourceDir=${source_dir} -D Icon=${icon}
    -o ${MSI} ${here}/pageconv.wxs files.wxs
  WORKING_DIRECTORY ${work} COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND msibuild ${MSI} -i ${here}/path.idt
    -q "INSERT INTO `InstallExecuteSequence` (`Action`, `Sequence`) VALUES ('RemoveEnvironmentStrings', 3300)"
    -q "INSERT INTO `InstallExecuteSequence` (`Action`, `Sequence`) VALUES ('WriteEnvironmentStrings', 5200)"
  COMMAND_ERROR_IS_FATAL ANY)
message(STATUS "Windows installer: ${MSI}")
