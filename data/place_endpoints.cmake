# Places the default endpoints.ini beside the programs without undoing a person's edit:
#   cmake -DSOURCE=<default> -DDEST=<bin>/endpoints.ini -DRECORD=<copy of the last default> -P ...
# (or include()d with those variables set). The default goes in when DEST is missing or still
# holds the default placed last time; an edited DEST stays, and the configure step says so.
if(NOT EXISTS "${DEST}")
  configure_file("${SOURCE}" "${DEST}" COPYONLY)
else()
  file(READ "${DEST}" placed)
  set(last_default "")
  if(EXISTS "${RECORD}")
    file(READ "${RECORD}" last_default)
  else()
    # No record yet (a build folder from before): only the default itself counts as unedited.
    file(READ "${SOURCE}" last_default)
  endif()
  if(placed STREQUAL last_default)
    configure_file("${SOURCE}" "${DEST}" COPYONLY)
  else()
    file(READ "${SOURCE}" default_text)
    if(NOT placed STREQUAL default_text)
      message(NOTICE "Keeping your edited ${DEST} (delete it to get the default addresses back).")
    endif()
  endif()
endif()
configure_file("${SOURCE}" "${RECORD}" COPYONLY)
