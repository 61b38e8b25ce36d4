# Stages the setup folder: cmake -DBIN=... -DSETUPRES=... -DOUT=... -DPROGRAMS=a;b
# -P stage_setup.cmake. The install package gets the program folder appended as a zip archive.
set(payload ${OUT}/payload)
file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${payload} ${OUT}/setupres)

foreach(program ${PROGRAMS})
  file(COPY ${BIN}/${program} DESTINATION ${payload})
endforeach()
file(COPY ${BIN}/endpoints.ini ${BIN}/kv.db ${BIN}/DaskConnectAssistant.apk
          ${BIN}/appcenter4android_702876.apk ${SETUPRES}/dunmerra.png
     DESTINATION ${payload})
# The skin and the web pages as the build placed them beside the programs.
file(COPY ${BIN}/skin DESTINATION ${payload})
if(EXISTS ${BIN}/pcskin)
  file(COPY ${BIN}/pcskin DESTINATION ${payload})
endif()

execute_process(COMMAND zip -q -r ${OUT}/payload.zip .
                WORKING_DIRECTORY ${payload} RESULT_VARIABLE zipped)
if(NOT zipped EQUAL 0)
  message(FATAL_ERROR "zip of the program folder failed")
endif()
execute_process(COMMAND cat ${BIN}/DunmerraPackage ${OUT}/payload.zip
                OUTPUT_FILE ${OUT}/Dunmerra RESULT_VARIABLE joined)
if(NOT joined EQUAL 0)
  message(FATAL_ERROR "the install package could not be written")
endif()
file(CHMOD ${OUT}/Dunmerra PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
     GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
file(REMOVE_RECURSE ${payload} ${OUT}/payload.zip)

file(COPY ${BIN}/QuilmSetupEXE ${BIN}/libQuilmSetupDLL.so ${BIN}/endpoints.ini DESTINATION ${OUT})
file(COPY ${SETUPRES}/instdlg.xml ${SETUPRES}/install_bg.png ${SETUPRES}/install_bg_pact.png
          ${SETUPRES}/shadowbg.png DESTINATION ${OUT}/setupres)
