# install_program(target): the program and its manual, <target>.1 beside the
# CMakeLists that calls it, when the install target is generated. For
# Windows, which has no man, the program and its manual go beside the README,
# the manual as text formatted by groff.
function(install_program target)
  if(NOT PAGECONV_INSTALL)
    return()
  endif()
  set(manual ${CMAKE_CURRENT_SOURCE_DIR}/${target}.1)
  if(NOT WIN32)
    install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    install(FILES ${manual} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    return()
  endif()
  # At the top of the zip, as winget's and scoop's portable installs take a
  # program, and as the MSI puts it in its folder.
  install(TARGETS ${target} RUNTIME DESTINATION .)
  find_program(GROFF groff REQUIRED)
  set(text ${CMAKE_CURRENT_BINARY_DIR}/${target}.txt)
  # Plain characters: no escape sequences, no overstriking.
  add_custom_command(OUTPUT ${text}
    COMMAND sh -c "'${GROFF}' -k -t -man -Tutf8 -P-cbou '${manual}' > '${text}'"
    DEPENDS ${manual} VERBATIM)
  add_custom_target(${target}_manual ALL DEPENDS ${text})
  install(FILES ${text} DESTINATION .)
endfunction()
