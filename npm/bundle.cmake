# Joins the files of FILES (a list), in order, into OUTPUT: the package's
# entries are the module's code, the engine's scripts and the API's, one
# file each, so that nothing is fetched when they load.
set(joined "")
foreach(file ${FILES})
  file(READ ${file} text)
  string(APPEND joined "${text}\n")
endforeach()
file(WRITE ${OUTPUT} "${joined}")
