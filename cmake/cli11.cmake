# CLI11 for the Windows cross build: it is headers only,
# so the build machine's serve, reached through a prefix of their own that
# holds nothing else of its /usr/include, with their package file beside.
set(cli11 ${PROJECT_BINARY_DIR}/cli11)
file(MAKE_DIRECTORY ${cli11}/include ${cli11}/share/cmake/CLI11)
file(CREATE_LINK /usr/include/CLI ${cli11}/include/CLI SYMBOLIC)
file(COPY /usr/share/cmake/CLI11/CLI11Config.cmake DESTINATION ${cli11}/share/cmake/CLI11)
set(CLI11_DIR ${cli11}/share/cmake/CLI11)
