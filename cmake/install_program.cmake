# install_program(target): the program and its man page, <target>.1 beside
# the CMakeLists that calls it, when the install target is generated.
function(install_program target)
  if(PAGECONV_INSTALL)
    install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/${target}.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
endfunction()
